// What a run tells about failing instruments: NaN points with their cause, one run-log line
// per failure episode, the nodes' run state, and measuring that resumes by itself.
#include <gtest/gtest.h>

#include <cmath>

#include "labsession.h"
#include "tavlosim/modbuslab.h"
#include "tavlosim/standardlab.h"

namespace {
// Fixture with the standard lab on COM33, the Modbus lab's furnace line on COM5, and one
// measurement holding a multimeter node and a Eurotherm node; Unplug and PlugIn take both ports
// away and put them back.
class RunState : public TLabSessionTest {
protected:
    void SetUp() override {
        TLabSessionTest::SetUp();
        QString error;
        ASSERT_TRUE(BuildStandardLab(lab, standard, &error)) << error.toStdString();
        ASSERT_TRUE(BuildModbusLab(lab, modbus, &error)) << error.toStdString();
        StartSession();
        m = AddMeasurement(*session, "Vanish");
        m->MultiTimeout = 2;
        meter = AddNode(*m, "R sample", "M2");
        meter->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
        meter->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
        oven = AddNode(*m, "T oven", "ET");
        oven->Instrument = "Eurotherm 3208 COM5 ADDR:1";
    }
    void Unplug() {
        lab.RemovePort("COM33");
        lab.RemovePort("COM5");
    }
    void PlugIn() {
        ASSERT_FALSE(lab.AddSerialDevice("COM33", standard.Adapter).isEmpty());
        ASSERT_FALSE(lab.AddSerialDevice("COM5", modbus.FurnaceLine).isEmpty());
        // The port map is rewritten after plugging so the engine can find the ports again.
        ASSERT_TRUE(lab.WritePortMap(dir.Path()));
    }
    TStandardLab standard;
    TModbusLab modbus;
    TMeasurement* m = nullptr;
    TMeasurementNode* meter = nullptr;
    TMeasurementNode* oven = nullptr;
};

// A failed reading leaves all three values NaN, not only Value1.
bool IsNaNPoint(const TMeasurementResult& p) {
    return std::isnan(p.Value1) && std::isnan(p.Value2) && std::isnan(p.Value3);
}
} // namespace

TEST_F(RunState, VanishedInstrumentsGiveNaNWithACauseOnceAndMeasuringResumes) {
    QList<QPair<QString, QString>> changes;
    // Records each NodeRunStateChanged signal; the first, healthy run emits two of them.
    QObject::connect(session.get(), &TTavloSession::NodeRunStateChanged,
                     [&](const QString& mName, const QString& nName) { changes.append({mName, nName}); });
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(meter->DataCount(), 1);
    EXPECT_NEAR(meter->GetData(0).Value1, 100, 5);
    TNodeRunState state = session->NodeRunState(m, meter);
    EXPECT_FALSE(state.Failing);
    EXPECT_EQ(state.Points, 1);
    // After a good reading the point time is the node's LastPoint and NextDue is a finite time.
    EXPECT_NEAR(state.LastPoint, meter->GetData(0).Time, 1e-9);
    EXPECT_TRUE(std::isfinite(state.NextDue));
    EXPECT_EQ(changes.size(), 2);

    Unplug();
    // Three runs without ports each add a NaN point to both nodes, giving four points per node.
    for (int run = 0; run < 3; ++run)
        ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(meter->DataCount(), 4);
    ASSERT_EQ(oven->DataCount(), 4);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(IsNaNPoint(meter->GetData(i))) << i; // never 0, never the last value
        EXPECT_TRUE(IsNaNPoint(oven->GetData(i))) << i;
    }
    // Three failed runs still give one log line per node: one line for each failure episode.
    const QStringList meterLines = session->RunLog().filter("Node 'R sample' of 'Vanish' failed: ");
    ASSERT_EQ(meterLines.size(), 1) << session->RunLog().join('\n').toStdString();
    EXPECT_TRUE(meterLines.first().contains("K2000 at GPIB address 4 on COM33")) << meterLines.first().toStdString();
    EXPECT_TRUE(meterLines.first().contains("port missing")) << meterLines.first().toStdString();
    const QStringList ovenLines = session->RunLog().filter("Node 'T oven' of 'Vanish' failed: ");
    ASSERT_EQ(ovenLines.size(), 1);
    EXPECT_TRUE(ovenLines.first().contains("COM5")) << ovenLines.first().toStdString();
    EXPECT_TRUE(ovenLines.first().contains("port missing")) << ovenLines.first().toStdString();

    state = session->NodeRunState(m->objectName(), meter->objectName());
    EXPECT_TRUE(state.Failing);
    // FailedReadings counts the three NaN runs, Points still counts only the one good reading, and
    // FailingSince is the time of the first NaN point, GetData(1).
    EXPECT_EQ(state.FailedReadings, 3);
    EXPECT_EQ(state.Points, 1);
    EXPECT_NEAR(state.FailingSince, meter->GetData(1).Time, 5.0 / SecondsPerDay);
    EXPECT_TRUE(state.LastFailure.contains("port missing"));
    EXPECT_TRUE(session->MeasurementFailing(m->objectName()));
    TRunTotals totals = session->RunTotals();
    // After four runs: three failed runs times two nodes gives 6 failed readings, with both nodes
    // failing.
    EXPECT_EQ(totals.EngineRuns, 4);
    EXPECT_EQ(totals.FailedReadings, 6);
    EXPECT_EQ(totals.FailingNodes, 2);

    PlugIn();
    // One run after plugging back gives real values again and clears the failing state, leaving
    // FailingSince NaN and Points at 2.
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(meter->DataCount(), 5);
    EXPECT_NEAR(meter->GetData(4).Value1, 100, 5);
    EXPECT_NEAR(oven->GetData(4).Value1, 25, 2);
    EXPECT_EQ(session->RunLog().filter("Node 'R sample' of 'Vanish' measures again").size(), 1);
    state = session->NodeRunState(m, meter);
    EXPECT_FALSE(state.Failing);
    EXPECT_TRUE(std::isnan(state.FailingSince));
    EXPECT_EQ(state.Points, 2);
    EXPECT_FALSE(session->MeasurementFailing(m->objectName()));
    EXPECT_EQ(session->RunTotals().FailingNodes, 0);
}

TEST_F(RunState, ASetpointThatWasNotSentIsNotReportedAsSent) {
    // One segment program line, which the log reads as setpoint 300 and ramp rate 60.
    oven->SegmentProgram = "0 300 60\r\n";
    meter->Active = false;
    // The meter is inactive and only COM5 is removed, so only the oven's setpoint write is
    // attempted, and it fails.
    lab.RemovePort("COM5");
    ASSERT_TRUE(OneRun(*session));
    const QStringList log = session->RunLog();
    EXPECT_FALSE(log.filter("ET type node has decided to apply new SP/RR:300/60").isEmpty());
    EXPECT_TRUE(log.filter("-> Sent").isEmpty()) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("Readback to verify").isEmpty());
    EXPECT_FALSE(log.filter("-> Not sent: ").isEmpty());
    EXPECT_EQ(oven->SegmentLine, -1); // tried again on the next run

    // With the port back the next run sends the setpoint, reads it back, moves SegmentLine to 0,
    // and the simulated furnace holds 300.
    lab.AddSerialDevice("COM5", modbus.FurnaceLine);
    ASSERT_TRUE(lab.WritePortMap(dir.Path()));
    ASSERT_TRUE(OneRun(*session));
    EXPECT_FALSE(session->RunLog().filter("Readback to verify: SP/RR: 300/60").isEmpty());
    EXPECT_EQ(oven->SegmentLine, 0);
    EXPECT_EQ(modbus.Furnace3208->TargetSetpoint, 300);
}
