// ELFLOW controllers on a serial port: the flow server's items over ProPar, through the real
// serial layer against the simulated controllers on a pseudo-terminal.
#include <gtest/gtest.h>

#include "modbuslabfixture.h"
#include "tavlo/elflow.h"
#include "tavlo/flowserver.h"
#include "tavlo/folders.h"
#include "tavlo/portmap.h"
#include "tavlo/posixserial.h"
#include "tavlo/propar.h"

#include <QElapsedTimer>

#include <cmath>
#include <thread>

namespace {
const QString Port = QStringLiteral("COM10");
// The expected cause texts below show Node1 as ADDR:3 and Node2 as ADDR:4.
constexpr int Node1 = TModbusLab::ElflowNode1;
constexpr int Node2 = TModbusLab::ElflowNode2;

class Elflow : public ModbusLabTest {
protected:
    // Counts the frames the simulated ELFLOW line has recorded, under the lab lock; tests take the
    // difference around a call to see how many requests that call sent.
    int Frames() {
        auto lock = Sim.Lab.Lock();
        return static_cast<int>(Lab.ElflowLine->Frames.size());
    }
    template <class F>
    void Change(F f) {
        auto lock = Sim.Lab.Lock();
        f();
    }
    // Reads the measured flow until it is within tolerance of the target (10 s at most).
    bool SettlesAt(int node, double target, double tolerance, TElflowReading& last) {
        // Polls every 50 ms, and a failed read counts as not settled; last keeps the final reading
        // for the failure message. A read that gets no answer takes seconds itself, so the whole
        // wait can run past 10 s.
        QElapsedTimer clock;
        clock.start();
        do {
            last = ReadElflowMeasured(Port, node);
            if (last.Ok && std::fabs(last.Value - target) <= tolerance)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (clock.elapsed() < 10000);
        return false;
    }
};
} // namespace

// ElflowOnFlowServer takes the flow server only for FLOWDDE in any letter case and with blanks
// around it; every other name, including one that the port map written below lists, goes to a
// serial port.
TEST(ElflowPort, FlowServerOrSerialPort) {
    TTestFolder folder;
    // The data folder is pointed at the temporary folder so that the ports.ini written next is the
    // port map the lookup sees.
    SetDataFolder(folder.Path());
    folder.Write("Utility/ports.ini", "[Ports]\r\nLABDDE1=/dev/ttyUSB3\r\n");
    const struct {
        const char* Port;
        bool FlowServer;
    } cases[] = {
        {"FLOWDDE", true}, {"FlowDDE", true}, {" FLOWDDE ", true}, {"COM10", false},
        {"ttyUSB0", false}, {"/dev/serial/by-id/usb-FTDI_A9DDE3F-if00", false},
        {"LABDDE1", false}, // a port of the map
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElflowOnFlowServer(QString::fromLatin1(c.Port)), c.FlowServer) << c.Port;
}

TEST_F(Elflow, ValidationReadsTheDeviceType) {
    // The connected-node address must validate as well as the two configured nodes; the exact
    // request frames recorded for it are checked just below.
    for (int node : {Node1, Node2, ProPar::ConnectedNode}) {
        QString answer;
        EXPECT_TRUE(ValidateElflow(Port, node, &answer)) << node << answer.toStdString();
        EXPECT_EQ(answer, "DMFC");
    }
    {
        auto lock = Sim.Lab.Lock();
        EXPECT_TRUE(Lab.ElflowLine->Frames.contains(":0703047161716100"));
        EXPECT_TRUE(Lab.ElflowLine->Frames.contains(":0780047161716100"));
    }
    // Once the second controller reports another device type, validation fails, and the cause
    // names the type that was found.
    Change([&] { Lab.Elflow2->DeviceType = QStringLiteral("DMFM"); });
    QString answer;
    EXPECT_FALSE(ValidateElflow(Port, Node2, &answer));
    EXPECT_EQ(answer, "ELFLOW COM10 ADDR:4 is a \"DMFM\", not a DMFC");
    EXPECT_FALSE(ValidateElflow(Port, 9, &answer)); // nobody at node 9
    EXPECT_EQ(answer, "ELFLOW COM10 ADDR:9, P(90) device type: no answer within 1000 ms");
}

TEST_F(Elflow, TheToolsItemsAndTheSetpointWrite) {
    // The setpoint is fixed first so that the tool's Setpoint field can be compared with a known
    // value.
    Change([&] { Lab.Elflow2->Setpoint = 8000; });
    const TElflowToolValues v = ReadElflowTool(Port, Node2);
    EXPECT_TRUE(v.Ok) << v.Failures.join('\n').toStdString();
    EXPECT_EQ(v.SerialNumber, "M21298765B");
    EXPECT_EQ(v.Gas, "O2");
    EXPECT_EQ(v.Unit, "mln/min");
    EXPECT_EQ(v.Range, 50);
    EXPECT_EQ(v.Setpoint, 8000);
    // The simulated flow moves, so it is only held within 0 and the 50 mln/min range.
    EXPECT_GE(v.Flow, 0);
    EXPECT_LE(v.Flow, 50);
    EXPECT_EQ(ReadElflowItem(Port, Node1, FlowParam::SerialNumber).Text, "M21212345A");
    EXPECT_EQ(ReadElflowItem(Port, Node1, FlowParam::Capacity).Value, 200);

    // The rounded value is the instrument's setpoint, 32000 being 100 %; outside that range
    // nothing is sent.
    const struct {
        double Value;
        // Ties round to the even integer: 12.5 gives 12 and 13.5 gives 14. 32000.4 rounds to 32000
        // and is sent, -0.4 rounds to 0 and is sent, while 32000.6 rounds to 32001 and is refused.
        // NaN, -1 and 1e12 are refused as well.
        int Written; // -1: refused
    } cases[] = {{12.5, 12}, {13.5, 14}, {16000, 16000}, {0, 0}, {32000.4, 32000},
                 {-0.4, 0},  {32000.6, -1}, {-1, -1},   {NAN, -1}, {1e12, -1}};
    for (const auto& c : cases) {
        // The setpoint is reset to 7 before each case, so an unchanged 7 afterwards shows that a
        // refusal wrote nothing.
        Change([&] { Lab.Elflow1->Setpoint = 7; });
        // A refused value must send no frame at all, and an accepted one exactly one.
        const int before = Frames();
        QString cause;
        EXPECT_EQ(WriteElflowSetpoint(Port, Node1, c.Value, &cause), c.Written >= 0) << c.Value;
        auto lock = Sim.Lab.Lock();
        EXPECT_EQ(Lab.Elflow1->Setpoint, c.Written >= 0 ? c.Written : 7) << c.Value;
        EXPECT_EQ(Lab.ElflowLine->Frames.size() - before, c.Written >= 0 ? 1 : 0) << c.Value;
        if (c.Written < 0) {
            // The refusal names the node, the parameter and the allowed range both in counts and
            // in percent of the capacity.
            EXPECT_TRUE(cause.startsWith("ELFLOW COM10 ADDR:3, P(9) setpoint: nothing written: ") &&
                        cause.endsWith(" is outside 0 ... 32000 (0 ... 100 % of the capacity)"))
                << cause.toStdString();
        } else {
            EXPECT_TRUE(cause.isEmpty()) << cause.toStdString();
        }
    }
    // fSetpoint follows: 16000 of a 50 mln/min controller is 25 mln/min.
    ASSERT_TRUE(WriteElflowSetpoint(Port, Node2, 16000));
    // Item 206 follows the setpoint in flow units: 16000 / 32000 × 50 mln/min = 25 mln/min.
    EXPECT_EQ(ReadElflowItem(Port, Node2, 206).Value, 25);
}

TEST_F(Elflow, MeasuredFlowFollowsASetpointRamp) {
    // 10 %, 30 %, 60 % of 200 mln/min, and back to nothing.
    double previous = -1;
    // The targets work out to 3200 / 32000 × 200 = 20, then 60 and 120 mln/min. The setpoint goes
    // to the connected-node address but the flow is read from Node1, so that write has to reach
    // Node1.
    for (const int setpoint : {3200, 9600, 19200}) {
        ASSERT_TRUE(WriteElflowSetpoint(Port, ProPar::ConnectedNode, setpoint));
        TElflowReading r;
        const double target = setpoint / 32000.0 * 200;
        EXPECT_TRUE(SettlesAt(Node1, target, 1.0, r)) << setpoint << " " << r.Value << r.Cause.toStdString();
        // Each settled reading must be above the previous one, so the ramp really rises.
        EXPECT_GT(r.Value, previous);
        previous = r.Value;
        // The measure says the same in its own scale.
        const TElflowReading measure = ReadElflowItem(Port, Node1, 8);
        // Item 8 is in counts where 32000 is 100 %, so 60 mln/min should read about 9600, within
        // 320 counts (1 %).
        EXPECT_NEAR(measure.Value, r.Value / 200 * 32000, 32000 * 0.01);
    }
    ASSERT_TRUE(WriteElflowSetpoint(Port, Node1, 0));
    TElflowReading r;
    // Writing 0 must bring the flow back down to nothing within the same tolerance.
    EXPECT_TRUE(SettlesAt(Node1, 0, 1.0, r)) << r.Value;
}

TEST_F(Elflow, ASilentInstrumentGivesNaNAndItsCause) {
    Change([&] { Lab.Elflow1->Silent = true; });
    const int before = Frames();
    QElapsedTimer clock;
    clock.start();
    const TElflowReading r = ReadElflowMeasured(Port, Node1);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(std::isnan(r.Value));
    // The measured read asks twice and then gives up, and the cause records how many times it
    // asked.
    EXPECT_EQ(r.Cause, "ELFLOW COM10 ADDR:3, P(205) fMeasure: no answer within 1000 ms (asked 2 times)");
    EXPECT_EQ(Frames() - before, 2); // a second silence ends the read
    // Two waits of 1000 ms each, so the failed read takes at least 2 s.
    EXPECT_GE(clock.elapsed(), 2000);
    // The other controller of the bus answers; the silent one stays out of the tool.
    EXPECT_TRUE(ReadElflowMeasured(Port, Node2).Ok);
    // The tool read stops at the first item that gets no answer, so only the serial-number failure
    // is listed and Range stays NaN as unread.
    const TElflowToolValues v = ReadElflowTool(Port, Node1);
    EXPECT_FALSE(v.Ok);
    ASSERT_EQ(v.Failures.size(), 1); // the first silence stops the reading
    EXPECT_EQ(v.Failures[0], "ELFLOW COM10 ADDR:3, P(92) serial number: no answer within 1000 ms");
    EXPECT_TRUE(std::isnan(v.Range));
    QString cause;
    EXPECT_FALSE(WriteElflowSetpoint(Port, Node1, 100, &cause));
    EXPECT_EQ(cause, "ELFLOW COM10 ADDR:3, P(9) setpoint: no answer within 1000 ms");
}

TEST_F(Elflow, AGarbledAnswerIsAskedForOnceMore) {
    // With one garbled reply, the item read asks again and succeeds: two frames for one value.
    Change([&] { Lab.ElflowLine->GarbleReplies = 1; });
    int before = Frames();
    const TElflowReading once = ReadElflowItem(Port, Node1, FlowParam::Capacity);
    EXPECT_TRUE(once.Ok) << once.Cause.toStdString();
    EXPECT_EQ(once.Value, 200);
    EXPECT_EQ(Frames() - before, 2);

    // Garbage every time: the item fails with what came, the FL read asks six times.
    Change([&] { Lab.ElflowLine->Faults.Garbage = true; });
    before = Frames();
    const TElflowReading item = ReadElflowItem(Port, Node1, FlowParam::Capacity);
    EXPECT_FALSE(item.Ok);
    EXPECT_TRUE(item.Cause.startsWith("ELFLOW COM10 ADDR:3, P(21) capacity: garbled answer (no ':'): #"))
        << item.Cause.toStdString();
    // Two frames again: the item read gets one more try and then fails with the garbage it
    // received.
    EXPECT_EQ(Frames() - before, 2);
    before = Frames();
    const TElflowReading measured = ReadElflowMeasured(Port, Node1);
    EXPECT_TRUE(std::isnan(measured.Value));
    EXPECT_TRUE(measured.Cause.endsWith("(asked 6 times)")) << measured.Cause.toStdString();
    // Two frames per ask, as in the item read above: 6 asks make 12 frames.
    EXPECT_EQ(Frames() - before, 12);

    // An answer cut in two bursts far apart is garbled too, and so is a wrong digit.
    Change([&] {
        Lab.ElflowLine->Faults = {};
        Lab.ElflowLine->GarbleReplies = 2;
    });
    // Both tries get a garbled reply, so the item fails, and its cause must describe the
    // non-hexadecimal digit.
    const TElflowReading digit = ReadElflowItem(Port, Node1, FlowParam::Capacity);
    EXPECT_TRUE(digit.Cause.contains("garbled answer (not hexadecimal): :G")) << digit.Cause.toStdString();
}

TEST_F(Elflow, StatusMessagesBecomeWords) {
    // The port and instrument names set here are the prefix of every error text below, as in
    // "ELFLOW COM10 ADDR:3".
    TProParPort propar;
    propar.SetPort(Port);
    propar.SetInstrument("ELFLOW");
    // A parameter the instrument does not have: its status, asked once.
    const TProParParameter missing{0, 33, 5, TProParKind::Float, "a parameter it lacks"};
    int before = Frames();
    TProParAnswer a = propar.Read(Node1, missing);
    EXPECT_EQ(a.Outcome, TProParOutcome::Status);
    EXPECT_EQ(a.Error, "ELFLOW COM10 ADDR:3, P(0) a parameter it lacks: the instrument answers status 4: "
                       "parameter number error");
    // A status answer is final: it is not asked for again, so exactly one frame is sent.
    EXPECT_EQ(Frames() - before, 1);
    // fMeasure is read-only; a setpoint above 100 % is no value.
    a = propar.WriteItem(Node1, 205, 5);
    EXPECT_TRUE(a.Error.endsWith("the instrument answers status 13: read-only parameter")) << a.Error.toStdString();
    a = propar.WriteItem(Node1, FlowParam::Setpoint, 40000);
    EXPECT_TRUE(a.Error.endsWith("the instrument answers status 6: parameter value error")) << a.Error.toStdString();
    a = propar.ReadItem(Node1, 3);
    // This error carries no instrument status.
    EXPECT_EQ(a.Error, "ELFLOW COM10 ADDR:3, P(3): no such item");
    // The user tag takes a text and gives it back.
    ASSERT_TRUE(propar.WriteText(Node2, *ProPar::ParameterOfItem(115), "Reactor 2").Ok());
    EXPECT_EQ(propar.ReadItem(Node2, 115).Text, "Reactor 2");
}

TEST_F(Elflow, APortThatIsMissingOrGoes) {
    // An unknown port name is looked for under /dev, as the cause shows.
    const TElflowReading missing = ReadElflowMeasured(QStringLiteral("COM77"), Node1);
    EXPECT_TRUE(std::isnan(missing.Value));
    EXPECT_TRUE(missing.Cause.startsWith("ELFLOW COM77 ADDR:3, P(205) fMeasure: the port does not exist: /dev/COM77"))
        << missing.Cause.toStdString();
    // A missing port is not retried, so the cause carries no "asked" count.
    EXPECT_FALSE(missing.Cause.contains("asked")); // not asked again
    QString cause;
    EXPECT_FALSE(WriteElflowSetpoint(QStringLiteral("COM77"), Node1, 10, &cause));
    EXPECT_TRUE(cause.contains("the port does not exist")) << cause.toStdString();

    // Held by another program.
    TPosixSerial holder;
    // While another handle holds the device, opening fails with "in use"; after Close the same
    // read succeeds again.
    ASSERT_TRUE(holder.Open(DevicePathOf(Port)));
    const TElflowReading held = ReadElflowItem(Port, Node1, FlowParam::Capacity);
    EXPECT_TRUE(held.Cause.contains("the port cannot be opened (in use by another program")) << held.Cause.toStdString();
    holder.Close();
    EXPECT_TRUE(ReadElflowItem(Port, Node1, FlowParam::Capacity).Ok);

    // The port is removed while the test runs; later reads must report that it does not exist.
    Sim.Lab.RemovePort(Port);
    const TElflowReading gone = ReadElflowMeasured(Port, Node1);
    EXPECT_FALSE(gone.Ok);
    EXPECT_TRUE(gone.Cause.contains("the port does not exist")) << gone.Cause.toStdString();
}
