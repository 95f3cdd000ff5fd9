/*
 * Starts the simulator executable as a child process on a fresh test folder, then runs the
 * command-line tool against the same folder. The fixture constructor gathers the simulator's
 * standard output into Listing until the startup marker appears. The test checks that listing, the
 * ports file the simulator writes, and the tool's replies from the simulated controllers on their
 * serial ports and the flow service. The destructor stops the child so it never outlives its test.
 */
#include <gtest/gtest.h>

#include "tavlo/inifile.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QProcess>

namespace {
// Exit code and the decoded standard output and error of one tool run.
struct TCliRun {
    int Code = -1;
    QString Out, Err;
};

// tavlo-sim as a child process serving a data folder.
class TavloSimModbus : public ::testing::Test {
protected:
    // The loop ends on the first of three events: the "Running until" marker, 10 s elapsed, or the
    // child exiting. Each wait is capped at 100 ms so the timer and process state are rechecked.
    // If the marker never comes, Listing simply lacks it and the test's first ASSERT prints what
    // was read.
    TavloSimModbus() {
        FSim.setProgram(QStringLiteral(TAVLO_SIM_PATH));
        FSim.setArguments({QStringLiteral("--data-folder"), Folder.Path()});
        FSim.start();
        QElapsedTimer timer;
        timer.start();
        while (!Listing.contains(QStringLiteral("Running until")) && timer.elapsed() < 10000 &&
               FSim.state() != QProcess::NotRunning) {
            FSim.waitForReadyRead(100);
            Listing += QString::fromLocal8Bit(FSim.readAllStandardOutput());
        }
    }
    // The destructor asks the child to stop and allows 3 s. Only then does it kill the child and
    // wait 2 more seconds, so no simulator is left holding the ports for the next test.
    ~TavloSimModbus() override {
        if (FSim.state() != QProcess::NotRunning) {
            FSim.terminate();
            if (!FSim.waitForFinished(3000)) {
                FSim.kill();
                FSim.waitForFinished(2000);
            }
        }
    }
    // args is taken by value, so appending the data folder leaves the caller's list unchanged.
    // Each run is limited to 30 s by RunProcess.
    TCliRun Cli(QStringList args) {
        args << QStringLiteral("--data-folder") << Folder.Path();
        const TProcessRun r = RunProcess(QStringLiteral(TAVLO_CLI_PATH), args, 30000);
        return {r.Code, QString::fromLocal8Bit(r.Out), QString::fromLocal8Bit(r.Err)};
    }

    TTestFolder Folder;
    QString Listing;

private:
    QProcess FSim;
};
} // namespace

TEST_F(TavloSimModbus, ServesTheControllersAndTheFlowServer) {
    ASSERT_TRUE(Listing.contains(QStringLiteral("Running until"))) << Listing.toStdString();
    EXPECT_TRUE(Listing.contains(QStringLiteral("COM5 = "))) << Listing.toStdString();
    EXPECT_TRUE(Listing.contains(QStringLiteral("address 1: Eurotherm")));
    EXPECT_TRUE(Listing.contains(QStringLiteral("FLOWDDE = 127.0.0.1:")));
    TIniFile ini;
    // The simulator writes Utility/ports.ini into the shared folder. This is how the tool later
    // finds COM6 and the FLOWDDE service address.
    ASSERT_TRUE(ini.LoadFromFile(Folder.Path("Utility/ports.ini")));
    EXPECT_FALSE(ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM6")).isEmpty());
    EXPECT_TRUE(ini.ReadString(QStringLiteral("Services"), QStringLiteral("FLOWDDE")).startsWith("127.0.0.1:"));

    // Each tool call checks the exit code first and prints standard error on failure. The output
    // is then compared exactly or searched for one line.
    const TCliRun model = Cli({"modbus", "--port", "COM5", "--addr", "1", "model"});
    EXPECT_EQ(model.Code, 0) << model.Err.toStdString();
    EXPECT_EQ(model.Out, "Model : 3208\n");
    const TCliRun tool = Cli({"modbus", "--port", "COM5", "--addr", "2", "tool"});
    EXPECT_EQ(tool.Code, 0) << tool.Err.toStdString();
    EXPECT_TRUE(tool.Out.contains("Setpoint 1 high limit : 1200\n")) << tool.Out.toStdString();
    const TCliRun mfc = Cli({"mfc", "--port", "COM6", "--addr", "1", "read"});
    EXPECT_EQ(mfc.Code, 0) << mfc.Err.toStdString();
    EXPECT_TRUE(mfc.Out.contains("Measured gas    : N2\n")) << mfc.Out.toStdString();
    const TCliRun alarms = Cli({"mfc", "--port", "COM6", "--addr", "1", "alarms"});
    EXPECT_EQ(alarms.Out, "No errors found\n");
    const TCliRun elflow = Cli({"mfc", "--service", "FLOWDDE", "--addr", "1", "set", "20"});
    EXPECT_EQ(elflow.Code, 0) << elflow.Err.toStdString();
    EXPECT_EQ(elflow.Out, "Target flow 20 to FLOWDDE C(1): accepted\n");
    // The ELFLOW controllers on their serial line.
    EXPECT_TRUE(Listing.contains(QStringLiteral("ADDR:3 (on the port, also ADDR:128): DMFC M21212345A N2")))
        << Listing.toStdString();
    // The same controller is reached on COM10 at address 3. The read that follows must return the
    // 3200 just written.
    const TCliRun propar = Cli({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "3", "set", "3200"});
    EXPECT_EQ(propar.Code, 0) << propar.Err.toStdString();
    EXPECT_EQ(propar.Out, "Target flow 3200 to ELFLOW COM10 ADDR:3: accepted\n");
    const TCliRun read = Cli({"mfc", "--port", "COM10", "--model", "ELFLOW", "--addr", "3", "read"});
    EXPECT_EQ(read.Code, 0) << read.Err.toStdString();
    EXPECT_TRUE(read.Out.contains("Target flow     : 3200\n")) << read.Out.toStdString();
}
