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
#include "rtintegeredit.h"
#include "tavlo/actionnodepage.h"
#include "tavlo/furnacecontrolpage.h"
#include "tavlo/nodefields.h"
#include "tavlo/measurementsettingspage.h"
#include "tavlo/nodetypepage.h"
#include "tavlosim/modbuslab.h"
#include "tavlosim/simlab.h"
#include "tavlosim/standardlab.h"

namespace {
// SetUp builds the standard and Modbus simulated devices into one laboratory, starts it and writes
// its port map into the test folder before the window opens; TearDown closes the window while the
// laboratory still answers, then stops it.
class NodePagesOnLab : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        QString error;
        // A failed build stops the test with the builder's error text.
        ASSERT_TRUE(BuildStandardLab(lab, devices, &error)) << error.toStdString();
        ASSERT_TRUE(BuildModbusLab(lab, controllers, &error)) << error.toStdString();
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
    TModbusLab controllers;
};
} // namespace

TEST_F(NodePagesOnLab, ApplyWaitsForTheRunAndThenChangesTheNode) {
    TTavloSession& session = window->Session();
    // Session and measurement carry the same setup ID, with devices marked validated, before the
    // run is started.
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
    // Several GPIB commands in one field are separated by CRLF.
    meter->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
    session.NotifyMeasurementChanged(m);
    TMeasurementsPage& page = *window->MeasurementsPage;
    page.Tree->Select(m);
    // Measurement first, then node, puts the meter on the node pages so the Apply below edits it.
    page.Tree->Select(meter);

    // Set up before Start so RunStarted is not missed.
    QSignalSpy started(&session, &TTavloSession::RunStarted);
    bool windowEnabledAtEnd = true;
    int pointsAtEnd = -1;
    QString startAtEnd;
    // Runs when the run finishes and records the window state and the meter's points and start
    // expression at that moment, to show what Apply had done by then.
    QObject::connect(&session, &TTavloSession::RunFinished, window.get(), [&] {
        windowEnabledAtEnd = window->isEnabled();
        pointsAtEnd = meter->DataCount();
        startAtEnd = meter->StartExpression;
    });
    window->show();
    window->Start();
    // Up to five seconds for the run to begin; it must still be measuring when Apply is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 5000));
    ASSERT_TRUE(session.EngineRunning());
    ASSERT_FALSE(session.CurrentEngine()->FinishedMeasuring);

    page.NodeEditor->ActivityRules->Start->setText("$I<100");
    page.NodeCaption->setText("Meter");
    // Clicked mid-run: by the time click returns, the run has ended with the old start expression
    // and a disabled window, and only then are the edits stored.
    page.Apply->click();

    EXPECT_FALSE(session.EngineRunning());
    EXPECT_FALSE(windowEnabledAtEnd); // no command was taken while waiting
    EXPECT_EQ(pointsAtEnd, 1);
    EXPECT_EQ(startAtEnd, "1"); // the run ended before the node changed
    EXPECT_TRUE(window->isEnabled());
    // The session's timer is active again once the run and the Apply are over.
    EXPECT_TRUE(session.TimerActive());
    EXPECT_EQ(meter->StartExpression, "$I<100");
    EXPECT_EQ(meter->Caption, "Meter");
    ASSERT_EQ(meter->DataCount(), 1);
    EXPECT_NEAR(meter->GetData(0).Value1, 100, 5);
}

// A measurement made only through the window: a four-wire reading on the multimeter, a
// furnace reading with a segment program and a furnace action, run against the laboratory.
TEST_F(NodePagesOnLab, AMeasurementBuiltInThePagesRuns) {
    TTavloSession& session = window->Session();
    TDeviceTree& tree = session.DeviceTree;
    const QString meter = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    const QString oven = "Eurotherm 3208 COM5 ADDR:1";
    const QString second = "Eurotherm 2204 COM5 ADDR:2";
    // Builds the device tree by hand: COM33 with a GPIB adapter holding the meter, COM5 holding
    // both furnace controllers.
    tree.AddChild(tree.AddChild(tree.AddRoot("COM33"), "Prologix USB-GPIB device"), meter);
    const int com5 = tree.AddRoot("COM5");
    tree.AddChild(com5, oven);
    tree.AddChild(com5, second);
    // The setup ID is taken from the tree just built.
    session.SetDeviceSetupID(tree.DeviceSetupID());
    session.SetDevicesValidated(true);
    TMeasurement* m = window->NewMeasurement();
    TMeasurementsPage& page = *window->MeasurementsPage;
    TNodeEditor& editor = *page.NodeEditor;
    page.Tree->Select(m);
    page.Settings->MeasurementActive->setChecked(true);
    // Apply after ticking makes the measurement active; the assertion stops the test if it did
    // not.
    page.Apply->click();
    ASSERT_TRUE(m->Active);

    // Adds a node through the AddNode button, names it, picks its type and, when an instrument is
    // given, the single list entry matching it exactly, and ticks it active; the caller clicks
    // Apply. An empty instrument leaves the list untouched.
    auto addNode = [&](const char* caption, const char* type, const QString& instrument) {
        page.Tree->Select(m);
        page.AddNode->click();
        TMeasurementNode* node = page.SelectedNode();
        EXPECT_NE(node, nullptr);
        page.NodeCaption->setText(caption);
        editor.NodeType->TypeButton(type)->click();
        if (!instrument.isEmpty()) {
            const QList<QListWidgetItem*> found =
                editor.NodeType->Instruments->findItems(instrument, Qt::MatchExactly);
            EXPECT_EQ(found.size(), 1) << instrument.toStdString();
            if (!found.isEmpty())
                found.first()->setSelected(true);
        }
        editor.ActivityRules->NodeActive->setChecked(true);
        return node;
    };
    TMeasurementNode* sample = addNode("1 Sample", "M4", meter);
    page.Apply->click();
    TMeasurementNode* furnace = addNode("2 Furnace", "ET", oven);
    // One segment entered as time 0, setpoint 500, ramp 50, stored below as '0 500 50'.
    editor.Furnace->Time->SetValue(0);
    editor.Furnace->Setpoint->SetValue(500);
    editor.Furnace->RampRate->SetValue(50);
    editor.Furnace->AddSegmentButton->click();
    page.Apply->click();
    TMeasurementNode* action = addNode("3 Second furnace", "AU", QString());
    page.Apply->click(); // now shown as an action node
    // The first action type button; the checks below show it stored as AUType 'Furnace'.
    editor.Action->TypeButtons[0]->click();
    const QList<QListWidgetItem*> target = editor.Action->Targets->findItems(second, Qt::MatchExactly);
    ASSERT_EQ(target.size(), 1);
    target.first()->setSelected(true);
    // AF1 and AF2 reach the second controller as setpoint 640 and ramp rate 20 once the run has
    // gone.
    editor.Action->AF1->setText("640");
    editor.Action->AF2->setText("20");
    editor.Action->AF1Max->setText("1000");
    editor.Action->AF2Max->setText("100");
    page.Apply->click();
    EXPECT_EQ(sample->Instrument, meter);
    EXPECT_EQ(furnace->SegmentProgram, "0 500 50");
    EXPECT_EQ(action->Instrument, second);
    EXPECT_EQ(action->AUType, "Furnace");
    // No 'will not measure' warning, so all three nodes are set up for the run.
    EXPECT_TRUE(ui.Messages().filter("will not measure").isEmpty()) << ui.Messages().join("|").toStdString();

    QSignalSpy finished(&session, &TTavloSession::RunFinished);
    window->Start();
    // Up to 30 seconds for the whole run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
    ASSERT_EQ(sample->DataCount(), 1);
    EXPECT_NEAR(sample->GetData(0).Value1, 100, 5);
    ASSERT_EQ(furnace->DataCount(), 1);
    EXPECT_NEAR(furnace->GetData(0).Value1, 25, 2);
    EXPECT_EQ(controllers.Furnace3208->TargetSetpoint, 500);
    EXPECT_EQ(controllers.Furnace3208->RampRate, 50);
    EXPECT_EQ(controllers.Furnace2204->TargetSetpoint, 640);
    EXPECT_EQ(controllers.Furnace2204->RampRate, 20);
}
