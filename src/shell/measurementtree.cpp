/*
 * Shows the session's open measurements as top-level rows of a sorted, single-column tree, with
 * one child row per node, and keeps those rows in step with the session's signals for added,
 * closed, changed and modified measurements and node run states. Each row holds a pointer to its
 * measurement or node in a user data role. Lookups walk the rows and compare those pointers, so no
 * separate map has to be kept in sync. Refresh rebuilds a measurement's children with signals
 * blocked and puts the selection back by node pointer. Run states colour failing nodes and their
 * measurement and fill the tooltips.
 */
#include "tavlo/measurementtree.h"

#include <QHeaderView>

#include <cmath>
#include <QMouseEvent>

#include "tavlo/datetimetext.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/session.h"

namespace {
// Measurement rows hold their pointer under this role and node rows under the next one. A row has
// only one of the two set.
constexpr int KMeasurementRole = Qt::UserRole + 1;
constexpr int KNodeRole = Qt::UserRole + 2;

// Returns null for a null row and for a row that lacks the role, because an empty QVariant
// converts to 0. A node row therefore yields no measurement here, and a measurement row yields no
// node in NodeOfItem.
TMeasurement* MeasurementOfItem(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TMeasurement*>(item->data(0, KMeasurementRole).value<quintptr>())
                : nullptr;
}
TMeasurementNode* NodeOfItem(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TMeasurementNode*>(item->data(0, KNodeRole).value<quintptr>())
                : nullptr;
}
} // namespace

TMeasurementTree::TMeasurementTree(TTavloSession& session, QWidget* parent)
    : QTreeWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TreeViewMeasurements"));
    setAccessibleName(QStringLiteral("Measurements"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Measurements that already exist are added before the signals are connected. Add skips a
    // measurement that already has a row, so a later MeasurementAdded for it creates no second
    // row.
    for (QObject* item : session.MeasurementsList->Items())
        Add(static_cast<TMeasurement*>(item));
    // A newly added measurement also becomes current, and through currentItemChanged that emits
    // SelectionChanged.
    connect(&session, &TTavloSession::MeasurementAdded, this, [this](TMeasurement* m) {
        Add(m);
        Select(m);
    });
    connect(&session, &TTavloSession::MeasurementClosed, this, &TMeasurementTree::Remove);
    connect(&session, &TTavloSession::MeasurementChanged, this, &TMeasurementTree::Refresh);
    // Only the caption text is rewritten, to add or drop the modified mark. The node rows are left
    // alone.
    connect(&session, &TTavloSession::ModifiedChanged, this, [this](TMeasurement* m) {
        if (QTreeWidgetItem* item = ItemOf(m); item && FSession.IsOpen(m))
            item->setText(0, ItemText(*m));
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { emit SelectionChanged(); });
    // A row selected without a click (assistive technology selects rows) becomes current, as a
    // click makes it.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = selectedItems();
        if (selected.size() == 1 && selected.first() != currentItem())
            setCurrentItem(selected.first());
    });
    // The signal carries a measurement name, which is looked up among the open measurements.
    // ShowRunState does nothing if that gives a measurement without a row.
    connect(&session, &TTavloSession::NodeRunStateChanged, this,
            [this](const QString& measurementName) {
                ShowRunState(FSession.FindOpenMeasurement(measurementName));
            });
}

// A modified measurement captioned "Run A" is shown as "Run A *".
QString TMeasurementTree::ItemText(const TMeasurement& measurement) {
    return measurement.Modified() ? measurement.Caption() + QStringLiteral(" *") : measurement.Caption();
}

void TMeasurementTree::ShowRunState(TMeasurement* measurement) {
    QTreeWidgetItem* item = ItemOf(measurement);
    if (!item || !FSession.IsOpen(measurement))
        return;
    // States are keyed by node object name. A node without an entry gets a default-constructed
    // state from value().
    const QHash<QString, TNodeRunState> states = FSession.NodeRunStates(measurement->objectName());
    QStringList failing;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        const TMeasurementNode* node = NodeOfItem(child);
        if (!node)
            continue;
        const TNodeRunState state = states.value(node->objectName());
        // A non-empty failure summary marks the node as failing and adds its caption to the
        // parent's tooltip. Otherwise the tooltip shows the last point time when it is finite, and
        // is cleared when it is not, so old text does not linger. For example, failing nodes "T1"
        // and "R2" give the measurement the tooltip "Failing: T1, R2".
        const QString summary = FailureSummary(state);
        child->setForeground(0, summary.isEmpty() ? QBrush() : QBrush(FailingColor()));
        if (!summary.isEmpty()) {
            child->setToolTip(0, node->Caption + QStringLiteral(": ") + summary);
            failing << node->Caption;
        } else if (std::isfinite(state.LastPoint)) {
            child->setToolTip(0, node->Caption + QStringLiteral(": last point ") +
                                     DateTimeTextShort(state.LastPoint));
        } else {
            child->setToolTip(0, QString());
        }
    }
    item->setForeground(0, failing.isEmpty() ? QBrush() : QBrush(FailingColor()));
    item->setToolTip(0, failing.isEmpty() ? QString()
                                          : QStringLiteral("Failing: ") + failing.join(QStringLiteral(", ")));
}

// A current node row is resolved to its parent, so the measurement is returned whether the
// measurement or one of its nodes is selected.
TMeasurement* TMeasurementTree::SelectedMeasurement() const {
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return nullptr;
    if (item->parent())
        item = item->parent();
    return MeasurementOfItem(item);
}

// Returns null when nothing is current or when a measurement row is current, since such rows carry
// no node role.
TMeasurementNode* TMeasurementTree::SelectedNode() const { return NodeOfItem(currentItem()); }

// Searches the top-level rows linearly by pointer and returns null when none matches, including
// for a null measurement.
QTreeWidgetItem* TMeasurementTree::ItemOf(const TMeasurement* measurement) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (MeasurementOfItem(topLevelItem(i)) == measurement)
            return topLevelItem(i);
    return nullptr;
}

// Finds the node's measurement row first, then searches only that row's children.
QTreeWidgetItem* TMeasurementTree::ItemOf(const TMeasurementNode* node) const {
    QTreeWidgetItem* parent = node ? ItemOf(node->Measurement) : nullptr;
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i)
        if (NodeOfItem(parent->child(i)) == node)
            return parent->child(i);
    return nullptr;
}

void TMeasurementTree::Select(TMeasurement* measurement) {
    if (QTreeWidgetItem* item = ItemOf(measurement))
        setCurrentItem(item);
}

// The parent is expanded before the node is made current, so that scrollToItem can bring the row
// into view.
void TMeasurementTree::Select(TMeasurementNode* node) {
    if (QTreeWidgetItem* item = ItemOf(node)) {
        item->parent()->setExpanded(true);
        setCurrentItem(item);
        scrollToItem(item);
    }
}

// The row is added before Refresh runs, because Refresh finds the row through ItemOf to fill its
// text and children.
void TMeasurementTree::Add(TMeasurement* measurement) {
    if (ItemOf(measurement))
        return;
    auto* item = new QTreeWidgetItem;
    item->setData(0, KMeasurementRole, QVariant::fromValue(reinterpret_cast<quintptr>(measurement)));
    addTopLevelItem(item);
    Refresh(measurement);
    item->setExpanded(true);
}

void TMeasurementTree::Remove(TMeasurement* measurement) {
    QTreeWidgetItem* item = ItemOf(measurement);
    if (!item)
        return;
    // Whether the measurement or one of its nodes was current is read before the row is deleted.
    // After that, listeners get SelectionChanged with nothing current.
    const bool wasSelected = SelectedMeasurement() == measurement;
    delete item;
    if (wasSelected) {
        setCurrentItem(nullptr);
        emit SelectionChanged();
    }
}

void TMeasurementTree::Refresh(TMeasurement* measurement) {
    QTreeWidgetItem* item = ItemOf(measurement);
    if (!item || !FSession.IsOpen(measurement))
        return;
    // The selection is compared by pointer only: a selected node may be gone already.
    QTreeWidgetItem* current = currentItem();
    // The selection is recorded before the children are deleted. The node pointer can be matched
    // against the rebuilt rows; the old row object cannot.
    const bool childSelected = current && current->parent() == item;
    const TMeasurementNode* selectedNode = childSelected ? NodeOfItem(current) : nullptr;
    const bool measurementSelected = current == item;
    // Signals stay blocked while rows are deleted and recreated, so listeners see no intermediate
    // current-item changes. The blocker releases at the end of scope.
    QSignalBlocker blocker(this);
    item->setText(0, ItemText(*measurement));
    // The node selection counts as lost until a new child with the same node pointer is found.
    bool selectionLost = childSelected;
    QList<QTreeWidgetItem*> old = item->takeChildren();
    qDeleteAll(old);
    for (QObject* child : measurement->Nodes->Items()) {
        auto* node = static_cast<TMeasurementNode*>(child);
        auto* nodeItem = new QTreeWidgetItem(item, QStringList(node->Caption));
        nodeItem->setData(0, KNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
        if (childSelected && node == selectedNode) {
            setCurrentItem(nodeItem);
            selectionLost = false;
        }
    }
    // Children are appended in list order, so sorting restores the ascending order.
    sortItems(0, Qt::AscendingOrder);
    ShowRunState(measurement);
    if (measurementSelected)
        setCurrentItem(item);
    if (selectionLost) {
        // The selected node is gone: its measurement is selected instead.
        setCurrentItem(item);
        // The blocker is released first so that this emit reaches listeners. When the same node
        // was found again, nothing is emitted because the selection did not change.
        blocker.unblock();
        emit SelectionChanged();
    }
}

// Collapses every measurement except the selected one. With nothing selected, all rows collapse,
// because a null pointer matches no row.
void TMeasurementTree::CloseNodes() {
    const TMeasurement* selected = SelectedMeasurement();
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setExpanded(MeasurementOfItem(topLevelItem(i)) == selected);
}

void TMeasurementTree::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first, so a right click makes the clicked row current before
    // SelectedNode is checked.
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton && SelectedNode())
        ShowNodeMenu(event->globalPosition().toPoint());
}

void TMeasurementTree::ShowNodeMenu(const QPoint& at) {
    // The previous menu is deleted before a new one is made, so at most one menu exists at a time.
    // Choosing its action emits CloneRequested.
    delete FNodeMenu;
    FNodeMenu = new QMenu(this);
    QAction* clone = FNodeMenu->addAction(QStringLiteral("Clone highlighted node"));
    connect(clone, &QAction::triggered, this, &TMeasurementTree::CloneRequested);
    FNodeMenu->popup(at);
}
