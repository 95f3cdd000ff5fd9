/*
 * Runs the tavlo-cli program's gpib command as a child process and checks its printed lines, its
 * exit code and, where a lab runs, the simulated devices' state afterwards. Each test either
 * builds and starts a simulated lab whose port map is written into a temporary data folder, or
 * runs with no lab at all. RunCli gathers the exit code and both output streams.
 */
#include <gtest/gtest.h>

#include "tavlosim/simkeithley2000.h"
#include "tavlosim/standardlab.h"
#include "testutil.h"

#include <QProcess>

namespace {
struct TCliRun {
    int Code = -1;
    QString Out, Err;
};

// Waits up to 20 seconds. If the program has not finished by then, Code stays -1 and both outputs
// stay empty, so the callers' exit-code checks fail.
TCliRun RunCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TAVLO_CLI_PATH), args);
    TCliRun run;
    if (!p.waitForFinished(20000))
        return run;
    run.Code = p.exitCode();
    run.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}
} // namespace

TEST(CliGpib, QueriesTheKeithleyThroughTheSimulatedAdapter) {
    TTestFolder folder;
    TSimLab lab;
    TStandardLab devices;
    ASSERT_TRUE(BuildStandardLab(lab, devices));
    // The CLI is given this folder with --data-folder, so the map written here is what it reads
    // for COM33; the lab is started before the CLI runs.
    ASSERT_TRUE(lab.WritePortMap(folder.Path()));
    lab.Start();
    const TCliRun run = RunCli({"gpib", "--port", "COM33", "--addr", "4", "--data-folder",
                                folder.Path(), "*IDN?", "FUNC 'FRES'", ":MEAS?", "++ver"});
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    const QStringList lines = run.Out.split(u'\n', Qt::SkipEmptyParts);
    // Each of the four commands prints three non-empty lines: the command, its response and its
    // status, so 4 × 3 = 12. That makes lines[7] the third command's response and lines[10] the
    // fourth's.
    ASSERT_EQ(lines.size(), 12) << run.Out.toStdString();
    EXPECT_EQ(lines[0], "*IDN?");
    EXPECT_EQ(lines[1], QStringLiteral("Response :") + QString::fromLatin1(TSimKeithley2000::Identification).trimmed());
    EXPECT_EQ(lines[2], "Status   :");
    // FUNC 'FRES' is a write with no reply, so its status says the CLI did not wait for one.
    EXPECT_EQ(lines[5], "Status   :Exit read/write without waiting for reply");
    EXPECT_TRUE(lines[7].startsWith("Response :+1.000")) << lines[7].toStdString();
    EXPECT_EQ(lines[10], "Response :Prologix GPIB-USB Controller version 6.107");
    // The lab is still running, so the devices' state is read under its lock.
    auto lock = lab.Lock();
    EXPECT_EQ(devices.Keithley->Function, "FRES");
    EXPECT_EQ(devices.Adapter->Address, 4);
}

// Nothing writes a port map into this folder, so talking to COM9 fails with exit code 1, while
// argument errors exit with 2.
TEST(CliGpib, MissingPortAndBadArgumentsAreReported) {
    TTestFolder folder;
    const TCliRun missing =
        RunCli({"gpib", "--port", "COM9", "--addr", "4", "--data-folder", folder.Path(), "*IDN?"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.contains("did not confirm GPIB address 4"));
    EXPECT_TRUE(missing.Err.contains("Failed to setup Com port, port missing: No such file or directory"));
    EXPECT_TRUE(missing.Err.contains("there is no device"));
    const TCliRun badAddr = RunCli({"gpib", "--port", "COM9", "--addr", "31", "*IDN?"});
    EXPECT_EQ(badAddr.Code, 2);
    EXPECT_TRUE(badAddr.Err.contains("--addr must be a GPIB address from 0 to 30"));
    const TCliRun noLines = RunCli({"gpib", "--port", "COM9", "--addr", "4"});
    EXPECT_EQ(noLines.Code, 2);
    EXPECT_TRUE(noLines.Err.contains("usage: tavlo-cli gpib"));
}

TEST(CliGpib, ASilentAdapterIsReportedByItsReadBack) {
    TTestFolder folder;
    TSimLab lab;
    TStandardLab devices;
    ASSERT_TRUE(BuildStandardLab(lab, devices));
    {
        auto lock = lab.Lock();
        devices.Adapter->Faults.NoAnswer = true;
    }
    ASSERT_TRUE(lab.WritePortMap(folder.Path()));
    lab.Start();
    const TCliRun run = RunCli({"gpib", "--port", "COM33", "--addr", "4", "--data-folder",
                                folder.Path(), "*IDN?"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("did not confirm GPIB address 4 (status: Timeout while waiting "
                                 "for response)"))
        << run.Err.toStdString();
    // The timeout comes from the address read-back, and the no-wait status of a plain write must
    // not appear in its place.
    EXPECT_FALSE(run.Err.contains("without waiting")) << run.Err.toStdString();
}
