#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "tavlo/rtgraph.h"
#include "tavlo/rtrichcaption.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtshiftstate.h"
#include "tavlo/rtstyles.h"

class QPainter;

// A framed box with optional rounding, gradient, bevel and soft drop shadow (legends and
// marker captions draw their boxes alike).
namespace RtBox {
struct TStyle {
    TRtColor BackColor = 0;
    const TRtGradientSettings* Gradient = nullptr;
    const TRtLineSettings* Frame = nullptr;
    double Radius = 0;
    bool Raised = false;
    bool Lowered = false;
    bool Shadow = false;
};
// A shadow is drawn only behind a box at least 200 opaque or with a visible gradient.
bool ShadowDrawn(TRtColor backColor, const TRtGradientSettings* gradient, bool shadow);
void Draw(QPainter& painter, const QRectF& box, const TStyle& style);
QBrush GradientBrush(const TRtGradientSettings* gradient, const QRectF& rect);
} // namespace RtBox

// The box that lists series: per item a sample of the series' line and symbol beside its
// caption, laid out by column or by row under an optional title. Coordinates of items are
// the legend's own (its top left at 0, 0).
class TRtCustomLegend : public QObject {
    Q_OBJECT
public:
    enum TItemsOrder { ByColumn, ByRow };
    Q_ENUM(TItemsOrder)
    enum TCaptionAlignment { CaptionLeft, CaptionRight, CaptionCenter };
    Q_ENUM(TCaptionAlignment)

    explicit TRtCustomLegend(QObject* owner = nullptr);
    ~TRtCustomLegend() override;

    // Box.
    TRtColor BackColor = 0x00FFFFFF; // transparent
    TRtGradientSettings* const BackgroundGradient;
    TRtLineSettings* const Frame;
    float CornerRounding = 0;
    bool DropShadow = false;
    bool BorderRaised = false;
    bool BorderLowered = false;
    bool AutoSize = true;
    bool Visible = true;
    QString Hint;
    bool ParentShowHint = true;
    bool ShowHint = false;

    // Items.
    TRtFont* const Font; // Arial 9
    TRtColor ForeColor() const { return Font->FillColor(); }
    void SetForeColor(TRtColor value) { Font->SetFillColor(value); }
    float ItemHeight = 0; // the least item height the user asks for
    float ItemWidth = 80;
    TItemsOrder ItemsOrder = ByColumn;
    int Rows = 1;
    int Columns = 1;
    float DistanceItemCaption = 4;
    float DistanceBetweenLines = 3;
    float DistanceBetweenColumns = 10;
    float DistanceToBorder = 8;
    // 0: captions in ForeColor; 1: in the line colour of their series.
    int LegendCaptionColorFrom = 0;
    // Component paths of series that come first, in this order.
    QStringList ItemsOrderList;
    std::function<void(TRtCustomLegend*, TRtSeries*, QPainter&, const QRectF&)> OnDrawLegendItem;
    std::function<void(TRtCustomLegend*, TRtSeries*, QString&)> OnGetLegendItemCaption;

    // Title.
    QString Caption;
    bool CaptionVisible = false;
    TCaptionAlignment CaptionAlignment = CaptionCenter;
    TRtFont* const CaptionFont; // Arial 11 bold
    TRtColor CaptionColor() const { return CaptionFont->FillColor(); }
    void SetCaptionColor(TRtColor value) { CaptionFont->SetFillColor(value); }
    float CaptionDistanceBefore = 0;
    float CaptionDistanceAfter = 0;

    // Geometry in the parent graph's coordinates.
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    QRect BoundsRect() const { return QRect(FLeft, FTop, FWidth, FHeight); }

    // The graph whose series are listed (none for the plain custom legend).
    virtual TRtGraph2D* ListedGraph() const { return nullptr; }
    // Rebuilds the item list from the graph's related series.
    void RebuildItems();
    // Rebuilds the items and lays them out (sizes the box with AutoSize).
    void Layout(QPainter& painter);
    void Layout();
    // Paints the box in its own coordinates (the caller translates to Left, Top).
    void PaintGr(QPainter& painter);

    // Results of the last layout.
    const QList<TRtSeries*>& Items() const { return FItems; }
    QRectF ItemSampleRect(int i) const { return FSamples.at(static_cast<size_t>(i)); }
    QPointF ItemCaptionAnchor(int i) const;
    QString ItemCaption(int i) const { return FCaptions.at(static_cast<size_t>(i)).Text; }
    // The item's caption as laid out: references replaced, markup removed.
    QString ItemPlainText(int i) const { return FCaptions.at(static_cast<size_t>(i)).PlainText; }
    double EffectiveItemHeight() const { return FItemHeight; }
    QPointF TitleAnchor() const { return QPointF(FTitle.X, FTitle.Y); }
    // The box without its shadow margin.
    QRectF BoxRect() const;
    bool ShadowDrawn() const;

signals:
    void Changed();

protected:
    int FLeft = 0, FTop = 0, FWidth = 100, FHeight = 60;

private:
    QList<TRtSeries*> FItems;
    std::vector<TRtRichCaptionRec> FCaptions;
    std::vector<std::unique_ptr<TRtFont>> FItemFonts;
    std::vector<QRectF> FSamples;
    TRtRichCaptionRec FTitle;
    double FItemHeight = 0;
};

// The legend of a graph: lists the graph's series and sits at one of eleven places around
// the data area, or floats freely and is dragged with the mouse.
//
// Stored properties come in the order of the legend's keys; a key with a dot is the property
// named without it ("Distance.ItemCaption" is DistanceItemCaption), as the class info says.
class TRtLegend : public TRtCustomLegend {
    Q_OBJECT
public:
    enum TPosition {
        BottomCenterOfGraph,
        BottomCenterOfAxis,
        LeftCenterOfGraph,
        LeftCenterOfAxis,
        LeftTopOfAxis,
        TopCenterOfGraph,
        TopCenterOfAxis,
        RightCenterOfGraph,
        RightCenterOfAxis,
        RightTopOfAxis,
        FreeFloating
    };
    Q_ENUM(TPosition)

    Q_CLASSINFO("Key.DistanceItemCaption", "Distance.ItemCaption")
    Q_CLASSINFO("Key.DistanceBetweenLines", "Distance.BetweenLines")
    Q_CLASSINFO("Key.DistanceBetweenColumns", "Distance.BetweenColumns")
    Q_CLASSINFO("Key.DistanceToBorder", "Distance.ToBorder")
    Q_CLASSINFO("Key.CaptionVisible", "Caption.Visible")
    Q_CLASSINFO("Key.CaptionAlignment", "Caption.Alignment")
    Q_CLASSINFO("Key.CaptionColor", "Caption.Color")
    Q_CLASSINFO("Key.CaptionDistanceBefore", "Caption.DistanceBefore")
    Q_CLASSINFO("Key.CaptionDistanceAfter", "Caption.DistanceAfter")
    Q_CLASSINFO("Key.CaptionFont", "Caption.Font")
    // Keys written only while the named invokable predicate holds.
    Q_CLASSINFO("StoredWhen.Top", "IsFreeFloating")
    Q_CLASSINFO("StoredWhen.Left", "IsFreeFloating")
    Q_CLASSINFO("StoredWhen.Width", "IsFixedSize")
    Q_CLASSINFO("StoredWhen.Height", "IsFixedSize")

private:
    Q_PROPERTY(TRtGraph2D* Parent READ ParentGraph WRITE SetParentGraph)
    Q_PROPERTY(bool Visible READ IsVisible WRITE SetVisible)
    Q_PROPERTY(TRtGraph2D* Graph READ Graph WRITE SetGraph)
    Q_PROPERTY(TPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(bool AutoSize MEMBER AutoSize NOTIFY Changed)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Hint MEMBER Hint NOTIFY Changed)
    Q_PROPERTY(bool ParentShowHint MEMBER ParentShowHint NOTIFY Changed)
    Q_PROPERTY(bool ShowHint MEMBER ShowHint NOTIFY Changed)
    Q_PROPERTY(float ItemHeight MEMBER ItemHeight NOTIFY Changed)
    Q_PROPERTY(float ItemWidth MEMBER ItemWidth NOTIFY Changed)
    Q_PROPERTY(TRtColor ForeColor READ ForeColor WRITE SetForeColor NOTIFY Changed)
    Q_PROPERTY(TRtColor BackColor MEMBER BackColor NOTIFY Changed)
    Q_PROPERTY(bool DropShadow MEMBER DropShadow NOTIFY Changed)
    Q_PROPERTY(int LegendCaptionColorFrom MEMBER LegendCaptionColorFrom NOTIFY Changed)
    Q_PROPERTY(TItemsOrder ItemsOrder MEMBER ItemsOrder NOTIFY Changed)
    Q_PROPERTY(int Rows MEMBER Rows NOTIFY Changed)
    Q_PROPERTY(int Columns MEMBER Columns NOTIFY Changed)
    Q_PROPERTY(QStringList ItemsOrderList MEMBER ItemsOrderList NOTIFY Changed)
    Q_PROPERTY(TRtFont* Font READ FontObject CONSTANT)
    Q_PROPERTY(TRtLineSettings* Frame READ FrameObject CONSTANT)
    Q_PROPERTY(float CornerRounding MEMBER CornerRounding NOTIFY Changed)
    Q_PROPERTY(float DistanceItemCaption MEMBER DistanceItemCaption NOTIFY Changed)
    Q_PROPERTY(float DistanceBetweenLines MEMBER DistanceBetweenLines NOTIFY Changed)
    Q_PROPERTY(float DistanceBetweenColumns MEMBER DistanceBetweenColumns NOTIFY Changed)
    Q_PROPERTY(float DistanceToBorder MEMBER DistanceToBorder NOTIFY Changed)
    Q_PROPERTY(QString Caption MEMBER Caption NOTIFY Changed)
    Q_PROPERTY(bool CaptionVisible MEMBER CaptionVisible NOTIFY Changed)
    Q_PROPERTY(TCaptionAlignment CaptionAlignment MEMBER CaptionAlignment NOTIFY Changed)
    Q_PROPERTY(TRtColor CaptionColor READ CaptionColor WRITE SetCaptionColor NOTIFY Changed)
    Q_PROPERTY(float CaptionDistanceBefore MEMBER CaptionDistanceBefore NOTIFY Changed)
    Q_PROPERTY(float CaptionDistanceAfter MEMBER CaptionDistanceAfter NOTIFY Changed)
    Q_PROPERTY(TRtFont* CaptionFont READ CaptionFontObject CONSTANT)
    Q_PROPERTY(TRtGradientSettings* BackgroundGradient READ BackgroundGradientObject CONSTANT)
    // Not stored.
    Q_PROPERTY(bool BorderRaised MEMBER BorderRaised NOTIFY Changed STORED false)
    Q_PROPERTY(bool BorderLowered MEMBER BorderLowered NOTIFY Changed STORED false)
    Q_PROPERTY(RtInput::TRtShiftState StartFreeFloatingMovingKeys MEMBER StartFreeFloatingMovingKeys STORED false)

public:
    Q_INVOKABLE explicit TRtLegend(QObject* owner = nullptr);
    ~TRtLegend() override;

    // The graph the legend lies on (its parent control; the owner when that is a graph).
    TRtGraph2D* ParentGraph() const { return FParent; }
    // Where the box shows: a free-floating box is kept on its graph (as far as it fits) when
    // the graph is smaller than its stored place needs; Left and Top stay as stored.
    QPoint ShownPosition() const;
    void SetParentGraph(TRtGraph2D* graph);
    bool IsVisible() const { return Visible; }
    void SetVisible(bool value);
    // The graph whose series are listed; setting it registers the legend with that graph.
    TRtGraph2D* Graph() const { return FGraph; }
    void SetGraph(TRtGraph2D* graph);
    TRtGraph2D* ListedGraph() const override { return FGraph; }
    TPosition Position() const { return FPosition; }
    // Bottom and top centre positions order items by row, left and right ones by column;
    // leaving FreeFloating is recorded as one undo group "Legend position".
    void SetPosition(TPosition value);
    Q_INVOKABLE bool IsFreeFloating() const { return FPosition == FreeFloating; }
    Q_INVOKABLE bool IsFixedSize() const { return !AutoSize; }
    // The side of the data area the position lies on (0 bottom, 1 left, 2 top, 3 right),
    // -1 when floating.
    int Side() const;

    TRtShiftState StartFreeFloatingMovingKeys = TRtShiftStateFlag::Left;
    std::function<void(TRtLegend*)> OnStartFreeFloating;

    // Mouse (graph coordinates): a press with exactly StartFreeFloatingMovingKeys on a
    // floating legend starts dragging; true when the legend took the press.
    bool MouseDown(const QPointF& pos, TRtShiftState state);
    void MouseMove(const QPointF& pos);
    void MouseUp(const QPointF& pos);
    // Puts the legend back where the drag started.
    void CancelDrag();
    bool Dragging() const { return FDragging; }
    // The margin (pixels from its side's edge) the legend lies against, set by the layout.
    double SideOffset = 0;

    TRtFont* FontObject() const { return Font; }
    TRtFont* CaptionFontObject() const { return CaptionFont; }
    TRtLineSettings* FrameObject() const { return Frame; }
    TRtGradientSettings* BackgroundGradientObject() const { return BackgroundGradient; }

private:
    void Repaint();
    void DropPositionRecord();
    QPointer<TRtGraph2D> FGraph;
    QPointer<TRtGraph2D> FParent;
    TPosition FPosition = RightCenterOfGraph;
    bool FDragging = false;
    QPointF FDragStart;
    QPoint FDragOrigin;
    QPoint FDragStored; // Left and Top before the drag
};

// Layout and painting of a graph's legends, called by the graph.
namespace RtLegendLayout {
// Lays out the non-floating legends on the graph and grows the margins by the largest
// legend of each side.
void Reserve(TRtGraph2D& graph, QPainter& painter, double& left, double& right, double& top, double& bottom);
// Places them along their side once the data area is known.
void Place(TRtGraph2D& graph, const QRectF& drawingArea);
// Paints every visible legend that lies on the graph.
void PaintAll(TRtGraph2D& graph, QPainter& painter);
} // namespace RtLegendLayout
