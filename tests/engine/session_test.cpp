/*
 * Tests of the session on its own, without the simulated laboratory: when measurements are due and
 * start, the order in which nodes run, how held-back and failed nodes still store NaN points so
 * indexes stay aligned, and how a finished run is freed at the next tick. Several tests swap a
 * node type's step with a lambda through the static TMeasuringEngine::RegisterNodeStep, and put
 * the saved step back at the end because the registry is shared by later tests. Others cover
 * autosave, the point journal written before the engine goes on, its recovery on load, and the
 * open-file list in Utility/MeasurementsOpen.txt.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <memory>

#include "enginetest.h"
#include "tavlo/folders.h"
#include "tavlo/log.h"
#include "tavlo/mainthread.h"
#include "tavlo/measurementfile.h"
#include "tavlo/pointjournal.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {
// The recording UI is installed by TUserInteractionScope for the test's length, data goes to a
// temporary folder, and the session is made runnable with setup ID 4711 and validated devices,
// which measurements must match.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        scope = std::make_unique<TUserInteractionScope>(ui);
        SetDataFolder(dir.Path());
        session.SetDeviceSetupID("4711");
        session.SetDevicesValidated(true);
        session.LastAutosave = Now(); // no autosave unless a test asks for it
    }
    QStringList RunLogWith(const QString& fragment) const {
        return session.RunLog().filter(fragment);
    }
    TTestFolder dir;
    TRecordingUserInteraction ui;
    // Members are destroyed in reverse order, so the session goes first and the test folder last.
    std::unique_ptr<TUserInteractionScope> scope;
    TTavloSession session;
};
} // namespace

// Beta and b2 are added first, yet the log shows a1, b1, b2: a run goes through measurements and
// then nodes sorted by name.
TEST_F(Session, TwoDueMeasurementsShareOneRunInMeasurementThenNodeOrder) {
    TMeasurement* b = AddMeasurement(session, "Beta");
    TMeasurement* a = AddMeasurement(session, "Alpha");
    AddNode(*b, "b2");
    AddNode(*b, "b1");
    AddNode(*a, "a1");
    ASSERT_TRUE(OneRun(session));
    EXPECT_EQ(session.CompletedRuns, 1);
    EXPECT_EQ(RunLogWith("Engine started with").value(0), "Engine started with 3 nodes.");
    const QStringList order = RunLogWith("**Node       : ");
    ASSERT_EQ(order.size(), 3);
    EXPECT_TRUE(order[0].endsWith(": a1"));
    EXPECT_TRUE(order[1].endsWith(": b1"));
    EXPECT_TRUE(order[2].endsWith(": b2"));
    // Feedback lines carry their time.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d : ").match(order[0]).hasMatch());
    for (TMeasurement* m : {a, b}) {
        EXPECT_NEAR(m->LastMeasured, Now(), 5.0 / SecondsPerDay);
        for (int i = 0; i < m->NodeCount(); ++i) {
            ASSERT_EQ(m->Node(i)->DataCount(), 1);
            // These nodes read nothing real, so each stores one NaN point.
            EXPECT_TRUE(std::isnan(m->Node(i)->GetData(0).Value1));
        }
    }
    EXPECT_TRUE(ui.StatusHistory().contains("Idle"));
}

// Without ticks while paused, a run that ends is freed and counted at once, so the state shown
// is "paused", not a run still finishing.
TEST_F(Session, ARunThatEndsWhilePausedIsFreedAndCounted) {
    TMeasurement* m = AddMeasurement(session, "Paused during the run");
    AddNode(*m, "n");
    // A tick starts the run and returns at once; pausing before the next tick must still free and
    // count the run when it ends.
    session.EngineTick();
    ASSERT_TRUE(session.EngineRunning());
    session.SetPaused(true);
    EXPECT_TRUE(RunUntil([&] { return !session.EngineRunning(); }, 60000));
    EXPECT_EQ(session.CompletedRuns, 1);
    EXPECT_EQ(m->Node(0)->DataCount(), 1);
    session.SetPaused(false);
}

TEST_F(Session, FrequencyLimitAndTheSkipNoticeOnce) {
    TMeasurement* m = AddMeasurement(session, "Slow");
    m->FrequencyLimit = 5;
    AddNode(*m, "n");
    ASSERT_TRUE(OneRun(session));
    // Within the limit, ticks start nothing, and the skip notice is logged once, not once per
    // tick.
    for (int i = 0; i < 3; ++i) {
        session.EngineTick();
        EXPECT_EQ(session.CurrentEngine(), nullptr);
    }
    EXPECT_EQ(m->Node(0)->DataCount(), 1);
    EXPECT_EQ(RunLogWith("Skipping measurement 'Slow' Check: Is it marked active, what is the "
                         "frequency limit, if device setup IDs match, are devices validated")
                  .size(),
              1);
    // Five minutes later it runs again.
    m->LastMeasured = Now() - 5.1 / MinutesPerDay;
    // Times are in days, so 5.1 / MinutesPerDay put the last run just over five minutes back, past
    // the limit.
    ASSERT_TRUE(OneRun(session));
    EXPECT_EQ(m->Node(0)->DataCount(), 2);
}

TEST_F(Session, OnlyMatchingAndValidatedSetupsRun) {
    TMeasurement* m = AddMeasurement(session, "Other setup");
    AddNode(*m, "n");
    // A setup ID other than the session's 4711 keeps the measurement from starting; a matching one
    // with unvalidated devices does not start either.
    m->SetDeviceSetup("999");
    session.EngineTick();
    EXPECT_EQ(session.CurrentEngine(), nullptr);
    m->SetDeviceSetup("4711");
    session.SetDevicesValidated(false);
    session.EngineTick();
    EXPECT_EQ(session.CurrentEngine(), nullptr);
    session.SetDevicesValidated(true);
    ASSERT_TRUE(OneRun(session));
}

TEST_F(Session, HeldBackNodesKeepTheIndexAligned) {
    TMeasurement* m = AddMeasurement(session, "Held");
    TMeasurementNode* stopped = AddNode(*m, "stopped", "M2");
    stopped->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    // StopExpression "1" holds the node back each tick; a held-back node still gets a NaN point so
    // indexes stay aligned, whereas the sweep held back by StartExpression "0" gets none.
    stopped->StopExpression = "1";
    TMeasurementNode* sweep = AddNode(*m, "sweep", "IS");
    sweep->StartExpression = "0";
    TMeasurementNode* nanStop = AddNode(*m, "nan stop", "M2");
    nanStop->StopExpression = "$N9.V1"; // cannot be evaluated: NaN holds back
    TLogCapture log;
    for (int tick = 0; tick < 3; ++tick) {
        session.EngineTick();
        // With every node held back no engine starts, yet each tick pads the points and updates
        // LastMeasured.
        EXPECT_EQ(session.CurrentEngine(), nullptr);
    }
    EXPECT_EQ(stopped->DataCount(), 3);
    EXPECT_TRUE(std::isnan(stopped->GetData(2).Value1));
    EXPECT_EQ(sweep->DataCount(), 0);
    EXPECT_EQ(nanStop->DataCount(), 3);
    EXPECT_EQ(stopped->FAM, -1); // never executed
    EXPECT_TRUE(log.Contains("stopped start or end condition does prevent measurement."));
    EXPECT_TRUE(log.Contains("Stop  evaluated  : 1"));
    EXPECT_TRUE(log.Contains("Used index       : "));
    EXPECT_NEAR(m->LastMeasured, Now(), 5.0 / SecondsPerDay);
}

TEST_F(Session, NodesWithoutTypeOrInstrumentAreNotRun) {
    TMeasurement* m = AddMeasurement(session, "Incomplete");
    TMeasurementNode* untyped = AddNode(*m, "untyped", "");
    TMeasurementNode* bare = AddNode(*m, "bare", "MV");
    TLogCapture log;
    session.EngineTick();
    EXPECT_EQ(session.CurrentEngine(), nullptr);
    // Nodes without a type or instrument are not run, but the tick notes their first execution:
    // FAM leaves -1 and LAM is set to now.
    EXPECT_TRUE(log.Contains("untyped no node type defined."));
    EXPECT_TRUE(log.Contains("bare no instrument defined."));
    EXPECT_TRUE(log.Contains("  First ever node execution, time noted"));
    EXPECT_NE(untyped->FAM, -1);
    EXPECT_NEAR(bare->LAM, Now(), 5.0 / SecondsPerDay);
}

TEST_F(Session, NodeStatusAndFreeingTheFinishedRun) {
    TMeasurement* m = AddMeasurement(session, "Single");
    AddNode(*m, "only")->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    session.EngineTick();
    ASSERT_NE(session.CurrentEngine(), nullptr);
    // The run is kept after FinishedMeasuring until the next tick frees it and the status returns
    // to Idle.
    ASSERT_TRUE(RunUntil([&] { return session.CurrentEngine()->FinishedMeasuring.load(); }));
    EXPECT_NE(session.CurrentEngine(), nullptr); // not before the next tick
    session.EngineTick();
    EXPECT_EQ(session.CurrentEngine(), nullptr);
    bool found = false;
    for (const QString& s : ui.StatusHistory())
        found = found || s == "Instrument:K2000 *** Measurement:Single *** Node:only *** Type:AU *** Nodecount:1/1";
    EXPECT_TRUE(found) << ui.StatusHistory().join("\n").toStdString();
    EXPECT_EQ(ui.StatusHistory().last(), "Idle");
    // One GPIB interface line, for the one node.
    EXPECT_EQ(RunLogWith("Instrument InterfaceType GPIB").size(), 1);
}

TEST_F(Session, ClosingAMeasurementDuringARunIsSafe) {
    TMeasurement* closing = AddMeasurement(session, "Closing");
    AddNode(*closing, "gone");
    TMeasurement* staying = AddMeasurement(session, "Staying");
    TMeasurementNode* kept = AddNode(*staying, "kept");
    TMeasurementNode* deleted = AddNode(*staying, "deleted");
    session.EngineTick();
    ASSERT_NE(session.CurrentEngine(), nullptr);
    // The engine waits for its first status request; meanwhile the user closes and deletes.
    session.CloseMeasurement(closing);
    // A node of another measurement is deleted while the engine runs; the run still ends, the
    // closed measurement leaves the list, and the kept node gets its point.
    delete deleted;
    ASSERT_TRUE(RunUntil([&] { return session.CurrentEngine()->FinishedMeasuring.load(); }));
    session.EngineTick();
    EXPECT_EQ(session.MeasurementsList->Count(), 1);
    EXPECT_EQ(kept->DataCount(), 1);
}

TEST_F(Session, ResultsFollowTheirMeasurementWhenAnotherTakesItsName) {
    TMeasurement* first = AddMeasurement(session, "First");
    TMeasurementNode* node = AddNode(*first, "n");
    session.EngineTick();
    ASSERT_NE(session.CurrentEngine(), nullptr);
    // While the run goes on, the open measurement is renamed (as loading a file of the same
    // name does) and a new one takes the old name.
    const QString name = first->objectName();
    // After the rename the results must reach the node the run started with: it gets its point,
    // and the new measurement bearing the old name gets none.
    first->setObjectName("RENAMEDRENAMEDRENAME");
    TMeasurement* second = AddMeasurement(session, "Second");
    second->setObjectName(name);
    TMeasurementNode* other = AddNode(*second, "n");
    ASSERT_TRUE(RunUntil([&] { return session.CurrentEngine()->FinishedMeasuring.load(); }));
    session.EngineTick();
    EXPECT_EQ(node->DataCount(), 1);
    EXPECT_EQ(other->DataCount(), 0);
}

TEST_F(Session, SweepPointsGoToTheNodeAtOnceAndTheAbortFlagStopsTheSweep) {
    // A sweep step as the instrument code runs it: one point per frequency.
    RegisterInstrumentSteps();
    // The real IS step is registered first so that it can be saved here and restored at the end.
    const TMeasuringEngine::TNodeStep realSweep = TMeasuringEngine::NodeStep("IS");
    TMeasuringEngine::RegisterNodeStep("IS", [](TMeasuringEngine& engine, TMeasurementNode& node) {
        double f = node.SweepStartHz;
        for (int i = 0; i < node.SweepPoints; ++i) {
            if (engine.Abort)
                return;
            // Each point is handed over at once: V1 is 100+i, V2 is -10, and V3 the frequency,
            // which runs 1e6, 1e5, 1e4 for step 0.1.
            engine.HandOverSweepPoint({node.Origin, node.MeasurementName, {Now(), 100.0 + i, -10.0, f}});
            f *= node.SweepStep;
        }
        // Only a sweep that ran through every point marks itself finished; an abort returns before
        // this.
        node.SweepFinished = true;
    });
    TMeasurement* m = AddMeasurement(session, "Sweep");
    TMeasurementNode* first = AddNode(*m, "a first", "IS");
    first->Instrument = "Analyser";
    first->SweepStartHz = 1e6;
    first->SweepPoints = 3;
    first->SweepStep = 0.1;
    TMeasurementNode* second = AddNode(*m, "b second", "IS");
    second->Instrument = "Analyser";
    // The second node gets no start frequency; only its four points are counted.
    second->SweepPoints = 4;
    second->SweepStep = 0.5;
    ASSERT_TRUE(OneRun(session));
    ASSERT_EQ(first->DataCount(), 3);
    EXPECT_EQ(first->GetData(0).Value3, 1e6);
    EXPECT_DOUBLE_EQ(first->GetData(2).Value3, 1e4);
    EXPECT_TRUE(first->SweepFinished);
    EXPECT_EQ(second->DataCount(), 4);
    // A finished sweep is not run again. Reset as the node page does (an unfinished sweep that
    // holds points would go on after them).
    first->SweepFinished = false;
    first->ClearData();
    second->Active = false;
    // Made inactive during the sweep: the run's abort flag stops it after that point.
    TMeasuringEngine::RegisterNodeStep("IS", [](TMeasuringEngine& engine, TMeasurementNode& node) {
        for (int i = 0; i < node.SweepPoints && !engine.Abort; ++i) {
            // The step switches its own session node off through RunInMainThread, which sets the
            // run's abort flag, so the loop stops after that first point.
            if (i == 0)
                RunInMainThread([&] { node.Origin->Active = false; });
            engine.HandOverSweepPoint({node.Origin, node.MeasurementName, {Now(), 1, 2, 3}});
        }
    });
    second->Active = true;
    second->SweepFinished = false;
    second->ClearData();
    ASSERT_TRUE(OneRun(session));
    EXPECT_EQ(first->DataCount(), 1); // one point, then the abort
    EXPECT_TRUE(first->SweepFinished);
    // The next sweep of the same run is not stopped by it.
    EXPECT_EQ(second->DataCount(), 1);
    EXPECT_FALSE(second->Active);
    // The real step is put back because the registry is shared by later tests.
    TMeasuringEngine::RegisterNodeStep("IS", realSweep);
}

TEST_F(Session, FirstTickAutosavesEverything) {
    // LastAutosave 0 makes the first tick autosave at once.
    session.LastAutosave = 0;
    TMeasurement* saved = AddMeasurement(session, "Saved");
    saved->Active = false;
    saved->SaveCount = 3;
    ASSERT_TRUE(saved->Save(dir.Path("saved.mea"))); // SaveCount 4
    TMeasurement* fresh = AddMeasurement(session, "Fresh");
    fresh->Active = false;
    session.EngineTick();
    EXPECT_NEAR(session.LastAutosave, Now(), 5.0 / SecondsPerDay);
    // Autosave files carry the caption and the count before the autosave, 4 for Saved and 0 for
    // Fresh; afterwards the counts are 5 and 1.
    EXPECT_TRUE(QFile::exists(dir.Path("Measurements/Autosave/Saved-save_4.mea")));
    EXPECT_TRUE(QFile::exists(dir.Path("Measurements/Autosave/Fresh-save_0.mea")));
    // Only Saved has a file location, so the open list holds its path alone, ending in CRLF.
    EXPECT_EQ(dir.Read("Utility/MeasurementsOpen.txt"), (dir.Path("saved.mea") + "\r\n").toLocal8Bit());
    EXPECT_EQ(saved->FileLocation, dir.Path("saved.mea"));
    // Autosave advanced the count once; the save to its own file did not.
    EXPECT_EQ(saved->SaveCount, 5);
    EXPECT_EQ(fresh->SaveCount, 1);
    EXPECT_TRUE(ui.StatusHistory().contains("Autosaving.."));
    // Every busy indication was ended again, so the depth is back to 0.
    EXPECT_EQ(ui.BusyDepth(), 0);
    // An hour later, not before.
    session.EngineTick();
    // A second tick right away does not autosave again.
    EXPECT_FALSE(QFile::exists(dir.Path("Measurements/Autosave/Fresh-save_1.mea")));
}

TEST_F(Session, DefaultDeviceSetupGivesTheIdentityButNotValidation) {
    EXPECT_FALSE(session.LoadDefaultDeviceSetup()); // none yet
    // Default setup file: port COM5 with one indented device line, giving a tree of two entries.
    dir.Write("Device Setups/default.tdq", "COM5\r\n\tEurotherm 3208 COM5 ADDR:1\r\n");
    ASSERT_TRUE(session.LoadDefaultDeviceSetup());
    EXPECT_EQ(session.DeviceSetupID(), session.DeviceTree.DeviceSetupID());
    EXPECT_FALSE(session.DevicesValidated());
    EXPECT_EQ(session.DeviceMemo().last(), "Note that any loaded setup (including default.tdq) "
                                           "requires validation before the devices can be used.");
    dir.Write("broken.tdq", "\t\tno parent\r\n");
    // An indented line with no parent line fails to load, and the tree from default.tdq stays.
    EXPECT_FALSE(session.LoadDeviceSetup(dir.Path("broken.tdq")));
    EXPECT_EQ(session.DeviceTree.Count(), 2); // the loaded tree stays
}

TEST_F(Session, ShutdownWaitsForARunningEngine) {
    // A session of its own, so the test decides when it is deleted while its engine still runs.
    auto* own = new TTavloSession;
    own->SetDeviceSetupID("4711");
    own->SetDevicesValidated(true);
    own->LastAutosave = Now();
    AddNode(*AddMeasurement(*own, "Last"), "n");
    own->EngineTick();
    ASSERT_NE(own->CurrentEngine(), nullptr);
    delete own; // waits, running the engine's requests, then frees everything
    SUCCEED();
}

TEST_F(Session, SeriesGainOnePointPerRun) {
    int reading = 0;
    RegisterInstrumentSteps();
    const TMeasuringEngine::TNodeStep realStep = TMeasuringEngine::NodeStep("MV");
    // The substitute MV step stores 1, 2, 3 in successive runs; reading needs no lock since only
    // one run is active at a time.
    TMeasuringEngine::RegisterNodeStep("MV", [&reading](TMeasuringEngine&, TMeasurementNode& node) {
        node.AddData(Now(), ++reading, 0, 0); // one run at a time: no race
    });
    TMeasurement* m = AddMeasurement(session, "Plot");
    TMeasurementNode* volts = AddNode(*m, "volts", "MV");
    volts->Instrument = "Voltmeter";
    AddNode(*m, "nan", "AU");
    auto* graph = new TRtGraph2D;
    m->Graphs->Add(graph);
    auto makeSeries = [&](const char* name, const char* x, const char* y) {
        auto* s = new TRtPointSeries(graph);
        s->setObjectName(name);
        s->Caption = name;
        s->SetXData(new TRtDoubleVector(graph));
        s->SetYData(new TRtDoubleVector(graph));
        s->SetXExpression(x);
        s->SetYExpression(y);
        auto* r = new TRtLinearRegression(s);
        r->setObjectName(QString::fromLatin1(name) + "R");
        r->SetXData(s->XData());
        r->SetYData(s->YData());
        return s;
    };
    // good plots the index against twice N1's value, missing plots N2's NaN value, and broken
    // refers to node 9, which does not exist, so its expressions fail to validate.
    TRtPointSeries* good = makeSeries("good", "$I", "$N1.V1*2");
    TRtPointSeries* missing = makeSeries("missing", "$I", "$N2.V1");
    TRtPointSeries* broken = makeSeries("broken", "$N9.V1", "$N1.V1");
    TLogCapture log;
    for (int run = 0; run < 3; ++run)
        ASSERT_TRUE(OneRun(session));
    ASSERT_EQ(good->Count(), 3);
    // Trace: readings 1, 2, 3 give Y 2, 4, 6 and X 0, 1, 2; the line y = 2x + 2 fits them, so the
    // slope is 2 and both coefficients in the caption are 2.
    EXPECT_EQ(good->YData()->GetValue(0), 2);
    EXPECT_EQ(good->YData()->GetValue(2), 6);
    EXPECT_EQ(good->XData()->GetValue(2), 2);
    EXPECT_TRUE(good->ExpressionsValid);
    EXPECT_DOUBLE_EQ(good->Regression()->Slope, 2);
    EXPECT_EQ(good->Regression()->Caption, "LR: good (.LRA=2 .LRB=2)");
    EXPECT_EQ(missing->Count(), 0); // NaN values are not plotted
    EXPECT_TRUE(missing->ExpressionsValid);
    EXPECT_EQ(broken->Count(), 0);
    EXPECT_FALSE(broken->ExpressionsValid);
    EXPECT_TRUE(log.Contains("Serie: broken"));
    EXPECT_TRUE(log.Contains("  -> Expressions failed to validate"));
    // Changed expressions empty the series at the next update.
    good->SetYExpression("$N1.V1");
    // Changing an expression empties the series; the next run adds one point with reading 4, so Y
    // is 4.
    ASSERT_TRUE(OneRun(session));
    ASSERT_EQ(good->Count(), 1);
    EXPECT_EQ(good->YData()->GetValue(0), 4);
    TMeasuringEngine::RegisterNodeStep("MV", realStep);
}

TEST_F(Session, EveryPointIsInTheJournalBeforeTheEngineGoesOn) {
    // The sweep step reads the journal each time a point has been handed back.
    RegisterInstrumentSteps();
    const TMeasuringEngine::TNodeStep realSweep = TMeasuringEngine::NodeStep("IS");
    QList<int> journaled;
    TMeasurement* m = AddMeasurement(session, "Journaled");
    // JournalPathOf gives the journal that belongs to the saved file.
    const QString journal = JournalPathOf(dir.Path("journaled.mea"));
    auto points = [&](const QString& node) {
        int n = 0;
        for (const TJournalRecord& r : ReadPointJournal(journal).Records)
            n += r.Kind == TJournalRecord::Point && r.Node == node;
        return n;
    };
    TMeasuringEngine::RegisterNodeStep("IS", [&](TMeasuringEngine& engine, TMeasurementNode& node) {
        for (int i = 0; i < 3; ++i) {
            engine.HandOverSweepPoint({node.Origin, node.MeasurementName,
                                       {Now(), 1.0 / (i + 3), -10.0, 1000.0 / (i + 1)}});
            // After each handover the node's journaled points are counted; 1, 2, 3 shows each
            // point is written before the step goes on.
            journaled << points(node.objectName());
        }
    });
    TMeasurementNode* sweep = AddNode(*m, "a sweep", "IS");
    sweep->Instrument = "Analyser";
    AddNode(*m, "b action");
    TMeasurementNode* held = AddNode(*m, "c held back");
    held->StopExpression = "1";
    // Saving first gives the measurement a file location, so the run's points go into its journal.
    ASSERT_TRUE(m->Save(dir.Path("journaled.mea")));
    ASSERT_TRUE(OneRun(session));
    TMeasuringEngine::RegisterNodeStep("IS", realSweep);
    EXPECT_EQ(journaled, (QList<int>{1, 2, 3}));
    EXPECT_EQ(points("N2"), 1); // handed back at the end of the run
    EXPECT_EQ(points("N3"), 1); // held back: its NaN point keeps the index

    // Opening the file now gives the measurement as the session has it.
    TLoadOptions options;
    options.AskActive = false;
    std::unique_ptr<TMeasurement> loaded(LoadMeasurement(dir.Path("journaled.mea"), nullptr, options));
    ASSERT_TRUE(loaded);
    // Five points are recovered: the sweep's three, the action node's one and the held-back node's
    // NaN.
    EXPECT_TRUE(ui.Messages().contains("Recovered 5 points measured after the last save of 'Journaled'"))
        << ui.Messages().join("|").toStdString();
    ASSERT_EQ(loaded->NodeCount(), 3);
    for (int n = 0; n < m->NodeCount(); ++n) {
        ASSERT_EQ(loaded->Node(n)->DataCount(), m->Node(n)->DataCount());
        for (int i = 0; i < m->Node(n)->DataCount(); ++i) {
            const TMeasurementResult a = loaded->Node(n)->GetData(i), b = m->Node(n)->GetData(i);
            // memcmp compares whole records byte for byte, so NaN values match where == would not.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << n << " " << i;
        }
    }
    EXPECT_TRUE(loaded->FindNode("N1")->SweepFinished);
    // Saving empties the journal.
    session.SaveAll();
    // SaveAll writes the file and removes the journal.
    EXPECT_FALSE(QFile::exists(journal));
}

TEST_F(Session, TheOpenListFollowsEveryChangeOfTheOpenFiles) {
    QDir().mkpath(dir.Path("Utility"));
    // An open list written earlier, before this session opened anything.
    dir.Write("Utility/MeasurementsOpen.txt", "/before/the/crash.mea\r\n");
    for (const char* name : {"a.mea", "b.mea"}) {
        TMeasurement m;
        m.SetCaption(name);
        ASSERT_TRUE(m.Save(dir.Path(name)));
    }
    // A session that has opened nothing keeps what was open before.
    session.EngineTick();
    QCoreApplication::processEvents();
    // A session that has opened nothing leaves the earlier list unchanged.
    EXPECT_EQ(dir.Read("Utility/MeasurementsOpen.txt"), "/before/the/crash.mea\r\n");

    TLoadOptions options;
    options.AskActive = false;
    // processEvents runs pending events after each load, before the list file is read.
    TMeasurement* a = LoadMeasurement(dir.Path("a.mea"), session.MeasurementsList, options);
    ASSERT_TRUE(a);
    QCoreApplication::processEvents();
    EXPECT_EQ(dir.Read("Utility/MeasurementsOpen.txt"), (dir.Path("a.mea") + "\r\n").toLocal8Bit());
    TMeasurement* b = LoadMeasurement(dir.Path("b.mea"), session.MeasurementsList, options);
    ASSERT_TRUE(b);
    QCoreApplication::processEvents();
    EXPECT_EQ(dir.Read("Utility/MeasurementsOpen.txt"),
              (dir.Path("a.mea") + "\r\n" + dir.Path("b.mea") + "\r\n").toLocal8Bit());
    session.CloseMeasurement(a);
    // Closing writes the list at once, without processing events.
    EXPECT_EQ(dir.Read("Utility/MeasurementsOpen.txt"), (dir.Path("b.mea") + "\r\n").toLocal8Bit());
    // A file location that changes shows at the next tick.
    ASSERT_TRUE(b->Save(dir.Path("c.mea")));
    session.EngineTick();
    EXPECT_EQ(dir.Read("Utility/MeasurementsOpen.txt"), (dir.Path("c.mea") + "\r\n").toLocal8Bit());
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.Path("Utility")).entryList(QDir::Files), QStringList{"MeasurementsOpen.txt"});
}
