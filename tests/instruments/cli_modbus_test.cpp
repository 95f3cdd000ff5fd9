/*
 * Runs the command-line tool as a separate process against simulated serial instruments and checks
 * its output text and exit codes. The fixture constructor builds the simulated devices, writes a
 * port map and a flow-service map into a temporary folder and starts the lab; the destructor stops
 * it. Run adds --data-folder so the process reads those maps. Tests change or inspect device state
 * only while holding Lab.Lock(). In the cases shown, exit code 0 means success, 1 a device or
 * communication failure, and 2 rejected arguments.
 */
#include <gtest/gtest.h>

#include "tavlosim/modbuslab.h"
#include "testutil.h"

#include <QProcess>

namespace {
struct TCliRun {
    // Code starts at -1 and is overwritten with the process's result.
    int Code = -1;
    QString Out, Err;
};

class CliModbus : public ::testing::Test {
protected:
    // These are EXPECTs, so a failed setup step is recorded but the test body still runs.
    CliModbus() {
        EXPECT_TRUE(BuildModbusLab(Lab, Devices));
        EXPECT_TRUE(Lab.WritePortMap(Folder.Path()));
        EXPECT_TRUE(WriteServiceMap(Folder.Path(), QString::fromLatin1(TModbusLab::FlowService),
                                    Devices.FlowServerPort));
        Lab.Start();
    }
    // Stopping the lab in the destructor also runs when a test fails partway through.
    ~CliModbus() override { Lab.Stop(); }

    // args is taken by value, so appending the folder option leaves the caller's list untouched.
    // Each run may take up to 30000 ms.
    TCliRun Run(QStringList args) {
        args << QStringLiteral("--data-folder") << Folder.Path();
        const TProcessRun r = RunProcess(QStringLiteral(TAVLO_CLI_PATH), args, 30000);
        return {r.Code, QString::fromLocal8Bit(r.Out), QString::fromLocal8Bit(r.Err)};
    }

    TTestFolder Folder;
    TSimLab Lab;
    TModbusLab Devices;
};
} // namespace

// The second number for read-words is a count: "1 5" reads registers 1 to 5, so the setpoint of
// 333 shows as Register 2, while 33 exceeds the limit of 32 and exits 1. Writing 42 to parameter
// 35 is read back and lands in RampRate.
TEST_F(CliModbus, EurothermActions) {
    {
        auto lock = Lab.Lock();
        Devices.Furnace2204->TargetSetpoint = 333;
    }
    const TCliRun words = Run({"modbus", "--port", "COM5", "--addr", "2", "read-words", "1", "5"});
    EXPECT_EQ(words.Code, 0) << words.Err.toStdString();
    EXPECT_TRUE(words.Out.contains("Register 2 : 333\n")) << words.Out.toStdString();
    EXPECT_TRUE(words.Out.contains("Register 5 : ")) << words.Out.toStdString();
    EXPECT_TRUE(words.Out.endsWith("Status : \n"));

    const TCliRun write = Run({"modbus", "--port", "COM5", "--addr", "2", "write", "35", "42"});
    EXPECT_EQ(write.Code, 0) << write.Err.toStdString();
    EXPECT_TRUE(write.Out.contains("Read back: 42\n")) << write.Out.toStdString();
    {
        auto lock = Lab.Lock();
        EXPECT_EQ(Devices.Furnace2204->RampRate, 42);
    }
    const TCliRun model = Run({"modbus", "--port", "COM5", "--addr", "3", "model"});
    EXPECT_EQ(model.Code, 0);
    EXPECT_EQ(model.Out, "Model : 2416\n");
    const TCliRun notPid = Run({"modbus", "--port", "COM5", "--addr", "4", "model"});
    EXPECT_EQ(notPid.Code, 1);
    EXPECT_EQ(notPid.Out, "Model : Controller not configured as PID\n");
    const TCliRun test = Run({"modbus", "--port", "COM5", "--addr", "1", "test"});
    EXPECT_EQ(test.Code, 0);
    EXPECT_EQ(test.Out, "Loop-back test at COM5 address 1: passed\n");
    const TCliRun pv = Run({"modbus", "--port", "COM5", "--addr", "1", "read-float", "1"});
    EXPECT_EQ(pv.Code, 0);
    EXPECT_TRUE(pv.Out.startsWith("Parameter 1 : 2")) << pv.Out.toStdString(); // about 25 degrees
    const TCliRun many = Run({"modbus", "--port", "COM5", "--addr", "1", "read-words", "1", "33"});
    EXPECT_EQ(many.Code, 1);
    EXPECT_EQ(many.Out, "Status : Maximum wordcount read is 32\n");
}

// Address 9 has no device, so the loop-back test fails with code 1. The missing port COM99 reports
// on both output streams. An address of 0, a missing or non-numeric write value, and an unknown
// action all exit 2.
TEST_F(CliModbus, EurothermFailuresAndBadArguments) {
    const TCliRun silent = Run({"modbus", "--port", "COM5", "--addr", "9", "test"});
    EXPECT_EQ(silent.Code, 1);
    EXPECT_EQ(silent.Out, "Loop-back test at COM5 address 9: failed\n");
    const TCliRun noPort = Run({"modbus", "--port", "COM99", "--addr", "1", "read-float", "1"});
    EXPECT_EQ(noPort.Code, 1);
    EXPECT_TRUE(noPort.Out.contains("Status : Failed to setup Com port, port missing: No such file or directory"));
    EXPECT_TRUE(noPort.Err.contains("there is no device"));
    EXPECT_EQ(Run({"modbus", "--port", "COM5", "--addr", "0", "test"}).Code, 2);
    EXPECT_EQ(Run({"modbus", "--port", "COM5", "--addr", "1", "write", "2"}).Code, 2);
    EXPECT_EQ(Run({"modbus", "--port", "COM5", "--addr", "1", "write", "2", "x"}).Code, 2);
    const TCliRun unknown = Run({"modbus", "--port", "COM5", "--addr", "1", "fly"});
    EXPECT_EQ(unknown.Code, 2);
    EXPECT_TRUE(unknown.Err.contains("unknown action fly"));
}

// On COM6, read lists the gas table with the active gas marked, and set with --gas 4 makes Ar
// active. Alarm bits 3 and 8 give 8 + 256 = 264, and bit 3's text is listed first. Through the
// FLOWDDE service the same node answers with another serial number and a three-decimal range, and
// 12.5 is reported as 12.
TEST_F(CliModbus, MassFlowToolOnAPortAndThroughTheFlowServer) {
    const TCliRun read = Run({"mfc", "--port", "COM6", "--addr", "2", "read"});
    EXPECT_EQ(read.Code, 0) << read.Err.toStdString() << read.Out.toStdString();
    EXPECT_TRUE(read.Out.contains("Serial number   : 987654\n")) << read.Out.toStdString();
    EXPECT_TRUE(read.Out.contains("Measured gas    : O2\n"));
    EXPECT_TRUE(read.Out.contains("Range           : 20\n"));
    EXPECT_TRUE(read.Out.contains("   3 O2  (active)\n"));
    EXPECT_TRUE(read.Out.contains("   9 Air\n"));

    const TCliRun set = Run({"mfc", "--port", "COM6", "--addr", "2", "set", "7.5", "--gas", "4"});
    EXPECT_EQ(set.Code, 0) << set.Err.toStdString();
    EXPECT_TRUE(set.Out.contains("Target flow     : 7.5\n")) << set.Out.toStdString();
    EXPECT_TRUE(set.Out.contains("   4 Ar  (active)\n"));
    {
        auto lock = Lab.Lock();
        Devices.Gsc2->AlarmBits = (1 << 3) | (1 << 8);
    }
    const TCliRun alarms = Run({"mfc", "--port", "COM6", "--addr", "2", "alarms"});
    EXPECT_EQ(alarms.Code, 0);
    EXPECT_TRUE(alarms.Out.startsWith("Error bitmask: 264\n\n3) No gas / jammed valve alarm."));
    EXPECT_TRUE(alarms.Out.endsWith("\n\n\nRestart device to clear errors\n")) << alarms.Out.toStdString();

    const TCliRun busy = Run({"mfc", "--port", "COM6", "--addr", "5", "read"});
    EXPECT_EQ(busy.Code, 1);
    EXPECT_EQ(busy.Out, "Unable to communicate, device possibly busy\n");

    const TCliRun elflow = Run({"mfc", "--service", "FLOWDDE", "--addr", "2", "read"});
    EXPECT_EQ(elflow.Code, 0) << elflow.Err.toStdString();
    EXPECT_TRUE(elflow.Out.contains("Serial number   : M21298765B\n"));
    EXPECT_TRUE(elflow.Out.contains("Range           : 50.000\n"));
    const TCliRun poke = Run({"mfc", "--service", "FLOWDDE", "--addr", "2", "set", "12.5"});
    EXPECT_EQ(poke.Code, 0);
    EXPECT_EQ(poke.Out, "Target flow 12 to FLOWDDE C(2): accepted\n");
    const TCliRun absent = Run({"mfc", "--service", "NODDE", "--addr", "2", "set", "1"});
    EXPECT_EQ(absent.Code, 1);
    EXPECT_TRUE(absent.Out.contains("is not in the port map"));
    // --port and --service together are rejected as arguments.
    EXPECT_EQ(Run({"mfc", "--port", "COM6", "--service", "X", "--addr", "2", "read"}).Code, 2);
}

// With --model ELFLOW, the model name is accepted in either case, and 16000.5 is reported and
// stored as 16000. -5 lies outside 0 ... 32000 and is refused with code 1. A silenced node makes
// read exit 1, printing NAN for the range and naming, on stderr, the parameter that had no answer
// within 1000 ms.
TEST_F(CliModbus, MassFlowToolOnAnElflowOnItsSerialPort) {
    const TCliRun read = Run({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "4", "read"});
    EXPECT_EQ(read.Code, 0) << read.Err.toStdString() << read.Out.toStdString();
    EXPECT_TRUE(read.Out.contains("Serial number   : M21298765B\n")) << read.Out.toStdString();
    EXPECT_TRUE(read.Out.contains("Measured gas    : O2\n"));
    EXPECT_TRUE(read.Out.contains("Unit            : mln/min\n"));
    EXPECT_TRUE(read.Out.contains("Range           : 50\n"));
    EXPECT_TRUE(read.Out.contains("Target flow     : 0\n"));

    const TCliRun set = Run({"mfc", "--port", "COM10", "--model", "elflow", "--addr", "128", "set", "16000.5"});
    EXPECT_EQ(set.Code, 0) << set.Err.toStdString();
    EXPECT_EQ(set.Out, "Target flow 16000 to ELFLOW COM10 ADDR:128: accepted\n");
    {
        auto lock = Lab.Lock();
        EXPECT_EQ(Devices.Elflow1->Setpoint, 16000); // node 128 is the controller on the port
        Devices.Elflow2->Silent = true;
    }
    const TCliRun beyond = Run({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "3", "set", "-5"});
    EXPECT_EQ(beyond.Code, 1);
    EXPECT_TRUE(beyond.Out.contains("nothing written: -5 is outside 0 ... 32000")) << beyond.Out.toStdString();
    const TCliRun silent = Run({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "4", "read"});
    EXPECT_EQ(silent.Code, 1);
    EXPECT_TRUE(silent.Out.contains("Range           : NAN\n")) << silent.Out.toStdString();
    EXPECT_EQ(silent.Err, "mfc: ELFLOW COM10 ADDR:4, P(92) serial number: no answer within 1000 ms\n");

    // Alarms and gas indices are Vögtlin's; ELFLOW nodes end at 128; a model is a port's.
    EXPECT_EQ(Run({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "3", "alarms"}).Code, 2);
    EXPECT_EQ(Run({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "3", "set", "1", "--gas", "2"}).Code, 2);
    EXPECT_EQ(Run({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "129", "read"}).Code, 2);
    EXPECT_EQ(Run({"mfc", "--port", "COM10", "--model", "MKS", "--addr", "3", "read"}).Code, 2);
    EXPECT_EQ(Run({"mfc", "--service", "FLOWDDE", "--model", "ELFLOW", "--addr", "1", "read"}).Code, 2);
}
