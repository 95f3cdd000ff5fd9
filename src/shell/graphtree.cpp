/*
 * Shows measurements as top-level rows, each with its graphs beneath and, under each graph, its
 * axes, point series and the curves of each series. Every row keeps a guarded pointer to its
 * object, so ObjectOf maps a row back to its object and yields null once that object is freed.
 * Rebuild clears and refills the whole tree and then sorts it. The lookup methods (ItemOf,
 * MeasurementOf, GraphOf, FindBelowTop) walk the rows that Rebuild or AddGraphItem made, and rows
 * added any other way yield no object.
 */
#include "tavlo/graphtree.h"

#include <QTreeWidgetItemIterator>

#include "tavlo/curvecreation.h"
#include "tavlo/graphcreation.h"
#include "tavlo/rtfunctionparser.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/measurement.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"

namespace {
// An item that knows its object; the guard empties when the object is freed.
class TObjectItem : public QTreeWidgetItem {
public:
    TObjectItem(QObject* object, const QString& text) : Object(object) { setText(0, text); }
    QPointer<QObject> Object;
};

// Compares the exact class name, so a subclass that reports a different class name is not treated
// as a point series. AddGraphItem's static_cast relies on this check.
bool IsFilledSeries(const QObject* object) {
    return qstrcmp(object->metaObject()->className(), "TRtPointSeries") == 0;
}
} // namespace

TGraphTree::TGraphTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setAccessibleName(QStringLiteral("Graphs"));
    // Any click on a row expands every row again, including rows the user collapsed.
    connect(this, &QTreeWidget::itemClicked, this, [this] { expandAll(); });
    // A row selected without a click (assistive technology selects rows) becomes current, as a
    // click makes it.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = selectedItems();
        // Acts only when exactly one row is selected, so multi-row selections leave the current
        // item alone.
        if (selected.size() == 1 && selected.first() != currentItem())
            setCurrentItem(selected.first());
    });
}

QString TGraphTree::GraphText(const TRtGraph2D& graph) { return CaptionWithoutStyleCodes(graph.Caption); }

QString TGraphTree::AxisText(const TRtAxis& axis) {
    return QStringLiteral("Axis: ") + PlainCaption(axis.Caption);
}

QString TGraphTree::SerieText(const TRtPointSeries& series) {
    return QStringLiteral("Serie: ") + series.Caption;
}

QString TGraphTree::CurveText(const TRtFunctionSeries& curve) {
    return QStringLiteral("Curve: ") + PlainCaption(RtReplaceReferences(curve.Caption, &curve));
}

QTreeWidgetItem* TGraphTree::AddChild(QTreeWidgetItem* parent, QObject* object, const QString& text) {
    auto* item = new TObjectItem(object, text);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

QTreeWidgetItem* TGraphTree::AddGraphItem(QTreeWidgetItem* measurementItem, TRtGraph2D* graph) {
    // Axes come first, then each point series with its curves directly after it. All of them are
    // siblings under the graph row, not nested under the series.
    QTreeWidgetItem* item = AddChild(measurementItem, graph, GraphText(*graph));
    for (TRtAxis* axis : graph->Axes())
        AddChild(item, axis, AxisText(*axis));
    for (TRtSeries* series : graph->Series())
        if (IsFilledSeries(series)) {
            auto* points = static_cast<TRtPointSeries*>(series);
            AddChild(item, series, SerieText(*points));
            for (TRtFunctionSeries* curve : CurvesOf(*points))
                AddChild(item, curve, CurveText(*curve));
        }
    return item;
}

void TGraphTree::Rebuild(const QList<TMeasurement*>& measurements) {
    clear();
    for (TMeasurement* m : measurements) {
        QTreeWidgetItem* top = AddChild(nullptr, m, m->Caption());
        for (QObject* object : m->Graphs->Items())
            if (auto* graph = qobject_cast<TRtGraph2D*>(object))
                AddGraphItem(top, graph);
    }
    // Sorting by row text in ascending order decides the order that GraphsInOrder later reports.
    SortAndExpand();
}

void TGraphTree::SortAndExpand() {
    sortItems(0, Qt::AscendingOrder);
    expandAll();
}

QList<TRtGraph2D*> TGraphTree::GraphsInOrder() const {
    QList<TRtGraph2D*> graphs;
    // Looks only at direct children of top-level rows, that is, graph rows. Children whose object
    // is not a graph or has been freed are skipped.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j)
            if (auto* graph = qobject_cast<TRtGraph2D*>(ObjectOf(top->child(j))))
                graphs.append(graph);
    }
    return graphs;
}

QObject* TGraphTree::ObjectOf(const QTreeWidgetItem* item) {
    const auto* objectItem = dynamic_cast<const TObjectItem*>(item);
    return objectItem ? objectItem->Object.data() : nullptr;
}

QTreeWidgetItem* TGraphTree::ItemOf(const QObject* object) const {
    // Without this check, a null object would match the first row whose object had already been
    // freed, since ObjectOf returns null for such rows.
    if (!object)
        return nullptr;
    // Depth-first linear walk that returns the first matching row. The const_cast is needed
    // because the iterator takes a non-const tree.
    for (QTreeWidgetItemIterator it(const_cast<TGraphTree*>(this)); *it; ++it)
        if (ObjectOf(*it) == object)
            return *it;
    return nullptr;
}

TMeasurement* TGraphTree::MeasurementOf(const QTreeWidgetItem* item) {
    if (!item)
        return nullptr;
    // Climbs to the top-level row. A row whose measurement was freed gives null.
    while (item->parent())
        item = item->parent();
    return qobject_cast<TMeasurement*>(ObjectOf(item));
}

TRtGraph2D* TGraphTree::GraphOf(const QTreeWidgetItem* item) {
    // Starts at the row itself, so a graph row gives its own graph and an axis, series or curve
    // row gives its parent graph. A measurement row gives null.
    for (; item; item = item->parent())
        if (auto* graph = qobject_cast<TRtGraph2D*>(ObjectOf(item)))
            return graph;
    return nullptr;
}

QTreeWidgetItem* TGraphTree::FindBelowTop(const QString& text) const {
    // Top-level measurement rows are skipped. The whole row text is compared, prefix included, so
    // a search for an axis must include "Axis: ".
    for (QTreeWidgetItemIterator it(const_cast<TGraphTree*>(this)); *it; ++it)
        if ((*it)->parent() && (*it)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return *it;
    return nullptr;
}
