/*
 * Interactive graph markers: a base movable marker with horizontal-line, vertical-line, crosshair
 * and label-with-arrow variants, plus free functions that paint them, hit-test them and keep their
 * snapped point index in step with series edits. Each marker holds its position as values X and Y,
 * optionally tied to axes. UpdatePosition turns these into cached pixel geometry (hot point,
 * bounds, caption box) that painting and hit testing read, so it must run before either. A drag is
 * MouseDown, which records start state and an undo group, then MouseMove calls that apply the
 * offset from the press point through DragPart, then MouseUp or CancelDrag.
 */
#include "tavlo/rtmarkers.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtundo.h"
#include "tavlo/rtvector.h"

namespace {
QColor Color(TRtColor c) { return QColor::fromRgba(c); }

// Flat caps end the stroke exactly at the given endpoints, so line pieces stop at the caption box
// edges.
QPen LinePen(const TRtSimpleLineSettings* s) {
    QPen pen(Color(s->Color), s->Width, RtDashPenStyle(s->DashStyle));
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// t is p's projection onto the segment, clamped to 0..1; a zero-length segment measures to a. E.g.
// p (5,5), a (0,0) and b (10,0) give t 0.5, q (5,0) and distance 5.
double DistanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    const double l2 = d.x() * d.x() + d.y() * d.y();
    double t = l2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + t * d;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// Column (0 left, 1 centre, 2 right) and row (0 top, 1 middle, 2 bottom) of an alignment.
int ColumnOf(RtText::TRtContentAlignment a) { return static_cast<int>(a) % 3; }
// e.g. alignment value 5 gives column 2 and row 1.
int RowOf(RtText::TRtContentAlignment a) { return static_cast<int>(a) / 3; }

// Undo comment for every marker drag group; DropMoveRecord recognises a drag's record by it.
const QString MoveComment = QStringLiteral("Marker move");
} // namespace

// ---- base marker --------------------------------------------------------------------------

TRtMovable::TRtMovable(QObject* owner)
    : QObject(owner), Font(new TRtFont(this)), CaptionBackGradient(new TRtGradientSettings(this)),
      CaptionBackFrame(new TRtLineSettings(this)), Line(new TRtSimpleLineSettings(this)) {
    // The caption frame starts hidden and black; the marker line starts black.
    CaptionBackFrame->Visible = false;
    CaptionBackFrame->Color = RtColors::Black;
    Line->Color = RtColors::Black;
    // The sub-objects are children of the marker. Any change in them, like the marker's own
    // Changed, ends in a repaint request on the graph.
    connect(Font, &TRtFont::Changed, this, &TRtMovable::Changed);
    connect(CaptionBackGradient, &TRtGradientSettings::Changed, this, &TRtMovable::Changed);
    connect(CaptionBackFrame, &TRtLineSettings::Changed, this, &TRtMovable::Changed);
    connect(Line, &TRtSimpleLineSettings::Changed, this, &TRtMovable::Changed);
    connect(this, &TRtMovable::Changed, this, &TRtMovable::RequestRepaint);
}

TRtMovable::~TRtMovable() = default;

// Null when the marker's parent is not a graph, e.g. after RemoveMarker unparents it; repaint
// requests and pixel clamping are then skipped.
TRtGraph2D* TRtMovable::Graph() const { return qobject_cast<TRtGraph2D*>(parent()); }

void TRtMovable::RequestRepaint() {
    if (TRtGraph2D* g = Graph())
        emit g->RepaintRequested();
}

void TRtMovable::SetVisible(bool value) {
    if (FVisible != value) {
        FVisible = value;
        emit Changed();
    }
}

// The cached pixel geometry is refreshed before Changed, so listeners see the new position.
void TRtMovable::SetX(double value) {
    if (FX != value || std::isnan(FX) != std::isnan(value)) {
        FX = value;
        UpdatePosition();
        emit Changed();
    }
}

void TRtMovable::SetY(double value) {
    if (FY != value || std::isnan(FY) != std::isnan(value)) {
        FY = value;
        UpdatePosition();
        emit Changed();
    }
}

// Axis setters always recompute and notify, even when the same axis is set again.
void TRtMovable::SetXAxis(TRtAxis* axis) {
    FXAxis = axis;
    UpdatePosition();
    emit Changed();
}

void TRtMovable::SetYAxis(TRtAxis* axis) {
    FYAxis = axis;
    UpdatePosition();
    emit Changed();
}

// Unlike the other setters, this neither recomputes nor emits Changed. Clearing the series also
// drops the snapped index to -1.
void TRtMovable::SetSnappedSeries(TRtSeries* series) {
    FSnappedSeries = series;
    if (!series)
        SnappedIdx = -1;
}

void TRtMovable::SetHovered(bool value) {
    if (FHovered != value) {
        FHovered = value;
        RequestRepaint();
    }
}

// Re-measures and re-places the caption through UpdatePosition.
void TRtMovable::ParseCaption() {
    UpdatePosition();
    RequestRepaint();
}

// Each value passes through its axis, and the result lands on the pixel coordinate matching that
// axis's orientation, so an X axis drawn vertically sets the y pixel. A value without an axis is
// used as a pixel coordinate directly. If both axes share an orientation, the Y axis result wins.
QPointF TRtMovable::HotPoint() const {
    double px = FX, py = FY;
    if (FXAxis) {
        const double p = FXAxis->NumberToWorld(FX);
        (FXAxis->Horizontal() ? px : py) = p;
    }
    if (FYAxis) {
        const double p = FYAxis->NumberToWorld(FY);
        (FYAxis->Horizontal() ? px : py) = p;
    }
    return QPointF(px, py);
}

// Without an axis every value counts as inside; the range is inclusive and works whether Start or
// Stop is larger.
bool TRtMovable::InsideRange(const TRtAxis* axis, double value) {
    if (!axis)
        return true;
    const double lo = std::min(axis->Start, axis->Stop), hi = std::max(axis->Start, axis->Stop);
    return value >= lo && value <= hi;
}

// e.g. font size 10 and CaptionBackSpaceToBorder 50 give 10 pixels of padding.
double TRtMovable::CaptionPadding() const { return Font->Size() * CaptionBackSpaceToBorder * 0.02; }

// fabs keeps a negative rounding setting from giving a negative radius.
double TRtMovable::CaptionRadius() const { return std::fabs(Font->Size() * CaptionBackRounding * 0.02); }

// The box behind the caption is drawn only when its colour is not fully transparent or a frame or
// gradient is visible.
bool TRtMovable::CaptionBoxDrawn() const {
    return qAlpha(CaptionBackColor) > 0 || CaptionBackFrame->Visible || CaptionBackGradient->Visible;
}

// Fills FCaptionRec from the caption settings and returns the box size: text bounds plus padding
// on every side, rounded up. The 1x1 image only gives the painter a device to measure against. A
// vertical caption is measured turned 90 degrees.
QSizeF TRtMovable::MeasureCaption() {
    if (!HasCaption())
        return QSizeF(0, 0);
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    FCaptionRec.BaseFont = Font;
    FCaptionRec.Text = Caption;
    FCaptionRec.Angle = CaptionVertical ? 90 : 0;
    FCaptionRec.Align = RtText::TopLeft;
    FCaptionRec.Measure(painter, this);
    // Position reset to the origin so BoundingRect gives the text extent relative to it.
    FCaptionRec.X = FCaptionRec.Y = 0;
    const QRectF r = FCaptionRec.BoundingRect();
    const double pad = CaptionPadding();
    return QSizeF(std::ceil(r.width() + 2 * pad), std::ceil(r.height() + 2 * pad));
}

// Needs a prior MeasureCaption. With the text at the origin, BoundingRect may start left of or
// above it. Subtracting r's corner moves the text so its bounds start at the box corner plus
// padding.
void TRtMovable::PlaceCaption(const QRectF& box) {
    FCaptionBox = box;
    FCaptionRec.X = FCaptionRec.Y = 0;
    const QRectF r = FCaptionRec.BoundingRect();
    const double pad = CaptionPadding();
    FCaptionRec.X = box.left() + pad - r.left();
    FCaptionRec.Y = box.top() + pad - r.top();
}

// Nothing is drawn without a caption, or before UpdatePosition has placed a box.
void TRtMovable::PaintCaption(QPainter& painter) const {
    if (!HasCaption() || FCaptionBox.isEmpty())
        return;
    if (CaptionBoxDrawn()) {
        RtBox::TStyle style;
        style.BackColor = CaptionBackColor;
        style.Gradient = CaptionBackGradient;
        style.Frame = CaptionBackFrame;
        style.Radius = CaptionRadius();
        style.Raised = CaptionBackRaised;
        style.Lowered = CaptionBackLowered;
        style.Shadow = CaptionBackShadow;
        RtBox::Draw(painter, FCaptionBox, style);
    }
    FCaptionRec.Draw(painter);
}

// Base geometry is a 20-pixel square centred on the hot point. The caption box sits to the
// square's right with its bottom at the square's top, shifted by the caption deltas. The bounds
// grow to cover the caption.
void TRtMovable::UpdatePosition() {
    FHot = HotPoint();
    FBounds = QRectF(FHot.x() - 10, FHot.y() - 10, 20, 20);
    // Cleared first so a marker that lost its caption keeps no stale box.
    FCaptionBox = QRectF();
    const QSizeF size = MeasureCaption();
    if (HasCaption()) {
        PlaceCaption(QRectF(FBounds.right() + CaptionDeltaX, FBounds.top() + CaptionDeltaY - size.height(),
                            size.width(), size.height()));
        FBounds = FBounds.united(FCaptionBox);
    }
}

// Draws an X across the 20-pixel square around the hot point.
void TRtMovable::PaintGr(QPainter& painter) {
    painter.save();
    // The clip intersects any clip already set and is undone by restore.
    if (ClipToData)
        if (TRtGraph2D* g = Graph())
            painter.setClipRect(g->DrawingArea(), Qt::IntersectClip);
    painter.setPen(LinePen(Line));
    const QRectF r(FHot.x() - 10, FHot.y() - 10, 20, 20);
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.bottomLeft(), r.topRight());
    PaintCaption(painter);
    painter.restore();
}

// The whole bounds, caption included, grab the marker.
TRtMovable::TPart TRtMovable::HitTest(const QPointF& pos) const {
    return FBounds.contains(pos) ? PartHotspot : PartNone;
}

Qt::CursorShape TRtMovable::CursorAt(const QPointF&) const { return Qt::SizeAllCursor; }

// ---- dragging -----------------------------------------------------------------------------

bool TRtMovable::MouseDown(const QPointF& pos, TRtShiftState state) {
    // Starts a drag only for a visible, draggable marker pressed with exactly StartMovingKeys;
    // returns whether the press was taken.
    if (!FVisible || !MouseDrag || state != StartMovingKeys)
        return false;
    // Geometry is refreshed first so the hit test uses the current axes rather than the last
    // computed position.
    UpdatePosition();
    const TPart part = HitTest(pos);
    if (part == PartNone)
        return false;
    // Undo state is pushed before anything moves, so it records the values from before the drag.
    PushDragState(part);
    FStartX = FX;
    FStartY = FY;
    FStartSnappedIdx = SnappedIdx;
    FStartSnapped = FSnappedSeries;
    // A part other than PartNone marks a drag in progress; MouseMove, MouseUp and CancelDrag do
    // nothing otherwise.
    FDragPart = part;
    FMoved = false;
    // Offsets are measured from the press point and the starting hot point, not from the last
    // move, so each move places the marker afresh.
    FDragStartCursor = pos;
    FDragStartHot = FHot;
    FDragStartDelta = QPoint(CaptionDeltaX, CaptionDeltaY);
    return true;
}

// Records the X and/or Y values as they stand as one undo group under MoveComment. Without a graph
// or undo stack, nothing is recorded.
void TRtMovable::PushDragState(TPart) {
    TRtGraph2D* g = Graph();
    TRtUndoStack* stack = g ? g->UndoStack() : nullptr;
    if (!stack)
        return;
    stack->StartGroup(MoveComment);
    if (MovesX())
        stack->PushProperty(this, MoveComment, QStringLiteral("X"));
    if (MovesY())
        stack->PushProperty(this, MoveComment, QStringLiteral("Y"));
    stack->StopGroup();
}

void TRtMovable::MouseMove(const QPointF& pos) {
    if (FDragPart == PartNone)
        return;
    const QPointF delta = pos - FDragStartCursor;
    // Until the first real movement, a pointer back on the press point is ignored, so a plain
    // click never counts as moved. Once the marker has moved, returning to the start still
    // applies.
    if (delta.isNull() && !FMoved)
        return;
    FMoved = true;
    DragPart(FDragPart, delta);
    UpdatePosition();
    // The moving callback sees the already recomputed geometry.
    if (OnMarkerMoving)
        OnMarkerMoving(this);
    RequestRepaint();
}

// Default drag: the hot point follows the pointer from where it was at the press.
void TRtMovable::DragPart(TPart, const QPointF& delta) { MoveHotTo(FDragStartHot + delta); }

// Puts back the values saved at MouseDown without notifying; callers recompute and emit.
void TRtMovable::RestoreDragStart() {
    FX = FStartX;
    FY = FStartY;
    SnappedIdx = FStartSnappedIdx;
    FSnappedSeries = FStartSnapped;
    CaptionDeltaX = FDragStartDelta.x();
    CaptionDeltaY = FDragStartDelta.y();
}

// Discards the newest undo entry only when the undo list's first entry carries MoveComment, so a
// drag that recorded nothing leaves other records alone.
void TRtMovable::DropMoveRecord() {
    if (TRtGraph2D* g = Graph())
        if (TRtUndoStack* stack = g->UndoStack(); stack && !stack->UndoList().isEmpty() &&
                                                   stack->UndoList().first() == MoveComment)
            stack->DiscardNewest();
}

// Aborts a drag: values return to their state at the press, the drag's undo record is dropped, and
// listeners are told. Does nothing when no drag is active.
void TRtMovable::CancelDrag() {
    if (FDragPart == PartNone)
        return;
    FDragPart = PartNone;
    RestoreDragStart();
    DropMoveRecord();
    UpdatePosition();
    emit Changed();
}

// Turns a pixel hot point into X and Y values. The point is first held inside the graph, 0 to
// width - 1 and 0 to height - 1. Coordinates the marker may not move keep their pixel from the
// press.
void TRtMovable::MoveHotTo(QPointF hot) {
    if (TRtGraph2D* g = Graph()) {
        hot.setX(std::clamp(hot.x(), 0.0, std::max(0.0, g->Width() - 1.0)));
        hot.setY(std::clamp(hot.y(), 0.0, std::max(0.0, g->Height() - 1.0)));
    }
    if (!MovesX())
        hot.setX(FDragStartHot.x());
    if (!MovesY())
        hot.setY(FDragStartHot.y());
    // A successful snap has already set the values.
    if (SnapToSeriesValues && Snap(hot))
        return;
    // Converts pixel to value through the axis according to its orientation; with no axis, the
    // pixel itself is the value, matching HotPoint.
    auto value = [&](const TRtAxis* axis, double pixelX, double pixelY, double fallback) {
        if (!axis)
            return fallback;
        return axis->WorldToNumber(axis->Horizontal() ? pixelX : pixelY);
    };
    // A free move leaves no snapped point. The series is kept only in single-series mode, so later
    // snaps stay on it.
    SnappedIdx = -1;
    if (!SnapToSingleSeries)
        FSnappedSeries = nullptr;
    const double x = value(FXAxis, hot.x(), hot.y(), hot.x());
    const double y = value(FYAxis, hot.x(), hot.y(), hot.y());
    if (MovesX())
        FX = x;
    if (MovesY())
        FY = y;
}

// Looks for the nearest target in pixels among the series related to the X axis when X moves,
// otherwise the Y axis. Returns false when none is found, leaving the values to MoveHotTo.
bool TRtMovable::Snap(const QPointF& hot) {
    const bool useX = FXAxis && MovesX();
    const bool useY = FYAxis && MovesY();
    if (!useX && !useY)
        return false;
    const TRtAxis* source = useX ? FXAxis.data() : FYAxis.data();
    QList<TRtLineSeries*> candidates = source->RelatedSeries();
    // In single-series mode only the already snapped series is tried; if it no longer relates to
    // the axis, there is nothing to snap to.
    if (SnapToSingleSeries && FSnappedSeries) {
        auto* only = qobject_cast<TRtLineSeries*>(FSnappedSeries.data());
        candidates = candidates.contains(only) ? QList<TRtLineSeries*>{only} : QList<TRtLineSeries*>{};
    }
    // Distance in pixels: to the point with both axes, else along the one axis.
    auto distance = [&](const QPointF& p) {
        if (useX && useY)
            return std::hypot(p.x() - hot.x(), p.y() - hot.y());
        // With one axis only, the distance along that axis's screen direction counts. E.g. a
        // marker moving in X over a horizontal axis snaps to the point with the closest x pixel,
        // whatever its y.
        const TRtAxis* a = useX ? FXAxis.data() : FYAxis.data();
        return a->Horizontal() ? std::fabs(p.x() - hot.x()) : std::fabs(p.y() - hot.y());
    };
    double best = std::numeric_limits<double>::infinity();
    TRtLineSeries* bestSeries = nullptr;
    int bestIndex = -1;
    QPointF bestPixel;
    double bestX = 0, bestY = 0;
    for (TRtLineSeries* s : candidates) {
        if (auto* f = qobject_cast<TRtFunctionSeries*>(s)) {
            // A curve: X from the pointer, Y from the function, within the drawn stretch.
            if (!SnapToFunctions || !useX || !f->XAxis || !f->YAxis || f->ScreenPoints().empty())
                continue;
            const bool h = f->XAxis->Horizontal();
            // lo..hi is the pixel stretch along the X axis direction over which the curve was
            // drawn; half a pixel of slack lets the pointer reach its ends.
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (const QPointF& p : f->ScreenPoints()) {
                lo = std::min(lo, h ? p.x() : p.y());
                hi = std::max(hi, h ? p.x() : p.y());
            }
            const double along = h ? hot.x() : hot.y();
            if (along < lo - 0.5 || along > hi + 0.5)
                continue;
            // X value from the pointer and Y from the function; a non-finite Y skips the curve.
            const double vx = f->XAxis->WorldToNumber(along);
            const double vy = f->GetY(vx);
            if (!std::isfinite(vy))
                continue;
            const QPointF p = f->ToPixel(vx, vy);
            const double d = distance(p);
            if (d < best) {
                best = d;
                bestSeries = s;
                // A curve has no point index, so the snapped index becomes -1.
                bestIndex = -1;
                bestPixel = p;
                bestX = vx;
                bestY = vy;
            }
            continue;
        }
        if (!s->XAxis || !s->YAxis)
            continue;
        // Each visible point is measured at its transformed values.
        for (int i = 0; i < s->Count(); ++i) {
            if (!s->PointVisible(i))
                continue;
            const double vx = s->TransformedX(i), vy = s->TransformedY(i);
            const QPointF p = s->ToPixel(vx, vy);
            const double d = distance(p);
            // The strict comparison keeps the first of equally near targets.
            if (d < best) {
                best = d;
                bestSeries = s;
                bestIndex = i;
                bestPixel = p;
                bestX = vx;
                bestY = vy;
            }
        }
    }
    if (!bestSeries)
        return false;
    FSnappedSeries = bestSeries;
    SnappedIdx = bestIndex;
    auto pixelValue = [&](const TRtAxis* a) { return a->WorldToNumber(a->Horizontal() ? bestPixel.x() : bestPixel.y()); };
    // When the series shares the marker's axis, the data value is taken exactly; otherwise the
    // snapped pixel is read back through the marker's own axis.
    if (useX)
        FX = bestSeries->XAxis == FXAxis ? bestX : pixelValue(FXAxis);
    if (useY)
        FY = bestSeries->YAxis == FYAxis ? bestY : pixelValue(FYAxis);
    return true;
}

// Finishes a drag by applying the final pointer position. The drag part is cleared before any
// callback runs.
void TRtMovable::MouseUp(const QPointF& pos) {
    if (FDragPart == PartNone)
        return;
    MouseMove(pos);
    const bool moved = FMoved;
    const TPart part = FDragPart;
    FDragPart = PartNone;
    // The arrow-end callback fires only for a label marker whose arrow end actually moved.
    if (auto* label = qobject_cast<TRtLabelWithArrowMarker*>(this); label && part == PartArrowEnd && moved &&
                                                                     label->OnArrowEndMoved)
        label->OnArrowEndMoved(label);
    if (!moved)
        DropMoveRecord(); // a click changes nothing
    // Changed is emitted whether or not the marker moved.
    emit Changed();
    if (moved) {
        if (OnMarkerMoved)
            OnMarkerMoved(this);
    } else if (OnClick) {
        OnClick(this);
    }
}

// ---- line markers -------------------------------------------------------------------------

namespace {
// Draws a line from a to b (horizontal or vertical) leaving out where the box covers it.
void LineWithGap(QPainter& painter, const QPointF& a, const QPointF& b, const QRectF& box) {
    // Equal y ends mean a horizontal line; anything else is treated as vertical.
    const bool horizontal = a.y() == b.y();
    // With no box, or when the line passes outside it, the line is drawn whole.
    if (box.isEmpty() || (horizontal ? (a.y() < box.top() || a.y() > box.bottom())
                                     : (a.x() < box.left() || a.x() > box.right()))) {
        painter.drawLine(a, b);
        return;
    }
    // Draws the pieces that stick out before and after the box. E.g. a line from x 0 to 100 with a
    // box from 40 to 60 draws 0 to 40 and 60 to 100; a box wider than the line draws nothing.
    if (horizontal) {
        const double l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
        if (box.left() > l)
            painter.drawLine(QPointF(l, a.y()), QPointF(std::min(box.left(), r), a.y()));
        if (box.right() < r)
            painter.drawLine(QPointF(std::max(box.right(), l), a.y()), QPointF(r, a.y()));
    } else {
        const double t = std::min(a.y(), b.y()), btm = std::max(a.y(), b.y());
        if (box.top() > t)
            painter.drawLine(QPointF(a.x(), t), QPointF(a.x(), std::min(box.top(), btm)));
        if (box.bottom() < btm)
            painter.drawLine(QPointF(a.x(), std::max(box.bottom(), t)), QPointF(a.x(), btm));
    }
}

// The graph's drawing area, or a fixed 600x400 rectangle when the marker has no graph.
QRectF DataArea(const TRtMovable* m) {
    if (TRtGraph2D* g = m->Graph())
        return g->DrawingArea();
    return QRectF(0, 0, 600, 400);
}
} // namespace

TRtHorizontalMarker::TRtHorizontalMarker(QObject* owner) : TRtMovable(owner) {}

// The hot point sits on the area's left edge at the value's y pixel. The grab band spans reach
// pixels above and below the line; e.g. line width 4 gives max(3, 4) = 4.
void TRtHorizontalMarker::UpdatePosition() {
    const QRectF area = DataArea(this);
    FHot = QPointF(area.left(), HotPoint().y());
    const double y = FHot.y();
    const double reach = std::max(3.0, Line->Width / 2.0 + 2);
    FBounds = QRectF(area.left(), y - reach, area.width(), 2 * reach);
    FCaptionBox = QRectF();
    if (HasCaption()) {
        const QSizeF s = MeasureCaption();
        double x = area.left();
        // The column sets the caption's place along the area: at the left edge, centred, or ending
        // at the right edge.
        switch (ColumnOf(CaptionPosition)) {
        case 1: x = area.center().x() - s.width() / 2; break;
        case 2: x = area.right() - s.width(); break;
        default: break;
        }
        double top = y - s.height();
        // The row sets its side of the line: above with its bottom on the line, centred on it, or
        // below with its top on it.
        switch (RowOf(CaptionPosition)) {
        case 1: top = y - s.height() / 2; break;
        case 2: top = y; break;
        default: break;
        }
        PlaceCaption(QRectF(x + CaptionDeltaX, top + CaptionDeltaY, s.width(), s.height()));
        FBounds = FBounds.united(FCaptionBox);
    }
}

void TRtHorizontalMarker::PaintGr(QPainter& painter) {
    // With ClipToData, a value outside the Y axis range hides the marker entirely.
    const bool inside = InsideRange(YAxis(), Y());
    if (ClipToData && !inside)
        return;
    const QRectF area = DataArea(this);
    painter.save();
    if (ClipToData)
        painter.setClipRect(area, Qt::IntersectClip);
    painter.setPen(LinePen(Line));
    // The line spans the area's width, broken where the caption box lies.
    LineWithGap(painter, QPointF(area.left(), FHot.y()), QPointF(area.right(), FHot.y()), FCaptionBox);
    PaintCaption(painter);
    painter.restore();
}

// In the same clipped case the marker cannot be grabbed. Otherwise a hit needs the pointer inside
// the bounds and either near the line or on the caption.
TRtMovable::TPart TRtHorizontalMarker::HitTest(const QPointF& pos) const {
    if (ClipToData && !InsideRange(YAxis(), Y()))
        return PartNone;
    return FBounds.contains(pos) && (std::fabs(pos.y() - FHot.y()) <= FBounds.height() / 2 || FCaptionBox.contains(pos))
               ? PartHotspot
               : PartNone;
}

TRtVerticalMarker::TRtVerticalMarker(QObject* owner) : TRtMovable(owner) {}

// Mirrors the horizontal marker: the hot point sits on the area's top edge at the value's x pixel,
// with a grab band reach pixels to either side.
void TRtVerticalMarker::UpdatePosition() {
    const QRectF area = DataArea(this);
    FHot = QPointF(HotPoint().x(), area.top());
    const double x = FHot.x();
    const double reach = std::max(3.0, Line->Width / 2.0 + 2);
    FBounds = QRectF(x - reach, area.top(), 2 * reach, area.height());
    FCaptionBox = QRectF();
    if (HasCaption()) {
        const QSizeF s = MeasureCaption();
        double top = area.top();
        // The row sets the caption's place along the line (top, centred, or ending at the bottom);
        // the column puts it left of the line, centred on it, or right of it.
        switch (RowOf(CaptionPosition)) {
        case 1: top = area.center().y() - s.height() / 2; break;
        case 2: top = area.bottom() - s.height(); break;
        default: break;
        }
        double left = x - s.width();
        switch (ColumnOf(CaptionPosition)) {
        case 1: left = x - s.width() / 2; break;
        case 2: left = x; break;
        default: break;
        }
        PlaceCaption(QRectF(left + CaptionDeltaX, top + CaptionDeltaY, s.width(), s.height()));
        FBounds = FBounds.united(FCaptionBox);
    }
}

void TRtVerticalMarker::PaintGr(QPainter& painter) {
    // With ClipToData, a value outside the X axis range hides the marker entirely.
    if (ClipToData && !InsideRange(XAxis(), X()))
        return;
    const QRectF area = DataArea(this);
    painter.save();
    if (ClipToData)
        painter.setClipRect(area, Qt::IntersectClip);
    painter.setPen(LinePen(Line));
    LineWithGap(painter, QPointF(FHot.x(), area.top()), QPointF(FHot.x(), area.bottom()), FCaptionBox);
    PaintCaption(painter);
    painter.restore();
}

TRtMovable::TPart TRtVerticalMarker::HitTest(const QPointF& pos) const {
    if (ClipToData && !InsideRange(XAxis(), X()))
        return PartNone;
    return FBounds.contains(pos) && (std::fabs(pos.x() - FHot.x()) <= FBounds.width() / 2 || FCaptionBox.contains(pos))
               ? PartHotspot
               : PartNone;
}

TRtCrossHair::TRtCrossHair(QObject* owner) : TRtMovable(owner) {}

// Bounds cover a horizontal and a vertical band through the hot point, each spanning the area.
void TRtCrossHair::UpdatePosition() {
    const QRectF area = DataArea(this);
    FHot = HotPoint();
    const double reach = std::max(3.0, Line->Width / 2.0 + 2);
    FBounds = QRectF(area.left(), FHot.y() - reach, area.width(), 2 * reach)
                  .united(QRectF(FHot.x() - reach, area.top(), 2 * reach, area.height()));
    FCaptionBox = QRectF();
    if (HasCaption()) {
        const QSizeF s = MeasureCaption();
        // The caption sits around the hot point: column 0 ends at it, column 1 is centred on it
        // and column 2 starts at it; rows work the same way vertically.
        const double left = ColumnOf(CaptionPosition) == 0   ? FHot.x() - s.width()
                            : ColumnOf(CaptionPosition) == 1 ? FHot.x() - s.width() / 2
                                                             : FHot.x();
        const double top = RowOf(CaptionPosition) == 0   ? FHot.y() - s.height()
                           : RowOf(CaptionPosition) == 1 ? FHot.y() - s.height() / 2
                                                         : FHot.y();
        PlaceCaption(QRectF(left + CaptionDeltaX, top + CaptionDeltaY, s.width(), s.height()));
        FBounds = FBounds.united(FCaptionBox);
    }
}

void TRtCrossHair::PaintGr(QPainter& painter) {
    const QRectF area = DataArea(this);
    // With ClipToData, each line is drawn only while its own value is in range, and the caption
    // only while both are.
    const bool xInside = InsideRange(XAxis(), X()), yInside = InsideRange(YAxis(), Y());
    painter.save();
    if (ClipToData)
        painter.setClipRect(area, Qt::IntersectClip);
    painter.setPen(LinePen(Line));
    if (!ClipToData || yInside)
        LineWithGap(painter, QPointF(area.left(), FHot.y()), QPointF(area.right(), FHot.y()), FCaptionBox);
    if (!ClipToData || xInside)
        LineWithGap(painter, QPointF(FHot.x(), area.top()), QPointF(FHot.x(), area.bottom()), FCaptionBox);
    if (!ClipToData || (xInside && yInside))
        PaintCaption(painter);
    painter.restore();
}

TRtMovable::TPart TRtCrossHair::HitTest(const QPointF& pos) const {
    const double reach = std::max(3.0, Line->Width / 2.0 + 2);
    const QRectF area = DataArea(this);
    // A hit lies within reach of either line inside the area, within reach of the hot point, or on
    // the caption.
    const bool onH = std::fabs(pos.y() - FHot.y()) <= reach && pos.x() >= area.left() && pos.x() <= area.right();
    const bool onV = std::fabs(pos.x() - FHot.x()) <= reach && pos.y() >= area.top() && pos.y() <= area.bottom();
    const bool onHot = std::hypot(pos.x() - FHot.x(), pos.y() - FHot.y()) <= reach;
    return onH || onV || onHot || FCaptionBox.contains(pos) ? PartHotspot : PartNone;
}

// Near only the horizontal line the cursor is the vertical-resize one, and near only the vertical
// line the horizontal one. The crossing, the caption and everywhere else get the move-all cursor.
Qt::CursorShape TRtCrossHair::CursorAt(const QPointF& pos) const {
    const double reach = std::max(3.0, Line->Width / 2.0 + 2);
    const bool onH = std::fabs(pos.y() - FHot.y()) <= reach;
    const bool onV = std::fabs(pos.x() - FHot.x()) <= reach;
    if (onH && !onV)
        return Qt::SizeVerCursor;
    if (onV && !onH)
        return Qt::SizeHorCursor;
    return Qt::SizeAllCursor;
}

// ---- label with arrow ---------------------------------------------------------------------

TRtLabelWithArrowMarker::TRtLabelWithArrowMarker(QObject* owner)
    : TRtMovable(owner), Arrow(new TRtAxisArrowPoint(this)) {
    // The arrow head is shown by default, and changes to its settings forward to Changed.
    Arrow->Visible = true;
    connect(Arrow, &TRtAxisArrowPoint::Changed, this, &TRtMovable::Changed);
}

void TRtLabelWithArrowMarker::SetDraggingOptions(TDraggingOptions value) {
    if (value != DraggingOptions) {
        DraggingOptions = value;
        emit Changed();
    }
}

// Arrow delta setters re-derive the geometry before notifying.
void TRtLabelWithArrowMarker::SetArrowDeltaX(int value) {
    if (value != FArrowDeltaX) {
        FArrowDeltaX = value;
        UpdatePosition();
        emit Changed();
    }
}

void TRtLabelWithArrowMarker::SetArrowDeltaY(int value) {
    if (value != FArrowDeltaY) {
        FArrowDeltaY = value;
        UpdatePosition();
        emit Changed();
    }
}

void TRtLabelWithArrowMarker::SetBentLength(int value) {
    // A negative length becomes 0.
    value = std::max(0, value);
    if (value != FBentLength) {
        FBentLength = value;
        UpdatePosition();
        emit Changed();
    }
}

// Arrow direction in degrees from 0 to 360, counter-clockwise from the right, with screen y
// flipped. Delta (0, -10) gives 90, (-10, 0) gives 180 and (0, 10) gives 270; a zero delta gives
// 0.
double TRtLabelWithArrowMarker::ArrowAngle() const {
    if (FArrowDeltaX == 0 && FArrowDeltaY == 0)
        return 0;
    double a = std::atan2(-static_cast<double>(FArrowDeltaY), static_cast<double>(FArrowDeltaX)) * 180.0 / M_PI;
    if (a < 0)
        a += 360;
    return a;
}

double TRtLabelWithArrowMarker::ArrowLength() const { return std::hypot(FArrowDeltaX, FArrowDeltaY); }

// Keeps the current length and turns the delta to the new angle, rounding each part to whole
// pixels; e.g. length 10 at 90 degrees gives delta (0, -10).
void TRtLabelWithArrowMarker::SetArrowAngle(double degrees) {
    const double l = ArrowLength(), a = degrees * M_PI / 180.0;
    FArrowDeltaX = static_cast<int>(std::lround(l * std::cos(a)));
    FArrowDeltaY = static_cast<int>(std::lround(-l * std::sin(a)));
    UpdatePosition();
    emit Changed();
}

// Keeps the angle; a zero delta has angle 0, so its new length lies to the right.
void TRtLabelWithArrowMarker::SetArrowLength(double length) {
    const double a = ArrowAngle() * M_PI / 180.0;
    FArrowDeltaX = static_cast<int>(std::lround(length * std::cos(a)));
    FArrowDeltaY = static_cast<int>(std::lround(-length * std::sin(a)));
    UpdatePosition();
    emit Changed();
}

// Picks the text corner facing the anchor, so the caption extends away from the arrow; e.g. a
// delta pointing up and right (45 degrees) anchors the text's bottom-left corner.
RtText::TRtContentAlignment TRtLabelWithArrowMarker::CaptionAlignment() const {
    const double a = ArrowAngle();
    if (!CaptionVertical) {
        if (a <= 90)
            return RtText::BottomLeft;
        if (a <= 180)
            return RtText::BottomRight;
        if (a <= 270)
            return RtText::TopRight;
        return RtText::TopLeft;
    }
    // Text turned a quarter counter-clockwise: its left edge lies at the bottom.
    if (a <= 90)
        return RtText::TopLeft;
    if (a <= 180)
        return RtText::BottomLeft;
    if (a <= 270)
        return RtText::BottomRight;
    return RtText::TopRight;
}

// Builds the label's geometry from the anchor hot point. The arrow end lies at the arrow delta
// from it. A bent length of at least 1 adds a horizontal segment beyond it (vertical for a
// vertical caption), continuing the way the delta points; a zero component counts as positive.
void TRtLabelWithArrowMarker::UpdatePosition() {
    FHot = HotPoint();
    const QPointF a = FHot;
    FArrowEnd = a + QPointF(FArrowDeltaX, FArrowDeltaY);
    FBentEnd = FArrowEnd;
    if (FBentLength >= 1) {
        if (CaptionVertical)
            FBentEnd.ry() += FArrowDeltaY < 0 ? -FBentLength : FBentLength;
        else
            FBentEnd.rx() += FArrowDeltaX < 0 ? -FBentLength : FBentLength;
    }
    // The barbed head at the anchor, pointing at it; the leader leaves from its inset.
    const double w = std::max<double>(Line->Width, 1);
    // Head sizes scale with the line width, taken as at least 1; e.g. PointLength 3 with width 2
    // puts the barbs 6 pixels along the arrow.
    const double l = Arrow->PointLength * w, h = Arrow->PointHeight * w, i = Arrow->InnerLength * w;
    const QPointF d = FArrowEnd - a;
    const double len = std::hypot(d.x(), d.y());
    FHead.clear();
    FLeaderStart = a;
    // A hidden head or a zero-length arrow gives no head, and the leader then starts at the
    // anchor.
    if (Arrow->Visible && len > 0) {
        const QPointF u = d / len;            // from the anchor towards the arrow end
        const QPointF perp(-u.y(), u.x());
        // local(px, py) maps head coordinates to pixels: px runs across the arrow, and a negative
        // py moves from the anchor towards the arrow end.
        auto local = [&](double px, double py) { return a + px * perp - py * u; };
        // The points are one barb, the tip on the anchor, the other barb, and the inset point
        // between the barbs. The leader starts at the inset point so it does not cover the tip.
        FHead << local(h, -l) << local(0, 0) << local(-h, -l) << local(0, -i);
        FLeaderStart = local(0, -i);
    }
    // The caption box: its corner on the leader's free end, away from the anchor.
    FCaptionBox = QRectF();
    QRectF bounds = QRectF(a, FArrowEnd).normalized().united(QRectF(FArrowEnd, FBentEnd).normalized());
    if (!FHead.isEmpty())
        bounds = bounds.united(FHead.boundingRect());
    if (HasCaption()) {
        FCaptionRec.Align = CaptionAlignment();
        const QSizeF s = MeasureCaption();
        // The caption corner is the bent end plus the caption delta. The box goes left of it when
        // the arrow points left, and above it when the Y delta is zero or negative; otherwise it
        // goes right and below.
        const QPointF corner = FBentEnd + QPointF(CaptionDeltaX, CaptionDeltaY);
        const double left = FArrowDeltaX < 0 ? corner.x() - s.width() : corner.x();
        const double top = FArrowDeltaY < 1 ? corner.y() - s.height() : corner.y();
        PlaceCaption(QRectF(left, top, s.width(), s.height()));
        QRectF box = FCaptionBox;
        // A drawn shadow gets 5 pixels of room to the right and below in the bounds.
        if (CaptionBoxDrawn() && RtBox::ShadowDrawn(CaptionBackColor, CaptionBackGradient, CaptionBackShadow))
            box.adjust(0, 0, 5, 5);
        bounds = bounds.united(box);
    }
    // Grips are included even while hidden, so the bounds check in HitTest does not cut them off.
    // The bounds then grow by the line width on every side.
    bounds = bounds.united(ArrowEndGrip()).united(BentGripRect());
    if (HasCaption())
        bounds = bounds.united(CaptionGripRect());
    FBounds = bounds.adjusted(-w, -w, w, w);
}

// An 8x8 square centred on the arrow end.
QRectF TRtLabelWithArrowMarker::ArrowEndGrip() const { return QRectF(FArrowEnd - QPointF(4, 4), QSizeF(8, 8)); }

// A thin 18x4 bar centred on the bent end, lying along the bend direction.
QRectF TRtLabelWithArrowMarker::BentGripRect() const {
    return CaptionVertical ? QRectF(FBentEnd - QPointF(2, 9), QSizeF(4, 18))
                           : QRectF(FBentEnd - QPointF(9, 2), QSizeF(18, 4));
}

// An 8x8 square centred on the caption box's bottom-right corner.
QRectF TRtLabelWithArrowMarker::CaptionGripRect() const {
    return QRectF(FCaptionBox.bottomRight() - QPointF(4, 4), QSizeF(8, 8));
}

// Grips show only when HoverGrips is on and the marker is hovered or being dragged.
bool TRtLabelWithArrowMarker::GripsShown() const { return HoverGrips && (FHovered || Dragging()); }

void TRtLabelWithArrowMarker::PaintGr(QPainter& painter) {
    painter.save();
    if (ClipToData)
        if (TRtGraph2D* g = Graph())
            painter.setClipRect(g->DrawingArea(), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen = LinePen(Line);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPolygonF leader;
    leader << FLeaderStart << FArrowEnd;
    // The bent segment is added only when it has length.
    if (FBentEnd != FArrowEnd)
        leader << FBentEnd;
    painter.drawPolyline(leader);
    if (!FHead.isEmpty()) {
        // The head is filled with the line colour.
        painter.setBrush(Color(Line->Color));
        painter.drawPolygon(FHead);
    }
    PaintCaption(painter);
    // Grips are drawn without antialiasing, each only when its drag option is set.
    if (GripsShown()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        if (DraggingOptions & ArrowEnd)
            painter.drawRect(ArrowEndGrip());
        if (DraggingOptions & BentGrip)
            painter.drawRect(BentGripRect());
        if ((DraggingOptions & CaptionGrip) && HasCaption())
            painter.drawRect(CaptionGripRect());
    }
    painter.restore();
}

// Grips are tested before the body, so a grip overlapping the caption or leader wins. The body
// counts only with the Hotspot option and covers the caption, 5 pixels around the anchor, either
// leader segment within reach, and the head's bounding box.
TRtMovable::TPart TRtLabelWithArrowMarker::HitTest(const QPointF& pos) const {
    if (!FBounds.contains(pos))
        return PartNone;
    if ((DraggingOptions & ArrowEnd) && ArrowEndGrip().contains(pos))
        return PartArrowEnd;
    if ((DraggingOptions & BentGrip) && BentGripRect().contains(pos))
        return PartBentGrip;
    if ((DraggingOptions & CaptionGrip) && HasCaption() && CaptionGripRect().contains(pos))
        return PartCaptionGrip;
    if (!(DraggingOptions & Hotspot))
        return PartNone;
    const double reach = std::max<double>(4, Line->Width / 2 + 2);
    if (FCaptionBox.contains(pos) || std::hypot(pos.x() - FHot.x(), pos.y() - FHot.y()) <= 5 ||
        DistanceToSegment(pos, FHot, FArrowEnd) <= reach || DistanceToSegment(pos, FArrowEnd, FBentEnd) <= reach ||
        (!FHead.isEmpty() && FHead.boundingRect().contains(pos)))
        return PartHotspot;
    return PartNone;
}

Qt::CursorShape TRtLabelWithArrowMarker::CursorAt(const QPointF& pos) const {
    switch (HitTest(pos)) {
    case PartArrowEnd: return Qt::CrossCursor;
    case PartBentGrip: return CaptionVertical ? Qt::SizeVerCursor : Qt::SizeHorCursor;
    case PartCaptionGrip: return Qt::SizeFDiagCursor;
    default: return Qt::SizeAllCursor;
    }
}

// Also restores the arrow delta and bent length saved at the press.
void TRtLabelWithArrowMarker::RestoreDragStart() {
    TRtMovable::RestoreDragStart();
    FArrowDeltaX = FStartDeltaX;
    FArrowDeltaY = FStartDeltaY;
    FBentLength = FStartBent;
}

// Arrow and bent start values are saved for every part, before the undo check, so CancelDrag can
// restore them even without an undo stack.
void TRtLabelWithArrowMarker::PushDragState(TPart part) {
    FStartDeltaX = FArrowDeltaX;
    FStartDeltaY = FArrowDeltaY;
    FStartBent = FBentLength;
    if (part == PartHotspot) {
        TRtMovable::PushDragState(part);
        return;
    }
    TRtGraph2D* g = Graph();
    TRtUndoStack* stack = g ? g->UndoStack() : nullptr;
    // Pixel start of the grabbed grip: the arrow end for that grip, the bent end otherwise. The
    // caption grip works from FDragStartDelta instead.
    FDragStartAux = part == PartArrowEnd ? FArrowEnd : FBentEnd;
    if (!stack)
        return;
    stack->StartGroup(MoveComment);
    switch (part) {
    case PartArrowEnd:
        stack->PushProperty(this, MoveComment, QStringLiteral("ArrowDeltaX"));
        stack->PushProperty(this, MoveComment, QStringLiteral("ArrowDeltaY"));
        break;
    case PartBentGrip: stack->PushProperty(this, MoveComment, QStringLiteral("BentLength")); break;
    case PartCaptionGrip:
        stack->PushProperty(this, MoveComment, QStringLiteral("CaptionDeltaX"));
        stack->PushProperty(this, MoveComment, QStringLiteral("CaptionDeltaY"));
        break;
    default: break;
    }
    stack->StopGroup();
}

void TRtLabelWithArrowMarker::DragPart(TPart part, const QPointF& delta) {
    switch (part) {
    case PartArrowEnd: {
        // The new arrow end is clamped into the graph and stored as a delta from the current
        // anchor, rounded to whole pixels.
        QPointF end = FDragStartAux + delta;
        if (TRtGraph2D* g = Graph()) {
            end.setX(std::clamp(end.x(), 0.0, std::max(0.0, g->Width() - 1.0)));
            end.setY(std::clamp(end.y(), 0.0, std::max(0.0, g->Height() - 1.0)));
        }
        FArrowDeltaX = static_cast<int>(std::lround(end.x() - FHot.x()));
        FArrowDeltaY = static_cast<int>(std::lround(end.y() - FHot.y()));
        if (OnArrowEndMoving)
            OnArrowEndMoving(this);
        break;
    }
    case PartBentGrip: {
        const QPointF end = FDragStartAux + delta;
        // The bent length is the pointer's distance past the arrow end in the bend's direction,
        // never below 0. E.g. with the arrow pointing right and its end at x 120, a pointer at 150
        // gives 30 and a pointer at 100 gives 0.
        const double along = CaptionVertical ? (FArrowDeltaY < 0 ? FArrowEnd.y() - end.y() : end.y() - FArrowEnd.y())
                                             : (FArrowDeltaX < 0 ? FArrowEnd.x() - end.x() : end.x() - FArrowEnd.x());
        FBentLength = std::max(0, static_cast<int>(std::lround(along)));
        break;
    }
    case PartCaptionGrip:
        // The caption offset is its value at the press plus the rounded pointer offset.
        CaptionDeltaX = FDragStartDelta.x() + static_cast<int>(std::lround(delta.x()));
        CaptionDeltaY = FDragStartDelta.y() + static_cast<int>(std::lround(delta.y()));
        break;
    // The hotspot and any other part move the whole marker.
    default: TRtMovable::DragPart(part, delta); break;
    }
}

// ---- the graph's markers ------------------------------------------------------------------

void RtMarkers::PaintAll(TRtGraph2D& graph, QPainter& painter) {
    // Markers are painted in list order, later ones over earlier, each after refreshing its
    // geometry; MarkerAt searches in reverse to match.
    for (TRtMovable* m : graph.Markers()) {
        if (!m->IsVisible())
            continue;
        m->UpdatePosition();
        m->PaintGr(painter);
    }
}

namespace {
// Takes the marker off its graph at once and frees it when control returns to the event
// loop (the deletion may come from one of the marker's own events).
void RemoveMarker(TRtMovable* m) {
    // Requested while the marker is still parented, because Graph() reads the parent.
    if (TRtGraph2D* g = m->Graph())
        emit g->RepaintRequested();
    m->setParent(nullptr);
    m->deleteLater();
}

// The markers snapped to the series, when the vector holds the series' point indices.
QList<TRtMovable*> LinkedMarkers(TRtSeries* series, const TRtCustomDoubleVector* vector) {
    QList<TRtMovable*> list;
    auto* ls = qobject_cast<TRtLineSeries*>(series);
    // Indices track only the Y data vector, or the X data vector when the series has no Y data;
    // edits to any other vector leave markers alone.
    if (!ls || (ls->YData() ? ls->YData() != vector : ls->XData() != vector))
        return list;
    TRtGraph2D* graph = series->Graph();
    if (!graph)
        return list;
    // Markers on every graph of the family are searched.
    for (TRtGraph2D* g : graph->Family())
        for (TRtMovable* m : g->Markers())
            if (m->SnappedSeries() == series)
                list.append(m);
    return list;
}
} // namespace

// Snapped indices at or after the insert point move up one. With a marker snapped to 5, an insert
// at 3 or at 5 makes it 6, and an insert at 6 leaves it at 5.
void RtMarkers::ValueInserted(TRtSeries* series, const TRtCustomDoubleVector* vector, int index) {
    for (TRtMovable* m : LinkedMarkers(series, vector))
        if (m->SnappedIdx >= index)
            ++m->SnappedIdx;
}

// A marker on the deleted point is freed when deleteMarkers is set and it is not being dragged,
// and is unsnapped otherwise. Markers after it shift down one.
void RtMarkers::ValueDeleted(TRtSeries* series, const TRtCustomDoubleVector* vector, int index,
                             bool deleteMarkers) {
    for (TRtMovable* m : LinkedMarkers(series, vector)) {
        if (m->SnappedIdx == index) {
            if (deleteMarkers && !m->Dragging()) {
                RemoveMarker(m);
            } else {
                m->SetSnappedSeries(nullptr);
            }
        } else if (m->SnappedIdx > index) {
            --m->SnappedIdx;
        }
    }
}

void RtMarkers::Cleared(TRtSeries* series, const TRtCustomDoubleVector* vector, bool deleteMarkers) {
    for (TRtMovable* m : LinkedMarkers(series, vector)) {
        // Markers without a point index, such as those snapped to a function curve, are left as
        // they are.
        if (m->SnappedIdx < 0)
            continue;
        if (deleteMarkers && !m->Dragging()) {
            RemoveMarker(m);
        } else {
            m->SetSnappedSeries(nullptr);
        }
    }
}

// Returns the topmost visible marker whose hit test accepts pos, or null.
TRtMovable* RtMarkers::MarkerAt(TRtGraph2D& graph, const QPointF& pos) {
    const QList<TRtMovable*> markers = graph.Markers();
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        TRtMovable* m = *it;
        if (!m->IsVisible())
            continue;
        m->UpdatePosition();
        if (m->HitTest(pos) != TRtMovable::PartNone)
            return m;
    }
    return nullptr;
}
