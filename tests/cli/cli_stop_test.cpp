// Stopping a headless run: signals and the time limit against tavlo-sim in a child process.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <csignal>
#include <memory>

#include "tavlo/devicetree.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/userinteraction.h"
#include "clilab.h"
#include "simprocess.h"
#include "tavlosim/simlabsetup.h"
#include "testutil.h"

namespace {

// One engine run of the four-wire/furnace example ends with this line (its last node).
const QByteArray RunEnded = "Measuring loop ended";

// Resident memory of a process in MiB, 0 when it is gone.
double ResidentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024 : 0;
}

// tavlo-sim with its laboratory and tavlo-cli running its four-wire/furnace example.
class CliStop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.WaitUntilRunning().contains(QStringLiteral("Running until")));
        example = dir.Path("Measurements/Examples/FourWireFurnace.mea");
        // Only the devices the example uses: a short validation with fewer time-outs to miss
        // on a loaded machine.
        dir.Write("Device Setups/used.tdq",
                  "COM5\r\n\tEurotherm 3208 COM5 ADDR:1\r\nCOM33\r\n\tPrologix USB-GPIB device\r\n"
                  "\t\tMultimeter K2000 COM33 ADDR:4 EOS:0 GPIB IDN?:KEITHLEY INSTRUMENTS INC.,MODEL "
                  "2000,1187302,A20  /A02\r\n");
        TDeviceTree tree;
        ASSERT_TRUE(tree.LoadFromFile(dir.Path("Device Setups/used.tdq")));
        QByteArray text = dir.Read("Measurements/Examples/FourWireFurnace.mea");
        const QByteArray stored = "  DeviceSetup = '" + SimLabSetupID().toLatin1() + "'\r\n";
        ASSERT_TRUE(text.contains(stored));
        text.replace(stored, "  DeviceSetup = '" + tree.DeviceSetupID().toLatin1() + "'\r\n");
        dir.Write("Measurements/Examples/FourWireFurnace.mea", text);
    }

    void Start(const QStringList& extra = {"--minutes", "10"}) {
        run.start(QStringLiteral(TAVLO_CLI),
                  QStringList{"run", example, "--data-folder", dir.Path(), "--setup",
                              dir.Path("Device Setups/used.tdq")} +
                      extra);
        run.closeWriteChannel();
        ASSERT_TRUE(run.waitForStarted());
    }

    // Reads until the output holds marker `count` times; false on time-out.
    bool ReadUntil(const QByteArray& marker, int count = 1, int timeoutMs = 90000) {
        QElapsedTimer timer;
        timer.start();
        while (out.count(marker) < count && timer.elapsed() < timeoutMs &&
               run.state() == QProcess::Running) {
            run.waitForReadyRead(100);
            out += run.readAllStandardOutput();
        }
        return out.count(marker) >= count;
    }

    void Signal(int signo) { ::kill(static_cast<pid_t>(run.processId()), signo); }

    // Waits for the end, noting the largest resident memory meanwhile; the seconds it took.
    double WaitForExit(int timeoutMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        const qint64 pid = run.processId();
        while (!run.waitForFinished(100) && timer.elapsed() < timeoutMs)
            peakMiB = std::max(peakMiB, ResidentMiB(pid));
        out += run.readAllStandardOutput();
        return timer.elapsed() / 1000.0;
    }

    int CompletedRuns() const {
        const QRegularExpression done(QStringLiteral("(\\d+) engine run\\(s\\) completed"));
        const auto match = done.match(QString::fromLocal8Bit(out));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // Every completed run left its point in each node of the saved file.
    void ExpectSavedRuns(int atLeast) {
        const int runs = CompletedRuns();
        EXPECT_GE(runs, atLeast) << out.toStdString();
        const auto m = Load(example);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->NodeCount(), 2);
        for (int i = 0; i < m->NodeCount(); ++i)
            EXPECT_EQ(m->Node(i)->DataCount(), runs) << m->Node(i)->Caption.toStdString();
    }

    TTestFolder dir;
    TSimProcess sim{dir.Path()};
    QString example;
    QProcess run;
    QByteArray out;
    double peakMiB = 0;
};

struct TStopCase {
    const char* Name;
    int Signal;
    bool DuringRun; // else right after a run ended
};

void PrintTo(const TStopCase& c, std::ostream* os) { *os << c.Name; }

class CliStopSignal : public CliStop, public ::testing::WithParamInterface<TStopCase> {};

} // namespace

TEST_P(CliStopSignal, EndsAfterTheRunInProgressAndSavesEveryCompletedRun) {
    const TStopCase c = GetParam();
    Start();
    ASSERT_TRUE(ReadUntil(RunEnded)) << out.toStdString(); // one run is complete
    if (c.DuringRun) {
        ASSERT_TRUE(ReadUntil("Engine started", 2)) << out.toStdString();
        run.waitForReadyRead(1000); // well inside the second run's first node
    }
    const int endedBefore = static_cast<int>(out.count(RunEnded));
    Signal(c.Signal);
    const double seconds = WaitForExit();
    ASSERT_EQ(run.state(), QProcess::NotRunning) << "still running after the stop: " << out.toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // A run lasts a few seconds here; the stop waits for at most the one in progress.
    EXPECT_LT(seconds, 30);
    EXPECT_LT(peakMiB, 1024); // no growth while waiting
    EXPECT_TRUE(out.contains("Stop requested")) << out.toStdString();
    ExpectSavedRuns(c.DuringRun ? endedBefore + 1 : endedBefore);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal,
                         ::testing::Values(TStopCase{"SigintDuringRun", SIGINT, true},
                                           TStopCase{"SigtermDuringRun", SIGTERM, true},
                                           TStopCase{"SigintBetweenRuns", SIGINT, false},
                                           TStopCase{"SigtermBetweenRuns", SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliStop, FurtherSignalsSayWhatIsAwaitedAndTheRunStillFinishes) {
    Start();
    ASSERT_TRUE(ReadUntil("Engine started")) << out.toStdString();
    Signal(SIGINT);
    ASSERT_TRUE(ReadUntil("Stop requested")) << out.toStdString();
    for (int i = 0; i < 2; ++i) {
        Signal(i == 0 ? SIGINT : SIGTERM);
        // It names the node status (the run may not have shown one yet).
        ASSERT_TRUE(ReadUntil("Still waiting for the engine run in progress to finish (", i + 1))
            << out.toStdString();
        EXPECT_EQ(run.state(), QProcess::Running);
    }
    WaitForExit();
    ASSERT_EQ(run.state(), QProcess::NotRunning);
    EXPECT_EQ(run.exitCode(), 0);
    // The run in progress was not cut short: each node has its point of it.
    ExpectSavedRuns(1);
}

TEST_F(CliStop, TheTimeLimitLetsTheReadingInProgressFinish) {
    // 12 s: validation takes a few seconds, then runs of a few seconds each follow without
    // pause, so the limit falls inside a run.
    Start({"--minutes", "0.2"});
    WaitForExit(90000);
    ASSERT_EQ(run.state(), QProcess::NotRunning);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("Time limit reached")) << out.toStdString();
    ExpectSavedRuns(1);
    const auto m = Load(example);
    ASSERT_TRUE(m);
    // The last reading of the multimeter was not cut short.
    const TMeasurementNode* sample = m->Node(1);
    ASSERT_GT(sample->DataCount(), 0);
    EXPECT_FALSE(std::isnan(sample->GetData(sample->DataCount() - 1).Value1));
}
