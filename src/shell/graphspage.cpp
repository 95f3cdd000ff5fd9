/*
 * Builds the graphs page: a panel of graph views on the left and, on the right, a tree of
 * measurements, graphs, axes, series and curves with buttons and tabbed settings pages for the
 * selected object. Selecting a tree item runs TreeSelect, which fills exactly one settings page
 * and puts that graph in the focus layout. The settings pages report edits through
 * TreeTextChanged, which renames the tree item and marks its measurement modified. Tree rebuilds
 * and item deletions set FRebuilding, so the tree's selection signal does not run TreeSelect
 * midway. Mouse events on the views come through the event filter and drive hover values,
 * Shift+click selection and the popup menu.
 */
#include "tavlo/graphspage.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QScrollArea>
#include <QToolTip>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "rtgraphview.h"
#include "tavlo/addcurvedialog.h"
#include "tavlo/axissettingspage.h"
#include "tavlo/curvecreation.h"
#include "tavlo/curvesettingspage.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphexport.h"
#include "tavlo/graphfeed.h"
#include "tavlo/graphpanel.h"
#include "tavlo/graphsettingspage.h"
#include "tavlo/graphtree.h"
#include "tavlo/markersettingspage.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtlegendplace.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/seriesettingspage.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// Width of the tree column. HideSettingsClick leaves the side panel at exactly this width.
constexpr int KTreeWidth = 162;

// Line breaks in the caption become spaces and runs of spaces collapse, so the caption fits on one
// tooltip line.
QString PlainAxisCaption(const TRtAxis& axis) {
    return PlainCaption(axis.Caption).replace(u'\r', u' ').replace(u'\n', u' ').simplified();
}

// A value as its axis writes it (dates, rubrics), else with 7 significant digits.
QString AxisValueText(const TRtAxis* axis, double value) {
    if (axis && (axis->Scaling == TRtAxis::DateTime || axis->Scaling == TRtAxis::Rubrics)) {
        const QString text = axis->FormatLabel(value);
        if (!text.isEmpty())
            return text;
    }
    // For example 3.14159265 becomes "3.141593", and the dot is then replaced by the configured
    // decimal separator.
    QString text = QString::number(value, 'g', 7);
    return text.replace(u'.', QChar(DecimalSeparator()));
}

bool IsPointSeries(const QObject* object) {
    return object && qstrcmp(object->metaObject()->className(), "TRtPointSeries") == 0;
}

QScrollArea* Scrolled(QWidget* page) {
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}
} // namespace

// Acts only when no measurement has a graph yet. It then adds a temporary graph to the first
// measurement that has nodes, with one series plotting that measurement's first node (Y
// "$<name>.V1") against the index "$I". The regression line is shown. The serie id counter and
// modified flag are saved first so the destructor can restore them.
TSampleGraphScope::TSampleGraphScope(TTavloSession& session) : FSession(session) {
    TMeasurement* first = nullptr;
    for (QObject* item : session.MeasurementsList->ItemsInOrder()) {
        auto* m = qobject_cast<TMeasurement*>(item);
        if (!m)
            continue;
        // Any existing graph ends the search at once, leaving FGraph null so the destructor does
        // nothing.
        if (m->Graphs->Count() > 0)
            return;
        if (!first && m->NodeCount() > 0)
            first = m;
    }
    if (!first)
        return;
    FMeasurement = first;
    FSerieIDCounter = first->SerieIDCounter;
    FWasModified = first->Modified();
    FGraph = AddGraph(*first);
    TRtPointSeries* series = AddSerie(*FGraph);
    series->Caption = first->NodeInOrder(0)->Caption;
    series->SetXExpression(QStringLiteral("$I"));
    series->SetYExpression(QStringLiteral("$") + first->NodeInOrder(0)->objectName() + QStringLiteral(".V1"));
    series->Regression()->Visible = true;
    GraphFeed(*first).RebuildSeries(*series);
    session.NotifyMeasurementChanged(first, false);
}

// Deletes the sample graph if it still exists (FGraph is a guarded pointer), then restores the
// saved counter and modified flag and announces the change again.
TSampleGraphScope::~TSampleGraphScope() {
    if (!FGraph || !FMeasurement)
        return;
    delete FGraph.data();
    FMeasurement->SerieIDCounter = FSerieIDCounter;
    FMeasurement->SetModified(FWasModified);
    FSession.NotifyMeasurementChanged(FMeasurement, false);
}

// Builds the splitter with the graph panel and the side panel, creates the buttons and settings
// tabs, and connects them. Session signals refresh the tree, and run-state changes refresh only
// the notices on the views.
TGraphsPage::TGraphsPage(TTavloSession& session, QWidget* parent) : QWidget(parent), FSession(session) {
    setAccessibleName(QStringLiteral("Graphs"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(Splitter);

    Panel = new TGraphPanel(Splitter);
    connect(Panel, &TGraphPanel::ViewCreated, this, &TGraphsPage::WatchView);

    SidePanel = new QWidget(Splitter);
    SidePanel->setMinimumWidth(1);
    auto* side = new QHBoxLayout(SidePanel);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    Tree = new TGraphTree(SidePanel);
    Tree->setFixedWidth(KTreeWidth);
    side->addWidget(Tree);

    auto* editorColumn = new QWidget(SidePanel);
    editorColumn->setMinimumWidth(0);
    auto* column = new QVBoxLayout(editorColumn);
    auto* buttons = new QGridLayout;
    AddGraphButton = MakeButton(QStringLiteral("Add Graph"), editorColumn);
    DeleteGraphButton = MakeButton(QStringLiteral("Delete Graph"), editorColumn);
    AddAxisButton = MakeButton(QStringLiteral("Add Axis"), editorColumn);
    DeleteAxisButton = MakeButton(QStringLiteral("Delete Axis"), editorColumn);
    AddSeriesButton = MakeButton(QStringLiteral("Add Series"), editorColumn);
    DeleteSeriesButton = MakeButton(QStringLiteral("Delete Series"), editorColumn);
    HideAllButton = MakeButton(QStringLiteral("Hide all"), editorColumn);
    HideSettingsButton = MakeButton(QStringLiteral("Hide settings"), editorColumn);
    // Buttons are placed two per row in pairs of add and delete.
    QPushButton* grid[4][2] = {{AddGraphButton, DeleteGraphButton},
                               {AddAxisButton, DeleteAxisButton},
                               {AddSeriesButton, DeleteSeriesButton},
                               {HideAllButton, HideSettingsButton}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 2; ++col)
            buttons->addWidget(grid[row][col], row, col);
    column->addLayout(buttons);

    Editor = new QTabWidget(editorColumn);
    Editor->setAccessibleName(QStringLiteral("Settings"));
    GraphSettings = new TGraphSettingsPage;
    AxisSettings = new TAxisSettingsPage;
    SerieSettings = new TSerieSettingsPage;
    MarkerSettings = new TMarkerSettingsPage;
    CurveSettings = new TCurveSettingsPage;
    Editor->addTab(Scrolled(GraphSettings), QStringLiteral("Graph settings"));
    Editor->addTab(Scrolled(AxisSettings), QStringLiteral("Axis settings"));
    Editor->addTab(Scrolled(SerieSettings), QStringLiteral("Serie settings"));
    Editor->addTab(Scrolled(MarkerSettings), QStringLiteral("Marker settings"));
    Editor->addTab(Scrolled(CurveSettings), QStringLiteral("Curve settings"));
    column->addWidget(Editor, 1);
    // Without settings the buttons stay at the top.
    column->addStretch(0);
    side->addWidget(editorColumn, 1);
    // The settings tabs stay hidden until a tree item is selected.
    Editor->hide();

    Splitter->addWidget(Panel);
    Splitter->addWidget(SidePanel);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    Splitter->setSizes({700, 640});

    PopupMenu = new QMenu(this);
    PopupMenu->setAccessibleName(QStringLiteral("Graph menu"));

    connect(AddGraphButton, &QPushButton::clicked, this, &TGraphsPage::AddGraphClick);
    connect(DeleteGraphButton, &QPushButton::clicked, this, &TGraphsPage::DeleteGraphClick);
    connect(AddAxisButton, &QPushButton::clicked, this, &TGraphsPage::AddAxisClick);
    connect(DeleteAxisButton, &QPushButton::clicked, this, &TGraphsPage::DeleteAxisClick);
    connect(AddSeriesButton, &QPushButton::clicked, this, &TGraphsPage::AddSeriesClick);
    connect(DeleteSeriesButton, &QPushButton::clicked, this, &TGraphsPage::DeleteSeriesClick);
    connect(HideAllButton, &QPushButton::clicked, this, &TGraphsPage::HideAllClick);
    connect(HideSettingsButton, &QPushButton::clicked, this, &TGraphsPage::HideSettingsClick);
    connect(MarkerSettings->DeleteMarker, &QPushButton::clicked, this, &TGraphsPage::DeleteMarkerClick);
    connect(CurveSettings->DeleteCurve, &QPushButton::clicked, this, &TGraphsPage::DeleteCurveClick);
    // Opens the add-curve dialog for the series the serie page is showing, if any.
    connect(SerieSettings->AddCurve, &QPushButton::clicked, this, [this] {
        if (SerieSettings->Serie())
            AddCurveFor(SerieSettings->Serie());
    });
    connect(CurveSettings, &TCurveSettingsPage::TreeTextChanged, this,
            [this](TRtFunctionSeries* curve, const QString& text) {
                SetTreeText(curve, text);
                MarkModified(curve);
            });
    // Ignored during rebuilds and deletions, which set FRebuilding.
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!FRebuilding)
            TreeSelect(item);
    });
    connect(GraphSettings, &TGraphSettingsPage::TreeTextChanged, this,
            [this](TRtGraph2D* graph, const QString& text) {
                SetTreeText(graph, text);
                MarkModified(graph);
            });
    connect(AxisSettings, &TAxisSettingsPage::TreeTextChanged, this,
            [this](TRtAxis* axis, const QString& text) {
                SetTreeText(axis, text);
                MarkModified(axis);
            });
    connect(SerieSettings, &TSerieSettingsPage::TreeTextChanged, this,
            [this](TRtPointSeries* series, const QString& text) {
                SetTreeText(series, text);
                MarkModified(series);
            });

    connect(&FSession, &TTavloSession::NodeRunStateChanged, this, [this] { UpdateRunNotices(); });
    connect(&FSession, &TTavloSession::MeasurementAdded, this, [this] { Refresh(); });
    connect(&FSession, &TTavloSession::MeasurementChanged, this, [this] { Refresh(); });
    // When a measurement closes it is left out of the rebuild, so its graphs and views are
    // dropped.
    connect(&FSession, &TTavloSession::MeasurementClosed, this,
            [this](TMeasurement* m) { Refresh(m); });
}

// Deletes the serie variables windows that still exist; entries whose window is already gone hold
// null.
TGraphsPage::~TGraphsPage() {
    for (const QPointer<QWidget>& window : std::as_const(FSerieVariables))
        delete window.data();
}

// All measurements of the session except excluded, in the list's item order.
QList<TMeasurement*> TGraphsPage::Measurements(const TMeasurement* excluded) const {
    QList<TMeasurement*> list;
    for (QObject* item : FSession.MeasurementsList->Items())
        if (auto* m = qobject_cast<TMeasurement*>(item); m && m != excluded)
            list.append(m);
    return list;
}

// Rebuilds the tree and views from scratch and shows the grid. It then clears the selection and
// hides the settings, unlike Refresh, which keeps the selection.
void TGraphsPage::UpdateTreeViewGraphs() {
    FRebuilding = true;
    Tree->Rebuild(Measurements(nullptr));
    Panel->SetGraphs(Tree->GraphsInOrder());
    AttachMarkers();
    Panel->Arrange();
    // Lets pending non-input events run before the selection is cleared.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Tree->setCurrentItem(nullptr);
    Tree->clearSelection();
    FRebuilding = false;
    HideTabs();
    Editor->hide();
}

// Rebuilds the tree and views but reselects the previously selected object when it still has an
// item. The QPointer turns null if that object was deleted, and the page then falls back to no
// selection.
void TGraphsPage::Refresh(const TMeasurement* excluded) {
    QPointer<QObject> selected = SelectedObject();
    FRebuilding = true;
    Tree->Rebuild(Measurements(excluded));
    Panel->SetGraphs(Tree->GraphsInOrder());
    AttachMarkers();
    UpdateRunNotices();
    FRebuilding = false;
    QTreeWidgetItem* item = selected ? Tree->ItemOf(selected) : nullptr;
    if (item) {
        Tree->setCurrentItem(item);
        TreeSelect(item);
    } else {
        Tree->setCurrentItem(nullptr);
        TreeSelect(nullptr);
    }
}

void TGraphsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Editor->hide();
    UpdateTreeViewGraphs();
}

// Lists, in node order, failure summaries of the nodes the graph's point series read, as "N2
// 'caption' summary", joined by "; ". It is empty when the graph has no measurement, no run states
// are known, or nothing failed.
QString GraphRunNotice(const TTavloSession& session, const TRtGraph2D& graph) {
    const TMeasurement* m = MeasurementOfGraph(graph);
    if (!m)
        return {};
    const QHash<QString, TNodeRunState> states = session.NodeRunStates(m->objectName());
    if (states.isEmpty())
        return {};
    // The nodes the graph's series read ("$N2.V1"), in node order.
    static const QRegularExpression nodeRef(QStringLiteral("\\$(N\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QSet<QString> shown;
    for (TRtSeries* s : graph.Series()) {
        if (!IsPointSeries(s))
            continue;
        const auto* series = static_cast<const TRtPointSeries*>(s);
        for (const QString& expression : {series->XExpression(), series->YExpression()}) {
            auto it = nodeRef.globalMatch(expression);
            while (it.hasNext())
                shown.insert(it.next().captured(1).toUpper());
        }
    }
    QStringList parts;
    for (QObject* item : m->Nodes->ItemsInOrder()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        if (!shown.contains(node->objectName().toUpper()))
            continue;
        const QString summary = FailureSummary(states.value(node->objectName()));
        if (!summary.isEmpty())
            parts << node->objectName() + QStringLiteral(" '") + node->Caption + QStringLiteral("' ") +
                         summary;
    }
    return parts.join(QStringLiteral("; "));
}

void TGraphsPage::UpdateRunNotices() {
    for (TRtGraphView* view : Panel->Views())
        if (view->Graph())
            view->SetNotice(GraphRunNotice(FSession, *view->Graph()));
}

// Null when nothing is selected or the item carries no object.
QObject* TGraphsPage::SelectedObject() const { return TGraphTree::ObjectOf(Tree->currentItem()); }

// Returns false when the object has no tree item. Setting the current item runs TreeSelect through
// the tree's signal.
bool TGraphsPage::SelectObject(QObject* object) {
    QTreeWidgetItem* item = Tree->ItemOf(object);
    if (!item)
        return false;
    Tree->setCurrentItem(item);
    Tree->scrollToItem(item);
    return true;
}

// Walks the tree in display order and returns, for each of graph, axis, point series and curve,
// the first object found, labelled with its settings page name. Kinds with no object are left out.
QList<QPair<QString, QObject*>> TGraphsPage::FirstOfEachKind() const {
    QObject* graph = nullptr;
    QObject* axis = nullptr;
    QObject* series = nullptr;
    QObject* curve = nullptr;
    for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
        QObject* object = TGraphTree::ObjectOf(*it);
        if (!graph && qobject_cast<TRtGraph2D*>(object))
            graph = object;
        else if (!axis && qobject_cast<TRtAxis*>(object))
            axis = object;
        else if (!series && IsPointSeries(object))
            series = object;
        else if (!curve && qobject_cast<TRtFunctionSeries*>(object))
            curve = object;
    }
    QList<QPair<QString, QObject*>> list;
    if (graph)
        list.append({QStringLiteral("graph settings"), graph});
    if (axis)
        list.append({QStringLiteral("axis settings"), axis});
    if (series)
        list.append({QStringLiteral("serie settings"), series});
    if (curve)
        list.append({QStringLiteral("curve settings"), curve});
    return list;
}

void TGraphsPage::HideTabs() {
    for (int i = 0; i < Editor->count(); ++i)
        Editor->setTabVisible(i, false);
}

// Each tab holds a scroll area made by Scrolled, so the page is found through the area's widget.
// Every other tab is hidden.
void TGraphsPage::ShowTab(QWidget* page) {
    HideTabs();
    for (int i = 0; i < Editor->count(); ++i) {
        auto* area = static_cast<QScrollArea*>(Editor->widget(i));
        if (area->widget() == page) {
            Editor->setTabVisible(i, true);
            Editor->setCurrentIndex(i);
        }
    }
    Editor->show();
}

// Every page is emptied first so no page keeps an object that is not selected. Then the page for
// the object's kind is filled and shown. Objects of other kinds, or no item, hide the settings.
void TGraphsPage::TreeSelect(QTreeWidgetItem* item) {
    QObject* object = TGraphTree::ObjectOf(item);
    GraphSettings->Fill(nullptr);
    AxisSettings->Fill(nullptr);
    SerieSettings->Fill(nullptr, nullptr);
    MarkerSettings->Fill(nullptr);
    CurveSettings->Fill(nullptr);
    if (auto* graph = qobject_cast<TRtGraph2D*>(object)) {
        GraphSettings->Fill(graph);
        ShowTab(GraphSettings);
    } else if (auto* axis = qobject_cast<TRtAxis*>(object)) {
        AxisSettings->Fill(axis);
        ShowTab(AxisSettings);
    } else if (IsPointSeries(object)) {
        SerieSettings->Fill(static_cast<TRtPointSeries*>(object), TGraphTree::MeasurementOf(item));
        ShowTab(SerieSettings);
    } else if (auto* curve = qobject_cast<TRtFunctionSeries*>(object)) {
        CurveSettings->Fill(curve);
        ShowTab(CurveSettings);
    } else {
        HideTabs();
        Editor->hide();
    }
    // The item's graph becomes the large view; an item without a graph brings back the grid.
    Panel->Arrange2(TGraphTree::GraphOf(item));
}

// Finds the measurement through the object's tree item, or for a graph without an item through the
// graph itself, and marks it modified. Objects with neither are ignored.
void TGraphsPage::MarkModified(QObject* object) {
    TMeasurement* m = nullptr;
    if (QTreeWidgetItem* item = object ? Tree->ItemOf(object) : nullptr)
        m = TGraphTree::MeasurementOf(item);
    else if (auto* graph = qobject_cast<TRtGraph2D*>(object))
        m = ::MeasurementOfGraph(*graph);
    if (m)
        m->SetModified();
}

void TGraphsPage::SetTreeText(QObject* object, const QString& text) {
    if (QTreeWidgetItem* item = Tree->ItemOf(object))
        item->setText(0, text);
}

// ---- buttons ------------------------------------------------------------------------------

void TGraphsPage::AddGraphClick() {
    // A graph is added to the measurement of the selected item, whatever child of it is selected.
    TMeasurement* m = TGraphTree::MeasurementOf(Tree->currentItem());
    if (!m) {
        UserInteraction().ShowMessage(QStringLiteral("Can not add new graph: No measurement selected"));
        return;
    }
    AddGraph(*m);
    m->SetModified();
    // The whole tree is rebuilt, so the selection is lost and the settings hidden.
    UpdateTreeViewGraphs();
}

void TGraphsPage::DeleteGraphClick() {
    QTreeWidgetItem* item = Tree->currentItem();
    auto* graph = qobject_cast<TRtGraph2D*>(TGraphTree::ObjectOf(item));
    if (!graph) {
        UserInteraction().ShowMessage(QStringLiteral("Can not delete Graph: No Graph selected"));
        return;
    }
    // Marked before the tree item is deleted, while the measurement can still be found through it.
    MarkModified(graph);
    FRebuilding = true;
    delete item;
    FRebuilding = false;
    // The graph's last click point is removed before the graph is deleted, so no entry is left
    // under its address.
    FLastClick.remove(graph);
    delete graph;
    // The view of the deleted graph is dropped from the panel.
    Panel->SetGraphs(Tree->GraphsInOrder());
    // Selects whatever item the tree made current after the deletion.
    TreeSelect(Tree->currentItem());
}

void TGraphsPage::AddAxisClick() {
    QTreeWidgetItem* item = Tree->currentItem();
    // The graph of the selected item, so an axis or series item of a graph works too.
    TRtGraph2D* graph = TGraphTree::GraphOf(item);
    if (!graph) {
        UserInteraction().ShowMessage(QStringLiteral("Can not add new Axis: No Graph selected"));
        return;
    }
    TRtAxis* axis = AddAxis(*graph);
    MarkModified(graph);
    Tree->AddChild(Tree->ItemOf(graph), axis, TGraphTree::AxisText(*axis));
    Tree->SortAndExpand();
}

void TGraphsPage::DeleteAxisClick() {
    QTreeWidgetItem* item = Tree->currentItem();
    auto* axis = qobject_cast<TRtAxis*>(TGraphTree::ObjectOf(item));
    if (!axis) {
        UserInteraction().ShowMessage(QStringLiteral("Can not delete Axis: no Axis selected"));
        return;
    }
    TRtGraph2D* graph = axis->Graph();
    // The primary X and Y axes can never be deleted.
    if (!graph || axis == graph->PrimaryXAxis || axis == graph->PrimaryYAxis) {
        UserInteraction().ShowMessage(QStringLiteral("Can not delete Axis: primary Axis cannot be deleted"));
        return;
    }
    // Series on the axis move to the primary axis of the same role instead of vanishing.
    for (TRtSeries* s : graph->RelatedSeries())
        if (auto* ls = qobject_cast<TRtLineSeries*>(s)) {
            if (ls->XAxis == axis)
                ls->XAxis = graph->PrimaryXAxis;
            if (ls->YAxis == axis)
                ls->YAxis = graph->PrimaryYAxis;
        }
    MarkModified(graph);
    FRebuilding = true;
    delete item;
    FRebuilding = false;
    delete axis;
    // Marks the graph as changed after its axis was deleted.
    graph->Modified();
    TreeSelect(Tree->currentItem());
}

void TGraphsPage::AddSeriesClick() {
    TRtGraph2D* graph = TGraphTree::GraphOf(Tree->currentItem());
    if (!graph) {
        UserInteraction().ShowMessage(QStringLiteral("Can not add Serie: No Graph selected"));
        return;
    }
    // The new series is added to the tree under its graph item.
    TRtPointSeries* series = AddSerie(*graph);
    MarkModified(graph);
    Tree->AddChild(Tree->ItemOf(graph), series, TGraphTree::SerieText(*series));
    Tree->SortAndExpand();
}

void TGraphsPage::DeleteSeriesClick() {
    QTreeWidgetItem* item = Tree->currentItem();
    QObject* object = TGraphTree::ObjectOf(item);
    if (!IsPointSeries(object)) {
        UserInteraction().ShowMessage(QStringLiteral("Can not delete Serie: no Serie selected"));
        return;
    }
    auto* series = static_cast<TRtPointSeries*>(object);
    TRtGraph2D* graph = series->Graph();
    // The data vectors are taken before the series is deleted, because they are deleted after it.
    TRtCustomDoubleVector* x = series->XData();
    TRtCustomDoubleVector* y = series->YData();
    MarkModified(graph);
    FRebuilding = true;
    for (TRtFunctionSeries* curve : CurvesOf(*series))
        delete Tree->ItemOf(curve);
    delete item;
    FRebuilding = false;
    delete series;
    delete x;
    // When X and Y share one vector it is deleted only once.
    if (y != x)
        delete y;
    if (graph)
        graph->Modified();
    TreeSelect(Tree->currentItem());
}

void TGraphsPage::HideAllClick() {
    // Leaves the side panel 1 px wide, its minimum width, so it can still be dragged back.
    const int total = Splitter->width();
    Splitter->setSizes({total - 1, 1});
}

void TGraphsPage::HideSettingsClick() {
    const int total = Splitter->width();
    // Shows only the tree column of the side panel.
    Splitter->setSizes({total - KTreeWidth, KTreeWidth});
}

// ---- mouse on graphs ----------------------------------------------------------------------

void TGraphsPage::WatchView(TRtGraphView* view) {
    // Called for each view the panel creates, so every graph view sends its mouse and context menu
    // events to eventFilter.
    view->installEventFilter(this);
}

bool TGraphsPage::eventFilter(QObject* watched, QEvent* event) {
    if (auto* view = qobject_cast<TRtGraphView*>(watched)) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The press is handled here first, then passed on to the view unless it is a right
            // click.
            GraphMouseDown(view, mouse);
            // The right button belongs to the popup menu.
            return mouse->button() == Qt::RightButton;
        }
        if (event->type() == QEvent::MouseMove)
            GraphMouseMove(view, static_cast<QMouseEvent*>(event));
        if (event->type() == QEvent::MouseButtonRelease)
            GraphMouseUp(view, static_cast<QMouseEvent*>(event));
        // The menu key (or Shift+F10) opens the graph menu as a right click does.
        if (event->type() == QEvent::ContextMenu && view->Graph() &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            // The centre of the view counts as the click point, so a marker added from this menu
            // lands in the middle.
            FLastClick.insert(view->Graph(), QPointF(view->width() / 2.0, view->height() / 2.0));
            BuildPopupMenu(view->Graph());
            PopupMenu->popup(view->mapToGlobal(view->rect().center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Called without a focused view, every view's graph is reset.
void TGraphsPage::ResetZoom() {
    // The graph with the keyboard focus, else every graph shown.
    for (TRtGraphView* view : Panel->Views())
        if (view->hasFocus() && view->Graph()) {
            view->Graph()->ZoomReset();
            view->update();
            return;
        }
    for (TRtGraphView* view : Panel->Views())
        if (view->Graph()) {
            view->Graph()->ZoomReset();
            view->update();
        }
}

// Gives the series caption, then one line each for X and Y. Each line uses the axis caption, or "X
// value" or "Y value" when the series has no axis or the caption is empty.
QString TGraphsPage::HoverText(const TRtSeriesPoint& point) {
    if (!point.InSeries)
        return QString();
    auto* line = qobject_cast<TRtLineSeries*>(point.InSeries);
    auto valueLine = [](TRtAxis* axis, const QString& fallback, double value) {
        QString caption = axis ? PlainAxisCaption(*axis) : QString();
        if (caption.isEmpty())
            caption = fallback;
        return caption + QStringLiteral(": ") + AxisValueText(axis, value);
    };
    return point.InSeries->Caption + u'\n' +
           valueLine(line ? line->XAxis.data() : nullptr, QStringLiteral("X value"), point.X) + u'\n' +
           valueLine(line ? line->YAxis.data() : nullptr, QStringLiteral("Y value"), point.Y);
}

// A graph never clicked gives QPointF(0, 0).
QPointF TGraphsPage::LastClickPoint(const TRtGraph2D* graph) const { return FLastClick.value(graph); }

// Every press records its position per graph as the place for markers added from the popup menu.
void TGraphsPage::GraphMouseDown(TRtGraphView* view, QMouseEvent* event) {
    TRtGraph2D* graph = view->Graph();
    if (!graph)
        return;
    FLastClick.insert(graph, event->position());
    // A Shift+click selects the graph when the button comes up without a drag between: a pan
    // drag never selects, so the page is not rearranged under the pointer.
    FSelectPress = {};
    // Only Shift alone with the left button counts; Ctrl+Shift and similar combinations do not.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ShiftModifier) {
        FSelectPress.View = view;
        FSelectPress.At = event->position();
    } else if (event->button() == Qt::RightButton) {
        BuildPopupMenu(graph);
        PopupMenu->popup(event->globalPosition().toPoint());
    }
}

// The press record is cleared on every release. The graph is selected only for a left release on
// the view pressed, closer than the drag distance to the press (Manhattan length).
void TGraphsPage::GraphMouseUp(TRtGraphView* view, QMouseEvent* event) {
    const TSelectPress press = FSelectPress;
    FSelectPress = {};
    TRtGraph2D* graph = view->Graph();
    if (!graph || press.View != view || event->button() != Qt::LeftButton ||
        (event->position() - press.At).manhattanLength() >= QApplication::startDragDistance())
        return;
    if (QTreeWidgetItem* item = Tree->ItemOf(graph)) {
        // Making the item current runs TreeSelect, which puts this graph in the focus layout.
        Tree->setCurrentItem(item);
        Tree->scrollToItem(item);
    }
}

void TGraphsPage::GraphMouseMove(TRtGraphView* view, QMouseEvent* event) {
    TRtGraph2D* graph = view->Graph();
    // Values while Shift is held and no button: a Shift drag pans.
    if (!graph || event->modifiers() != Qt::ShiftModifier || event->buttons() != Qt::NoButton)
        return;
    const TRtSeriesPoint point = graph->FindSeriesPoint(event->position().x(), event->position().y());
    // No tooltip when the pointer is not near a point of a series.
    if (!point.Found || point.Index < 0 || !point.InSeries)
        return;
    FHoverMessage = HoverText(point);
    QToolTip::showText(event->globalPosition().toPoint(), FHoverMessage, view);
}

// ---- popup menu ---------------------------------------------------------------------------

void TGraphsPage::AttachMarkers() {
    // Hooks every label-with-arrow marker of the shown graphs, so a click on it selects it in the
    // marker page. Called again after rebuilds and new markers so each marker gets the hook.
    for (TRtGraph2D* graph : Panel->Graphs())
        for (TRtMovable* movable : graph->Markers())
            if (auto* marker = qobject_cast<TRtLabelWithArrowMarker*>(movable)) {
                const QPointer<TRtLabelWithArrowMarker> guarded(marker);
                // The guard keeps a click from selecting a marker that has been deleted.
                marker->OnClick = [this, guarded](TRtMovable*) {
                    if (guarded)
                        SelectMarker(guarded);
                };
            }
}

// Adds a marker to the series at its graph's last click point and selects it. Returns null when
// the series has no graph or AddMarker makes none.
TRtLabelWithArrowMarker* TGraphsPage::AddMarkerFor(TRtPointSeries* series) {
    TRtGraph2D* graph = series ? series->Graph() : nullptr;
    if (!graph)
        return nullptr;
    TRtLabelWithArrowMarker* marker = AddMarker(*series, LastClickPoint(graph));
    if (!marker)
        return nullptr;
    AttachMarkers();
    MarkModified(graph);
    SelectMarker(marker);
    return marker;
}

void TGraphsPage::SelectMarker(TRtLabelWithArrowMarker* marker) {
    // Markers have no tree item, so the tree selection is cleared with FRebuilding set. Without
    // it, TreeSelect would run and hide the settings.
    FRebuilding = true;
    Tree->setCurrentItem(nullptr);
    FRebuilding = false;
    GraphSettings->Fill(nullptr);
    AxisSettings->Fill(nullptr);
    SerieSettings->Fill(nullptr, nullptr);
    CurveSettings->Fill(nullptr);
    MarkerSettings->Fill(marker);
    ShowTab(MarkerSettings);
}

void TGraphsPage::DeleteMarkerClick() {
    TRtLabelWithArrowMarker* marker = MarkerSettings->Marker();
    if (!marker)
        return;
    TRtGraph2D* graph = marker->Graph();
    MarkModified(graph);
    // The marker page is emptied before the marker is deleted, so the page holds no pointer to it.
    MarkerSettings->Fill(nullptr);
    delete marker;
    if (graph)
        graph->Modified();
    HideTabs();
    Editor->hide();
}

// ---- fits and derived curves --------------------------------------------------------------

TRtFunctionSeries* TGraphsPage::AddCurveFor(TRtPointSeries* series) {
    if (!series)
        return nullptr;
    // Returns null when the dialog makes no curve.
    TRtFunctionSeries* curve = TAddCurveDialog::AddFor(*series, this);
    if (curve)
        ShowNewCurve(curve);
    return curve;
}

// Adds the curve, and any axes the curve added, to the tree under its graph, then selects the
// curve so its settings page opens.
void TGraphsPage::ShowNewCurve(TRtFunctionSeries* curve) {
    TRtPointSeries* series = SeriesOfCurve(*curve);
    TRtGraph2D* graph = series ? series->Graph() : nullptr;
    MarkModified(graph);
    QTreeWidgetItem* graphItem = graph ? Tree->ItemOf(graph) : nullptr;
    if (!graphItem)
        return;
    // New axes of the curve go into the tree too.
    for (TRtAxis* axis : graph->Axes())
        if (!Tree->ItemOf(axis))
            Tree->AddChild(graphItem, axis, TGraphTree::AxisText(*axis));
    Tree->AddChild(graphItem, curve, TGraphTree::CurveText(*curve));
    Tree->SortAndExpand();
    SelectObject(curve);
}

void TGraphsPage::DeleteCurveClick() {
    TRtFunctionSeries* curve = CurveSettings->Curve();
    if (!curve)
        return;
    TRtPointSeries* series = SeriesOfCurve(*curve);
    TRtGraph2D* graph = series ? series->Graph() : nullptr;
    MarkModified(graph);
    // The curve page is emptied before the curve is deleted.
    CurveSettings->Fill(nullptr);
    FRebuilding = true;
    delete Tree->ItemOf(curve);
    FRebuilding = false;
    delete curve;
    if (graph)
        graph->Modified();
    TreeSelect(Tree->currentItem());
}

// Rebuilds the menu for the graph clicked. Each action holds a guarded pointer, so choosing it
// after its graph or series was deleted does nothing.
void TGraphsPage::BuildPopupMenu(TRtGraph2D* graph) {
    PopupMenu->clear();
    // The submenus of the last build go with their actions.
    qDeleteAll(PopupMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    const QPointer<TRtGraph2D> guarded(graph);
    auto add = [this, graph, guarded](const QString& caption, auto&& action) {
        QAction* item = PopupMenu->addAction(caption);
        item->setData(QVariant::fromValue<QObject*>(graph));
        connect(item, &QAction::triggered, this, [guarded, action] {
            if (guarded)
                action(guarded.data());
        });
    };
    add(QStringLiteral("1:1 Graph proprtions"), [this](TRtGraph2D* g) { Panel->Arrange3(g); });
    add(QStringLiteral("1:1 and zero start main axes"), [](TRtGraph2D* g) { EqualizeMainAxes(*g); });
    add(QStringLiteral("Save image as..."), [](TRtGraph2D* g) {
        if (TMeasurement* m = ::MeasurementOfGraph(*g))
            SaveGraphImage(*m, *g);
    });
    add(QStringLiteral("Save data as..."), [](TRtGraph2D* g) {
        if (TMeasurement* m = ::MeasurementOfGraph(*g))
            SaveGraphData(*m, *g);
    });
    add(QStringLiteral("Show serie variables"), [this](TRtGraph2D* g) { ShowSerieVariables(g); });
    PopupMenu->addSeparator();

    for (TRtSeries* s : graph->Series()) {
        if (!IsPointSeries(s))
            continue;
        auto* series = static_cast<TRtPointSeries*>(s);
        QAction* item = PopupMenu->addAction(QStringLiteral("Add marker for: ") + series->Caption);
        item->setData(QVariant::fromValue<QObject*>(series));
        const QPointer<TRtPointSeries> guardedSeries(series);
        connect(item, &QAction::triggered, this, [this, guardedSeries] {
            if (guardedSeries)
                AddMarkerFor(guardedSeries);
        });
    }
    // The fits and derived curves of each point series, after the markers.
    PopupMenu->addSeparator();
    QMenu* curves = PopupMenu->addMenu(QStringLiteral("Add fit or derived curve"));
    for (TRtSeries* s : graph->Series()) {
        if (!IsPointSeries(s))
            continue;
        auto* series = static_cast<TRtPointSeries*>(s);
        QAction* item = curves->addAction(series->Caption);
        item->setData(QVariant::fromValue<QObject*>(series));
        const QPointer<TRtPointSeries> guardedSeries(series);
        connect(item, &QAction::triggered, this, [this, guardedSeries] {
            if (guardedSeries)
                AddCurveFor(guardedSeries);
        });
    }
    // The submenu is disabled when the graph has no point series.
    curves->setEnabled(!curves->isEmpty());
    // Zoom and legend, with the keys that do the same.
    PopupMenu->addSeparator();
    add(QStringLiteral("Reset zoom\tHome"), [this](TRtGraph2D* g) {
        g->ZoomReset();
        if (TRtGraphView* view = Panel->ViewOf(g))
            view->update();
    });
    add(QStringLiteral("Zoom back\tBackspace"), [this](TRtGraph2D* g) {
        g->ZoomBack();
        if (TRtGraphView* view = Panel->ViewOf(g))
            view->update();
    });
    // Zoom back is enabled only when the graph has a zoom step to go back to.
    PopupMenu->actions().constLast()->setEnabled(graph->CanZoomBack());
    add(QStringLiteral("Place legend where it covers the fewest points"), [this](TRtGraph2D* g) {
        // Every visible legend is taken off automatic placement and moved. The measurement is
        // marked modified only when a legend actually moved.
        for (QObject* child : g->children())
            if (auto* legend = qobject_cast<TRtLegend*>(child); legend && legend->IsVisible()) {
                SetLegendAutoPlaced(*legend, false);
                if (PlaceLegendWhereFewestPoints(*g, *legend))
                    MarkModified(g);
            }
        if (TRtGraphView* view = Panel->ViewOf(g))
            view->update();
    });
    bool floating = false;
    for (QObject* child : graph->children())
        if (auto* legend = qobject_cast<TRtLegend*>(child))
            floating = floating || (legend->IsVisible() && legend->Position() == TRtLegend::FreeFloating);
    // Placing the legend is enabled only when a visible legend floats freely.
    PopupMenu->actions().constLast()->setEnabled(floating);
}

// Keeps one window per measurement and reuses it. The text is rebuilt on each call, so values are
// only as current as the last time the window was requested.
void TGraphsPage::ShowSerieVariables(TRtGraph2D* graph) {
    TMeasurement* m = graph ? ::MeasurementOfGraph(*graph) : nullptr;
    if (!m)
        return;
    QPointer<QWidget>& window = FSerieVariables[m];
    if (!window) {
        window = new QWidget(this, Qt::Window);
        window->setObjectName(QStringLiteral("SerieVariables"));
        window->setWindowTitle(QStringLiteral("Serie variables - ") + m->Caption());
        window->resize(400, 300);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        QPlainTextEdit* memo = MakeMemo(QStringLiteral("Serie variables"), window);
        memo->setObjectName(QStringLiteral("CoefMemo"));
        memo->setFont(QFont(QStringLiteral("Courier New")));
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(memo);
        // The window lives as long as its measurement.
        connect(m, &QObject::destroyed, window, &QObject::deleteLater);
    }
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("CoefMemo"));
    memo->setPlainText(SerieVariablesText(*m, *graph));
    window->show();
    window->raise();
}

// Null when no window was made for the measurement or it has been deleted.
QWidget* TGraphsPage::SerieVariablesWindow(const TMeasurement* measurement) const {
    return FSerieVariables.value(measurement).data();
}
