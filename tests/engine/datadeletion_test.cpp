/*
 * Exercises DeleteData on a session holding one measurement with two nodes of ten points each
 * (Value1 1..10 and 101..110). It covers refusals, the question asked before position 1 goes,
 * waiting for a running engine run while a callback shows progress text, an upper index past the
 * end, and that the cut reaches the second node, the journal and graph series. A
 * TRecordingUserInteraction, installed through a scope, records every question and message. Each
 * test then reads the returned outcome and indices and compares the remaining values.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "enginetest.h"
#include "tavlo/datadeletion.h"
#include "tavlo/folders.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurementfile.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {
class DeleteDataTest : public ::testing::Test {
protected:
    // The scope sends the session's questions and messages to ui, and the data folder is the
    // temporary directory. The session gets its setup ID and validated flag before the measurement
    // is added.
    void SetUp() override {
        scope = std::make_unique<TUserInteractionScope>(ui);
        SetDataFolder(dir.Path());
        session.SetDeviceSetupID("4711");
        session.SetDevicesValidated(true);
        session.LastAutosave = Now();
        m = AddMeasurement(session, "Deleting");
        first = AddNode(*m, "first");
        second = AddNode(*m, "second");
        // The two value ranges do not overlap, so the remaining values show which positions were
        // cut from each node.
        for (int p = 1; p <= 10; ++p) {
            first->AddData(Now(), p, 0, 0);
            second->AddData(Now(), 100 + p, 0, 0);
        }
    }
    // Returns Value1 of every point, truncated to int and in stored order. The tests compare these
    // lists to see which positions are left.
    std::vector<int> Values(const TMeasurementNode& node) const {
        std::vector<int> result;
        for (const TMeasurementResult& p : node.Points())
            result.push_back(static_cast<int>(p.Value1));
        return result;
    }
    TTestFolder dir;
    TRecordingUserInteraction ui;
    // Declared after ui, so it is destroyed before the object it points the session at.
    std::unique_ptr<TUserInteractionScope> scope;
    TTavloSession session;
    TMeasurement* m = nullptr;
    TMeasurementNode* first = nullptr;
    TMeasurementNode* second = nullptr;
};
} // namespace

// Each case is refused before anything is deleted: there is no node, or 'from' is negative, or
// 'from' is after 'to'. Each posts its message, none asks a question, and both nodes keep all ten
// points.
TEST_F(DeleteDataTest, RefusalsChangeNothing) {
    struct TCase {
        bool WithNode;
        int From;
        int To;
        const char* Message;
        TDeleteDataOutcome Outcome;
    };
    const TCase cases[] = {
        {false, 3, 8, "No node selected.", TDeleteDataOutcome::NoNodeSelected},
        {true, -1, 8, "Cannot delete, check 'from' and 'to' index values.",
         TDeleteDataOutcome::BadRange},
        {true, 8, 3, "Cannot delete, check 'from' and 'to' index values.",
         TDeleteDataOutcome::BadRange},
    };
    // Only the last message is compared, because ui keeps the messages of earlier cases as well.
    for (const TCase& c : cases) {
        const TDeleteDataResult r =
            DeleteData(session, c.WithNode ? first : nullptr, {c.From, c.To, false});
        EXPECT_EQ(r.Outcome, c.Outcome);
        ASSERT_FALSE(ui.Messages().isEmpty());
        EXPECT_EQ(ui.Messages().last(), QString::fromLatin1(c.Message));
    }
    EXPECT_TRUE(ui.Questions().isEmpty());
    EXPECT_EQ(first->DataCount(), 10);
    EXPECT_EQ(second->DataCount(), 10);
}

TEST_F(DeleteDataTest, PositionOneOnlyWithConsent) {
    // No (the default): From becomes 2 and nothing is deleted; a range from 0 asks as well.
    for (int from : {1, 0}) {
        const TDeleteDataResult r = DeleteData(session, first, {from, 3, false});
        EXPECT_EQ(r.Outcome, TDeleteDataOutcome::Index1Kept);
        EXPECT_EQ(r.FromIndex, 2);
        EXPECT_EQ(first->DataCount(), 10);
    }
    // One question per refused attempt, for From 1 and for From 0, with the same text and title
    // each time.
    EXPECT_EQ(ui.Questions(),
              QStringList(2, "Deleting the data in index 1 will change the values for elapsed time."));
    EXPECT_EQ(ui.QuestionTitles(), QStringList(2, "Confirm deleting data in index 1"));
    // The next question is answered yes, so positions 1..3 go from both nodes: 1, 2, 3 from first
    // and 101..103 from second.
    ui.QueueAnswer(true);
    const TDeleteDataResult r = DeleteData(session, first, {1, 3, false});
    EXPECT_EQ(r.Outcome, TDeleteDataOutcome::Deleted);
    EXPECT_EQ(Values(*first), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Values(*second), (std::vector<int>{104, 105, 106, 107, 108, 109, 110}));
    // From 2 on nothing is asked.
    DeleteData(session, first, {2, 2, false});
    EXPECT_EQ(ui.Questions().size(), 3);
    EXPECT_EQ(Values(*first), (std::vector<int>{4, 6, 7, 8, 9, 10}));
}

// StartTimer plus one EngineTick leaves a run going, so DeleteData must wait for it. The callback
// checks that the timer is stopped and ui is busy during the wait. Afterwards the timer runs again
// and the busy depth is back to zero.
TEST_F(DeleteDataTest, WaitsForTheRunAndTreatsItsPointToo) {
    session.StartTimer();
    session.EngineTick();
    ASSERT_TRUE(session.EngineRunning());
    QStringList shown;
    const TDeleteDataResult r = DeleteData(session, first, {3, 8, true},
                                           [&](const QString& text) {
                                               shown.append(text);
                                               EXPECT_FALSE(session.TimerActive());
                                               EXPECT_GE(ui.BusyDepth(), 1);
                                           });
    EXPECT_EQ(r.Outcome, TDeleteDataOutcome::Deleted);
    EXPECT_FALSE(session.EngineRunning());
    // The text first, then one more dot for every second the run took.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), "Measurement thread needs to finish before deleting points can be "
                             "done. Please wait.");
    for (qsizetype i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], shown[i - 1] + '.');
    // The run added an eleventh point to each node before the range was applied.
    EXPECT_EQ(first->DataCount(), 8);
    EXPECT_EQ(second->DataCount(), 8);
    EXPECT_EQ(Values(*first)[3], 6);
    EXPECT_EQ(r.PointsRemoved, 6);
    EXPECT_TRUE(session.TimerActive());
    EXPECT_EQ(ui.BusyDepth(), 0);
    session.StopTimer();
}

// No run is going, so the callback is never called and the timer is not switched on.
TEST_F(DeleteDataTest, WithoutARunNothingIsShownAndTheTimerStaysOff) {
    bool shown = false;
    const TDeleteDataResult r =
        DeleteData(session, second, {9, 20, false}, [&](const QString&) { shown = true; });
    EXPECT_FALSE(shown);
    // The To of 20 comes back as 9. Only position 9 (value 109) goes, and 110 stays.
    EXPECT_EQ(r.ToIndex, 9);
    EXPECT_EQ(Values(*second), (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108, 110}));
    EXPECT_FALSE(session.TimerActive());
}

TEST_F(DeleteDataTest, EverySecondOfWaitingAddsADot) {
    session.EngineTick();
    ASSERT_TRUE(session.EngineRunning());
    // The main thread is held up for over a second while the run waits for it.
    QTimer::singleShot(0, [] { QThread::msleep(1100); });
    QStringList shown;
    // The zero-delay timer can only fire while DeleteData handles events during its wait, so the
    // 1.1 s sleep falls inside the wait.
    DeleteData(session, first, {3, 4, false}, [&](const QString& text) { shown.append(text); });
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[1], DeleteDataWaitText() + '.');
    // Positions 3 and 4 of the eleven points go, leaving nine.
    EXPECT_EQ(first->DataCount(), 9);
}

TEST_F(DeleteDataTest, ANodeDeletedWhileWaitingIsLeftAlone) {
    session.EngineTick();
    ASSERT_TRUE(session.EngineRunning());
    // The node is destroyed by the event loop while DeleteData waits. Afterwards DeleteData must
    // treat the pointer it was given as no node.
    QTimer::singleShot(0, [this] { delete first; });
    const TDeleteDataResult r = DeleteData(session, first, {3, 8, false});
    EXPECT_EQ(r.Outcome, TDeleteDataOutcome::NoNodeSelected);
    EXPECT_EQ(ui.Messages(), QStringList{"No node selected."});
    // The second node keeps its eleven points, so nothing was cut from it either.
    EXPECT_EQ(second->DataCount(), 11);
}

// Saves the file, adds a point to each node and deletes a range without saving again. Loading the
// saved file must then give the same values as memory: the added points are there and the deleted
// ones are not.
TEST_F(DeleteDataTest, DeletedPointsDoNotComeBackAfterACrash) {
    ASSERT_TRUE(m->Save(dir.Path("deleting.mea")));
    first->AddData(Now(), 11, 0, 0);
    second->AddData(Now(), 111, 0, 0);
    ASSERT_TRUE(m->JournalChanges());
    ASSERT_EQ(DeleteData(session, first, {3, 8, false}).Outcome, TDeleteDataOutcome::Deleted);
    ASSERT_LT(first->DataCount(), 11);
    // Opened again without a save, as after a crash.
    TLoadOptions options;
    options.AskActive = false;
    std::unique_ptr<TMeasurement> loaded(LoadMeasurement(dir.Path("deleting.mea"), nullptr, options));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Values(*loaded->Node(0)), Values(*first));
    EXPECT_EQ(Values(*loaded->Node(1)), Values(*second));
}

// The series plots the second node's Value1 against the first's. After the cut, the series must
// match the remaining points pair by pair, not just shrink.
TEST_F(DeleteDataTest, GraphsNoLongerShowDeletedPoints) {
    auto* graph = new TRtGraph2D;
    m->Graphs->Add(graph);
    auto* s = new TRtPointSeries(graph);
    s->SetXData(new TRtDoubleVector(graph));
    s->SetYData(new TRtDoubleVector(graph));
    s->SetXExpression("$N2.V1");
    s->SetYExpression("$N1.V1");
    ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*s));
    ASSERT_EQ(s->Count(), 10);
    ASSERT_EQ(DeleteData(session, first, {3, 8, false}).Outcome, TDeleteDataOutcome::Deleted);
    ASSERT_EQ(first->DataCount(), second->DataCount());
    ASSERT_EQ(s->Count(), first->DataCount());
    for (int i = 0; i < s->Count(); ++i) {
        EXPECT_EQ(s->YData()->GetValue(i), first->GetData(i).Value1) << i;
        EXPECT_EQ(s->XData()->GetValue(i), second->GetData(i).Value1) << i;
    }
}
