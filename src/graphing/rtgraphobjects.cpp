// The graph's legends, markers and undo stack: registration, layout hooks, painting and the
// mouse presses they take before zoom and pan.
#include <QPainter>

#include <algorithm>

#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtundo.h"

// Builds the list from the guarded pointers and leaves out any legend that has been destroyed.
// Those dead entries stay in FRelatedLegends until RemoveRelatedLegend prunes them.
QList<TRtLegend*> TRtGraph2D::RelatedLegends() const {
    QList<TRtLegend*> list;
    for (const QPointer<TRtLegend>& l : FRelatedLegends)
        if (l)
            list.append(l);
    return list;
}

// Registers a legend at most once. A null legend, or one already listed, returns early without
// calling Modified, so repeating SetGraph does not trigger another layout.
void TRtGraph2D::AddRelatedLegend(TRtLegend* legend) {
    if (!legend)
        return;
    for (const QPointer<TRtLegend>& l : FRelatedLegends)
        if (l == legend)
            return;
    FRelatedLegends.append(legend);
    Modified();
}

void TRtGraph2D::RemoveRelatedLegend(TRtLegend* legend) {
    // A single pass drops the given legend and also every entry whose legend has been destroyed.
    // Modified runs even when nothing matched.
    FRelatedLegends.removeIf([legend](const QPointer<TRtLegend>& l) { return !l || l == legend; });
    Modified();
}

void TRtGraph2D::ClearRelatedLegends() {
    FRelatedLegends.clear();
    Modified();
}

// The loop calls Modified on every graph in Family(), not just this one.
void TRtGraph2D::LegendsModified() {
    // Items are rebuilt by every layout; the family lays out again.
    for (TRtGraph2D* g : Family())
        g->Modified();
}

// Collects the direct QObject children that cast to TRtMovable, in child order. ObjectsMouseDown
// relies on that order and treats later children as lying on top.
QList<TRtMovable*> TRtGraph2D::Markers() const {
    QList<TRtMovable*> list;
    for (QObject* child : children())
        if (auto* m = qobject_cast<TRtMovable*>(child))
            list.append(m);
    return list;
}

TRtUndoStack* TRtGraph2D::UndoStack() const { return FUndoStack; }

void TRtGraph2D::SetUndoStack(TRtUndoStack* stack) { FUndoStack = stack; }

// Moves the series to index layer among the related series and renumbers every Layer as 0..n-1. A
// series not related to this graph is ignored. When an undo stack is set, the old layers of all
// the series are pushed as one group before anything changes.
void TRtGraph2D::SetSeriesLayer(TRtSeries* series, int layer) {
    QList<TRtSeries*> list = RelatedSeries();
    if (!list.contains(series))
        return;
    if (FUndoStack) {
        const QString comment = QStringLiteral("Layer");
        FUndoStack->StartGroup(comment);
        for (TRtSeries* s : list)
            FUndoStack->PushLayer(s, comment);
        FUndoStack->StopGroup();
    }
    list.removeOne(series);
    // The index is clamped to the shortened list. Example: A,B,C with layer 5 for A gives B,C;
    // clamp(5,0,2)=2 appends A, so B=0, C=1, A=2.
    list.insert(std::clamp<qsizetype>(layer, 0, list.size()), series);
    for (int i = 0; i < list.size(); ++i)
        list[i]->Layer = i;
    Modified();
}

// A draggable marker under the pointer supplies its own cursor. Otherwise a visible free-floating
// legend of this graph whose box, at its shown position, holds the point gives the move cursor.
// False leaves the choice to the caller.
bool TRtGraph2D::ObjectCursorAt(const QPointF& pos, Qt::CursorShape& shape) {
    if (TRtMovable* m = RtMarkers::MarkerAt(*this, pos); m && m->MouseDrag) {
        shape = m->CursorAt(pos);
        return true;
    }
    for (TRtLegend* l : RelatedLegends())
        if (l->ParentGraph() == this && l->Visible && l->IsFreeFloating() &&
            l->BoxRect().translated(l->ShownPosition()).contains(pos)) {
            shape = Qt::SizeAllCursor;
            return true;
        }
    return false;
}

void TRtGraph2D::ReserveLegendSpace(QPainter& painter, double& left, double& right, double& top, double& bottom) {
    RtLegendLayout::Reserve(*this, painter, left, right, top, bottom);
}

void TRtGraph2D::PlaceLegends() { RtLegendLayout::Place(*this, FDrawingArea); }

// The save/restore keeps the render hints set for the markers from leaking into later painting.
void TRtGraph2D::PaintLegendsAndMarkers(QPainter& painter) {
    RtLegendLayout::PaintAll(*this, painter);
    painter.save();
    SetRenderHints(painter, true);
    RtMarkers::PaintAll(*this, painter);
    painter.restore();
}

// The press goes first to visible markers, then to legends whose parent graph is this one. Both
// are walked from last to first. The first object that accepts becomes FDragObject, and later
// moves and the release are routed to it.
bool TRtGraph2D::ObjectsMouseDown(const QPointF& pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    const TRtShiftState state = RtShiftState(button, modifiers);
    // Markers lie on top of the legends; the last child on top of the others.
    const QList<TRtMovable*> markers = Markers();
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        if ((*it)->IsVisible() && (*it)->MouseDown(pos, state)) {
            FDragObject = *it;
            return true;
        }
    const QList<TRtLegend*> legends = RelatedLegends();
    for (auto it = legends.rbegin(); it != legends.rend(); ++it)
        if ((*it)->ParentGraph() == this && (*it)->MouseDown(pos, state)) {
            FDragObject = *it;
            return true;
        }
    return false;
}

// While an object is dragged, every move goes to it and returns true. Otherwise, and only when no
// zoom or pan is running, the hover flags are updated so that only the marker under the pointer is
// hovered.
bool TRtGraph2D::ObjectsMouseMove(const QPointF& pos) {
    if (auto* m = qobject_cast<TRtMovable*>(FDragObject.data())) {
        m->MouseMove(pos);
        return true;
    }
    if (auto* l = qobject_cast<TRtLegend*>(FDragObject.data())) {
        l->MouseMove(pos);
        return true;
    }
    // Hovering: grips show on the marker under the pointer.
    if (!FZooming && !FPanning) {
        TRtMovable* over = RtMarkers::MarkerAt(*this, pos);
        for (TRtMovable* m : Markers())
            m->SetHovered(m == over);
    }
    return false;
}

bool TRtGraph2D::CancelObjectDrag() {
    // FDragObject is cleared before CancelDrag runs, so any move or release arriving during the
    // call sees no drag. False means there was no drag object.
    QObject* dragged = FDragObject;
    FDragObject = nullptr;
    if (auto* m = qobject_cast<TRtMovable*>(dragged)) {
        m->CancelDrag();
        return true;
    }
    if (auto* l = qobject_cast<TRtLegend*>(dragged)) {
        l->CancelDrag();
        return true;
    }
    return false;
}

bool TRtGraph2D::ObjectsMouseUp(const QPointF& pos) {
    // The same order as cancelling: clear first, then hand the dragged object its final position.
    QObject* dragged = FDragObject;
    FDragObject = nullptr;
    if (auto* m = qobject_cast<TRtMovable*>(dragged)) {
        m->MouseUp(pos);
        return true;
    }
    if (auto* l = qobject_cast<TRtLegend*>(dragged)) {
        l->MouseUp(pos);
        return true;
    }
    return false;
}
