#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "tavlo/rtaxis.h"
#include "tavlo/rtrichcaption.h"
#include "tavlo/rtstyles.h"

class QIODevice;
class QPaintDevice;
class QPainter;
class QPicture;
class TRtSeries;
class TRtLineSeries;
class TRtLegend;
class TRtMovable;
class TRtUndoStack;

// How the graph zooms and pans with the mouse.
class TRtZoomSettings : public QObject {
    Q_OBJECT
public:
    enum TBufferType { AsCircularBuffer, AsStack };
    Q_ENUM(TBufferType)
    enum TScrollIncrement { Page, MajorTick, MinorTick, Pixel };
    Q_ENUM(TScrollIncrement)

private:
    Q_PROPERTY(bool Auto MEMBER Auto)
    Q_PROPERTY(TBufferType BufferType MEMBER BufferType)
    Q_PROPERTY(bool OptimizeSeries MEMBER OptimizeSeries)
    Q_PROPERTY(bool BackOnClickBeside MEMBER BackOnClickBeside)
    Q_PROPERTY(bool ResetOnDoubleClickBeside MEMBER ResetOnDoubleClickBeside)
    Q_PROPERTY(bool BackOnRightBottomLeftTopFrame MEMBER BackOnRightBottomLeftTopFrame)
    Q_PROPERTY(bool ResetOnRightBottomLeftTopFrame MEMBER ResetOnRightBottomLeftTopFrame)
    Q_PROPERTY(bool HScrollbarVisible MEMBER HScrollbarVisible)
    Q_PROPERTY(bool VScrollbarVisible MEMBER VScrollbarVisible)
    Q_PROPERTY(TScrollIncrement ScrollSmallIncrement MEMBER ScrollSmallIncrement)
    Q_PROPERTY(TScrollIncrement ScrollLargeIncrement MEMBER ScrollLargeIncrement)

public:
    explicit TRtZoomSettings(QObject* owner = nullptr) : QObject(owner) {}
    bool Auto = true;
    TBufferType BufferType = AsStack;
    bool OptimizeSeries = false;
    bool BackOnClickBeside = true;
    bool ResetOnDoubleClickBeside = true;
    bool BackOnRightBottomLeftTopFrame = false;
    bool ResetOnRightBottomLeftTopFrame = false;
    // Exact button and modifier states that start zooming and panning.
    Qt::MouseButton StartZoomButton = Qt::LeftButton;
    Qt::KeyboardModifiers StartZoomModifiers = Qt::NoModifier;
    Qt::MouseButton StartPanningButton = Qt::LeftButton;
    Qt::KeyboardModifiers StartPanningModifiers = Qt::ShiftModifier;
    Qt::CursorShape PanningCursor = Qt::PointingHandCursor;
    bool HScrollbarVisible = true;
    bool VScrollbarVisible = true;
    TScrollIncrement ScrollSmallIncrement = MinorTick;
    TScrollIncrement ScrollLargeIncrement = Page;
    std::function<void()> OnBeginZoom, OnEndZoom, OnBeginPanning, OnEndPanning;
};

// A point found under the mouse.
struct TRtSeriesPoint {
    bool Found = false;
    TRtSeries* InSeries = nullptr;
    int Index = -1;
    double X = 0;
    double Y = 0;
};

// A graph document: owns its axes, series and data vectors as components, lays them out and
// paints itself into any painter; mouse input from a view turns into zoom and pan.
class TRtGraph2D : public QObject {
    Q_OBJECT
public:
    enum TSmoothingMode { None, HighSpeed, AntiAlias, HighQuality };
    Q_ENUM(TSmoothingMode)
    enum TCaptionAlignment { CaptionLeft, CaptionRight, CaptionCenter };
    Q_ENUM(TCaptionAlignment)
    enum TBorderStyle { BorderNone = 0, BorderSingle = 1 };
    Q_ENUM(TBorderStyle)
    // Image formats of SaveImage.
    enum TImageFormat { ImageSvg = 0, ImageBmp = 1, ImageJpeg = 2, ImagePng = 3, ImageGif = 4, ImageTiff = 5 };

private:
    Q_PROPERTY(TRtColor BackColor MEMBER BackColor NOTIFY Changed)
    Q_PROPERTY(TSmoothingMode SmoothingMode MEMBER SmoothingMode NOTIFY Changed)
    Q_PROPERTY(QString Caption MEMBER Caption NOTIFY Changed)
    Q_PROPERTY(bool CaptionVisible MEMBER CaptionVisible NOTIFY Changed)
    Q_PROPERTY(TCaptionAlignment CaptionAlignment MEMBER CaptionAlignment NOTIFY Changed)
    Q_PROPERTY(TRtColor CaptionColor READ CaptionColor WRITE SetCaptionColor NOTIFY Changed)
    Q_PROPERTY(float CaptionDistanceBefore MEMBER CaptionDistanceBefore NOTIFY Changed)
    Q_PROPERTY(float CaptionDistanceAfter MEMBER CaptionDistanceAfter NOTIFY Changed)
    Q_PROPERTY(TRtColor DataAreaColor MEMBER DataAreaColor NOTIFY Changed)
    Q_PROPERTY(float DistanceBorderAxisTop MEMBER DistanceBorderAxisTop NOTIFY Changed)
    Q_PROPERTY(float DistanceBorderAxisBottom MEMBER DistanceBorderAxisBottom NOTIFY Changed)
    Q_PROPERTY(float DistanceBorderAxisLeft MEMBER DistanceBorderAxisLeft NOTIFY Changed)
    Q_PROPERTY(float DistanceBorderAxisRight MEMBER DistanceBorderAxisRight NOTIFY Changed)
    Q_PROPERTY(bool ZeroOrigin MEMBER ZeroOrigin NOTIFY Changed)
    Q_PROPERTY(TBorderStyle BorderStyle MEMBER BorderStyle NOTIFY Changed)

public:
    Q_INVOKABLE explicit TRtGraph2D(QObject* aOwner = nullptr);
    ~TRtGraph2D() override;

    TRtColor BackColor = 0x00FFFFFF; // transparent
    TRtGradientSettings* const BackgroundGradient;
    TSmoothingMode SmoothingMode = HighQuality;
    QString Caption;
    bool CaptionVisible = false;
    TCaptionAlignment CaptionAlignment = CaptionCenter;
    // The title's colour is its font's base colour.
    TRtColor CaptionColor() const { return CaptionFont->FillColor(); }
    void SetCaptionColor(TRtColor value) { CaptionFont->SetFillColor(value); }
    TRtFont* const CaptionFont;
    TRtFont* Font() const { return CaptionFont; }
    float CaptionDistanceBefore = 0;
    float CaptionDistanceAfter = 0;
    QPointer<TRtAxis> PrimaryXAxis;
    QPointer<TRtAxis> PrimaryYAxis;
    TRtColor DataAreaColor = 0x00FFFFFF; // transparent
    TRtGradientSettings* const DataAreaGradient;
    TRtLineSettings* const DataAreaFrame;
    TRtLineSettings* const MajorGridHorizontal;
    TRtLineSettings* const MinorGridHorizontal;
    TRtLineSettings* const MajorGridVertical;
    TRtLineSettings* const MinorGridVertical;
    // A single border frames the control and takes 4 pixels more at the bottom.
    TBorderStyle BorderStyle = BorderNone;
    float DistanceBorderAxisTop = 0;
    float DistanceBorderAxisBottom = 0;
    float DistanceBorderAxisLeft = 0;
    float DistanceBorderAxisRight = 0;
    bool ZeroOrigin = false;
    TRtZoomSettings* const Zoom;
    // Stored control state (Top, Left, anchors, hint; the size is Size()).
    TRtControlState Control;
    // What the graph shows (the program sets its measurement).
    QPointer<QObject> Context;

    // The series owned by the graph, in component order.
    QList<TRtSeries*> Series() const;
    // The axes among the children.
    QList<TRtAxis*> Axes() const;
    // Related series in layer order.
    QList<TRtSeries*> RelatedSeries() const;
    // The graph that owns the primary X axis (this one unless coupled) and all graphs of the
    // same owner that use it: the owning graph first.
    QList<TRtGraph2D*> Family() const;
    bool IsCoupled() const;

    // Client size in pixels (600 x 400 at creation).
    QSize Size() const { return FSize; }
    void SetSize(const QSize& size);
    int Width() const { return FSize.width(); }
    int Height() const { return FSize.height(); }
    // The data area in client coordinates.
    QRectF DrawingArea() const { return FDrawingArea; }

    // Paints the whole graph (client coordinates) into the painter.
    void Paint(QPainter& painter);
    void Calculate();
    void Calculate(QPainter& painter);
    void Modified();
    void SeriesModified();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }
    bool NeedsCalculation() const { return FNeedsCalc; }
    // Creates the primary axes when missing ("XAxis1" captioned "X-Axis", "YAxis1" "Y-Axis").
    void EnsurePrimaryAxes();

    // Polling: the timer runs once the primary axes exist; Poll is its tick.
    void Poll();
    int PollInterval() const { return FPollTimer.interval(); }
    bool PollingActive() const { return FPollTimer.isActive(); }

    // Zoom.
    void ZoomTo(const QPointF& corner1, const QPointF& corner2);
    void ZoomBack();
    void RedoZoom();
    void ZoomToStage(int n);
    void ZoomReset();
    bool CanZoomBack() const;
    bool CanRedoZoom() const;
    int ZoomStage() const;
    int ZoomBufferSize() const;
    bool Zoomed() const;

    // Mouse input (client coordinates); a view forwards its events here.
    void MouseDown(const QPointF& pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void MouseMove(const QPointF& pos);
    void MouseUp(const QPointF& pos, Qt::MouseButton button);
    void MouseDoubleClick(const QPointF& pos, Qt::MouseButton button);
    // Ends a zoom frame or a pan drag without effect: a panned range goes back where it was.
    void CancelMouseDrag();
    // Keyboard input a view forwards; true when the key was used. Arrows scroll the primary axes
    // by their small increment (with Ctrl by the large one), Page Up and Page Down the Y axis by
    // the large one; Backspace zooms back (with Shift: redo), Home resets the zoom, Escape
    // cancels a mouse drag.
    bool KeyPress(int key, Qt::KeyboardModifiers modifiers);
    bool ZoomDragging() const { return FZooming; }
    bool PanDragging() const { return FPanning; }
    QRectF ZoomFrame() const { return QRectF(FDownPos, FMousePos).normalized(); }

    // Scroll bars (positions 0..10000), shown when the axis range is clipped.
    bool HScrollBarNeeded() const { return FHScroll; }
    bool VScrollBarNeeded() const { return FVScroll; }
    static constexpr int ScrollBarExtent = 16;
    int ScrollPosition(bool horizontal) const;
    void ScrollTo(bool horizontal, int position, bool dragging);
    void ScrollStep(bool horizontal, bool large, int direction);

    TRtSeriesPoint FindSeriesPoint(double x, double y) const;
    // After a layout: whether the title was too wide and ends in "…", where it is drawn, and
    // its text without markup.
    bool TitleElided() const { return FTitleElided && CaptionVisible && !Caption.isEmpty(); }
    QRectF TitleRect() const;
    QString TitlePlainText() const;

    // Legends that list this graph's series (registered by TRtLegend::SetGraph).
    QList<TRtLegend*> RelatedLegends() const;
    void AddRelatedLegend(TRtLegend* legend);
    void RemoveRelatedLegend(TRtLegend* legend);
    void ClearRelatedLegends();
    // Every legend of the family rebuilds its items at the next paint.
    void LegendsModified();
    // The markers among the children, in child order (the last one on top).
    QList<TRtMovable*> Markers() const;
    // The undo stack that records legend and marker moves (the graph's own unless another
    // is set; none disables recording).
    TRtUndoStack* UndoStack() const;
    void SetUndoStack(TRtUndoStack* stack);
    // Moves a related series to a drawing layer (0 = drawn first) and renumbers the others;
    // the layers before the move are one undo group "Layer".
    void SetSeriesLayer(TRtSeries* series, int layer);
    // The pointer shape over a marker or a floating legend that a press would drag; false
    // over anything else.
    bool ObjectCursorAt(const QPointF& pos, Qt::CursorShape& shape);
    // The legend or marker being dragged, if any.
    QObject* DraggedObject() const { return FDragObject; }

    // Images. Format: 0 SVG (in place of the metafile), 1 BMP, 2 JPEG, 3 PNG, 4 GIF, 5 TIFF.
    bool SaveImage(QIODevice* device, int format, TRtColor exchangeColor = RtColors::White,
                   bool removeTransparency = false);
    bool SaveImage(const QString& fileName, int format, TRtColor exchangeColor = RtColors::White,
                   bool removeTransparency = false);
    QString LastError() const { return FLastError; }
    // Whether this Qt installation writes the format.
    static bool CanWriteFormat(int format);
    // The family's image as a bitmap (transparent where nothing is drawn, or the exchange colour).
    QImage AsTBitmap(TRtColor exchangeColor = RtColors::White, bool removeTransparency = false);
    QPicture AsTMetafile();
    void CopyToClipboard();
    // Draws the family into the rectangle of a paint device (a printer, a PDF writer, an
    // image), keeping the aspect ratio.
    void PrintTo(QPaintDevice* device, const QRectF& rectangle);
    void PrintTo(QPainter& painter, const QRectF& rectangle);
    // The family stacked vertically (child graphs first).
    QSize FamilyImageSize() const;
    void PaintFamily(QPainter& painter);
    bool PaintingImage() const { return FPaintingImage; }

signals:
    void Changed();
    // The view should repaint (coalesced by the view).
    void RepaintRequested();

private:
    void Layout(QPainter& painter);
    void LayoutPass(QPainter& painter);
    void ApplyZeroOrigin();
    void UpdateScrollBars();
    void PaintGrids(QPainter& painter);
    void ConnectChildren();
    void RequestRepaint();
    QList<TRtAxis*> FamilyAxes() const;
    void AfterZoom();
    void SetRenderHints(QPainter& painter, bool highQuality) const;

    QSize FSize{600, 400};
    QRectF FDrawingArea{0, 0, 600, 400};
    int FUpdateCount = 0;
    bool FNeedsCalc = true;
    bool FHScroll = false, FVScroll = false;
    bool FPaintingImage = false;
    QString FLastError;
    QTimer FPollTimer;
    // Mouse state.
    bool FZooming = false, FPanning = false, FPanActive = false;
    QPointF FDownPos, FMousePos;
    struct TPanStart {
        TRtAxis* Axis;
        double Start, Stop, Low, High;
        bool Log;
    };
    std::vector<TPanStart> FPanStarts;
    TRtRichCaptionRec FTitle;
    bool FTitleElided = false;
    // Legends and markers: hooks of the layout, painting and the mouse (rtgraphobjects.cpp).
    void ReserveLegendSpace(QPainter& painter, double& left, double& right, double& top, double& bottom);
    void PlaceLegends();
    void PaintLegendsAndMarkers(QPainter& painter);
    bool ObjectsMouseDown(const QPointF& pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    bool ObjectsMouseMove(const QPointF& pos);
    bool ObjectsMouseUp(const QPointF& pos);
    bool CancelObjectDrag();
    QList<QPointer<TRtLegend>> FRelatedLegends;
    QPointer<TRtUndoStack> FUndoStack;
    QPointer<QObject> FDragObject;
};
