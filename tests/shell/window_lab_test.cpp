// The window against the simulated laboratory: closing while a run is under way.
#include <QSignalSpy>
#include <QTest>

#include "shelltest.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>

#include "tavlo/clock.h"
#include "tavlo/devicespage.h"
#include "tavlo/measurementsettingspage.h"
#include "tavlo/measurementspage.h"
#include "tavlo/engine.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlosim/simlab.h"
#include "tavlosim/standardlab.h"

namespace {
class WindowOnLab : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(BuildStandardLab(lab, devices, &error)) << error.toStdString();
        lab.Start();
        ASSERT_TRUE(lab.WritePortMap(dir.Path()));
        OpenWindow();
    }
    void TearDown() override {
        TWindowTest::TearDown();
        lab.Stop();
    }
    TSimLab lab;
    TStandardLab devices;
};
} // namespace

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
    ASSERT_TRUE(SaveMeasurementAs(*m, path));

    QSignalSpy started(&session, &TTavloSession::RunStarted);
    QString captionAtEnd;
    bool windowExistedAtEnd = false;
    QObject::connect(&session, &TTavloSession::RunFinished, window.get(), [&] {
        captionAtEnd = window->windowTitle();
        windowExistedAtEnd = window->isVisible();
    });
    window->show();
    window->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 5000));
    ASSERT_NE(session.CurrentEngine(), nullptr);
    ASSERT_FALSE(session.CurrentEngine()->FinishedMeasuring);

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
    dir.Write("Device Setups/lab.tdq", "COM33\r\n\tPrologix USB-GPIB device\r\n"
                                       "\t\tMultimeter K2000 COM33 ADDR:4 EOS:0 GPIB\r\n");
    TTavloSession& session = window->Session();
    ASSERT_TRUE(session.LoadDeviceSetup(dir.Path("Device Setups/lab.tdq")));
    bool blockedDuringWork = false;
    bool progressShown = false;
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
    EXPECT_FALSE(window->DevicesPage->SearchDevices());
    EXPECT_LT(timer.elapsed(), 30000); // far from a full scan of 31 addresses
    EXPECT_TRUE(window->DevicesPage->Memo->toPlainText().contains("Search stopped by the user."));
    EXPECT_FALSE(window->DevicesPage->Validated->isChecked());
    EXPECT_FALSE(session.DeviceWorkRunning());
    EXPECT_TRUE(window->Pages->isEnabled());
}
