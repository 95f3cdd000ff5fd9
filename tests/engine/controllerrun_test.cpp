// Furnace and mass-flow nodes run by the engine against the simulated controllers.
#include <gtest/gtest.h>

#include <cmath>

#include "labsession.h"
#include "tavlo/folders.h"
#include "tavlo/userinteraction.h"
#include "tavlosim/modbuslab.h"
#include "tavlosim/simlab.h"
#include "testutil.h"

namespace {
// Each test runs furnace and flow nodes through one session against simulated controllers. SetUp
// builds the simulated Modbus devices in lab and writes the flow service map for the flow server
// port into the test folder. Only then does it start the session and add the measurement "Furnace"
// that every test uses.
class ControllerRun : public TLabSessionTest {
protected:
    void SetUp() override {
        TLabSessionTest::SetUp();
        QString error;
        ASSERT_TRUE(BuildModbusLab(lab, devices, &error)) << error.toStdString();
        ASSERT_TRUE(WriteServiceMap(dir.Path(), TModbusLab::FlowService, devices.FlowServerPort, &error))
            << error.toStdString();
        StartSession();
        m = AddMeasurement(*session, "Furnace");
    }
    TModbusLab devices;
    TMeasurement* m = nullptr;
};
} // namespace

TEST_F(ControllerRun, TemperatureReadingAndSegmentProgram) {
    TMeasurementNode* et = AddNode(*m, "a oven", "ET");
    et->Instrument = "Eurotherm 3208 COM5 ADDR:1";
    // Each line holds a time in minutes, a setpoint and a ramp rate, as the values checked after
    // the first run show.
    et->SegmentProgram = "0 500 50\r\n600 800 50\r\n";
    TMeasurementNode* missing = AddNode(*m, "b missing", "ET");
    // No controller answers at address 9, so this node's read fails.
    missing->Instrument = "Eurotherm 3208 COM5 ADDR:9";
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(et->DataCount(), 1);
    EXPECT_NEAR(et->GetData(0).Value1, 25, 2); // room temperature
    // The first segment is due at once; the second only after 600 minutes.
    EXPECT_EQ(et->SegmentLine, 0);
    EXPECT_EQ(et->SegmentSPPrev, 500);
    EXPECT_EQ(et->SegmentRRPrev, 50);
    EXPECT_EQ(devices.Furnace3208->TargetSetpoint, 500);
    EXPECT_EQ(devices.Furnace3208->RampRate, 50);
    ASSERT_EQ(missing->DataCount(), 1);
    // A failed read still records a point, with NaN as its value, and adds a log line naming node
    // and measurement.
    EXPECT_TRUE(std::isnan(missing->GetData(0).Value1));
    const QStringList failed = session->RunLog().filter("Node 'b missing' of 'Furnace' failed: ");
    ASSERT_EQ(failed.size(), 1) << session->RunLog().join('\n').toStdString();
    EXPECT_TRUE(failed.first().contains("at address 9 on COM5: ")) << failed.first().toStdString();
    ASSERT_TRUE(OneRun(*session));
    EXPECT_EQ(et->SegmentLine, 0);
    EXPECT_FALSE(session->RunLog().filter("ET type node end with Segment message:Insufficient time has elapsed: ").isEmpty());
}

TEST_F(ControllerRun, FurnaceActionSendsOnlyNewValues) {
    TMeasurementNode* action = AddNode(*m, "setpoint", "AU");
    action->AUType = "Furnace";
    action->Instrument = "Eurotherm 2204 COM5 ADDR:2";
    action->AF1Expression = "640.5"; // halves to even: 640
    action->AF2Expression = "12";
    action->AF1Max = 1000;
    action->AF2Max = 100;
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(action->DataCount(), 1);
    EXPECT_EQ(action->GetData(0).Value1, 640);
    // Value3 is the send result: 1 sent and confirmed, 0 nothing sent, -1 sent but not confirmed.
    EXPECT_EQ(action->GetData(0).Value3, 1); // sent and confirmed
    EXPECT_EQ(devices.Furnace2204->TargetSetpoint, 640);
    EXPECT_FALSE(session->RunLog().filter("New setpoint for Eurotherm 2204 COM5 ADDR:2 SP:640 RR:12").isEmpty());
    // The same values again: nothing is sent.
    devices.Furnace2204->TargetSetpoint = 1;
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(action->DataCount(), 2);
    EXPECT_EQ(action->GetData(1).Value3, 0);
    EXPECT_EQ(devices.Furnace2204->TargetSetpoint, 1);
}

TEST_F(ControllerRun, FlowReadingsAndSetpoints) {
    TMeasurementNode* gsc = AddNode(*m, "a gsc", "FL");
    gsc->Instrument = "MassFlowController GSC COM6 ADDR:1";
    TMeasurementNode* elflow = AddNode(*m, "b elflow", "FL");
    elflow->Instrument = "MassFlowController ELFLOW FLOWDDE ADDR:1";
    TMeasurementNode* set = AddNode(*m, "c set", "AU");
    set->AUType = "Flow";
    set->Instrument = "MassFlowController GSC COM6 ADDR:1";
    set->AM1Expression = "2.5";
    // 2.5 lies within the maximum of 4, so it is sent as it stands.
    set->AM1Max = 4;
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(gsc->DataCount(), 1);
    EXPECT_FALSE(std::isnan(gsc->GetData(0).Value1));
    ASSERT_EQ(elflow->DataCount(), 1);
    EXPECT_FALSE(std::isnan(elflow->GetData(0).Value1));
    ASSERT_EQ(set->DataCount(), 1);
    EXPECT_EQ(set->GetData(0).Value1, 2.5);
    EXPECT_FLOAT_EQ(devices.Gsc1->Setpoint, 2.5f);
}

TEST_F(ControllerRun, FlowServerSetpointOnlyWhenNew) {
    TMeasurementNode* set = AddNode(*m, "elflow set", "AU");
    set->AUType = "Flow";
    set->Instrument = "MassFlowController ELFLOW FLOWDDE ADDR:2";
    set->AM1Expression = "42";
    set->AM1Max = 100;
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(set->DataCount(), 1);
    EXPECT_EQ(set->GetData(0).Value1, 42);
    EXPECT_EQ(set->GetData(0).Value3, 1); // sent
    {
        // The lock guard holds until the end of the block while the test reads and changes the
        // simulated flow server.
        auto lock = lab.Lock();
        EXPECT_EQ(devices.FlowServer->Channels[2].Setpoint, 42);
        // Set by hand, so a resend of 42 would be seen.
        devices.FlowServer->Channels[2].Setpoint = 7;
    }
    ASSERT_TRUE(OneRun(*session)); // the same value: nothing is sent
    ASSERT_EQ(set->DataCount(), 2);
    EXPECT_EQ(set->GetData(1).Value3, 0);
    auto lock = lab.Lock();
    EXPECT_EQ(devices.FlowServer->Channels[2].Setpoint, 7);
}

TEST_F(ControllerRun, AFurnaceWriteThatDoesNotReadBackIsSentAgain) {
    TMeasurementNode* action = AddNode(*m, "too hot", "AU");
    action->AUType = "Furnace";
    action->Instrument = "Eurotherm 3208 COM5 ADDR:1";
    action->AF1Expression = "1300"; // above the controller's high limit of 1200
    action->AF2Expression = "10";
    action->AF1Max = 2000;
    action->AF2Max = 100;
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(action->DataCount(), 1);
    // The device refuses the value, so it does not read back and the send counts as failed.
    EXPECT_EQ(action->GetData(0).Value3, -1);
    EXPECT_FALSE(session->RunLog().filter("SP:1300 RR:10 Failed!").isEmpty());
    // The failed send asks for the values again; with the limit raised it is confirmed.
    {
        auto lock = lab.Lock();
        // Raised under the lock; the next run repeats the failed send and it is confirmed.
        devices.Furnace3208->SetpointHighLimit = 1500;
    }
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(action->DataCount(), 2);
    EXPECT_EQ(action->GetData(1).Value3, 1);
    auto lock = lab.Lock();
    EXPECT_EQ(devices.Furnace3208->TargetSetpoint, 1300);
}

TEST_F(ControllerRun, ASegmentProgramAdvancesLineByLine) {
    TMeasurementNode* et = AddNode(*m, "oven", "ET");
    et->Instrument = "Eurotherm 2416 COM5 ADDR:3";
    // The second line also starts at minute 0, so it is due on the next run; the last line needs
    // no line break.
    et->SegmentProgram = "0 300 20\r\n0 450 30";
    ASSERT_TRUE(OneRun(*session));
    EXPECT_EQ(et->SegmentLine, 0);
    ASSERT_TRUE(OneRun(*session));
    EXPECT_EQ(et->SegmentLine, 1);
    EXPECT_EQ(et->SegmentSPPrev, 450);
    ASSERT_TRUE(OneRun(*session));
    // The third run finds no further line and reports done at index 1, the last line.
    EXPECT_FALSE(session->RunLog().filter("Segment program done, line index: 1").isEmpty());
    auto lock = lab.Lock();
    EXPECT_EQ(devices.Furnace2416->TargetSetpoint, 450);
    EXPECT_EQ(devices.Furnace2416->RampRate, 30);
}

// ELFLOW controllers on their serial port: the FL read and the flow action over ProPar, in
// the engine thread.
TEST_F(ControllerRun, SerialElflowReadingsAndSetpoints) {
    TMeasurementNode* set = AddNode(*m, "a set", "AU");
    set->AUType = "Flow";
    set->Instrument = "MassFlowController ELFLOW COM10 ADDR:4";
    set->AM1Expression = "16000.4"; // rounded: 50 % of 50 mln/min
    set->AM1Max = 32000;
    TMeasurementNode* flow = AddNode(*m, "b flow", "FL");
    flow->Instrument = "MassFlowController ELFLOW COM10 ADDR:128"; // the instrument on the port
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(set->DataCount(), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(set->GetData(0).Value1), 16000.4f);
    EXPECT_EQ(set->GetData(0).Value3, 1); // sent
    ASSERT_EQ(flow->DataCount(), 1);
    EXPECT_GE(flow->GetData(0).Value1, 0);
    // This read gives only Value1; Value2 is NaN and Value3 is 0.
    EXPECT_TRUE(std::isnan(flow->GetData(0).Value2));
    EXPECT_EQ(flow->GetData(0).Value3, 0);
    {
        auto lock = lab.Lock();
        // The device receives the rounded 16000, while the node keeps 16000.4 as its value.
        EXPECT_EQ(devices.Elflow2->Setpoint, 16000);
        devices.Elflow2->Setpoint = 7;
    }
    // The same value again is not sent.
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(set->DataCount(), 2);
    EXPECT_EQ(set->GetData(1).Value3, 0);
    auto lock = lab.Lock();
    EXPECT_EQ(devices.Elflow2->Setpoint, 7);
}

TEST_F(ControllerRun, ASerialElflowThatFailsGivesNaNAndSaysWhy) {
    TMeasurementNode* set = AddNode(*m, "a set", "AU");
    set->AUType = "Flow";
    set->Instrument = "MassFlowController ELFLOW COM10 ADDR:3";
    set->AM1Expression = "40000"; // beyond 100 %
    set->AM1Max = 50000;
    TMeasurementNode* flow = AddNode(*m, "b flow", "FL");
    flow->Instrument = "MassFlowController ELFLOW COM10 ADDR:3";
    {
        auto lock = lab.Lock();
        // A silent device gives no answer to any request.
        devices.Elflow1->Silent = true;
    }
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(set->DataCount(), 1);
    // The value is out of range, so nothing is sent: Value1 is NaN and Value3 is 0.
    EXPECT_TRUE(std::isnan(set->GetData(0).Value1));
    EXPECT_EQ(set->GetData(0).Value3, 0);
    ASSERT_EQ(flow->DataCount(), 1);
    const TMeasurementResult p = flow->GetData(0);
    EXPECT_TRUE(std::isnan(p.Value1) && std::isnan(p.Value2) && std::isnan(p.Value3));
    const QStringList log = session->RunLog();
    // The accepted range is 0 to 32000, although AM1Max is 50000.
    EXPECT_FALSE(log.filter("Node 'a set' of 'Furnace' failed: ELFLOW COM10 ADDR:3, P(9) setpoint: "
                            "nothing written: "
                            "40000 is outside 0 ... 32000").isEmpty())
        << log.join('\n').toStdString();
    // The read is asked twice, each time waiting up to 1000 ms, before it fails.
    EXPECT_FALSE(log.filter("Node 'b flow' of 'Furnace' failed: ELFLOW COM10 ADDR:3, P(205) fMeasure: "
                            "no answer within "
                            "1000 ms (asked 2 times)").isEmpty())
        << log.join('\n').toStdString();
    // Back again: the failed send is repeated, within the range now, and the flow is read.
    {
        auto lock = lab.Lock();
        devices.Elflow1->Silent = false;
    }
    // 3200 lies within 0 to 32000.
    set->AM1Expression = "3200";
    ASSERT_TRUE(OneRun(*session));
    // The send is repeated after the failure and is confirmed now that the device answers again.
    EXPECT_EQ(set->GetData(1).Value3, 1);
    EXPECT_FALSE(std::isnan(flow->GetData(1).Value1));
    auto lock = lab.Lock();
    EXPECT_EQ(devices.Elflow1->Setpoint, 3200);
}
