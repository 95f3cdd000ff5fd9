// The simulated laboratory's example measurements, written, loaded and run by the engine
// against the laboratory that tavlo-sim serves.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <complex>
#include <memory>

#include "labsession.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurementfile.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlosim/examples.h"
#include "tavlosim/modbuslab.h"
#include "tavlosim/simanalysers.h"
#include "tavlosim/simmeters.h"
#include "tavlosim/standardlab.h"

namespace {

// Returns the number after "ADDR:" in the node's instrument line, or -1 if there is none. For
// example, "Eurotherm 3208 COM5 ADDR:1" gives 1.
int AddressOf(const TMeasurementNode& node) {
    const auto m = QRegularExpression(QStringLiteral("ADDR:(\\d+)")).match(node.Instrument);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Builds the standard and Modbus labs, makes the flow server's port known, starts the session and
// writes the three example files.
class Examples : public TLabSessionTest {
protected:
    void SetUp() override {
        TLabSessionTest::SetUp();
        QString error;
        ASSERT_TRUE(BuildStandardLab(lab, standard, &error)) << error.toStdString();
        ASSERT_TRUE(BuildModbusLab(lab, modbus, &error)) << error.toStdString();
        ASSERT_TRUE(WriteServiceMap(dir.Path(), TModbusLab::FlowService, modbus.FlowServerPort, &error))
            << error.toStdString();
        StartSession();
        // The session's setup ID, so that the examples are fit to run.
        ASSERT_TRUE(WriteExampleMeasurements(dir.Path(), "4711", &error)) << error.toStdString();
        paths = ExampleMeasurementPaths(dir.Path());
    }
    // Loads an example by index into the session's list without asking whether it should be
    // active.
    TMeasurement* Open(int example) {
        TLoadOptions options;
        options.AskActive = false;
        return LoadMeasurement(paths.value(example), session->MeasurementsList, options);
    }
    // An ASSERT failure here returns only from this helper, not from the test. milliseconds bounds
    // each single run.
    void Runs(int count, int milliseconds = 60000) {
        for (int run = 0; run < count; ++run)
            ASSERT_TRUE(OneRun(*session, milliseconds)) << "run " << run + 1;
    }
    TStandardLab standard;
    TModbusLab modbus;
    QStringList paths;
};

} // namespace

TEST_F(Examples, ThreeMeasurementFilesForTheLaboratory) {
    ASSERT_EQ(paths.size(), 3);
    // The node types of each file, in node order.
    const QStringList types[] = {{"ET", "M4"}, {"IS", "IC"}, {"AU", "FL", "AU"}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(QFile::exists(paths[i])) << paths[i].toStdString();
        EXPECT_TRUE(paths[i].startsWith(dir.Path("Measurements/Examples/")));
        TMeasurement* m = Open(i);
        ASSERT_NE(m, nullptr) << paths[i].toStdString();
        EXPECT_EQ(m->DeviceSetup(), "4711");
        EXPECT_TRUE(m->Active);
        ASSERT_EQ(m->NodeCount(), types[i].size());
        for (int n = 0; n < m->NodeCount(); ++n) {
            EXPECT_EQ(m->NodeInOrder(n)->NodeType, types[i][n]) << paths[i].toStdString() << " " << n;
            EXPECT_TRUE(m->NodeInOrder(n)->Active);
        }
    }
    // Written again, a changed copy is replaced.
    QFile changed(paths[0]);
    // The first file is overwritten with junk. Writing the examples again with setup "0" must
    // replace it.
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    changed.write("not a measurement");
    changed.close();
    QString error;
    ASSERT_TRUE(WriteExampleMeasurements(dir.Path(), "0", &error));
    QFile rewritten(paths[0]);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rewritten.readAll().contains("DeviceSetup = '0'"));
    // A data folder that is a file: a clear message, nothing written.
    dir.Write("plain", "x");
    // A plain file where a folder is needed makes the write fail, and the error names the path
    // that could not be made.
    EXPECT_FALSE(WriteExampleMeasurements(dir.Path("plain"), "0", &error));
    EXPECT_TRUE(error.contains(dir.Path("plain/Measurements/Examples"))) << error.toStdString();
}

TEST_F(Examples, FourWireResistanceWhileTheFurnaceFollowsItsProgram) {
    TMeasurement* m = Open(0);
    ASSERT_NE(m, nullptr);
    TMeasurementNode* furnace = m->NodeInOrder(0);
    TMeasurementNode* sample = m->NodeInOrder(1);
    ASSERT_EQ(AddressOf(*furnace), 1); // the 3208 of the furnace line
    ASSERT_EQ(AddressOf(*sample), TStandardLab::KeithleyAddress);
    Runs(2);
    // The first line set the ramp rate at room temperature, the second started the ramp.
    EXPECT_EQ(furnace->SegmentLine, 1);
    // After two runs the program is at its second line, the previous setpoint is 300, and the
    // controller holds target 300 at ramp 60.
    EXPECT_EQ(furnace->SegmentSPPrev, 300);
    {
        auto lock = lab.Lock();
        EXPECT_EQ(modbus.Furnace3208->TargetSetpoint, 300);
        EXPECT_EQ(modbus.Furnace3208->RampRate, 60);
    }
    // Ten minutes later the third line is due.
    furnace->FAM -= 11.0 / (24 * 60);
    Runs(1);
    EXPECT_EQ(furnace->SegmentLine, 2);
    {
        auto lock = lab.Lock();
        EXPECT_EQ(modbus.Furnace3208->TargetSetpoint, 450);
    }
    // Three points: the room-temperature reading, the first setpoint of 25, and a working setpoint
    // between 25 and 300 read while ramping.
    ASSERT_EQ(furnace->DataCount(), 3);
    EXPECT_NEAR(furnace->GetData(0).Value1, 25, 2); // room temperature
    EXPECT_EQ(furnace->GetData(1).Value2, 25);      // the first line's setpoint
    // Read before the third line was sent: the working setpoint is on its way to 300.
    EXPECT_GT(furnace->GetData(2).Value2, 25);
    EXPECT_LT(furnace->GetData(2).Value2, 300);
    EXPECT_GT(furnace->GetData(2).Value1, furnace->GetData(0).Value1);
    // The four-wire reading leaves out the leads' 0.25 ohm.
    ASSERT_EQ(sample->DataCount(), 3);
    for (const TMeasurementResult& p : sample->Points())
        EXPECT_NEAR(p.Value1, 100, 0.05);
    // The lab thread writes Received, so it is read under the lock.
    auto lock = lab.Lock();
    EXPECT_TRUE(standard.Keithley->Received.contains("FUNC 'FRES'"));
}

TEST_F(Examples, ImpedanceSweepFollowsTheSample) {
    TMeasurement* m = Open(1);
    ASSERT_NE(m, nullptr);
    TMeasurementNode* sweep = m->NodeInOrder(0);
    TMeasurementNode* single = m->NodeInOrder(1);
    // The cast checks that the instrument at the sweep node's address is a simulated Hioki 3522.
    const auto hioki =
        std::dynamic_pointer_cast<TSimHioki3522>(standard.Adapter->Instrument(AddressOf(*sweep)));
    ASSERT_TRUE(hioki) << sweep->Instrument.toStdString();
    Runs(1, 120000);
    EXPECT_TRUE(sweep->SweepFinished);
    ASSERT_EQ(sweep->DataCount(), sweep->SweepPoints);
    ASSERT_GE(sweep->SweepPoints, 5);
    ASSERT_EQ(single->DataCount(), 1);
    TSimRcSample sample;
    {
        // The sample is copied under the lab's lock and then used without it.
        auto lock = lab.Lock();
        sample = hioki->Sample;
    }
    std::vector<TMeasurementResult> points = sweep->Points();
    points.push_back(single->GetData(0));
    // Sweep frequencies grow geometrically from SweepStartHz by SweepStep. The last entry is the
    // single node's point, which is checked against its own Frequency. Real and imaginary parts
    // may differ from the model by 1 % of |Z|.
    double f = sweep->SweepStartHz;
    for (size_t i = 0; i < points.size(); ++i) {
        const double expected = i + 1 < points.size() ? f : single->Frequency;
        const TMeasurementResult& p = points[i];
        EXPECT_NEAR(p.Value3, expected, expected * 1e-6) << i;
        const std::complex<double> z = sample.Impedance(expected);
        EXPECT_NEAR(p.Value1, z.real(), std::abs(z) * 0.01) << expected << " Hz";
        EXPECT_NEAR(p.Value2, z.imag(), std::abs(z) * 0.01) << expected << " Hz";
        f *= sweep->SweepStep;
    }
    EXPECT_NEAR(points[sweep->SweepPoints - 1].Value3, sweep->SweepEndHz, 1e-6);

    // The sweep's series hold its points exactly once, also after the end of the run, another
    // run and a refill.
    auto sweepSeries = [&] {
        QList<TRtPointSeries*> list;
        for (QObject* item : m->Graphs->Items())
            if (auto* g = qobject_cast<TRtGraph2D*>(item))
                for (TRtSeries* s : g->Series())
                    if (auto* p = qobject_cast<TRtPointSeries*>(s);
                        p && p->GetSweepNode() == sweep->objectName().mid(1).toInt())
                        list.append(p);
        return list;
    };
    auto expectSweepOnce = [&](const char* when) {
        const QList<TRtPointSeries*> list = sweepSeries();
        ASSERT_FALSE(list.isEmpty()) << when;
        for (TRtPointSeries* s : list) {
            // Count and ValidCount both equal SweepPoints, so no sweep point was added twice.
            EXPECT_EQ(s->Count(), sweep->SweepPoints) << when << " " << s->Caption.toStdString();
            EXPECT_EQ(s->ValidCount(), sweep->SweepPoints) << when;
        }
    };
    expectSweepOnce("after the run");
    Runs(1, 120000);
    expectSweepOnce("after another run");
    GraphFeed(*m).RefillSeries();
    expectSweepOnce("after a refill");
}

TEST_F(Examples, FlowRampAndTheSupplyThatFollowsIt) {
    TMeasurement* m = Open(2);
    ASSERT_NE(m, nullptr);
    TMeasurementNode* setpoint = m->NodeInOrder(0);
    TMeasurementNode* flow = m->NodeInOrder(1);
    TMeasurementNode* supply = m->NodeInOrder(2);
    ASSERT_EQ(setpoint->AUType, "Flow");
    ASSERT_EQ(supply->AUType, "GPIB");
    // The ELFLOW controller on the ProPar line, reached over its serial port.
    EXPECT_TRUE(setpoint->Instrument.startsWith("MassFlowController ELFLOW COM10 "));
    EXPECT_EQ(flow->Instrument, setpoint->Instrument);
    ASSERT_EQ(AddressOf(*flow), TModbusLab::ElflowNode1);
    const auto source =
        std::dynamic_pointer_cast<TSimScpiMeter>(standard.Adapter->Instrument(AddressOf(*supply)));
    ASSERT_TRUE(source && source->Model == TSimScpiMeter::AgilentE3642A) << supply->Instrument.toStdString();
    Runs(3);
    // The setpoint follows the run index: 10 % at index 0 (the first two runs), then 20 %;
    // it is sent when it changes.
    const double ramp[] = {3200, 3200, 6400};
    const double sent[] = {1, 0, 1};
    ASSERT_EQ(setpoint->DataCount(), 3);
    ASSERT_EQ(flow->DataCount(), 3);
    ASSERT_EQ(supply->DataCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(setpoint->GetData(i).Value1, ramp[i]) << i;
        EXPECT_EQ(setpoint->GetData(i).Value3, sent[i]) << i;
        // The supply voltage is the setpoint over 6400: 3200 gives 0.5 and 6400 gives 1.0,
        // matching the two SOUR:VOLT lines below.
        EXPECT_DOUBLE_EQ(supply->GetData(i).Value1, ramp[i] / 6400) << i;
        // The measured flow in mln/min, on its way to 20 and then 40 mln/min.
        const TMeasurementResult p = flow->GetData(i);
        EXPECT_GE(p.Value1, 0) << i;
        // The upper bound scales the setpoint by 200 / 32000 and adds 1: 3200 gives 21 and 6400
        // gives 41 mln/min.
        EXPECT_LT(p.Value1, ramp[i] / 32000 * 200 + 1) << i;
        EXPECT_TRUE(std::isnan(p.Value2)) << i;
    }
    EXPECT_GT(flow->GetData(1).Value1, flow->GetData(0).Value1);
    {
        auto lock = lab.Lock();
        EXPECT_EQ(modbus.Elflow1->Setpoint, 6400);
        EXPECT_TRUE(source->Received.contains("SOUR:VOLT 0.500"));
        EXPECT_TRUE(source->Received.contains("SOUR:VOLT 1.000"));
        EXPECT_DOUBLE_EQ(source->SourceVoltage, 1.0);
        EXPECT_TRUE(source->OutputOn);
    }
}
