// Apply on a node while the engine measures it, against the simulated laboratory.
#include <QSignalSpy>
#include <QTest>

#include "shelltest.h"
#include "tavlo/activityrulespage.h"
#include "tavlo/engine.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/nodeeditor.h"
#include "tavlosim/simlab.h"
#include "tavlosim/standardlab.h"

namespace {
class NodePagesOnLab : public TWindowTest {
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

TEST_F(NodePagesOnLab, ApplyWaitsForTheRunAndThenChangesTheNode) {
    TTavloSession& session = window->Session();
    session.SetDeviceSetupID("4711");
    session.SetDevicesValidated(true);
    TMeasurement* m = window->NewMeasurement();
    m->SetDeviceSetup("4711");
    m->Active = true;
    m->MultiTimeout = 2;
    // A silent address makes the run take a while; the multimeter answers after it.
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
    session.NotifyMeasurementChanged(m);
    TMeasurementsPage& page = *window->MeasurementsPage;
    page.Tree->Select(m);
    page.Tree->Select(meter);

    QSignalSpy started(&session, &TTavloSession::RunStarted);
    bool windowEnabledAtEnd = true;
    int pointsAtEnd = -1;
    QString startAtEnd;
    QObject::connect(&session, &TTavloSession::RunFinished, window.get(), [&] {
        windowEnabledAtEnd = window->isEnabled();
        pointsAtEnd = meter->DataCount();
        startAtEnd = meter->StartExpression;
    });
    window->show();
    window->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 5000));
    ASSERT_TRUE(session.EngineRunning());
    ASSERT_FALSE(session.CurrentEngine()->FinishedMeasuring);

    page.NodeEditor->ActivityRules->Start->setText("$I<100");
    page.NodeCaption->setText("Meter");
    page.Apply->click();

    EXPECT_FALSE(session.EngineRunning());
    EXPECT_FALSE(windowEnabledAtEnd); // no command was taken while waiting
    EXPECT_EQ(pointsAtEnd, 1);
    EXPECT_EQ(startAtEnd, "1"); // the run ended before the node changed
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(session.TimerActive());
    EXPECT_EQ(meter->StartExpression, "$I<100");
    EXPECT_EQ(meter->Caption, "Meter");
    ASSERT_EQ(meter->DataCount(), 1);
    EXPECT_NEAR(meter->GetData(0).Value1, 100, 5);
}
