/*
 * These tests drive the GPIB-over-serial adapter object against a simulated lab on port COM33 and
 * check its behaviour. They check which "++" command lines the simulated adapter records, what
 * state the adapter and instrument end in, and how long each call takes. The fixture builds the
 * lab and writes its port map before anything opens the port. Tests read the simulated adapter's
 * record only under the lab's lock. Timing bounds are loose enough for scheduling jitter but tight
 * enough to tell a real wait from a skipped one.
 */
#include <gtest/gtest.h>

#include "simfixture.h"
#include "tavlo/log.h"
#include "tavlo/posixserial.h"
#include "tavlo/prologix.h"
#include "tavlosim/standardlab.h"

#include <future>
#include <thread>

namespace {
class PrologixTest : public ::testing::Test {
protected:
    // The port map has to exist before any command opens COM33. The 20 ms read loop and 400 ms
    // readout keep every waiting call in these tests short.
    PrologixTest() {
        BuildStandardLab(Sim.Lab, Devices);
        Sim.Lab.WritePortMap(Sim.Folder.Path());
        Adapter.SetPort(QStringLiteral("COM33"));
        Adapter.SetBaudRate(115200);
        Adapter.SetWindowsReadLoopTimeoutMS(20);
        Adapter.SetReadoutTimeoutMS(400);
    }
    // Returns a copy taken under the lab lock, so comparisons never see the record while the
    // simulation appends to it.
    QList<QByteArray> Lines() {
        auto lock = Sim.Lab.Lock();
        return Devices.Adapter->Lines;
    }
    QByteArray Raw() {
        auto lock = Sim.Lab.Lock();
        return Devices.Adapter->RawInput;
    }
    // Both records are emptied, so the checks that follow see only later traffic.
    void ClearRecord() {
        auto lock = Sim.Lab.Lock();
        Devices.Adapter->Lines.clear();
        Devices.Adapter->RawInput.clear();
    }
    // Waits until the adapter has taken in what was sent without waiting.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

    TSimFixture Sim;
    TStandardLab Devices;
    TPrologix Adapter;
};
} // namespace

// On a fresh object, only the terminator and EOI setters are checked for sending a value equal to
// the default.
TEST_F(PrologixTest, FreshObjectAssumesNothingAndStartsAtZero) {
    TPrologix fresh;
    EXPECT_EQ(fresh.Address(), 0u);
    EXPECT_EQ(fresh.Terminator(), 0);
    EXPECT_FALSE(fresh.EOIonSend());
    EXPECT_FALSE(fresh.EOTEnabled());
    EXPECT_FALSE(fresh.AutoRead());
    EXPECT_EQ(fresh.ReadoutTimeoutMS(), 1000u); // a TSerialPort underneath
    // Terminator 0 and EOI off on a fresh object are sent: the adapter may hold anything.
    {
        auto lock = Sim.Lab.Lock();
        // The simulated adapter starts with other values, so the final checks show that the two
        // commands changed it.
        Devices.Adapter->Eos = 2;
        Devices.Adapter->Eoi = true;
    }
    Adapter.SetTerminator(0);
    Adapter.SetEOIonSend(false);
    Settle();
    EXPECT_EQ(Lines(), QList<QByteArray>({"++eos 0", "++eoi 0"}));
    auto lock = Sim.Lab.Lock();
    EXPECT_EQ(Devices.Adapter->Eos, 0);
    EXPECT_FALSE(Devices.Adapter->Eoi);
}

// Each repeated setter call adds no line. Unlike the terminator, a fresh object's
// SetEOTEnabled(false) sends nothing.
TEST_F(PrologixTest, CachedStateIsNotResent) {
    Adapter.SetEOIonSend(true);
    Adapter.SetEOIonSend(true);
    Adapter.SetTerminator(2);
    Adapter.SetTerminator(2);
    Adapter.SetEOTEnabled(false); // already off: nothing
    Adapter.SetAddress(4);
    // The count after the first address change lets mid() show that a repeated SetAddress(4) adds
    // nothing and only the two real changes follow.
    const int afterFirstAddress = Lines().size();
    Adapter.SetAddress(4);
    Adapter.SetTerminator(1);
    Adapter.SetEOIonSend(false);
    Settle();
    const QList<QByteArray> lines = Lines();
    EXPECT_EQ(lines.count("++eoi 1"), 1);
    EXPECT_EQ(lines.count("++eos 2"), 1);
    EXPECT_EQ(lines.count("++eot_enable 0"), 0);
    EXPECT_EQ(lines.mid(afterFirstAddress), QList<QByteArray>({"++eos 1", "++eoi 0"}));
    EXPECT_EQ(Adapter.Terminator(), 1);
    EXPECT_FALSE(Adapter.EOIonSend());
}

// Only the two state changes appear; the repeated enable is dropped.
TEST_F(PrologixTest, EOTSetterSendsOnlyChanges) {
    Adapter.SetEOTEnabled(true);
    Adapter.SetEOTEnabled(true);
    Adapter.SetEOTEnabled(false);
    Settle();
    EXPECT_EQ(Lines(), QList<QByteArray>({"++eot 1", "++eot_enable 0"}));
}

TEST_F(PrologixTest, AddressChangeIsConfirmedAndTakesAtLeastOneSecond) {
    QElapsedTimer timer;
    timer.start();
    Adapter.SetAddress(4);
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(Adapter.Address(), 4u);
    EXPECT_TRUE(Adapter.AddressConfirmed());
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 2500);
    const QList<QByteArray> lines = Lines();
    // The first read-back already matches; the exchange repeats for the full second.
    EXPECT_GE(lines.count("++addr 4"), 2);
    // Equal counts mean each read-back follows its own set command. The set and read pair is
    // repeated, at least twice, until a second has passed.
    EXPECT_EQ(lines.count("++addr 4"), lines.count("++addr"));
    EXPECT_EQ(lines.first(), "++addr 4");
    EXPECT_EQ(lines.last(), "++addr");
    auto lock = Sim.Lab.Lock();
    EXPECT_EQ(Devices.Adapter->Address, 4);
}

TEST_F(PrologixTest, AddressSetterGivesUpOnADeadAdapter) {
    {
        auto lock = Sim.Lab.Lock();
        Devices.Adapter->Faults.NoAnswer = true;
    }
    Adapter.SetReadoutTimeoutMS(200);
    TLogCapture log;
    QElapsedTimer timer;
    timer.start();
    Adapter.SetAddress(4);
    const qint64 elapsed = timer.elapsed();
    // A failed change leaves Address() at the last confirmed value, not the requested 4.
    EXPECT_EQ(Adapter.Address(), 0u); // the last confirmed value of a fresh object
    EXPECT_FALSE(Adapter.AddressConfirmed());
    const QList<QByteArray> lines = Lines();
    // The read-back count matches the class constant, 3 here, which the log message also names.
    EXPECT_EQ(lines.count("++addr"), TPrologix::MaxUnconfirmedAddressReads);
    // Three read-backs of 200 ms + one poll interval each, plus the 50 ms pauses.
    EXPECT_GE(elapsed, 3 * 300);
    EXPECT_LT(elapsed, 3 * 300 + 1200);
    EXPECT_TRUE(log.Contains(QStringLiteral("did not confirm GPIB address 4 after 3 read-backs")));

    // Once it answers again, the same address is tried again and confirmed.
    {
        auto lock = Sim.Lab.Lock();
        Devices.Adapter->Faults.NoAnswer = false;
    }
    Adapter.SetAddress(4);
    EXPECT_EQ(Adapter.Address(), 4u);
}

// The 3000 ms readout would dominate if the call waited for an answer. Finishing under a second
// shows that a missing port fails when the port is opened.
TEST_F(PrologixTest, AddressSetterOnAMissingPortReturnsQuicklyAndKeepsTheOldAddress) {
    Adapter.SetAddress(4);
    ASSERT_EQ(Adapter.Address(), 4u);
    Sim.Lab.RemovePort(QStringLiteral("COM33"));
    Adapter.SetReadoutTimeoutMS(3000);
    QElapsedTimer timer;
    timer.start();
    Adapter.SetAddress(7);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(Adapter.Address(), 4u);
    EXPECT_EQ(Adapter.LastStatus(), "Failed to setup Com port, port missing: No such file or directory");
    // Every further command fails the same way without raising or hanging.
    TSerialResponse r;
    EXPECT_TRUE(Adapter.GPIBQuery(QStringLiteral("*IDN?"), r).isEmpty());
    EXPECT_EQ(r.Status, "Failed to setup Com port, port missing: No such file or directory");
}

TEST_F(PrologixTest, AGPIBSequenceOnADeadAdapterAlwaysReturns) {
    enum class TDeath { Silent, Garbage, Removed, Held };
    // Removed runs last because nothing in the loop restores the port after RemovePort.
    for (const TDeath death : {TDeath::Silent, TDeath::Garbage, TDeath::Held, TDeath::Removed}) {
        // For the Held case, this second handle opens COM33 first, so the adapter's own open finds
        // the port taken.
        TPosixSerial holder;
        {
            auto lock = Sim.Lab.Lock();
            Devices.Adapter->Faults = TSimFaults();
            Devices.Adapter->Faults.NoAnswer = death == TDeath::Silent;
            Devices.Adapter->Faults.Garbage = death == TDeath::Garbage;
        }
        if (death == TDeath::Held) {
            ASSERT_TRUE(holder.Open(Sim.Lab.DevicePath(QStringLiteral("COM33"))));
        }
        if (death == TDeath::Removed)
            Sim.Lab.RemovePort(QStringLiteral("COM33"));
        // What the engine does for one GPIB node, on a thread of its own.
        auto run = std::async(std::launch::async, [] {
            TPrologix adapter;
            adapter.SetupStandard(QStringLiteral("COM33"), 4, 0, 300);
            adapter.SetWindowsReadLoopTimeoutMS(100);
            adapter.GPIBWrite(QStringLiteral("*CLS"));
            adapter.GPIBWrite(QStringLiteral(":MEAS?"));
            TSerialResponse poll, reading;
            adapter.SerialPoll(poll);
            adapter.Send2(QByteArray("++read eoi\r"), true, reading);
            return std::make_pair(adapter.Address(), reading.Status);
        });
        ASSERT_EQ(run.wait_for(std::chrono::seconds(8)), std::future_status::ready)
            << static_cast<int>(death);
        const auto [address, status] = run.get();
        // The address is never confirmed in any failure mode, so the fresh object's 0 remains.
        EXPECT_EQ(address, 0u) << static_cast<int>(death);
        // A garbage answer is an answer; the caller's parsing rejects it.
        EXPECT_EQ(status.isEmpty(), death == TDeath::Garbage) << static_cast<int>(death);
    }
}

// Leading and trailing blanks, CR and LF are stripped, then exactly one CR is appended.
TEST_F(PrologixTest, GPIBSend2TrimsAndAppendsOneCR) {
    Adapter.SetTerminator(0);
    Adapter.SetAddress(4);
    ClearRecord();
    TSerialResponse untouched;
    untouched.Status = "mine";
    Adapter.GPIBSend2(QStringLiteral("  *CLS \r\n"), false, untouched);
    Settle();
    EXPECT_EQ(Raw(), "*CLS\r");
    EXPECT_EQ(untouched.Status, "mine"); // the caller's record is not used without waiting
    // Without waiting, the outcome is recorded only in LastStatus.
    EXPECT_EQ(Adapter.LastStatus(), "Exit read/write without waiting for reply");
    auto lock = Sim.Lab.Lock();
    EXPECT_EQ(Devices.Keithley->Received.last(), "*CLS");
}

// Address 9 has no instrument, so every read runs to its timeout and the elapsed time shows which
// timeout applied.
TEST_F(PrologixTest, WaitTimeOverrideAppliesToOneCallOnly) {
    Adapter.SetAddress(9); // nothing plugged in at 9: a read gets no answer
    Adapter.SetReadoutTimeoutMS(3000);
    QElapsedTimer timer;
    timer.start();
    TSerialResponse silent;
    Adapter.GPIBSend2(QByteArray("++read eoi"), true, silent, 150);
    EXPECT_EQ(silent.Status, "Timeout while waiting for response");
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_LT(timer.elapsed(), 1000);
    // The 150 ms override leaves the stored 3000 ms readout unchanged.
    EXPECT_EQ(Adapter.ReadoutTimeoutMS(), 3000u);
    TSerialResponse plain;
    Adapter.SetReadoutTimeoutMS(400);
    timer.restart();
    Adapter.GPIBSend2(QByteArray("++read eoi"), true, plain);
    EXPECT_GE(timer.elapsed(), 400);
}

TEST_F(PrologixTest, QueryIdentificationAndReadyCheck) {
    Adapter.SetupStandard(QStringLiteral("COM33"), 4, 0, 3000);
    Adapter.SetBaudRate(115200);
    // SetupStandard sets the read loop interval to 250 ms, as checked here.
    EXPECT_EQ(Adapter.WindowsReadLoopTimeoutMS(), 250u);
    EXPECT_EQ(Adapter.Address(), 4u);
    Adapter.SetWindowsReadLoopTimeoutMS(50);

    TSerialResponse idn;
    EXPECT_EQ(Adapter.GPIBQuery(QStringLiteral("*IDN?"), idn),
              QByteArray(TSimKeithley2000::Identification).trimmed());
    EXPECT_TRUE(idn.Status.isEmpty());

    // The engine's way: commands, serial polls until the ready bit, then the read.
    Adapter.GPIBWrite(QStringLiteral("*CLS"));
    Adapter.GPIBWrite(QStringLiteral("FUNC 'FRES'"));
    Adapter.GPIBWrite(QStringLiteral(":MEAS?"));
    bool ready = false;
    int polls = 0;
    // polls is incremented after the poll that finds the bit as well, so it counts polls made. The
    // limit of 40 keeps a missing bit from looping forever.
    for (; polls < 40 && !ready; ++polls) {
        TSerialResponse poll;
        const int status = Adapter.SerialPoll(poll).toInt();
        ready = (status & 0x10) == 0x10;
    }
    EXPECT_TRUE(ready);
    EXPECT_GE(polls, 1);
    TSerialResponse reading;
    Adapter.Send2(QByteArray("++read eoi\r"), true, reading);
    bool ok = false;
    const double ohms = reading.Response.toDouble(&ok);
    ASSERT_TRUE(ok) << reading.Response.constData();
    EXPECT_NEAR(ohms, 100.0, 0.05);
    TSerialResponse after;
    // Reading the result clears the bit, so a later poll shows no message waiting.
    EXPECT_EQ(Adapter.SerialPoll(after).toInt() & 0x10, 0); // read: no message waiting

    const QList<QByteArray> lines = Lines();
    // EOI is sent once at setup. The three writes and the polls do not resend it.
    EXPECT_EQ(lines.count("++eoi 1"), 1);
    EXPECT_TRUE(lines.contains("++spoll 4"));
}

// Codes 0 to 2 are CR+LF, CR and LF, per TerminatorName below. Code 3 has no name but is still
// checked here as understood when EOI is on.
TEST_F(PrologixTest, TerminatorIsWhatTheInstrumentReceives) {
    Adapter.SetAddress(4);
    struct TCase {
        int Code;
        bool Eoi;
        bool Understood;
    };
    // The Keithley ends a message at LF or EOI; CR alone without EOI never ends it.
    const TCase cases[] = {{0, true, true}, {2, false, true}, {1, true, true}, {3, true, true},
                           {1, false, false}};
    for (const TCase& c : cases) {
        // A new adapter in each case starts with its own cache, so both setters send their values
        // every time.
        TPrologix adapter;
        adapter.SetPort(QStringLiteral("COM33"));
        adapter.SetBaudRate(115200);
        adapter.SetWindowsReadLoopTimeoutMS(20);
        adapter.SetReadoutTimeoutMS(700);
        {
            auto lock = Sim.Lab.Lock();
            // Clearing the instrument drops any partial input left by the previous case.
            Devices.Keithley->Clear();
        }
        adapter.SetEOIonSend(c.Eoi);
        adapter.SetTerminator(c.Code);
        TSerialResponse r;
        adapter.GPIBQuery(QStringLiteral("*IDN?"), r);
        EXPECT_EQ(!r.Response.isEmpty(), c.Understood) << c.Code << c.Eoi;
    }
}

TEST_F(PrologixTest, SetPrologixDefaultsSendsFourCommandsInOrder) {
    {
        // The simulated adapter is preset to the opposite of each default, so the final checks
        // prove each command took effect.
        auto lock = Sim.Lab.Lock();
        Devices.Adapter->Eoi = false;
        Devices.Adapter->EotEnable = true;
        Devices.Adapter->Auto = true;
    }
    // The defaults are sent from a plain serial port object, not only from the adapter class.
    TSerialPort plain;
    plain.SetPort(QStringLiteral("COM33"));
    plain.SetPrologixDefaults();
    Settle();
    EXPECT_EQ(Lines(), QList<QByteArray>({"++eoi 1", "++eot_enable 0", "++auto 0",
                                          "++read_tmo_ms 2000"}));
    auto lock = Sim.Lab.Lock();
    EXPECT_TRUE(Devices.Adapter->Eoi);
    EXPECT_FALSE(Devices.Adapter->EotEnable);
    EXPECT_FALSE(Devices.Adapter->Auto);
    EXPECT_EQ(Devices.Adapter->ReadTimeoutMs, 2000);
}

TEST_F(PrologixTest, InstrumentFaultsReachTheCaller) {
    Adapter.SetAddress(4);
    struct TCase {
        TSimFaults Faults;
        const char* Expect; // "garbage", "cut", "none"
    };
    TSimFaults garbage;
    garbage.Garbage = true;
    TSimFaults cut;
    cut.SplitGapMs = 300;
    TSimFaults late;
    late.LateMs = 700;
    TSimFaults none;
    none.NoAnswer = true;
    // late stays silent for 700 ms, longer than the fixture's 400 ms readout, so it reads as no
    // answer. cut sends a first part, then pauses 300 ms.
    const TCase cases[] = {{garbage, "garbage"}, {cut, "cut"}, {late, "none"}, {none, "none"}};
    const QByteArray idn = QByteArray(TSimKeithley2000::Identification).trimmed();
    for (const TCase& c : cases) {
        {
            auto lock = Sim.Lab.Lock();
            Devices.Keithley->Faults = c.Faults;
            Devices.Keithley->Clear();
        }
        TSerialResponse r;
        Adapter.GPIBQuery(QStringLiteral("*IDN?"), r);
        const QByteArray got = r.Response;
        if (std::string(c.Expect) == "garbage") {
            // Garbage keeps the length of the real identification but not its bytes, and its
            // status is empty because it still counts as an answer.
            EXPECT_EQ(got.size(), idn.size());
            EXPECT_NE(got, idn);
            EXPECT_TRUE(r.Status.isEmpty());
        } else if (std::string(c.Expect) == "cut") {
            EXPECT_FALSE(got.isEmpty());
            EXPECT_TRUE(idn.startsWith(got));
            EXPECT_LT(got.size(), idn.size());
        } else {
            EXPECT_TRUE(got.isEmpty());
            EXPECT_EQ(r.Status, "Timeout while waiting for response") << c.Expect;
        }
        // Waiting out the fault's delays and then reading with an empty send drains late bytes, so
        // the next case starts with an empty line.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.Faults.SplitGapMs + c.Faults.LateMs));
        TSerialResponse drain;
        Adapter.Send2(QByteArray(), true, drain);
    }
}

TEST_F(PrologixTest, AdapterCheckFindsTheAdapterOnly) {
    QByteArray version;
    EXPECT_TRUE(IsPrologixAdapter(QStringLiteral("COM33"), &version));
    EXPECT_TRUE(version.contains("Prologix"));
    {
        auto lock = Sim.Lab.Lock();
        // A version text in a different letter case is still accepted.
        Devices.Adapter->Version = "PROLOGIX gpib-usb 7.0";
    }
    EXPECT_TRUE(IsPrologixAdapter(QStringLiteral("COM33")));
    Sim.Serve(QStringLiteral("COM8"), std::make_shared<TScriptDevice>());
    QElapsedTimer timer;
    timer.start();
    // The script device gives no answer here, so the check fails only after its full wait.
    EXPECT_FALSE(IsPrologixAdapter(QStringLiteral("COM8")));
    EXPECT_GE(timer.elapsed(), 2000); // the adapter check waits 2000 ms for an answer
    // A port absent from the map is rejected.
    EXPECT_FALSE(IsPrologixAdapter(QStringLiteral("COM77")));
}

TEST_F(PrologixTest, AdapterValidation) {
    QByteArray version;
    EXPECT_TRUE(ValidatePrologixAdapter(QStringLiteral("COM33"), &version));
    EXPECT_TRUE(version.contains("Prologix"));
    auto lock = Sim.Lab.Lock();
    // Validation first sets mode 1, then asks for the version, in that order.
    EXPECT_EQ(Devices.Adapter->Lines, QList<QByteArray>({"++mode 1", "++ver"}));
    EXPECT_EQ(Devices.Adapter->Mode, 1);
}

TEST(PrologixNames, TerminatorName) {
    EXPECT_EQ(TerminatorName(0), "CR+LF");
    EXPECT_EQ(TerminatorName(1), "CR");
    EXPECT_EQ(TerminatorName(2), "LF");
    // Any code outside 0 to 2 gives an empty name.
    EXPECT_EQ(TerminatorName(3), "");
    EXPECT_EQ(TerminatorName(7), "");
}

TEST_F(PrologixTest, AnUnconfirmedAddressNamesTheReadBackThatFailed) {
    {
        auto lock = Sim.Lab.Lock();
        Devices.Adapter->Faults.NoAnswer = true;
    }
    Adapter.SetReadoutTimeoutMS(200);
    Adapter.SetupStandard(QStringLiteral("COM33"), 4, 0, 200);
    EXPECT_FALSE(Adapter.AddressConfirmed());
    // The terminator was sent after the address gave up: its status is no failure.
    EXPECT_EQ(Adapter.LastStatus(), SerialStatus::NoWait);
    // AddressFailure keeps the reason the address change failed, even after later commands
    // overwrite LastStatus.
    EXPECT_EQ(Adapter.AddressFailure(), SerialStatus::Timeout);
    {
        auto lock = Sim.Lab.Lock();
        Devices.Adapter->Faults.NoAnswer = false;
    }
    Adapter.SetReadoutTimeoutMS(1500); // longer than the read loop's poll interval
    Adapter.SetAddress(4);
    EXPECT_TRUE(Adapter.AddressConfirmed());
    // A later successful confirmation clears the stored failure.
    EXPECT_TRUE(Adapter.AddressFailure().isEmpty());
}
