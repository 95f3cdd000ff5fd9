// The window against the simulated laboratory: closing while a run is under way.
#include <QSignalSpy>
#include <QSet>
#include <QTreeWidgetItem>

#include <cmath>
#include <functional>
#include <QTest>

#include "shelltest.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>

#include "rtgraphview.h"
#include "tavlo/clock.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphpanel.h"
#include "tavlo/graphspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/devicespage.h"
#include "tavlo/measurementsettingspage.h"
#include "tavlo/measurementspage.h"
#include "tavlo/engine.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/rtseries.h"
#include "tavlosim/examples.h"
#include "tavlosim/simlab.h"
#include "tavlosim/standardlab.h"

namespace {
// Dialogs that stay open (the event loop running, as a modal dialog's does) until a condition
// holds, as when someone walks away from them; every box notes whether measuring was on.
class THeldDialogs : public TRecordingUserInteraction {
public:
    // Holds a reference to the session, so the session must outlive this object. In the test both
    // live in the same test body.
    explicit THeldDialogs(TTavloSession& session) : FSession(session) {}
    QString SaveFileName(const QString& title, const QString& folder, const QString& fileName,
                         const QString& filter) override {
        // qWaitFor keeps the event loop turning while it waits, as a modal dialog's exec would, so
        // timers and measuring go on. HeldUntilDone is true only if CloseWhen held within 60
        // seconds. Afterwards the path queued on the recording base is returned as the choice.
        HeldUntilDone = QTest::qWaitFor(CloseWhen, 60000);
        return TRecordingUserInteraction::SaveFileName(title, folder, fileName, filter);
    }
    void ShowMessage(const QString& text) override {
        // Records, at the moment each message is shown, whether the session timer is running. The
        // base class still records the text itself.
        TimerOnAtMessages << FSession.TimerActive();
        TRecordingUserInteraction::ShowMessage(text);
    }
    // By default the save dialog closes at once; a test replaces this condition to keep the dialog
    // open.
    std::function<bool()> CloseWhen = [] { return true; };
    bool HeldUntilDone = false;
    QList<bool> TimerOnAtMessages;

private:
    TTavloSession& FSession;
};

// Fixture that runs the window against a started simulated lab. The lab's port map is written into
// the test data folder before the window opens. On teardown the window goes first and the lab is
// stopped after it.
class WindowOnLab : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        QString error;
        // If the lab cannot be built, the error text is shown and SetUp stops here, before the lab
        // starts.
        ASSERT_TRUE(BuildStandardLab(lab, devices, &error)) << error.toStdString();
        lab.Start();
        ASSERT_TRUE(lab.WritePortMap(dir.Path()));
        OpenWindow();
    }
    void TearDown() override {
        TWindowTest::TearDown();
        lab.Stop();
    }
    // A measuring multimeter node with its graph, on a validated setup, not yet started.
    TMeasurementNode* MeasuringMeter(TMeasurement*& m) {
        // The session's setup ID matches the measurement's device setup below, and the devices are
        // marked validated, which the measurement needs to run.
        TTavloSession& session = window->Session();
        session.SetDeviceSetupID("4711");
        session.SetDevicesValidated(true);
        // LastAutosave is set to now, so the first ticks do not autosave, unlike a fresh session
        // whose last autosave is long ago.
        session.LastAutosave = Now();
        m = window->NewMeasurement();
        m->SetCaption("Lab");
        m->SetDeviceSetup("4711");
        m->Active = true;
        m->MultiTimeout = 2;
        TMeasurementNode* meter = AddNewNode(*m);
        meter->Caption = "R sample";
        meter->NodeType = "M2";
        meter->Active = true;
        meter->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
        meter->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
        // AddDefaultGraph gives the node the graph that later tests look up as graph 0 of the
        // measurement.
        AddDefaultGraph(*m, *meter);
        // The measurement and its node were changed directly rather than through the window, so
        // the session is told about it.
        session.NotifyMeasurementChanged(m);
        return meter;
    }
    TSimLab lab;
    TStandardLab devices;
};
} // namespace

TEST_F(WindowOnLab, ASaveDialogLeftOpenDoesNotStopMeasuring) {
    TMeasurement* m = nullptr;
    TMeasurementNode* meter = MeasuringMeter(m);
    TTavloSession& session = window->Session();
    THeldDialogs dialogs(session);
    TUserInteractionScope held(dialogs);
    window->MeasurementsPage->Tree->Select(m);
    QSignalSpy finished(&session, &TTavloSession::RunFinished);
    window->show();
    window->Start();
    // The test waits for one finished run, so that the count taken next comes after a complete
    // run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
    const int before = meter->DataCount();
    // "Save (selected) as" stays open for three more runs.
    dialogs.CloseWhen = [&] { return meter->DataCount() >= before + 3; };
    const QString path = dir.Path("Measurements/Kept open.mea");
    dialogs.QueuePath(path);
    // SaveSelectedAs does not return until THeldDialogs lets SaveFileName go. The checks after it
    // therefore see the state at the moment the dialog closed.
    window->SaveSelectedAs();
    EXPECT_TRUE(dialogs.HeldUntilDone);
    EXPECT_GE(meter->DataCount(), before + 3);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(m->FileLocation, path);
    EXPECT_TRUE(session.TimerActive());
    // Each stored reading must lie within 5 of 100, which is the value the test expects from the
    // simulated meter.
    for (const TMeasurementResult& p : meter->Points())
        EXPECT_NEAR(p.Value1, 100, 5);

    // A box met while files load waits until the loading is done and measuring goes on.
    dir.Write("Utility/MeasurementsOpen.txt", (dir.Path("gone.mea") + "\r\n").toLocal8Bit());
    window->LoadAll();
    ASSERT_FALSE(dialogs.Messages().filter("no longer exists").isEmpty()) << dialogs.Messages().join("|").toStdString();
    ASSERT_FALSE(dialogs.TimerOnAtMessages.isEmpty());
    EXPECT_TRUE(dialogs.TimerOnAtMessages.last());
}

TEST_F(WindowOnLab, AFailingInstrumentIsMarkedWhereTheScientistLooksUntilItReturns) {
    TMeasurement* m = nullptr;
    TMeasurementNode* meter = MeasuringMeter(m);
    TTavloSession& session = window->Session();
    window->show();
    window->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->DataCount() > 0; }, 30000));
    TRtGraph2D* graph = m->Graphs->Item<TRtGraph2D>(0);
    ASSERT_NE(graph, nullptr);
    TRtGraphView* view = window->GraphsPage->Panel->ViewOf(graph);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Notice().isEmpty());
    EXPECT_FALSE(window->FaultPanel->isVisible());

    // Removing the serial port takes the meter away mid-run. The wait allows up to 30 seconds for
    // the session to mark the node as failing.
    lab.RemovePort("COM33");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.NodeRunState(m, meter).Failing; }, 30000));
    // The tree, the status bar and the node's graph say it, with the cause.
    QTreeWidgetItem* item = window->MeasurementsPage->Tree->ItemOf(meter);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->foreground(0).color(), TMeasurementTree::FailingColor());
    EXPECT_TRUE(item->toolTip(0).contains("port missing")) << item->toolTip(0).toStdString();
    // The failing colour also goes up to the measurement's own row, not only the node's row.
    EXPECT_EQ(window->MeasurementsPage->Tree->ItemOf(m)->foreground(0).color(),
              TMeasurementTree::FailingColor());
    EXPECT_TRUE(window->FaultPanel->isVisible());
    EXPECT_TRUE(window->FaultPanel->text().contains("'R sample' (Lab)")) << window->FaultPanel->text().toStdString();
    EXPECT_TRUE(view->Notice().contains("N1 'R sample' failing since ")) << view->Notice().toStdString();
    EXPECT_TRUE(view->Notice().contains("K2000 at GPIB address 4 on COM33"));
    // The view is rendered to an image. Pixels one or two from its left and lower-right edges must
    // be the notice colour, so the mark covers the view's edge and not just its text.
    const QImage marked = view->grab().toImage();
    EXPECT_EQ(marked.pixelColor(1, marked.height() / 2), TRtGraphView::NoticeColor());
    EXPECT_EQ(marked.pixelColor(marked.width() - 2, marked.height() - 2), TRtGraphView::NoticeColor());

    // The adapter comes back: measuring resumes by itself and the marks clear.
    ASSERT_FALSE(lab.AddSerialDevice("COM33", devices.Adapter).isEmpty());
    ASSERT_TRUE(lab.WritePortMap(dir.Path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.NodeRunState(m, meter).Failing; }, 30000));
    EXPECT_NEAR(meter->GetData(meter->DataCount() - 1).Value1, 100, 5);
    item = window->MeasurementsPage->Tree->ItemOf(meter);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->foreground(0).style(), Qt::NoBrush);
    EXPECT_TRUE(view->Notice().isEmpty());
    EXPECT_FALSE(window->FaultPanel->isVisible());
    const QImage clear = view->grab().toImage();
    EXPECT_NE(clear.pixelColor(1, clear.height() / 2), TRtGraphView::NoticeColor());
    // Every point is a reading or NaN: nothing was made up while the adapter was away.
    int missing = 0;
    for (const TMeasurementResult& p : meter->Points()) {
        if (std::isnan(p.Value1))
            ++missing;
        else
            EXPECT_NEAR(p.Value1, 100, 5);
    }
    EXPECT_GT(missing, 0);
}

TEST_F(WindowOnLab, ClosingWaitsForTheRunAndLosesNothing) {
    TTavloSession& session = window->Session();
    session.SetDeviceSetupID("4711");
    session.SetDevicesValidated(true);
    TMeasurement* m = window->NewMeasurement();
    m->SetDeviceSetup("4711");
    m->Active = true;
    m->MultiTimeout = 2;
    // A silent address makes the run take a while; the multimeter answers after it, in the same run.
    TMeasurementNode* silent = AddNewNode(*m);
    silent->NodeType = "M2";
    silent->Active = true;
    silent->Instrument = "Multimeter K2000 COM33 ADDR:21 EOS:0 GPIB";
    silent->GPIBBeforePoint = ":MEAS?";
    TMeasurementNode* meter = AddNewNode(*m);
    meter->NodeType = "M2";
    meter->Active = true;
    meter->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    meter->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
    const QString path = dir.Path("Measurements/Running.mea");
    // The measurement is saved first, so SaveAll at the end has a file location to write to.
    ASSERT_TRUE(SaveMeasurementAs(*m, path));

    QSignalSpy started(&session, &TTavloSession::RunStarted);
    QString captionAtEnd;
    bool windowExistedAtEnd = false;
    // The window is the connection's context object. The handler records the caption and
    // visibility at the moment the run finishes, while close() is still waiting.
    QObject::connect(&session, &TTavloSession::RunFinished, window.get(), [&] {
        captionAtEnd = window->windowTitle();
        windowExistedAtEnd = window->isVisible();
    });
    window->show();
    window->Start();
    // The test requires the engine to exist and be unfinished before close() is called, so close
    // really meets a run that is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 5000));
    ASSERT_NE(session.CurrentEngine(), nullptr);
    ASSERT_FALSE(session.CurrentEngine()->FinishedMeasuring);

    // close() returns only after the run has ended. By then the engine has been released, the
    // window showed the waiting caption during the run, and the window was still visible when the
    // run finished.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(session.CurrentEngine(), nullptr);
    EXPECT_EQ(captionAtEnd, QStringLiteral("Waiting measurement thread to finish"));
    EXPECT_TRUE(windowExistedAtEnd);
    EXPECT_FALSE(window->isVisible());
    // The run's point reached its node; nothing is lost.
    ASSERT_EQ(meter->DataCount(), 1);
    EXPECT_NEAR(meter->GetData(0).Value1, 100, 5);
    EXPECT_FALSE(session.TimerActive());
    window->SaveAll();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(WindowOnLab, ValidationShowsProgressAndTakesNoOtherCommand) {
    // Tab indentation gives each line its depth: the port line as root, the adapter under it, and
    // the meter under the adapter.
    dir.Write("Device Setups/lab.tdq", "COM33\r\n\tPrologix USB-GPIB device\r\n"
                                       "\t\tMultimeter K2000 COM33 ADDR:4 EOS:0 GPIB\r\n");
    TTavloSession& session = window->Session();
    ASSERT_TRUE(session.LoadDeviceSetup(dir.Path("Device Setups/lab.tdq")));
    bool blockedDuringWork = false;
    bool progressShown = false;
    // DeviceMemoAppended fires while validation works. The handler samples there whether the
    // progress dialog is visible and the pages are disabled, since after ValidateDevices returns
    // the pages are enabled again.
    QObject::connect(&session, &TTavloSession::DeviceMemoAppended, window.get(), [&] {
        if (window->DevicesPage->Progress()) {
            progressShown = window->DevicesPage->Progress()->isVisible();
            blockedDuringWork = !window->Pages->isEnabled();
        }
    });
    window->show();
    EXPECT_TRUE(window->DevicesPage->ValidateDevices());
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(blockedDuringWork);
    EXPECT_TRUE(window->Pages->isEnabled());
    EXPECT_TRUE(window->DevicesPage->Validated->isChecked());
    EXPECT_TRUE(window->DevicesPage->Memo->toPlainText().contains("Validation finished."));
    EXPECT_TRUE(window->MeasurementsPage->Settings->DevicesValidated->isChecked());
}

TEST_F(WindowOnLab, ASearchCanBeStoppedEarly) {
    ui.QueueInput("30");
    TTavloSession& session = window->Session();
    // Stop as soon as the address scan begins.
    QObject::connect(&session, &TTavloSession::DeviceMemoAppended, window.get(), [&](const QString& line) {
        if (line.startsWith("  Serial poll ") && window->DevicesPage->Progress())
            emit window->DevicesPage->Progress()->canceled(); // the "Stop search" button
    });
    QElapsedTimer timer;
    timer.start();
    // A stopped search returns false, writes a memo line, leaves the setup unvalidated, and ends
    // the device work with the pages enabled again.
    EXPECT_FALSE(window->DevicesPage->SearchDevices());
    EXPECT_LT(timer.elapsed(), 30000); // far from a full scan of 31 addresses
    EXPECT_TRUE(window->DevicesPage->Memo->toPlainText().contains("Search stopped by the user."));
    EXPECT_FALSE(window->DevicesPage->Validated->isChecked());
    EXPECT_FALSE(session.DeviceWorkRunning());
    EXPECT_TRUE(window->Pages->isEnabled());
}

TEST_F(WindowOnLab, TheSweepsGraphHoldsExactlyItsPoints) {
    TTavloSession& session = window->Session();
    session.SetDeviceSetupID("4711");
    session.SetDevicesValidated(true);
    session.LastAutosave = Now();
    QString error;
    ASSERT_TRUE(WriteExampleMeasurements(dir.Path(), "4711", &error)) << error.toStdString();
    // The answer is consumed by the question asked when an active measurement is opened. No keeps
    // the measurement active, so it can run.
    ui.QueueAnswer(false); // keep it active when it opens
    // value(1) takes the second example path. value returns an empty string instead of failing if
    // the list is shorter.
    window->OpenFiles({ExampleMeasurementPaths(dir.Path()).value(1)});
    ASSERT_EQ(session.MeasurementsList->Count(), 1);
    auto* m = static_cast<TMeasurement*>(session.MeasurementsList->Items().first());
    TMeasurementNode* sweep = m->NodeInOrder(0);
    ASSERT_EQ(sweep->NodeType, "IS");
    QSignalSpy finished(&session, &TTavloSession::RunFinished);
    window->show();
    window->Start();
    // Two finished runs are awaited, with up to two minutes allowed, so that a second run could
    // have added sweep points again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 2; }, 120000));
    ASSERT_EQ(sweep->DataCount(), sweep->SweepPoints);
    int checked = 0;
    for (QObject* item : m->Graphs->Items())
        for (TRtSeries* s : static_cast<TRtGraph2D*>(item)->Series())
            if (auto* p = qobject_cast<TRtPointSeries*>(s); p && p->GetSweepNode() == 1) {
                EXPECT_EQ(p->Count(), sweep->SweepPoints) << p->Caption.toStdString();
                // No point of the sweep comes twice.
                QSet<double> xs;
                for (int i = 0; i < p->Count(); ++i)
                    xs.insert(p->TransformedX(i));
                EXPECT_EQ(xs.size(), p->Count());
                ++checked;
            }
    // checked must be above zero. Otherwise the loops could pass without having checked any
    // series.
    EXPECT_GT(checked, 0);
}
