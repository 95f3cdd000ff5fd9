/*
 * Drives tavlo-cli's run command end to end against a TCliLab, which serves a quiet simulated
 * serial port COM40, writes the port map into the data folder and a default device setup naming
 * that port, and keeps the setup's ID. DemoCopy rewrites the shipped demo measurement so that its
 * DeviceSetup property holds a chosen ID, which decides whether run accepts it. The tests check
 * the validation output, the engine start lines, the closing summary and the saved points by
 * reloading the file with Load. Further tests check that mismatched setups are refused with exit
 * code 1 and bad arguments with exit code 2.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <csignal>

#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/userinteraction.h"
#include "clilab.h"
#include "tavlosim/simlabsetup.h"
#include "testutil.h"

namespace {
// The demo measurement made for the given device setup.
QString DemoCopy(const TTestFolder& dir, const QString& setupId) {
    // The demo in the source tree is only read; the edited copy goes into the test folder.
    QFile source(QStringLiteral(TAVLO_SOURCE_DIR "/examples/Demo-run.mea"));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    // The text must match exactly, CRLF included, or the replace below changes nothing; an ID X
    // becomes "  DeviceSetup = 'X'\r\n".
    const QByteArray stored = "  DeviceSetup = '0'\r\n";
    EXPECT_TRUE(text.contains(stored));
    text.replace(stored, "  DeviceSetup = '" + setupId.toLatin1() + "'\r\n");
    const QString path = dir.Path("Demo-run.mea");
    dir.Write("Demo-run.mea", text);
    return path;
}

// A laboratory of one quiet port and a default setup naming it.
class CliRun : public ::testing::Test {
protected:
    // Start writes the port map, so the quiet port is added before it; the setup is written last.
    void SetUp() override {
        ASSERT_TRUE(lab.ServeQuietPort("COM40"));
        ASSERT_TRUE(lab.Start());
        id = lab.WriteSetup("default.tdq", "COM40\r\n");
        // An empty ID means the setup file could not be written or could not be loaded as a device
        // tree.
        ASSERT_FALSE(id.isEmpty());
    }
    TTestFolder dir;
    // Members are built in declaration order, so dir exists before lab takes it.
    TCliLab lab{dir};
    QString id;
};
} // namespace

TEST_F(CliRun, DrivesAMeasurementForNRunsAndSavesIt) {
    // N2 of the demo stops once the index passes 3: the sixth run has one node.
    const QString path = DemoCopy(dir, id);
    QProcess p;
    // --runs 6 ends the run after six engine runs without needing a signal.
    p.start(QStringLiteral(TAVLO_CLI), {"run", path, "--data-folder", lab.Data(), "--runs", "6"});
    // Closing the child's standard input means it gets end of input at once if it reads from it.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The default setup is loaded and validated first.
    EXPECT_TRUE(out.contains("Device setup ID:" + id + "\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("    The port COM40 can be used\n"));
    // Validation of the setup must finish before the engine starts.
    EXPECT_LT(out.indexOf("Validation finished."), out.indexOf("Engine started"));
    EXPECT_TRUE(out.contains("Engine started with 2 nodes.")) << out.toStdString();
    // The first runs start with both nodes; after N2 stops, later runs start with only N1.
    EXPECT_TRUE(out.contains("Engine started with 1 nodes.")); // N2 stops after four
    // The closing line: runs, failed readings apart from them, and each node's points (the
    // demo's actions hold no value, so nothing was measured).
    EXPECT_TRUE(out.contains("6 engine run(s) completed, 0 failed node reading(s); points per node: "
                             "'Demo run' N1 Heartbeat: 0, N2 Stops after four: 0\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("Saved 'Demo run' to " + path));
    const auto m = Load(path);
    ASSERT_TRUE(m);
    // Six runs give six points per node, even for N2, which stopped taking part earlier.
    EXPECT_EQ(m->Node(0)->DataCount(), 6);
    EXPECT_EQ(m->Node(1)->DataCount(), 6); // its last point is the held-back NaN point
    // The run leaves MeasurementsOpen.txt in the data folder's Utility directory.
    EXPECT_TRUE(QFile::exists(dir.Path("data/Utility/MeasurementsOpen.txt")));
}

TEST_F(CliRun, AStopSignalEndsTheRunAndSaves) {
    // The setup named on the command line.
    const QString path = DemoCopy(dir, id);
    QProcess p;
    // With a ten-minute limit, only the signal can end the run within this test's time-outs.
    p.start(QStringLiteral(TAVLO_CLI), {"run", path, "--data-folder", lab.Data(), "--setup",
                                        lab.SetupPath("default.tdq"), "--minutes", "10"});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // Reading stops at "Engine started" or after 20 s without new output.
    while (!out.contains("Engine started") && p.waitForReadyRead(20000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Engine started"));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains("Saved 'Demo run'"));
    const auto m = Load(path);
    ASSERT_TRUE(m);
    EXPECT_GE(m->Node(0)->DataCount(), 1);
}

TEST_F(CliRun, RunsOnlyMeasurementsMadeForTheValidatedSetup) {
    struct TCase {
        QString MeasurementSetup;
        QString Setup; // file in Device Setups
        QString Out;   // in the output
        QString Err;   // in the error output
    };
    // The lab serves no COM41, so validating this setup fails; other is its ID.
    const QString other = lab.WriteSetup("missing.tdq", "COM41\r\n");
    // Cases are: a measurement made for another setup, a setup that fails validation, and a setup
    // file that does not exist, which fails before any output.
    const std::vector<TCase> cases = {
        {"0", "default.tdq", "Device setup ID:" + id,
         "Measurement 'Demo run' was made for device setup 0, not for the loaded one (" + id +
             "): it is not run.\nNo measurement was made for the loaded device setup; nothing is run."},
        {other, "missing.tdq", "    The port COM41 does not exist - Validation failed",
         "could not be validated; no measurement is run."},
        {id, "none.tdq", "", "No device setup " + lab.SetupPath("none.tdq")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Setup.toStdString());
        // Each case writes a fresh copy over the same path, so no case sees an earlier one's file.
        const QString path = DemoCopy(dir, c.MeasurementSetup);
        const TProcessRun r = RunProcess(QStringLiteral(TAVLO_CLI),
                                         {"run", path, "--data-folder", lab.Data(), "--setup",
                                          lab.SetupPath(c.Setup), "--runs", "1"});
        EXPECT_EQ(r.Code, 1);
        const QString out = QString::fromLocal8Bit(r.Out), err = QString::fromLocal8Bit(r.Err);
        EXPECT_TRUE(out.contains(c.Out)) << out.toStdString();
        EXPECT_TRUE(err.contains(c.Err)) << err.toStdString();
        EXPECT_FALSE(out.contains("Engine started"));
        const auto m = Load(path);
        ASSERT_TRUE(m);
        // Nothing ran, so the saved file still has no points in node 0.
        EXPECT_EQ(m->Node(0)->DataCount(), 0);
    }
}

TEST(CliRunArguments, RefusesBadArguments) {
    // Each list is a usage error: no file, zero runs, both --runs and --minutes, or a --minutes
    // value that is not a number.
    for (const QStringList& args : {QStringList{"run"}, QStringList{"run", "x.mea", "--runs", "0"},
                                    QStringList{"run", "x.mea", "--runs", "2", "--minutes", "1"},
                                    QStringList{"run", "x.mea", "--minutes", "soon"}}) {
        QProcess p;
        p.start(QStringLiteral(TAVLO_CLI), args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("usage: tavlo-cli run"));
    }
    QProcess missing;
    // Valid arguments with a missing file are a load failure, exit code 1, not a usage error.
    missing.start(QStringLiteral(TAVLO_CLI), {"run", "/no/such.mea", "--runs", "1"});
    ASSERT_TRUE(missing.waitForFinished(20000));
    EXPECT_EQ(missing.exitCode(), 1);
    EXPECT_TRUE(missing.readAllStandardError().contains("failed to open."));
}

// The shipped example that scripts/run.sh takes by name runs on tavlo-sim's laboratory.
TEST(CliExamples, TheResistanceExampleIsMadeForTheSimulatedLaboratory) {
    const auto m = Load(QStringLiteral(TAVLO_SOURCE_DIR "/examples/Resistance.mea"));
    ASSERT_TRUE(m);
    // The example's DeviceSetup must equal the simulated laboratory's setup ID, or run would
    // refuse it.
    EXPECT_EQ(m->DeviceSetup(), SimLabSetupID());
}
