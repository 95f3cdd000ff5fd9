// tavlo-cli run killed without warning against the simulated laboratory: reopening the
// measurement gives every point the engine had handed back, and none twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavlo/folders.h"
#include "tavlo/inifile.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/pointjournal.h"
#include "tavlo/userinteraction.h"
#include "clilab.h"
#include "testutil.h"

namespace {

// A child process whose standard output is collected as it comes.
class TChild {
public:
    TChild(const QString& program, const QStringList& args) {
        FProcess.setProgram(program);
        FProcess.setArguments(args);
    }
    ~TChild() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    void Start() {
        FProcess.start();
        FProcess.closeWriteChannel();
    }
    QProcess& Process() { return FProcess; }
    // Reads what is there (waiting up to ms for more).
    const QString& Read(int ms = 0) {
        if (ms > 0)
            FProcess.waitForReadyRead(ms);
        FOut += QString::fromLocal8Bit(FProcess.readAllStandardOutput());
        return FOut;
    }
    // Waits until the output satisfies the test; false after timeoutMs.
    template <class F>
    bool WaitFor(F test, int timeoutMs = 60000) {
        QElapsedTimer t;
        t.start();
        while (!test(Read())) {
            if (t.elapsed() > timeoutMs || FProcess.state() == QProcess::NotRunning)
                return test(Read());
            FProcess.waitForReadyRead(20);
        }
        return true;
    }
    void Kill(int sig) { ::kill(static_cast<pid_t>(FProcess.processId()), sig); }
    // SIGKILL, then everything it wrote before.
    const QString& KillNow() {
        Kill(SIGKILL);
        EXPECT_TRUE(FProcess.waitForFinished(10000));
        EXPECT_EQ(FProcess.exitStatus(), QProcess::CrashExit);
        return Read();
    }

private:
    QProcess FProcess;
    QString FOut;
};

int Count(const QString& text, const QString& what) { return static_cast<int>(text.count(what)); }

// tavlo-sim serving a data folder, and copies of its examples to run.
class CliJournal : public ::testing::Test {
protected:
    void SetUp() override {
        scope = std::make_unique<TUserInteractionScope>(ui);
        data = dir.Path("lab");
        QDir().mkpath(data);
        SetDataFolder(data);
        sim = std::make_unique<TChild>(QStringLiteral(TAVLO_SIM_PATH), QStringList{"--data-folder", data});
        sim->Start();
        ASSERT_TRUE(sim->WaitFor([](const QString& out) { return out.contains("Running until"); }, 20000))
            << sim->Read().toStdString();
        QDir().mkpath(dir.Path("runs"));
    }
    void TearDown() override {
        sim->Kill(SIGTERM);
        sim->Process().waitForFinished(5000);
    }
    // A copy of one of the laboratory's examples.
    QString Example(const QString& name) {
        const QString path = dir.Path("runs/" + name);
        EXPECT_TRUE(QFile::copy(data + "/Measurements/Examples/" + name, path));
        return path;
    }
    std::unique_ptr<TChild> Run(const QString& path) {
        auto cli = std::make_unique<TChild>(
            QStringLiteral(TAVLO_CLI),
            QStringList{"run", path, "--data-folder", data, "--setup",
                        data + "/Device Setups/simlab.tdq"});
        cli->Start();
        return cli;
    }
    std::unique_ptr<TMeasurement> Load(const QString& path) {
        TLoadOptions options;
        options.AskActive = false;
        return std::unique_ptr<TMeasurement>(LoadMeasurement(path, nullptr, options));
    }
    // Every node of a run that completed has its point; times strictly rise (none twice).
    void ExpectRuns(const TMeasurement& m, int fromPoints, int minRuns, int maxRuns) {
        for (int n = 0; n < m.NodeCount(); ++n) {
            const TMeasurementNode* node = m.Node(n);
            SCOPED_TRACE(node->Caption.toStdString());
            EXPECT_GE(node->DataCount() - fromPoints, minRuns);
            EXPECT_LE(node->DataCount() - fromPoints, maxRuns);
            EXPECT_EQ(node->DataCount(), m.Node(0)->DataCount());
            for (int i = 1; i < node->DataCount(); ++i)
                ASSERT_LT(node->GetData(i - 1).Time, node->GetData(i).Time) << i;
        }
    }

    TTestFolder dir;
    QString data;
    TRecordingUserInteraction ui;
    std::unique_ptr<TUserInteractionScope> scope;
    std::unique_ptr<TChild> sim;
};

const QString Started = QStringLiteral("Engine started with");
// Each node's feedback, written to the run log once the run has handed its points back.
const QString NodeDone = QStringLiteral("**Instrument : ");

} // namespace

TEST_F(CliJournal, KilledBetweenRunsEveryCompletedRunIsThere) {
    const QString path = Example("FourWireFurnace.mea");
    int before = 0;
    for (int runs : {2, 4}) {
        SCOPED_TRACE(runs);
        auto cli = Run(path);
        // Killed as soon as the runs have handed their points back, before the next starts.
        ASSERT_TRUE(cli->WaitFor([&](const QString& out) { return Count(out, NodeDone) >= 2 * runs; }))
            << cli->Read().toStdString();
        const QString out = cli->KillNow();
        const int started = Count(out, Started);
        const int done = Count(out, NodeDone) / 2;
        TRecordingUserInteraction messages;
        TUserInteractionScope messagesScope(messages);
        auto m = Load(path);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->NodeCount(), 2);
        ExpectRuns(*m, before, done, started);
        EXPECT_TRUE(messages.Messages().contains(
            QStringLiteral("Recovered %1 points measured after the last save of 'Four-wire "
                           "resistance vs. furnace temperature'")
                .arg(2 * (m->Node(0)->DataCount() - before))))
            << messages.Messages().join("|").toStdString();
        before = m->Node(0)->DataCount();
        // "Load all" after the crash reopens it.
        EXPECT_TRUE(QString::fromLocal8Bit(dir.Read("lab/Utility/MeasurementsOpen.txt"))
                        .contains(path + "\r\n"));
    }
}

TEST_F(CliJournal, KilledDuringASweepEverySweepPointHandedBackIsThere) {
    const QString path = Example("ImpedanceSweep.mea");
    const QString journal = JournalPathOf(path);
    auto cli = Run(path);
    auto sweepPoints = [&] {
        int n = 0;
        for (const TJournalRecord& r : ReadPointJournal(journal).Records)
            n += r.Kind == TJournalRecord::Point && r.Node == "N1";
        return n;
    };
    QElapsedTimer t;
    t.start();
    while (sweepPoints() < 3 && t.elapsed() < 60000 && cli->Process().state() != QProcess::NotRunning)
        QThread::msleep(5);
    const int seen = sweepPoints();
    cli->KillNow();
    ASSERT_GE(seen, 3) << cli->Read().toStdString();
    ASSERT_LT(seen, 7); // in the middle of the sweep
    const int handedBack = sweepPoints();

    auto m = Load(path);
    ASSERT_TRUE(m);
    const TMeasurementNode* sweep = m->FindNode("N1");
    ASSERT_EQ(sweep->DataCount(), handedBack);
    EXPECT_GE(handedBack, seen);
    for (int i = 1; i < sweep->DataCount(); ++i)
        EXPECT_GT(sweep->GetData(i - 1).Value3, sweep->GetData(i).Value3) << i; // falling frequency
    EXPECT_NEAR(sweep->GetData(0).Value3, 100000, 1);
    EXPECT_FALSE(sweep->SweepFinished);
    EXPECT_EQ(m->FindNode("N2")->DataCount(), 0); // the run had not completed
}

TEST_F(CliJournal, KilledDuringASaveNothingIsLostOrTwice) {
    // Many points make the save long enough to be caught in the middle.
    const QString path = Example("FourWireFurnace.mea");
    constexpr int Old = 250000;
    {
        auto m = Load(path);
        ASSERT_TRUE(m);
        for (int n = 0; n < m->NodeCount(); ++n)
            for (int i = 0; i < Old; ++i)
                m->Node(n)->AddData(40000 + i * 1e-4, 100 + i, 0, 0);
        ASSERT_TRUE(m->Save(path));
    }
    auto cli = Run(path);
    ASSERT_TRUE(cli->WaitFor([&](const QString& out) { return Count(out, NodeDone) >= 6; }, 120000))
        << cli->Read().toStdString();
    const QString folder = dir.Path("runs");
    auto temporary = [&] {
        return QDir(folder).entryList({"FourWireFurnace.mea.tmp-*"}, QDir::Files | QDir::Hidden);
    };
    cli->Kill(SIGTERM); // ends the run in progress, then saves
    QElapsedTimer t;
    t.start();
    while (temporary().isEmpty() && t.elapsed() < 60000 &&
           cli->Process().state() != QProcess::NotRunning)
        QThread::usleep(500);
    const QString out = cli->KillNow();
    ASSERT_FALSE(temporary().isEmpty()) << "not killed during the save\n" << out.toStdString();
    EXPECT_FALSE(out.contains("Saved '"));

    auto m = Load(path);
    ASSERT_TRUE(m);
    ExpectRuns(*m, Old, Count(out, NodeDone) / 2, Count(out, Started));
    EXPECT_EQ(m->Node(1)->GetData(Old - 1).Value1, 100 + Old - 1);
}

// Whether user 65534 may execute the program (every folder on its path must let it through).
static bool OrdinaryUserCanRun(const QString& program) {
    const QByteArray path = QFile::encodeName(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool can = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                         ::access(path.constData(), X_OK) == 0;
        ::_exit(can ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The measurement's folder cannot be written: the journal goes to the autosave folder, the
// failure to save is reported, and opening the file still gives every point.
TEST(CliJournalFolder, AReadOnlyFolderJournalsInTheAutosaveFolder) {
    TTestFolder dir;
    TCliLab lab(dir);
    ASSERT_TRUE(lab.ServeQuietPort("COM40"));
    ASSERT_TRUE(lab.Start());
    const QString id = lab.WriteSetup("default.tdq", "COM40\r\n");
    QByteArray text = [] {
        QFile f(QStringLiteral(TAVLO_SOURCE_DIR "/examples/Demo-run.mea"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    text.replace("  DeviceSetup = '0'\r\n", "  DeviceSetup = '" + id.toLatin1() + "'\r\n");
    QDir().mkpath(dir.Path("locked"));
    dir.Write("locked/Demo-run.mea", text);
    const QString path = dir.Path("locked/Demo-run.mea");

    // The program runs as an ordinary user, for whom the folder is read-only.
    QProcess p;
    const bool root = ::geteuid() == 0;
    if (root) {
        if (!OrdinaryUserCanRun(QStringLiteral(TAVLO_CLI)))
            GTEST_SKIP() << "an ordinary user cannot reach " << TAVLO_CLI << " in this checkout";
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(97);
        });
        TIniFile ports;
        ASSERT_TRUE(ports.LoadFromFile(lab.Data() + "/Utility/ports.ini"));
        const QFileInfo link(ports.ReadString("Ports", "COM40"));
        ASSERT_EQ(::chmod(QFile::encodeName(link.canonicalFilePath()).constData(), 0666), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(link.absolutePath()).constData(), 0755), 0);
        for (const QString& d : {dir.Path(), lab.Data()})
            ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 0777), 0);
        for (const QString& d : {lab.Data() + "/Utility", lab.Data() + "/Device Setups"})
            ::chmod(QFile::encodeName(d).constData(), 0777);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir.Path("locked")).constData(), 0555), 0);
    p.start(QStringLiteral(TAVLO_CLI), {"run", path, "--data-folder", lab.Data(), "--runs", "3"});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    ::chmod(QFile::encodeName(dir.Path("locked")).constData(), 0755);
    EXPECT_NE(p.exitCode(), 97) << "could not become an ordinary user";
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString(); // not saved
    EXPECT_TRUE(out.contains("3 engine run(s) completed")) << out.toStdString();
    EXPECT_TRUE(out.contains("has not been saved because")) << out.toStdString();
    EXPECT_FALSE(QFile::exists(JournalPathOf(path)));

    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    SetDataFolder(lab.Data());
    TLoadOptions options;
    options.AskActive = false;
    std::unique_ptr<TMeasurement> m(LoadMeasurement(path, nullptr, options));
    ASSERT_TRUE(m);
    // The journal in the autosave folder names the file it belongs to.
    const QStringList kept = QDir(lab.Data() + "/Measurements/Autosave")
                                 .entryList({m->objectName() + "-*.journal"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadPointJournal(lab.Data() + "/Measurements/Autosave/" + kept.first()).Owner.File,
              QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(m->Node(0)->DataCount(), 3);
    EXPECT_TRUE(ui.Messages().contains("Recovered 6 points measured after the last save of 'Demo run'"))
        << ui.Messages().join("|").toStdString();
}

namespace {

// tavlo-cli run with a file size limit (a disk without space for more) and its own fallback
// places (state and temporary folders) inside the test folder.
struct TLimitedRun {
    QProcess Process;
    QString Out;
    int Code = -1;
    bool Finished = false;
};

void StartRun(TLimitedRun& run, const QStringList& args, const QString& home, rlim_t limit) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", home + "/state");
    env.insert("TMPDIR", home + "/tmp");
    QDir().mkpath(home + "/tmp");
    run.Process.setProcessEnvironment(env);
    run.Process.setProcessChannelMode(QProcess::MergedChannels);
    run.Process.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit l {};
        getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &l) != 0)
            ::_exit(98);
    });
    run.Process.start(QStringLiteral(TAVLO_CLI), args);
    run.Process.closeWriteChannel();
}

void Finish(TLimitedRun& run, int timeoutMs = 120000) {
    run.Finished = run.Process.waitForFinished(timeoutMs);
    run.Out += QString::fromLocal8Bit(run.Process.readAll());
    run.Code = run.Process.exitStatus() == QProcess::NormalExit ? run.Process.exitCode() : -1;
}

// Every journal below a folder (fallback places included), empty ones too.
QStringList JournalsBelow(const QString& root) {
    QStringList found;
    QDirIterator it(root, {"*.journal*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

// No space from the start: nothing is measured into nothing; the run says why and no empty
// journal is left behind.
TEST_F(CliJournal, NoSpaceFromTheStartMeasuresNothing) {
    const QString path = Example("FourWireFurnace.mea");
    const QByteArray file = dir.Read("runs/FourWireFurnace.mea");
    TLimitedRun run;
    StartRun(run, {"run", path, "--data-folder", data, "--setup", data + "/Device Setups/simlab.tdq",
                   "--runs", "2"},
             dir.Path(), 0);
    Finish(run);
    ASSERT_TRUE(run.Finished) << run.Out.toStdString();
    EXPECT_EQ(run.Code, 1) << run.Out.toStdString();
    EXPECT_FALSE(run.Out.contains(Started)) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("is not measured")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("File too large")) << run.Out.toStdString();
    EXPECT_EQ(dir.Read("runs/FourWireFurnace.mea"), file);
    EXPECT_TRUE(JournalsBelow(dir.Path()).isEmpty()) << JournalsBelow(dir.Path()).join("|").toStdString();
}

// The final save fails for want of space: the run says the system's error and where the
// points are, and opening the file later gives all of them.
TEST_F(CliJournal, AFailedFinalSaveNamesTheErrorAndWhereThePointsAre) {
    const QString path = Example("FourWireFurnace.mea");
    const QByteArray file = dir.Read("runs/FourWireFurnace.mea");
    TLimitedRun run;
    StartRun(run, {"run", path, "--data-folder", data, "--setup", data + "/Device Setups/simlab.tdq",
                   "--runs", "3"},
             dir.Path(), static_cast<rlim_t>(file.size() + 100));
    Finish(run);
    ASSERT_TRUE(run.Finished) << run.Out.toStdString();
    EXPECT_EQ(run.Code, 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("3 engine run(s) completed")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("File too large")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("are kept in the journal " + JournalPathOf(path)))
        << run.Out.toStdString();
    EXPECT_EQ(dir.Read("runs/FourWireFurnace.mea"), file);

    TRecordingUserInteraction messages;
    TUserInteractionScope messagesScope(messages);
    auto m = Load(path);
    ASSERT_TRUE(m);
    ExpectRuns(*m, 0, 3, 3);
    EXPECT_TRUE(messages.Messages().contains(
        "Recovered 6 points measured after the last save of 'Four-wire resistance vs. furnace "
        "temperature'"))
        << messages.Messages().join("|").toStdString();
}

// The journal fills the space there is in the middle of the run, and no other place takes it:
// measuring stops, and the points no file took are printed rather than lost.
TEST_F(CliJournal, NoSpaceDuringTheRunStopsMeasuringAndKeepsEveryPointSomewhere) {
    const QString path = Example("FourWireFurnace.mea");
    TLimitedRun run;
    StartRun(run, {"run", path, "--data-folder", data, "--setup", data + "/Device Setups/simlab.tdq",
                   "--runs", "20"},
             dir.Path(), 2500);
    Finish(run);
    ASSERT_TRUE(run.Finished) << run.Out.toStdString();
    EXPECT_EQ(run.Code, 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("Measuring stops: the points of 'Four-wire resistance vs. furnace "
                                 "temperature' cannot be kept"))
        << run.Out.toStdString();
    EXPECT_FALSE(run.Out.contains("20 engine run(s) done")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("could not be written anywhere")) << run.Out.toStdString();
    // The journal on the disk and the records printed hold every point once.
    const qsizetype printedAt = run.Out.indexOf("keep this output:");
    ASSERT_GT(printedAt, 0);
    const TJournalContents printed =
        ParsePointJournal(JournalHeaderLine(QStringLiteral("X")) + run.Out.mid(printedAt).section(u'\n', 1).toLatin1());
    int printedPoints = 0;
    for (const TJournalRecord& r : printed.Records)
        printedPoints += r.Kind == TJournalRecord::Point;
    EXPECT_GT(printedPoints, 0);
    // Opened with the same fallback places as the run had.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME"), oldTemp = qgetenv("TMPDIR");
    qputenv("XDG_STATE_HOME", dir.Path("state").toLocal8Bit());
    qputenv("TMPDIR", dir.Path("tmp").toLocal8Bit());
    auto m = Load(path);
    qputenv("XDG_STATE_HOME", oldState);
    qputenv("TMPDIR", oldTemp);
    ASSERT_TRUE(m);
    const QRegularExpressionMatch done =
        QRegularExpression("(\\d+) engine run\\(s\\) completed").match(run.Out);
    ASSERT_TRUE(done.hasMatch());
    const int completed = done.captured(1).toInt();
    EXPECT_GT(completed, 1);
    EXPECT_EQ(2 * m->Node(0)->DataCount() + printedPoints, 2 * completed) << run.Out.toStdString();
}

// Two processes on one file: the second is told who measures it and does not measure; reading
// it goes on.
TEST_F(CliJournal, TwoProcessesOnOneFile) {
    const QString path = Example("FourWireFurnace.mea");
    auto first = Run(path);
    ASSERT_TRUE(first->WaitFor([](const QString& out) { return out.contains(Started); }, 90000))
        << first->Read().toStdString();
    const QString pid = QString::number(first->Process().processId());

    const TProcessRun second = RunProcess(
        QStringLiteral(TAVLO_CLI), {"run", path, "--data-folder", data, "--setup",
                                    data + "/Device Setups/simlab.tdq", "--runs", "1"});
    EXPECT_EQ(second.Code, 1);
    const QString said = QString::fromLocal8Bit(second.Out + second.Err);
    EXPECT_TRUE(said.contains("is being measured by process " + pid + " (tavlo-cli)")) << said.toStdString();
    EXPECT_FALSE(said.contains(Started)) << said.toStdString();

    const QByteArray journal = dir.Read("runs/FourWireFurnace.mea.journal");
    const TProcessRun info = RunProcess(QStringLiteral(TAVLO_CLI), {"info", path});
    EXPECT_EQ(info.Code, 0) << info.Err.toStdString();
    // Opened to measure, as the window opens it: told who measures it, inactive, no location.
    {
        TRecordingUserInteraction messages;
        TUserInteractionScope messagesScope(messages);
        TLoadOptions options;
        options.AskActive = false;
        std::unique_ptr<TMeasurement> m(LoadMeasurement(path, nullptr, options));
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->Active);
        EXPECT_TRUE(m->FileLocation.isEmpty());
        EXPECT_TRUE(messages.Messages().join("|").contains("is being measured by process " + pid))
            << messages.Messages().join("|").toStdString();
    }
    EXPECT_EQ(dir.Read("runs/FourWireFurnace.mea.journal").left(journal.size()), journal);

    first->Kill(SIGTERM);
    ASSERT_TRUE(first->Process().waitForFinished(90000));
    EXPECT_EQ(first->Process().exitCode(), 0) << first->Read().toStdString();
    auto m = Load(path);
    ASSERT_TRUE(m);
    EXPECT_GE(m->Node(0)->DataCount(), 1);
    EXPECT_FALSE(QFile::exists(JournalPathOf(path)));
}

// Ctrl-C while the devices are validated: a message, and nothing measured.
TEST_F(CliJournal, CtrlCDuringValidationEndsWithAMessage) {
    const QString path = Example("FourWireFurnace.mea");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TAVLO_CLI), {"run", path, "--data-folder", data, "--setup",
                                        data + "/Device Setups/simlab.tdq"});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("Device setup ID:") && t.elapsed() < 60000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(50);
        out += QString::fromLocal8Bit(p.readAll());
    }
    ASSERT_TRUE(out.contains("Device setup ID:")) << out.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    out += QString::fromLocal8Bit(p.readAll());
    if (out.contains("Running 1 measurement"))
        GTEST_SKIP() << "the validation ended before the signal came";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(out.contains("Stopped during the validation of the devices; nothing was measured."))
        << out.toStdString();
}

namespace {

QMap<QString, QByteArray> FilesBelow(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
    }
    return files;
}

} // namespace

// info, dump, table, render and resave only read: a damaged journal is applied in memory and
// left where it is; resave writes OUT with the recovered points and leaves IN's journal.
TEST(CliJournalReadOnly, ReadingCommandsChangeNoFile) {
    TTestFolder dir;
    QDir().mkpath(dir.Path("m"));
    const QString path = dir.Path("m/cell.mea");
    ASSERT_TRUE(QFile::copy(FixturePath("old_format.mea"), path));
    ::chmod(QFile::encodeName(path).constData(), 0644);
    SetDataFolder(dir.Path("data"));
    int before = 0;
    {
        TRecordingUserInteraction ui;
        TUserInteractionScope scope(ui);
        TLoadOptions options;
        options.AskActive = false;
        std::unique_ptr<TMeasurement> m(LoadMeasurement(path, nullptr, options));
        ASSERT_TRUE(m);
        before = m->Node(0)->DataCount();
        for (int i = 0; i < 3; ++i) {
            for (int n = 0; n < m->NodeCount(); ++n)
                m->Node(n)->AddData(50000 + i, 7 + i, 0, 0);
            ASSERT_TRUE(m->JournalChanges());
        }
    }
    QByteArray journal = dir.Read("m/cell.mea.journal");
    const qsizetype at = journal.indexOf("\nP N1 " + QByteArray::number(before + 1) + ' ');
    ASSERT_GT(at, 0);
    journal[at + 12] = journal[at + 12] == 'x' ? 'y' : 'x';
    dir.Write("m/cell.mea.journal", journal);
    const auto files = FilesBelow(dir.Path("m"));

    const QString image = dir.Path("out/graph.png");
    QDir().mkpath(dir.Path("out"));
    for (const QStringList& args : {QStringList{"info", path}, QStringList{"dump", path},
                                    QStringList{"table", path}, QStringList{"render", path, "--out", image},
                                    QStringList{"resave", path, dir.Path("out/copy.mea")}}) {
        SCOPED_TRACE(args.first().toStdString());
        const TProcessRun r = RunProcess(QStringLiteral(TAVLO_CLI), args);
        EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
        EXPECT_EQ(FilesBelow(dir.Path("m")), files);
    }
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    TLoadOptions options;
    options.AskActive = false;
    options.ReadOnly = true;
    std::unique_ptr<TMeasurement> copy(LoadMeasurement(dir.Path("out/copy.mea"), nullptr, options));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Node(0)->DataCount(), before + 3);
    EXPECT_TRUE(std::isnan(copy->Node(0)->GetData(before + 1).Value1)); // the damaged record
    EXPECT_EQ(copy->Node(0)->GetData(before + 2).Value1, 9);
}

// A node that cannot be read: table and render exit 1 and name the node and where it starts;
// a pipe is refused at once.
TEST(CliJournalReadOnly, UnreadableNodesAndPipesAreReported) {
    TTestFolder dir;
    QFile fixture(FixturePath("old_format.mea"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QByteArray text = fixture.readAll();
    text.replace("41192.5/850/851/40.5", "41192.5/850/oops/40.5");
    dir.Write("broken.mea", text);
    for (const QStringList& args :
         {QStringList{"table", dir.Path("broken.mea")},
          QStringList{"render", dir.Path("broken.mea"), "--out", dir.Path("g.png")}}) {
        SCOPED_TRACE(args.first().toStdString());
        const TProcessRun r = RunProcess(QStringLiteral(TAVLO_CLI), args);
        EXPECT_EQ(r.Code, 1);
        EXPECT_TRUE(r.Err.contains("not all nodes could be read: node 2 (at character "))
            << r.Err.toStdString();
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.Path("pipe.mea")).constData(), 0600), 0);
    const TProcessRun r = RunProcess(QStringLiteral(TAVLO_CLI), {"info", dir.Path("pipe.mea")}, 20000);
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains("not a regular file")) << r.Err.toStdString();
}

// Killed in the middle of the first sweep, then run once more: the sweep goes on at the next
// frequency, every frequency once, and the run log says so.
TEST_F(CliJournal, AnInterruptedSweepIsResumedNotRepeated) {
    const QString path = Example("ImpedanceSweep.mea");
    const QString journal = JournalPathOf(path);
    int planned = 0;
    {
        auto m = Load(path);
        ASSERT_TRUE(m);
        planned = m->FindNode("N1")->SweepPoints;
    }
    ASSERT_GT(planned, 3);
    auto cli = Run(path);
    auto sweepPoints = [&] {
        int n = 0;
        for (const TJournalRecord& r : ReadPointJournal(journal).Records)
            n += r.Kind == TJournalRecord::Point && r.Node == "N1";
        return n;
    };
    QElapsedTimer t;
    t.start();
    while (sweepPoints() < 2 && t.elapsed() < 60000 && cli->Process().state() != QProcess::NotRunning)
        QThread::msleep(5);
    cli->KillNow();
    const int before = sweepPoints();
    ASSERT_GE(before, 2);
    ASSERT_LT(before, planned);

    auto again = std::make_unique<TChild>(
        QStringLiteral(TAVLO_CLI),
        QStringList{"run", path, "--data-folder", data, "--setup", data + "/Device Setups/simlab.tdq",
                    "--runs", "1"});
    again->Start();
    ASSERT_TRUE(again->Process().waitForFinished(120000));
    const QString out = again->Read();
    EXPECT_EQ(again->Process().exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("resumed at point %1 of %2").arg(before + 1).arg(planned)))
        << out.toStdString();

    auto m = Load(path);
    ASSERT_TRUE(m);
    const TMeasurementNode* sweep = m->FindNode("N1");
    ASSERT_EQ(sweep->DataCount(), planned);
    EXPECT_TRUE(sweep->SweepFinished);
    EXPECT_NEAR(sweep->GetData(0).Value3, 100000, 1);
    for (int i = 1; i < sweep->DataCount(); ++i)
        EXPECT_GT(sweep->GetData(i - 1).Value3, sweep->GetData(i).Value3) << i; // each frequency once
}
