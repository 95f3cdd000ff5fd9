#pragma once

#include <QObject>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <functional>

#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtrichcaption.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtshiftstate.h"
#include "tavlo/rtstyles.h"

class QPainter;

// A marker: a small movable object on a graph tied to a point (X, Y) in data coordinates
// through its axes (without an axis the coordinate is a pixel of the graph). The graph lays
// it out, paints it after everything else and hands it mouse presses on it. Coordinates are
// the graph's client pixels.
//
// Stored properties come in the order of the marker keys; a key with a dot is the property
// named without it ("Caption.BackColor" is CaptionBackColor), as the class info says.
class TRtMovable : public QObject {
    Q_OBJECT
public:
    // What a press on the marker grabs.
    enum TPart { PartNone, PartHotspot, PartArrowEnd, PartBentGrip, PartCaptionGrip };

    Q_CLASSINFO("Key.CaptionVisible", "Caption.Visible")
    Q_CLASSINFO("Key.CaptionVertical", "Caption.Vertical")
    Q_CLASSINFO("Key.CaptionDeltaX", "Caption.DeltaX")
    Q_CLASSINFO("Key.CaptionDeltaY", "Caption.DeltaY")
    Q_CLASSINFO("Key.CaptionPosition", "Caption.Position")
    Q_CLASSINFO("Key.CaptionBackColor", "Caption.BackColor")
    Q_CLASSINFO("Key.CaptionBackGradient", "Caption.BackGradient")
    Q_CLASSINFO("Key.CaptionBackFrame", "Caption.BackFrame")
    Q_CLASSINFO("Key.CaptionBackRaised", "Caption.BackRaised")
    Q_CLASSINFO("Key.CaptionBackLowered", "Caption.BackLowered")
    Q_CLASSINFO("Key.CaptionBackShadow", "Caption.BackShadow")
    Q_CLASSINFO("Key.CaptionBackSpaceToBorder", "CaptionBack.SpaceToBorder")
    Q_CLASSINFO("Key.CaptionBackRounding", "CaptionBack.Rounding")
    // Keys written only while the named invokable predicate holds.
    Q_CLASSINFO("StoredWhen.CaptionPosition", "IsCaptionPositionStored")

private:
    Q_PROPERTY(bool Visible READ IsVisible WRITE SetVisible)
    Q_PROPERTY(QString Hint MEMBER Hint NOTIFY Changed)
    Q_PROPERTY(bool ParentShowHint MEMBER ParentShowHint NOTIFY Changed)
    Q_PROPERTY(bool ShowHint MEMBER ShowHint NOTIFY Changed)
    Q_PROPERTY(bool ClipToData MEMBER ClipToData NOTIFY Changed)
    Q_PROPERTY(bool MouseDrag MEMBER MouseDrag NOTIFY Changed)
    Q_PROPERTY(RtInput::TRtShiftState StartMovingKeys MEMBER StartMovingKeys NOTIFY Changed)
    Q_PROPERTY(TRtSeries* SnappedSeries READ SnappedSeries WRITE SetSnappedSeries)
    Q_PROPERTY(TRtColor ForeColor READ ForeColor WRITE SetForeColor NOTIFY Changed)
    Q_PROPERTY(TRtSimpleLineSettings* Line READ LineObject CONSTANT)
    Q_PROPERTY(QString Caption MEMBER Caption NOTIFY Changed)
    Q_PROPERTY(bool CaptionVisible MEMBER CaptionVisible NOTIFY Changed)
    Q_PROPERTY(bool CaptionVertical MEMBER CaptionVertical NOTIFY Changed)
    Q_PROPERTY(int CaptionDeltaX MEMBER CaptionDeltaX NOTIFY Changed)
    Q_PROPERTY(int CaptionDeltaY MEMBER CaptionDeltaY NOTIFY Changed)
    Q_PROPERTY(RtText::TRtContentAlignment CaptionPosition MEMBER CaptionPosition NOTIFY Changed)
    Q_PROPERTY(TRtFont* Font READ FontObject CONSTANT)
    Q_PROPERTY(TRtColor CaptionBackColor MEMBER CaptionBackColor NOTIFY Changed)
    Q_PROPERTY(TRtGradientSettings* CaptionBackGradient READ CaptionBackGradientObject CONSTANT)
    Q_PROPERTY(TRtLineSettings* CaptionBackFrame READ CaptionBackFrameObject CONSTANT)
    Q_PROPERTY(bool CaptionBackRaised MEMBER CaptionBackRaised NOTIFY Changed)
    Q_PROPERTY(bool CaptionBackLowered MEMBER CaptionBackLowered NOTIFY Changed)
    Q_PROPERTY(bool CaptionBackShadow MEMBER CaptionBackShadow NOTIFY Changed)
    Q_PROPERTY(float CaptionBackSpaceToBorder MEMBER CaptionBackSpaceToBorder NOTIFY Changed)
    Q_PROPERTY(float CaptionBackRounding MEMBER CaptionBackRounding NOTIFY Changed)
    // Not stored.
    Q_PROPERTY(bool SnapToSeriesValues MEMBER SnapToSeriesValues STORED false)
    Q_PROPERTY(bool SnapToFunctions MEMBER SnapToFunctions STORED false)
    Q_PROPERTY(int SnappedIdx MEMBER SnappedIdx STORED false)

public:
    Q_INVOKABLE explicit TRtMovable(QObject* owner = nullptr);
    ~TRtMovable() override;

    bool IsVisible() const { return FVisible; }
    void SetVisible(bool value);
    QString Hint;
    bool ParentShowHint = true;
    bool ShowHint = false;

    // Anchor.
    double X() const { return FX; }
    double Y() const { return FY; }
    void SetX(double value);
    void SetY(double value);
    TRtAxis* XAxis() const { return FXAxis; }
    TRtAxis* YAxis() const { return FYAxis; }
    void SetXAxis(TRtAxis* axis);
    void SetYAxis(TRtAxis* axis);

    // Behaviour.
    bool ClipToData = false;
    bool MouseDrag = true;
    TRtShiftState StartMovingKeys = TRtShiftStateFlag::Left;
    bool SnapToSeriesValues = false;
    bool SnapToFunctions = false;
    // With a snapped series set, snap only to that series.
    bool SnapToSingleSeries = false;
    TRtSeries* SnappedSeries() const { return FSnappedSeries; }
    void SetSnappedSeries(TRtSeries* series);
    int SnappedIdx = -1;
    std::function<void(TRtMovable*)> OnMarkerMoving;
    std::function<void(TRtMovable*)> OnMarkerMoved;
    // A press and release without movement.
    std::function<void(TRtMovable*)> OnClick;

    // Caption.
    QString Caption;
    bool CaptionVisible = true;
    bool CaptionVertical = false;
    int CaptionDeltaX = 0;
    int CaptionDeltaY = 0;
    RtText::TRtContentAlignment CaptionPosition = RtText::TopLeft;
    TRtFont* const Font;
    TRtColor ForeColor() const { return Font->FillColor(); }
    void SetForeColor(TRtColor value) { Font->SetFillColor(value); }
    TRtColor CaptionBackColor = 0x00FFFFFF; // fully transparent
    TRtGradientSettings* const CaptionBackGradient;
    TRtLineSettings* const CaptionBackFrame;
    bool CaptionBackRaised = false;
    bool CaptionBackLowered = false;
    bool CaptionBackShadow = false;
    // Both in units of 2 % of the caption font size.
    float CaptionBackSpaceToBorder = 20;
    float CaptionBackRounding = 0;
    TRtSimpleLineSettings* const Line;

    TRtSimpleLineSettings* LineObject() const { return Line; }
    TRtFont* FontObject() const { return Font; }
    TRtGradientSettings* CaptionBackGradientObject() const { return CaptionBackGradient; }
    TRtLineSettings* CaptionBackFrameObject() const { return CaptionBackFrame; }
    Q_INVOKABLE virtual bool IsCaptionPositionStored() const { return true; }

    // The graph the marker lies on (its owner).
    TRtGraph2D* Graph() const;
    // Anchor in graph pixels (the axis mapping of X and Y).
    QPointF HotPoint() const;
    // Recomputes the marker's rectangle from the anchor.
    virtual void UpdatePosition();
    QRectF BoundsRect() const { return FBounds; }
    // The anchor's position inside the marker's rectangle.
    QPointF HotDelta() const { return FHot - FBounds.topLeft(); }
    // The caption box of the last layout (empty when there is no caption).
    QRectF CaptionBox() const { return FCaptionBox; }
    // Padding of the caption box and its corner radius in pixels.
    double CaptionPadding() const;
    double CaptionRadius() const;
    bool CaptionBoxDrawn() const;
    Q_INVOKABLE void ParseCaption();
    // Paints in graph coordinates.
    virtual void PaintGr(QPainter& painter);

    // Mouse (graph coordinates). MouseDown is true when the marker took the press.
    virtual TPart HitTest(const QPointF& pos) const;
    // The pointer shape over the marker (what a press there would drag).
    virtual Qt::CursorShape CursorAt(const QPointF& pos) const;
    bool MouseDown(const QPointF& pos, TRtShiftState state);
    void MouseMove(const QPointF& pos);
    void MouseUp(const QPointF& pos);
    // Puts the marker back where the drag started.
    void CancelDrag();
    bool Dragging() const { return FDragPart != PartNone; }
    TPart DraggedPart() const { return FDragPart; }
    // Whether the pointer is over the marker (grips show then).
    bool Hovered() const { return FHovered; }
    void SetHovered(bool value);

    // Which coordinates dragging moves.
    virtual bool MovesX() const { return true; }
    virtual bool MovesY() const { return true; }

signals:
    void Changed();

protected:
    // Lays out the caption text (rotated for a vertical caption) and returns the box size.
    QSizeF MeasureCaption();
    // Places the measured caption text inside a box.
    void PlaceCaption(const QRectF& box);
    void PaintCaption(QPainter& painter) const;
    bool HasCaption() const { return CaptionVisible && !Caption.isEmpty(); }
    // Undo records and the drag of one part.
    virtual void PushDragState(TPart part);
    virtual void DragPart(TPart part, const QPointF& delta);
    virtual void RestoreDragStart();
    // Drops the undo group the press recorded.
    void DropMoveRecord();
    // Moves the anchor to a pixel (clamped and snapped).
    void MoveHotTo(QPointF hot);
    bool Snap(const QPointF& hot);
    void RequestRepaint();
    // True when the value lies inside the axis range (always without an axis).
    static bool InsideRange(const TRtAxis* axis, double value);

    QPointF FHot;
    QRectF FBounds;
    QRectF FCaptionBox;
    TRtRichCaptionRec FCaptionRec;
    QPointF FDragStartCursor;
    QPointF FDragStartHot;
    QPointF FDragStartAux;
    QPoint FDragStartDelta;
    TPart FDragPart = PartNone;
    bool FMoved = false;
    bool FHovered = false;
    double FStartX = 0, FStartY = 0;
    int FStartSnappedIdx = -1;
    QPointer<TRtSeries> FStartSnapped;

private:
    bool FVisible = true;
    double FX = 0, FY = 0;
    QPointer<TRtAxis> FXAxis, FYAxis;
    QPointer<TRtSeries> FSnappedSeries;
};

// A horizontal line at Y across the data area.
class TRtHorizontalMarker : public TRtMovable {
    Q_OBJECT
    Q_PROPERTY(TRtAxis* YAxis READ YAxis WRITE SetYAxis)
    Q_PROPERTY(double Y READ Y WRITE SetY)
public:
    Q_INVOKABLE explicit TRtHorizontalMarker(QObject* owner = nullptr);
    void UpdatePosition() override;
    void PaintGr(QPainter& painter) override;
    TPart HitTest(const QPointF& pos) const override;
    Qt::CursorShape CursorAt(const QPointF&) const override { return Qt::SizeVerCursor; }
    bool MovesX() const override { return false; }
};

// A vertical line at X across the data area.
class TRtVerticalMarker : public TRtMovable {
    Q_OBJECT
    Q_PROPERTY(TRtAxis* XAxis READ XAxis WRITE SetXAxis)
    Q_PROPERTY(double X READ X WRITE SetX)
public:
    Q_INVOKABLE explicit TRtVerticalMarker(QObject* owner = nullptr);
    void UpdatePosition() override;
    void PaintGr(QPainter& painter) override;
    TPart HitTest(const QPointF& pos) const override;
    Qt::CursorShape CursorAt(const QPointF&) const override { return Qt::SizeHorCursor; }
    bool MovesY() const override { return false; }
};

// Both lines crossing at (X, Y).
class TRtCrossHair : public TRtMovable {
    Q_OBJECT
    // The cross hair stores its caption position after the common keys.
    Q_CLASSINFO("Key.CrossHairCaptionPosition", "Caption.Position")
    Q_PROPERTY(RtText::TRtContentAlignment CrossHairCaptionPosition MEMBER CaptionPosition NOTIFY Changed)
    Q_PROPERTY(TRtAxis* XAxis READ XAxis WRITE SetXAxis)
    Q_PROPERTY(double X READ X WRITE SetX)
    Q_PROPERTY(TRtAxis* YAxis READ YAxis WRITE SetYAxis)
    Q_PROPERTY(double Y READ Y WRITE SetY)
public:
    Q_INVOKABLE explicit TRtCrossHair(QObject* owner = nullptr);
    Q_INVOKABLE bool IsCaptionPositionStored() const override { return false; }
    void UpdatePosition() override;
    void PaintGr(QPainter& painter) override;
    TPart HitTest(const QPointF& pos) const override;
    Qt::CursorShape CursorAt(const QPointF& pos) const override;
};

// A caption with an arrow pointing at the anchor; the arrow end, a bent extension of the
// leader and the caption have grips of their own.
class TRtLabelWithArrowMarker : public TRtMovable {
    Q_OBJECT
public:
    enum TDraggingOption { Hotspot = 1, ArrowEnd = 2, BentGrip = 4, CaptionGrip = 8 };
    Q_DECLARE_FLAGS(TDraggingOptions, TDraggingOption)
    Q_FLAG(TDraggingOptions)

    Q_CLASSINFO("Key.ArrowDeltaX", "Arrow.DeltaX")
    Q_CLASSINFO("Key.ArrowDeltaY", "Arrow.DeltaY")
    Q_CLASSINFO("Key.BentLength", "Arrow.BentLength")

private:
    Q_PROPERTY(bool HoverGrips MEMBER HoverGrips NOTIFY Changed)
    Q_PROPERTY(TDraggingOptions DraggingOptions READ GetDraggingOptions WRITE SetDraggingOptions)
    Q_PROPERTY(TRtAxisArrowPoint* Arrow READ ArrowObject CONSTANT)
    Q_PROPERTY(int ArrowDeltaX READ ArrowDeltaX WRITE SetArrowDeltaX)
    Q_PROPERTY(int ArrowDeltaY READ ArrowDeltaY WRITE SetArrowDeltaY)
    Q_PROPERTY(int BentLength READ BentLength WRITE SetBentLength)
    Q_PROPERTY(TRtAxis* XAxis READ XAxis WRITE SetXAxis)
    Q_PROPERTY(double X READ X WRITE SetX)
    Q_PROPERTY(TRtAxis* YAxis READ YAxis WRITE SetYAxis)
    Q_PROPERTY(double Y READ Y WRITE SetY)
    // Views of the deltas; not stored.
    Q_PROPERTY(double ArrowAngle READ ArrowAngle WRITE SetArrowAngle STORED false)
    Q_PROPERTY(double ArrowLength READ ArrowLength WRITE SetArrowLength STORED false)

public:
    Q_INVOKABLE explicit TRtLabelWithArrowMarker(QObject* owner = nullptr);
    Q_INVOKABLE bool IsCaptionPositionStored() const override { return false; }

    bool HoverGrips = true;
    TDraggingOptions DraggingOptions = TDraggingOptions(Hotspot | ArrowEnd | BentGrip | CaptionGrip);
    TDraggingOptions GetDraggingOptions() const { return DraggingOptions; }
    void SetDraggingOptions(TDraggingOptions value);
    // Visible, PointLength, InnerLength, PointHeight (multiples of the line width).
    TRtAxisArrowPoint* const Arrow;
    TRtAxisArrowPoint* ArrowObject() const { return Arrow; }

    int ArrowDeltaX() const { return FArrowDeltaX; }
    int ArrowDeltaY() const { return FArrowDeltaY; }
    void SetArrowDeltaX(int value);
    void SetArrowDeltaY(int value);
    int BentLength() const { return FBentLength; }
    void SetBentLength(int value);
    // Degrees counter-clockwise from the anchor to the arrow end, 0 ... 360.
    double ArrowAngle() const;
    void SetArrowAngle(double degrees);
    double ArrowLength() const;
    void SetArrowLength(double length);
    std::function<void(TRtLabelWithArrowMarker*)> OnArrowEndMoving;
    std::function<void(TRtLabelWithArrowMarker*)> OnArrowEndMoved;

    void UpdatePosition() override;
    void PaintGr(QPainter& painter) override;
    TPart HitTest(const QPointF& pos) const override;
    Qt::CursorShape CursorAt(const QPointF& pos) const override;

    // Geometry of the last layout (graph pixels).
    QPointF ArrowEndPoint() const { return FArrowEnd; }
    QPointF BentEndPoint() const { return FBentEnd; }
    QPolygonF ArrowHead() const { return FHead; }
    QRectF ArrowEndGrip() const;
    QRectF BentGripRect() const;
    QRectF CaptionGripRect() const;
    // The content alignment the caption takes in the arrow's quadrant.
    RtText::TRtContentAlignment CaptionAlignment() const;

protected:
    void PushDragState(TPart part) override;
    void DragPart(TPart part, const QPointF& delta) override;
    void RestoreDragStart() override;

private:
    bool GripsShown() const;
    int FStartDeltaX = 0, FStartDeltaY = 0, FStartBent = 0;
    int FArrowDeltaX = 50;
    int FArrowDeltaY = -50;
    int FBentLength = 0;
    QPointF FArrowEnd, FBentEnd, FLeaderStart;
    QPolygonF FHead;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TRtLabelWithArrowMarker::TDraggingOptions)

// The graph's markers: layout, painting and hit-testing, called by the graph.
namespace RtMarkers {
void PaintAll(TRtGraph2D& graph, QPainter& painter);
// The topmost visible marker under the point, or none.
TRtMovable* MarkerAt(TRtGraph2D& graph, const QPointF& pos);
// Markers snapped to a series follow its points when a value of its point vector (the Y
// data, or the X data without one) is inserted or deleted, or the vector is cleared.
void ValueInserted(TRtSeries* series, const TRtCustomDoubleVector* vector, int index);
void ValueDeleted(TRtSeries* series, const TRtCustomDoubleVector* vector, int index, bool deleteMarkers);
void Cleared(TRtSeries* series, const TRtCustomDoubleVector* vector, bool deleteMarkers);
} // namespace RtMarkers
