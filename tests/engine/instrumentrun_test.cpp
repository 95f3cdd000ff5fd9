// Engine runs against the simulated laboratory.
#include <gtest/gtest.h>

#include <cmath>

#include "labsession.h"
#include "tavlo/folders.h"
#include "tavlo/userinteraction.h"
#include "tavlosim/simlab.h"
#include "tavlosim/simlan.h"
#include "tavlosim/simmeters.h"
#include "tavlosim/simswitch.h"
#include "tavlosim/cataloguelab.h"
#include "tavlosim/standardlab.h"
#include "testutil.h"

namespace {
// Fixture that builds the standard simulated laboratory into the base fixture's lab before the
// session starts, so the instrument strings below find the adapter on COM33 and the multimeter at
// GPIB address 4.
class InstrumentRun : public TLabSessionTest {
protected:
    void SetUp() override {
        TLabSessionTest::SetUp();
        QString error;
        // A fatal failure in SetUp skips the test body; the builder's error text is printed with
        // it.
        ASSERT_TRUE(BuildStandardLab(lab, devices, &error)) << error.toStdString();
        StartSession();
    }
    // Handles to the simulated devices; the tests read and change them only while holding
    // lab.Lock().
    TStandardLab devices;
};
} // namespace

TEST_F(InstrumentRun, AResistanceReadingThroughTheAdapter) {
    TMeasurement* m = AddMeasurement(*session, "Resistor");
    m->MultiTimeout = 5;
    TMeasurementNode* r = AddNode(*m, "R sample", "M2");
    r->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    // Three commands split by CRLF: clear status, select resistance, then query a reading whose
    // answer becomes Value1.
    r->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
    TMeasurementNode* timer = AddNode(*m, "T timer", "TI");
    timer->Instrument = r->Instrument;
    // Two runs give two points; the second one is checked so that a value from the first run is
    // not mistaken for the newest.
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(r->DataCount(), 2);
    EXPECT_NEAR(r->GetData(1).Value1, 100, 5); // the simulated 100 ohm resistor with noise
    // Times are in days, so 60.0 / SecondsPerDay lets the point lie up to one minute from now.
    EXPECT_NEAR(r->GetData(1).Time, Now(), 60.0 / SecondsPerDay);
    // A timer node runs its lists and stores nothing but the padding of its index: no value.
    for (const TMeasurementResult& p : timer->Points())
        EXPECT_TRUE(std::isnan(p.Value1));
    const QStringList log = session->RunLog();
    // The log lines trace the reading's path: a serial port for COM33 was created, no switching
    // stage ran, and the measuring loop reached its end.
    EXPECT_FALSE(log.filter("**Serial port component created : COM33").isEmpty());
    EXPECT_FALSE(log.filter("**1st switching stage POST: No switching").isEmpty());
    EXPECT_FALSE(log.filter("Measuring loop ended").isEmpty());
}

TEST_F(InstrumentRun, ASilentInstrumentStoresNaNWithItsCauseAndTheRunGoesOn) {
    TMeasurement* m = AddMeasurement(*session, "Silent");
    m->MultiTimeout = 1;
    TMeasurementNode* missing = AddNode(*m, "a missing", "M2");
    missing->Instrument = "Multimeter K2000 COM33 ADDR:21 EOS:0 GPIB"; // nobody at address 21
    missing->GPIBBeforePoint = ":MEAS?";
    TMeasurementNode* present = AddNode(*m, "b present", "M2");
    present->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    present->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
    ASSERT_TRUE(OneRun(*session));
    // The silent node still gets exactly one point, a NaN, so its index stays in step with the
    // node that answered.
    ASSERT_EQ(missing->DataCount(), 1);
    EXPECT_TRUE(std::isnan(missing->GetData(0).Value1));
    ASSERT_EQ(present->DataCount(), 1);
    EXPECT_NEAR(present->GetData(0).Value1, 100, 5);
    // Exactly one failure line names node and measurement, and its cause must name the instrument
    // type, GPIB address and port.
    const QStringList failed = session->RunLog().filter("Node 'a missing' of 'Silent' failed: ");
    ASSERT_EQ(failed.size(), 1) << session->RunLog().join('\n').toStdString();
    EXPECT_TRUE(failed.first().contains("K2000 at GPIB address 21 on COM33")) << failed.first().toStdString();
    // The working node after it logs no failure, so the first node's failure did not spill over.
    EXPECT_TRUE(session->RunLog().filter("Node 'b present'").isEmpty());
}

TEST_F(InstrumentRun, ALanMultimeterReadThroughTwoConnections) {
    // A simulated SCPI meter of the DMM6500 kind wrapped as a LAN instrument; AddTcpDevice returns
    // the local TCP port it listens on, and 0 means it could not be added.
    auto meter = std::make_shared<TSimScpiMeter>(TSimScpiMeter::KeithleyDMM6500);
    const uint16_t port = lab.AddTcpDevice("DMM6500", std::make_shared<TSimLanInstrument>(meter));
    ASSERT_NE(port, 0);
    TMeasurement* m = AddMeasurement(*session, "LAN");
    m->MultiTimeout = 5;
    TMeasurementNode* r = AddNode(*m, "R lan", "M2");
    // The LAN form of the instrument string gives host and port where the GPIB form gives port and
    // address; the port is filled in from the one just added.
    r->Instrument = QStringLiteral("Multimeter DMM6500 127.0.0.1 %1 LAN").arg(port);
    r->GPIBBeforePoint = ":MEAS:RES?";
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(r->DataCount(), 1);
    // Only a positive value is checked, since no fixed resistance is set for this meter here.
    EXPECT_GT(r->GetData(0).Value1, 0);
    const QStringList log = session->RunLog();
    // Log lines show that the LAN interface was chosen, the query was sent and a TCP/IP answer
    // came back.
    EXPECT_FALSE(log.filter("Instrument InterfaceType LAN").isEmpty());
    EXPECT_FALSE(log.filter(" Sent: :MEAS:RES?").isEmpty());
    EXPECT_FALSE(log.filter(" TCPIP - result: ").isEmpty());
}

TEST_F(InstrumentRun, BroadcastToASerialPort) {
    auto recorder = std::make_shared<TSimBroadcastReceiver>();
    // A receiver records what arrives on COM9; writing the port map into the test folder is what
    // lets the engine find that port.
    ASSERT_FALSE(lab.AddSerialDevice("COM9", recorder).isEmpty());
    lab.WritePortMap(dir.Path());
    TMeasurement* m = AddMeasurement(*session, "Broadcast");
    TMeasurementNode* binary = AddNode(*m, "a binary", "AU");
    binary->AUType = "COM";
    binary->AUCOM = "COM9";
    // Binary broadcast for the first node; the test expects its bytes as the first five of the ten
    // received, and the node stores no point.
    binary->AUCOMBinary = "2 65 66 3 x 7\r\n300";
    TMeasurementNode* text = AddNode(*m, "b text", "AU");
    text->AUType = "COM";
    text->AUCOM = "COM9";
    // The text node writes expression 1.5 with number format "0,00", giving "1,50" on the wire and
    // in the log, while Value1 stores 1.5.
    text->AUCOMExpression = "1.5";
    text->AUCOMNumberFormat = "0,00";
    // No device sits on COM99, so opening fails and the node stores a NaN point; the next node
    // names no port at all and stores nothing.
    TMeasurementNode* nowhere = AddNode(*m, "c nowhere", "AU");
    nowhere->AUType = "COM";
    nowhere->AUCOM = "COM99";
    TMeasurementNode* undefined = AddNode(*m, "d undefined", "AU");
    undefined->AUType = "COM";
    ASSERT_TRUE(OneRun(*session));
    // Serial delivery is polled until ten bytes have arrived, reading the recorder only under the
    // lab lock.
    ASSERT_TRUE(RunUntil([&] {
        auto lock = lab.Lock();
        return recorder->Bytes.size() >= 10;
    }));
    {
        auto lock = lab.Lock();
        // The explicit length 10 keeps the embedded control bytes in the expected value; order
        // follows node order, the binary bytes first, then "1,50" ending in CR.
        EXPECT_EQ(recorder->Bytes, QByteArray("\x02" "AB\x03" "\x2C" "1,50\r", 10));
        EXPECT_TRUE(recorder->Lines.last().endsWith("1,50")); // after the binary bytes
    }
    EXPECT_EQ(binary->DataCount(), 0); // a binary broadcast stores no point
    ASSERT_EQ(text->DataCount(), 1);
    EXPECT_EQ(text->GetData(0).Value1, 1.5);
    ASSERT_EQ(nowhere->DataCount(), 1);
    EXPECT_TRUE(std::isnan(nowhere->GetData(0).Value1));
    EXPECT_EQ(undefined->DataCount(), 0);
    EXPECT_FALSE(session->RunLog().filter("AUCOM broadcast: 1,50").isEmpty());
    EXPECT_FALSE(session->RunLog().filter("AUCOM broadcast not performed, port could not be opened").isEmpty());
    EXPECT_FALSE(session->RunLog().filter("AUCOM broadcast not performed, port not defined").isEmpty());
}

TEST_F(InstrumentRun, SwitchingBeforeAndAfterTheNode) {
    // A switch unit is plugged onto the adapter at GPIB address 20, under the lab lock like every
    // device change.
    auto unit = std::make_shared<TSimSwitchUnit>();
    {
        auto lock = lab.Lock();
        devices.Adapter->Plug(20, unit); // an address the catalogue leaves free
    }
    TMeasurement* m = AddMeasurement(*session, "Switched");
    TMeasurementNode* manual = AddNode(*m, "a manual", "TI");
    manual->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    // A manual connection pauses the run with a message before and after the node, which the
    // recording UI captures as the two messages checked below.
    manual->Connection = "Manual";
    TMeasurementNode* external = AddNode(*m, "b external", "M2");
    external->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    external->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
    external->Connection = "Switch";
    external->Switch = "Switch K7001 COM33 ADDR:20 EOS:0";
    // Before the point all channels open and 1!1 and 1!4 close; after the point 1!4 opens again.
    external->SwitchGPIBBeforePoint = "ROUT:OPEN:ALL\r\nROUT:CLOS (@1!1,1!4)";
    external->SwitchGPIBAfterPoint = "ROUT:OPEN (@1!4)";
    ASSERT_TRUE(OneRun(*session));
    const QStringList messages = ui.Messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], "Tavlo 2 is paused for manual cable switching.\r\n\r\nMeasurement: Switched "
                           "\r\nNode: a manual \r\nPhase: Before measurement of this node");
    EXPECT_TRUE(messages[1].endsWith("Phase: After measurement of this node"));
    // The reading between the switching stages reached the multimeter at its own address.
    ASSERT_EQ(external->DataCount(), 1);
    EXPECT_NEAR(external->GetData(0).Value1, 100, 5);
    auto lock = lab.Lock();
    // Trace: OPEN:ALL leaves nothing closed, CLOS closes 1!1 and 1!4, OPEN (@1!4) reopens 1!4, so
    // only 1!1 stays closed.
    EXPECT_EQ(unit->Received, (QStringList{"ROUT:OPEN:ALL", "ROUT:CLOS (@1!1,1!4)", "ROUT:OPEN (@1!4)"}));
    EXPECT_EQ(unit->Closed, QStringList{"1!1"});
}

TEST_F(InstrumentRun, AnImpedanceSweepHandsEveryPointOverAtOnce) {
    TCatalogueLab catalogue;
    // Adds the catalogue's instruments to the adapter; AddressOf gives the GPIB address at which
    // the Hioki was placed.
    ASSERT_TRUE(AddCatalogueInstruments(lab, *devices.Adapter, catalogue, QString()));
    TMeasurement* m = AddMeasurement(*session, "Sweep");
    m->ImpTimeout = 10;
    TMeasurementNode* sweep = AddNode(*m, "a sweep", "IS");
    sweep->Instrument = QStringLiteral("Imp.Spectrometer Hioki_3522-50 COM33 ADDR:%1 EOS:0 GPIB")
                            .arg(catalogue.AddressOf("Hioki_3522-50"));
    // Start 100000 Hz, three points, each frequency times 0.1: 100000, 10000 and 1000 Hz; Value3
    // holds the frequency, and the middle point shows in the log as 10000.000Hz.
    sweep->SweepStartHz = 100000;
    sweep->SweepPoints = 3;
    sweep->SweepStep = 0.1;
    // A single-frequency node on the same instrument runs after the sweep and must still get a
    // real reading at 1000 Hz.
    TMeasurementNode* single = AddNode(*m, "b single", "IC");
    single->Instrument = sweep->Instrument;
    single->Frequency = 1000;
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(sweep->DataCount(), 3);
    EXPECT_NEAR(sweep->GetData(0).Value3, 100000, 1);
    EXPECT_NEAR(sweep->GetData(2).Value3, 1000, 1);
    EXPECT_TRUE(sweep->SweepFinished);
    ASSERT_EQ(single->DataCount(), 1);
    EXPECT_NEAR(single->GetData(0).Value3, 1000, 1);
    EXPECT_FALSE(std::isnan(single->GetData(0).Value1));
    EXPECT_FALSE(session->RunLog().filter(" *** At 10000.000Hz").isEmpty());
    // A finished sweep is not run again until it is reset.
    ASSERT_TRUE(OneRun(*session)) << session->RunLog().mid(session->RunLog().size() - 5).join("\n").toStdString();
    // The second run succeeds, but the finished sweep adds no points to its three.
    EXPECT_EQ(sweep->DataCount(), 3);
}

TEST_F(InstrumentRun, AGpibActionSendsItsComputedCommands) {
    TMeasurement* m = AddMeasurement(*session, "Action");
    TMeasurementNode* action = AddNode(*m, "set", "AU");
    action->AUType = "GPIB";
    action->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    // AG1 evaluates to 7, is held to AG1Max 5 and formatted with "0.0", so $AG1 in the code
    // becomes 5.0 and Value1 stores 5.
    action->AG1Expression = "7";
    action->AG1Max = 5;
    action->AG1Format = "0.0";
    action->AGGPIBCode = "SENS:VOLT:NPLC $AG1";
    TMeasurementNode* missing = AddNode(*m, "set nan", "AU");
    missing->AUType = "GPIB";
    missing->Instrument = action->Instrument;
    // $N9.V1 refers to a node this measurement lacks, so AG2 is NaN: it is stored as Value2, but
    // no SENS:CURR command reaches the meter.
    missing->AG2Expression = "$N9.V1";
    missing->AG2Max = 5;
    missing->AGGPIBCode = "SENS:CURR:NPLC $AG2";
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(action->DataCount(), 1);
    EXPECT_EQ(action->GetData(0).Value1, 5);
    ASSERT_EQ(missing->DataCount(), 1);
    EXPECT_TRUE(std::isnan(missing->GetData(0).Value2)); // stored, but nothing sent
    auto lock = lab.Lock();
    const QStringList received = devices.Keithley->Received;
    EXPECT_TRUE(received.contains("SENS:VOLT:NPLC 5.0"));
    EXPECT_TRUE(received.filter("SENS:CURR").isEmpty());
}

TEST_F(InstrumentRun, AnInstrumentThatStopsAnsweringMidRun) {
    TMeasurement* m = AddMeasurement(*session, "Flaky");
    m->MultiTimeout = 2;
    TMeasurementNode* r = AddNode(*m, "a meter", "M2");
    r->Instrument = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
    r->GPIBBeforePoint = "*CLS\r\nFUNC 'RES'\r\n:MEAS?";
    // A heartbeat node with no type still gains a point each run, which shows the run reached the
    // node after the failing meter.
    TMeasurementNode* beat = AddNode(*m, "b heartbeat", "AU");
    ASSERT_TRUE(OneRun(*session));
    ASSERT_EQ(r->DataCount(), 1);
    {
        auto lock = lab.Lock();
        // NoAnswer makes the simulated Keithley stay silent; it is set and cleared under the lab
        // lock.
        devices.Keithley->Faults.NoAnswer = true;
    }
    ASSERT_TRUE(OneRun(*session));
    // No reading: NaN in its place, with the cause; the run went on to the next node.
    EXPECT_EQ(beat->DataCount(), 2);
    ASSERT_EQ(r->DataCount(), 2);
    EXPECT_TRUE(std::isnan(r->GetData(1).Value1));
    const QStringList failed = session->RunLog().filter("Node 'a meter' of 'Flaky' failed: ");
    ASSERT_EQ(failed.size(), 1) << session->RunLog().join('\n').toStdString();
    EXPECT_TRUE(failed.first().contains("K2000 at GPIB address 4 on COM33")) << failed.first().toStdString();
    {
        auto lock = lab.Lock();
        devices.Keithley->Faults.NoAnswer = false;
    }
    ASSERT_TRUE(OneRun(*session));
    EXPECT_EQ(r->DataCount(), 3);
    EXPECT_NEAR(r->GetData(2).Value1, 100, 5);
    // Recovery logs one "measures again" line, so failure and recovery are each reported once per
    // episode, not once per run.
    EXPECT_EQ(session->RunLog().filter("Node 'a meter' of 'Flaky' measures again").size(), 1);
}

TEST_F(InstrumentRun, ASweepStopsWhenItsNodeIsMadeInactive) {
    TCatalogueLab catalogue;
    ASSERT_TRUE(AddCatalogueInstruments(lab, *devices.Adapter, catalogue, QString()));
    TMeasurement* m = AddMeasurement(*session, "Stopped sweep");
    m->ImpTimeout = 10;
    TMeasurementNode* sweep = AddNode(*m, "sweep", "IS");
    sweep->Instrument = QStringLiteral("Imp.Spectrometer Hioki_3522-50 COM33 ADDR:%1 EOS:0 GPIB")
                            .arg(catalogue.AddressOf("Hioki_3522-50"));
    sweep->SweepStartHz = 100000;
    sweep->SweepPoints = 10;
    sweep->SweepStep = 0.5;
    // One tick starts the engine without waiting for it; the node is switched off from the test
    // after its first point, while the sweep goes on.
    session->EngineTick();
    ASSERT_NE(session->CurrentEngine(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return sweep->DataCount() >= 1; }, 60000));
    sweep->Active = false; // the user switches the node off during the sweep
    // The run ends by itself after the node is made inactive; the following tick frees it.
    ASSERT_TRUE(RunUntil([&] { return session->CurrentEngine()->FinishedMeasuring.load(); }, 60000));
    session->EngineTick();
    // Fewer than 4 of the 10 points arrive, and the sweep is marked finished so it does not start
    // over.
    EXPECT_LT(sweep->DataCount(), 4);
    EXPECT_TRUE(sweep->SweepFinished);
    EXPECT_FALSE(session->RunLog().filter("Sweep stopped: the node was made inactive").isEmpty());
}
