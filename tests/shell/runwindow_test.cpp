// The window at a glance and its safety nets: the run bar, the marks of unsaved changes, the
// question and the undo of "Delete data", the shortcuts, and what assistive technology sees.
#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QTabBar>
#include <QTest>

#include <cmath>
#include <functional>

#include "shelltest.h"
#include "tavlo/clock.h"
#include "tavlo/datatables.h"
#include "tavlo/engine.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/graphspage.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/nodedatapage.h"
#include "tavlo/pointjournal.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/runbar.h"
#include "tavlo/runinfopage.h"

// GoogleTest uses this overload when it prints a QString in a failed expectation, so the message
// shows the text in quotes instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Each test gets an open main window whose session has a device setup ID, validated devices and a
// last autosave of now, so runs can start and no autosave interferes.
class RunWindow : public TWindowTest {
protected:
    void SetUp() override {
        // The base SetUp runs first and OpenWindow second, because Session() and the other
        // accessors reach everything through window.
        TWindowTest::SetUp();
        OpenWindow();
        Session().SetDeviceSetupID("4711");
        // Without validation the bar reports "devices not validated" instead of a due time, as the
        // first test shows by switching it off and on.
        Session().SetDevicesValidated(true);
        Session().LastAutosave = Now(); // no autosave during the test
    }
    TTavloSession& Session() { return window->Session(); }
    TRunBar& Bar() { return *window->RunBar; }
    TNodeDataPage& Data() { return *window->MeasurementsPage->NodeData; }

    // An active measurement of the loaded setup with one node that reads nothing.
    TMeasurement* Active(const QString& caption) {
        // The measurement and its single "AU" node are both marked active before the change is
        // announced, so the bar and the tree see the finished state in one notification.
        TMeasurement* m = Session().NewMeasurement();
        m->SetCaption(caption);
        m->Active = true;
        TMeasurementNode* node = AddNewNode(*m);
        node->NodeType = QStringLiteral("AU");
        node->Active = true;
        Session().NotifyMeasurementChanged(m);
        return m;
    }
    // One tick that starts a run, the run, and the tick that frees it.
    bool OneRun() {
        // The first tick is expected to create an engine. If none exists, the run did not start
        // and the helper fails at once.
        Session().EngineTick();
        if (!Session().CurrentEngine())
            return false;
        // The helper waits up to 60 s, processing events, until the engine reports
        // FinishedMeasuring. The load() reads the flag atomically, so the engine can set it from
        // another thread.
        if (!QTest::qWaitFor([&] { return Session().CurrentEngine()->FinishedMeasuring.load(); }, 60000))
            return false;
        // A second tick must release the finished engine. The helper succeeds only when
        // CurrentEngine is null again, so a run that stays attached counts as a failure.
        Session().EngineTick();
        return Session().CurrentEngine() == nullptr;
    }
    // A reading of the node as the engine hands it back.
    void Return(TMeasurementNode* node, double time, double value) {
        // The result is built the way the engine would build it: origin node, measurement name
        // taken from objectName, node type and one point. ReturnResults takes a list, so several
        // nodes can be fed in one call.
        TNodeResult result;
        result.Origin = node;
        result.MeasurementName = node->Measurement->objectName();
        result.NodeType = node->NodeType;
        result.HasPoint = true;
        // Only the time and the first value are set; the two trailing fields stay 0.
        result.Point = TMeasurementResult{time, value, 0, 0};
        Session().ReturnResults({result});
    }
    static QString AccessibleName(QObject* object) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        // Without an accessible interface the name is an empty string, so the expectation fails on
        // the text instead of dereferencing null.
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    // The window title starts with '*' while something is unsaved. Returning only the mark lets
    // tests compare it with "*" or "".
    QString TitleMark() { return window->windowTitle().startsWith(u'*') ? "*" : ""; }
};

} // namespace

TEST_F(RunWindow, TheRunBarFollowsRunsReadingsAndWhenTheNextRunIsDue) {
    TMeasurement* alpha = Active("Alpha");
    EXPECT_EQ(Bar().State->text(), "Running");
    EXPECT_EQ(Bar().PauseButton->text(), "Pause");
    EXPECT_EQ(Bar().Runs->text(), "Engine runs: 0");
    EXPECT_EQ(Bar().LastPoint->text(), "Last point: none");
    EXPECT_EQ(Bar().NextRun->text(), "Next run: now");

    // After one complete run the counter reads 1. The node read nothing, so the last point stays
    // "none".
    ASSERT_TRUE(OneRun());
    EXPECT_EQ(Bar().Runs->text(), "Engine runs: 1");
    // The node read nothing: a point without values is no measured point.
    EXPECT_EQ(Bar().LastPoint->text(), "Last point: none");
    alpha->FrequencyLimit = 5;
    Session().NotifyMeasurementChanged(alpha);
    // FrequencyLimit is in minutes and times are in days, so the due time is LastMeasured plus
    // 5/MinutesPerDay. The bar formats it with the same TimeText the test uses.
    const QString alphaDue = TRunBar::TimeText(alpha->LastMeasured + 5 / MinutesPerDay, Now());
    EXPECT_EQ(Bar().NextRun->text(), "Next run: " + alphaDue);

    // Measurements due at different times are named.
    Active("Beta");
    // With two measurements due at different times, each is named with its own due time. Beta is
    // new and reads "now".
    EXPECT_EQ(Bar().NextRun->text(), "Next run: Alpha " + alphaDue + "; Beta now");
    Session().SetDevicesValidated(false);
    EXPECT_EQ(Bar().NextRun->text(), "Next run: devices not validated");
    Session().SetDevicesValidated(true);

    // The reading is dated two minutes in the past, and the bar shows that time, not the time it
    // arrived.
    const double at = Now() - 2 / MinutesPerDay;
    Return(alpha->Node(0), at, 1.5);
    EXPECT_EQ(Bar().LastPoint->text(), "Last point: " + TRunBar::TimeText(at, Now()));
    // Times are day numbers, and their fraction is the time of day, so 45000.5 is 12:00:00.
    // Against 45000.7, the same day, only the clock time shows. Against 45001.2, a later day, the
    // date is added.
    EXPECT_EQ(TRunBar::TimeText(45000.5, 45000.7), "12:00:00");
    EXPECT_EQ(TRunBar::TimeText(45000.5, 45001.2), "2023-03-15 12:00:00");

    // A failed reading counts and names its node until it measures again.
    EXPECT_EQ(Bar().Failures->text(), "Failed readings: 0");
    // The failure count is a session total that may already be nonzero, so the expectation is
    // relative to the value read here.
    const qint64 failedBefore = Session().RunTotals().FailedReadings;
    // The true argument marks this reading as failed. Processing events gives the update a chance
    // to reach the bar before the text is read.
    Session().NoteNodeReading(*alpha, *alpha->Node(0), true, "Multimeter K2000 at GPIB address 4 on COM33: no answer", Now());
    QApplication::processEvents();
    EXPECT_EQ(Bar().Failures->text(),
              QString("Failed readings: %1 (1 node failing)").arg(failedBefore + 1));
    // The tooltip names the failing node as measurement/caption, gives the time it started failing
    // and ends with the error text.
    EXPECT_TRUE(Bar().Failures->toolTip().startsWith("Alpha/A10 Undefined node: failing since "));
    EXPECT_TRUE(Bar().Failures->toolTip().endsWith("no answer"));
    // A successful reading of the same node clears its failing state. The total keeps its
    // increase, but the "(1 node failing)" suffix and the tooltip go.
    Session().NoteNodeReading(*alpha, *alpha->Node(0), false, QString(), Now());
    QApplication::processEvents();
    EXPECT_EQ(Bar().Failures->text(), QString("Failed readings: %1").arg(failedBefore + 1));
    EXPECT_TRUE(Bar().Failures->toolTip().isEmpty());

    // Every text reaches assistive technology, the status bar's too.
    for (QLabel* label : {Bar().State, Bar().Runs, Bar().Failures, Bar().LastPoint, Bar().NextRun})
        EXPECT_EQ(AccessibleName(label), label->text());
    Session().SetStatusText("Idle");
    // The status panel's accessible name adds the "Status: " prefix to the status text.
    EXPECT_EQ(AccessibleName(window->StatusPanel), "Status: Idle");
}

TEST_F(RunWindow, PauseAndResumeFromTheBarTheMenuAndTheRunningButtonAgree) {
    Active("Alpha");
    window->Start();
    ASSERT_TRUE(Session().TimerActive());
    // A click on Pause stops the session timer and relabels every view of the run state: bar,
    // button, run info page and menu action.
    QTest::mouseClick(Bar().PauseButton, Qt::LeftButton);
    EXPECT_TRUE(Session().Paused());
    EXPECT_FALSE(Session().TimerActive());
    EXPECT_EQ(Bar().State->text(), "Paused");
    EXPECT_EQ(Bar().PauseButton->text(), "Resume");
    EXPECT_EQ(AccessibleName(Bar().PauseButton), "Resume");
    EXPECT_EQ(Bar().NextRun->text(), "Next run: when resumed");
    EXPECT_EQ(window->RunInfoPage->Running->text(), "Stopped");
    EXPECT_EQ(window->PauseAction->text(), "Resume");
    // The tick count is kept so the 300 ms wait can prove that no tick fires while paused, even
    // after SaveAll.
    const qint64 ticks = Session().TickCounter;
    // A file operation leaves the pause alone.
    window->SaveAll();
    EXPECT_FALSE(Session().TimerActive());
    QTest::qWait(300);
    EXPECT_EQ(Session().TickCounter, ticks);

    // Triggering the menu action resumes the run. Waiting for TickCounter to grow proves that the
    // restarted timer really fires.
    window->PauseAction->trigger();
    EXPECT_FALSE(Session().Paused());
    EXPECT_TRUE(Session().TimerActive());
    EXPECT_EQ(window->RunInfoPage->Running->text(), "Running");
    EXPECT_TRUE(Bar().State->text().startsWith("Running"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Session().TickCounter > ticks; }, 5000));

    // The Running label on the run info page also toggles the pause, and the bar follows it.
    QTest::mouseClick(window->RunInfoPage->Running, Qt::LeftButton);
    EXPECT_TRUE(Bar().State->text().startsWith("Paused"));
    EXPECT_EQ(Bar().PauseButton->text(), "Resume");
    // Any engine run started during the resumed phase finishes before the fixture tears down.
    Session().WaitForEngine();
}

TEST_F(RunWindow, TheCommonCommandsHaveShortcutsListedInTheMenus) {
    struct TCase {
        QAction* Action;
        QKeySequence Key;
    };
    // StandardKey values are compared as QKeySequence, so the check holds for the platform's own
    // binding of New, Save and the other standard keys.
    const TCase cases[] = {
        {window->NewMeasurementAction, QKeySequence::New},
        {window->OpenMeasurementAction, QKeySequence::Open},
        {window->SaveAsAction, QKeySequence::SaveAs},
        {window->SaveAllAction, QKeySequence::Save},
        {window->CloseMeasurementAction, QKeySequence::Close},
        {window->UndoDeleteAction, QKeySequence::Undo},
        {window->AddNodeAction, QKeySequence("Ctrl+Shift+N")},
        {window->ApplyAction, QKeySequence("Ctrl+Return")},
        {window->PauseAction, QKeySequence("Ctrl+Shift+P")},
        {window->NextPageAction, QKeySequence("Ctrl+PgDown")},
        {window->PreviousPageAction, QKeySequence("Ctrl+PgUp")},
        {window->ResetZoomAction, QKeySequence("Ctrl+0")},
    };
    QList<QAction*> listed;
    // Only the direct actions of each top-level menu are gathered, so an action that appears only
    // in a submenu would not count as listed.
    for (QAction* menu : window->menuBar()->actions())
        listed << menu->menu()->actions();
    for (const TCase& c : cases) {
        // A failing case is tagged with its action's text, so the output shows which command lacks
        // its shortcut or menu entry.
        SCOPED_TRACE(c.Action->text().toStdString());
        EXPECT_EQ(c.Action->shortcut(), c.Key);
        EXPECT_TRUE(listed.contains(c.Action));
    }
    // Pages step forward and back, wrapping.
    window->Pages->setCurrentIndex(window->Pages->count() - 1);
    window->NextPageAction->trigger();
    EXPECT_EQ(window->Pages->currentIndex(), 0);
    window->PreviousPageAction->trigger();
    EXPECT_EQ(window->Pages->currentIndex(), window->Pages->count() - 1);
}

TEST_F(RunWindow, UnsavedChangesAreMarkedUntilSavedAndClosingTellsWhatTheJournalKeeps) {
    TMeasurement* m = window->NewMeasurement();
    TMeasurementTree& tree = *window->MeasurementsPage->Tree;
    EXPECT_FALSE(m->Modified());
    // The tree shows the caption alone while the measurement is saved and appends " *" once it is
    // modified.
    EXPECT_EQ(tree.ItemOf(m)->text(0), "New measurement 1");
    EXPECT_EQ(TitleMark(), "");

    window->MeasurementsPage->AddNewNode();
    EXPECT_TRUE(m->Modified());
    EXPECT_EQ(tree.ItemOf(m)->text(0), "New measurement 1 *");
    EXPECT_EQ(TitleMark(), "*");

    // The queued path answers the save dialog. Saving renames the caption to the file's base name,
    // "Saved".
    ui.QueuePath(dir.Path("Measurements/Saved.mea"));
    window->SaveSelectedAs();
    EXPECT_FALSE(m->Modified());
    EXPECT_EQ(tree.ItemOf(m)->text(0), "Saved");
    EXPECT_EQ(TitleMark(), "");

    // Incoming readings alone mark the measurement modified, and SaveAll clears the mark again.
    Return(m->Node(0), Now(), 1);
    Return(m->Node(0), Now(), 2);
    EXPECT_EQ(tree.ItemOf(m)->text(0), "Saved *");
    EXPECT_EQ(TitleMark(), "*");
    window->SaveAll();
    EXPECT_EQ(tree.ItemOf(m)->text(0), "Saved");
    Return(m->Node(0), Now(), 3);
    Return(m->Node(0), Now(), 4);
    Return(m->Node(0), Now(), 5);
    tree.Select(m);
    // Closing asks nothing because the journal holds the unsaved points. The status counts only
    // the 3 points that arrived after the last save.
    window->CloseSelectedMeasurement();
    EXPECT_TRUE(ui.Questions().isEmpty());
    // The status text shows the journal path with native separators, so the expected text is
    // converted the same way.
    const QString journal = QDir::toNativeSeparators(JournalPathOf(dir.Path("Measurements/Saved.mea")));
    EXPECT_EQ(window->StatusPanel->text(),
              "Closed measurement Saved; 3 unsaved points are kept in the journal " + journal +
                  " and come back when the file is opened");
    EXPECT_EQ(TitleMark(), "");

    // Opened again, the journal's points make it unsaved at once.
    window->OpenFiles({dir.Path("Measurements/Saved.mea")});
    TMeasurement* again = window->MeasurementsPage->SelectedMeasurement();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Node(0)->DataCount(), 5);
    EXPECT_TRUE(again->Modified());
    EXPECT_EQ(TitleMark(), "*");
}

namespace {
// A measurement saved to its file: two aligned nodes and a sweep with ten points each, and a
// graph of the first node whose fourth point is marked as an outlier.
class DeleteAndUndo : public RunWindow {
protected:
    void SetUp() override {
        RunWindow::SetUp();
        // Each node gets ten points one minute apart (p/1440.0 days). NodeCount() is read after
        // the node is added, so the values are 11–20, 21–30 and 31–40 for the three nodes.
        m = window->NewMeasurement();
        for (const char* type : {"M2", "M2", "IS"}) {
            TMeasurementNode* node = AddNewNode(*m);
            node->NodeType = type;
            node->Active = true;
            for (int p = 1; p <= 10; ++p)
                node->AddData(45000 + p / 1440.0, 10 * m->NodeCount() + p, 0.5, 1);
        }
        first = m->Node(0);
        second = m->Node(1);
        TRtGraph2D* graph = AddGraph(*m);
        series = AddSerie(*graph);
        series->SetXExpression("$I");
        series->SetYExpression("$N1.V1");
        // Rebuilding the series from the measurement must give ten y values, one for each point of
        // the first node.
        ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*series));
        ASSERT_EQ(series->YData()->Count(), 10);
        // Index 3 lies inside the rows 3 to 5 that the tests delete, so an undo must bring back
        // this outlier mark as well as the point.
        series->YData()->AddOutlier(3);
        path = dir.Path("Measurements/Deleting.mea");
        // The measurement is saved to its own file first, because the later checks read file and
        // journal back from disk.
        ASSERT_TRUE(SaveMeasurementAs(*m, path));
        Session().NotifyMeasurementChanged(m, false);
        window->show();
        window->Pages->setCurrentWidget(window->MeasurementsPage);
        // The first node is selected and the data tab is shown. Processing events lets the page
        // fill its index fields and memo before the tests press Delete.
        window->MeasurementsPage->Tree->Select(first);
        window->MeasurementsPage->Details->setCurrentWidget(&Data());
        QApplication::processEvents();
    }
    static std::vector<TMeasurementResult> Points(const TMeasurementNode& node) { return node.Points(); }
    // Only the time, within a millisecond, and the first value are compared. The other fields of a
    // point are ignored.
    static bool Same(const std::vector<TMeasurementResult>& a, const std::vector<TMeasurementResult>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            // The file holds times to the millisecond.
            if (std::abs(a[i].Time - b[i].Time) > OneMillisecond || a[i].Value1 != b[i].Value1)
                return false;
        return true;
    }
    // The file and its journal as they are on the disk now, read as after a kill.
    std::vector<std::vector<TMeasurementResult>> AfterKill() {
        // A separate session opens the file while the window still holds it, and reads file plus
        // journal as a fresh start would. If the open fails, the list is empty and the size checks
        // catch it.
        TTavloSession other;
        TMeasurement* reopened = other.OpenMeasurement(path);
        std::vector<std::vector<TMeasurementResult>> nodes;
        if (!reopened)
            return nodes;
        for (int i = 0; i < reopened->NodeCount(); ++i)
            nodes.push_back(reopened->Node(i)->Points());
        return nodes;
    }
    TMeasurement* m = nullptr;
    TMeasurementNode* first = nullptr;
    TMeasurementNode* second = nullptr;
    TRtPointSeries* series = nullptr;
    QString path;
};
} // namespace

TEST_F(DeleteAndUndo, DeclinedNothingIsDeleted) {
    Data().FromIndex->setValue(3);
    Data().ToIndex->setValue(5);
    // No answer is queued, so the question is answered with its default, No, and the data, the
    // undo action and the saved state stay as they were.
    QTest::mouseClick(Data().DeleteData, Qt::LeftButton); // No, the default
    EXPECT_EQ(ui.QuestionTitles(), QStringList{"Confirm deleting data"});
    EXPECT_EQ(first->DataCount(), 10);
    EXPECT_FALSE(window->UndoDeleteAction->isEnabled());
    EXPECT_FALSE(m->Modified());
}

TEST_F(DeleteAndUndo, UndoBringsBackPointsOutliersAndGraphsAndTheJournalAgrees) {
    const auto before1 = Points(*first), before2 = Points(*second), sweep = Points(*m->Node(2));
    Data().FromIndex->setValue(3);
    Data().ToIndex->setValue(5);
    ui.QueueAnswer(true);
    QTest::mouseClick(Data().DeleteData, Qt::LeftButton);
    // The rows are removed from both aligned nodes alike. The sweep node keeps all ten points, and
    // the graph shrinks to 7 values.
    ASSERT_EQ(first->DataCount(), 7);
    EXPECT_EQ(second->DataCount(), 7);
    EXPECT_EQ(m->Node(2)->DataCount(), 10);
    EXPECT_EQ(series->YData()->Count(), 7);
    EXPECT_TRUE(m->Modified());
    EXPECT_TRUE(window->UndoDeleteAction->isEnabled());
    // Killed now, the journal gives the points as the deletion left them.
    const auto killed = AfterKill();
    ASSERT_EQ(killed.size(), 3u);
    EXPECT_TRUE(Same(killed[0], Points(*first)));
    EXPECT_TRUE(Same(killed[1], Points(*second)));

    // A reading after the deletion stays, after the restored points.
    const double later = 45000 + 20 / 1440.0;
    TNodeResult r1, r2;
    for (auto [result, node] : {std::pair{&r1, first}, std::pair{&r2, second}}) {
        result->Origin = node;
        result->MeasurementName = m->objectName();
        result->NodeType = node->NodeType;
        result->HasPoint = true;
        result->Point = TMeasurementResult{later, 99, 0, 0};
    }
    // Both aligned nodes get their reading in one call, and the series grows from 7 to 8.
    Session().ReturnResults({r1, r2});
    ASSERT_EQ(series->YData()->Count(), 8);

    // Undo puts the three rows back in their places and keeps the later reading at the end: 7 + 1
    // + 3 = 11 values, with the original value at index 4, 99 at index 10, and the single outlier
    // at index 3 restored.
    window->UndoDeleteAction->trigger();
    auto expected1 = before1, expected2 = before2;
    expected1.push_back(TMeasurementResult{later, 99, 0, 0});
    expected2.push_back(TMeasurementResult{later, 99, 0, 0});
    EXPECT_TRUE(Same(Points(*first), expected1));
    EXPECT_TRUE(Same(Points(*second), expected2));
    EXPECT_TRUE(Same(Points(*m->Node(2)), sweep));
    ASSERT_EQ(series->YData()->Count(), 11);
    EXPECT_EQ(series->YData()->GetValue(4), before1[4].Value1);
    EXPECT_EQ(series->YData()->GetValue(10), 99);
    EXPECT_TRUE(series->YData()->IsOutlier(3));
    EXPECT_EQ(series->YData()->OutlierCount(), 1);
    EXPECT_FALSE(window->UndoDeleteAction->isEnabled());
    // The status names the restored rows and every node they came from, and the memo is refreshed
    // to the first node's full table.
    EXPECT_EQ(window->StatusPanel->text(),
              "Deletion undone: rows 3 to 5 of A10 Undefined node, A20 Undefined node");
    EXPECT_EQ(Data().Memo->toPlainText(), NodeDataTable(*first).join('\n'));

    // Killed after the undo, the journal gives the restored points.
    const auto restored = AfterKill();
    ASSERT_EQ(restored.size(), 3u);
    EXPECT_TRUE(Same(restored[0], expected1));
    EXPECT_TRUE(Same(restored[1], expected2));
    EXPECT_TRUE(Same(restored[2], sweep));
}

TEST_F(DeleteAndUndo, AnUndoAfterTheNodesChangedOtherwiseIsRefused) {
    Data().FromIndex->setValue(3);
    Data().ToIndex->setValue(5);
    ui.QueueAnswer(true);
    QTest::mouseClick(Data().DeleteData, Qt::LeftButton);
    ASSERT_EQ(first->DataCount(), 7);
    // Clearing the first node changes it in a way the deletion did not record, so the undo must
    // refuse.
    first->ClearData();
    window->UndoDeleteAction->trigger();
    EXPECT_EQ(ui.Messages().value(0),
              "The deletion cannot be undone: its measurement or its nodes have been closed, "
              "deleted or changed since.");
    // The refusal leaves every node as it is: the first stays empty, the second keeps its 7 points
    // and is not partly restored, and the action is disabled.
    EXPECT_EQ(first->DataCount(), 0);
    EXPECT_EQ(second->DataCount(), 7);
    EXPECT_FALSE(window->UndoDeleteAction->isEnabled());
}

TEST_F(RunWindow, AssistiveTechnologySelectsTreeRowsAsAClickAndSeesOnlyShownTabs) {
    TMeasurement* m = window->NewMeasurement();
    TMeasurementNode* reading = AddNewNode(*m);
    reading->NodeType = "M2";
    reading->Caption = "A10 Reading";
    TMeasurementNode* sweep = AddNewNode(*m);
    sweep->NodeType = "IS";
    sweep->Caption = "A20 Sweep";
    Session().NotifyMeasurementChanged(m);
    window->show();
    window->Pages->setCurrentWidget(window->MeasurementsPage);
    TMeasurementTree& tree = *window->MeasurementsPage->Tree;
    tree.Select(m);
    tree.expandAll();
    QApplication::processEvents();

    // The tree is reached as assistive technology sees it, through its table interface, and the
    // row whose first cell is named "A20 Sweep" is searched for.
    QAccessibleInterface* treeFace = QAccessible::queryAccessibleInterface(&tree);
    ASSERT_NE(treeFace, nullptr);
    QAccessibleTableInterface* table = treeFace->tableInterface();
    ASSERT_NE(table, nullptr);
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (QAccessibleInterface* cell = table->cellAt(r, 0); cell && cell->text(QAccessible::Name) == "A20 Sweep")
            row = r;
    ASSERT_GE(row, 0);
    // Selecting the row through accessibility must act like a click: the node becomes the tree's
    // selection and the caption field follows it.
    ASSERT_TRUE(table->selectRow(row));
    EXPECT_EQ(tree.SelectedNode(), sweep);
    EXPECT_EQ(window->MeasurementsPage->NodeCaption->text(), "A20 Sweep");

    // The tab bar lists only the shown tabs; a hidden one cannot be reached.
    QTabWidget* details = window->MeasurementsPage->Details;
    QStringList shown, hidden;
    for (int i = 0; i < details->count(); ++i)
        (details->isTabVisible(i) ? shown : hidden) << details->tabText(i);
    ASSERT_FALSE(hidden.isEmpty());
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(details->tabBar());
    ASSERT_NE(bar, nullptr);
    QStringList listed;
    // Each accessible child of the tab bar must report its own index and must not be marked
    // invisible while the page is visible.
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* tab = bar->child(i);
        listed << tab->text(QAccessible::Name);
        EXPECT_EQ(bar->indexOfChild(tab), i);
        EXPECT_FALSE(tab->state().invisible && details->isVisible());
    }
    EXPECT_EQ(listed, shown);
    // Each listed tab is selected through its action, as a click selects it.
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* tab = bar->child(i);
        // The press action on each listed tab must select that tab, as a click would, and mark it
        // selected.
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(details->tabText(details->currentIndex()), tab->text(QAccessible::Name));
        EXPECT_TRUE(tab->state().selected);
    }
    // Shown again for another node, the lists follow.
    tree.Select(reading);
    QStringList shownNow, listedNow;
    for (int i = 0; i < details->count(); ++i)
        if (details->isTabVisible(i))
            shownNow << details->tabText(i);
    for (int i = 0; i < bar->childCount(); ++i)
        listedNow << bar->child(i)->text(QAccessible::Name);
    EXPECT_EQ(listedNow, shownNow);
}

// The status bar tells where the points are kept while the journal cannot lie beside its file,
// and stops telling it once the file is saved.
TEST_F(RunWindow, TheJournalLabelTellsWhereThePointsAreKeptUntilTheSave) {
    // The window's own dialogs and status bar; its message boxes are answered as they come.
    window.reset();
    TFormMainOptions options;
    options.InstallGuiInteraction = true;
    window = std::make_unique<TFormMain>(options);
    Session().SetDeviceSetupID("4711");
    Session().SetDevicesValidated(true);
    Session().LastAutosave = Now();
    QStringList boxes;
    QTimer closer;
    // Every 20 ms the timer records and closes any modal message box, so the boxes raised by the
    // journal problem cannot block the test.
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->close();
        }
    });
    closer.start();

    TMeasurement* m = Active("Kept");
    const QString path = dir.Path("Measurements/Kept.mea");
    ASSERT_TRUE(m->Save(path));
    // A directory at the journal's path keeps the journal file from being created beside the
    // measurement, which forces the fallback.
    QDir().mkpath(JournalPathOf(path)); // beside the file no journal can be written
    Return(m->Node(0), Now(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->JournalPanel->text().isEmpty(); }, 10000));
    const QString label = window->JournalPanel->text();
    EXPECT_TRUE(label.startsWith("Points of 'Kept' are kept in the journal '")) << label.toStdString();
    // Split at single quotes, the label "Points of 'Kept' are kept in the journal '<path>'…" has
    // the fallback path in section 3: sections 0 to 2 are the prefix, the caption and the middle
    // words.
    const QString fallback = label.section(u'\'', 3, 3);
    EXPECT_TRUE(QFile::exists(fallback)) << fallback.toStdString();
    EXPECT_TRUE(fallback.startsWith(dir.Path("Measurements/Autosave/"))) << fallback.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 10000));
    // The first message box carries the same text as the status label.
    EXPECT_EQ(boxes.first(), label);

    // Once the blocking directory is removed, SaveAll can write the file. The label then clears
    // and the fallback journal is deleted.
    ASSERT_TRUE(QDir().rmdir(JournalPathOf(path)));
    window->SaveAll();
    EXPECT_TRUE(window->JournalPanel->text().isEmpty()) << window->JournalPanel->text().toStdString();
    EXPECT_FALSE(QFile::exists(fallback));
    window.reset();
}
