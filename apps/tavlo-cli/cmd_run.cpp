// requires: tavlo_serve
// tavlo-cli run: opens measurements and runs the engine cycle on them headless.
#include "cli.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "tavlo/folders.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/pointjournal.h"
#include "tavlo/session.h"
#include "tavlo/webview.h"

namespace {

// Until the run starts (loading, validation), SIGINT and SIGTERM end the program at once with
// a message: nothing has been measured yet.
volatile sig_atomic_t GEarlyStage = 0;
void OnEarlySignal(int) {
    static const char loading[] = "\nStopped while loading the measurements; nothing was measured.\n";
    static const char validating[] =
        "\nStopped during the validation of the devices; nothing was measured.\n";
    const char* text = GEarlyStage == 1 ? validating : loading;
    const size_t size = GEarlyStage == 1 ? sizeof validating - 1 : sizeof loading - 1;
    [[maybe_unused]] const ssize_t n = ::write(2, text, size);
    ::_exit(1);
}

void CatchEarlySignals() {
    struct sigaction action {};
    action.sa_handler = OnEarlySignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// After a failed final save: why, and where the measurement's points are.
void TellWherePointsAre(TMeasurement& m) {
    if (!m.LastSaveError.isEmpty())
        Err(QStringLiteral("'%1' was not saved to %2: %3").arg(m.Caption(), m.FileLocation, m.LastSaveError));
    m.JournalChanges(); // one more try, the fallback places included
    const TPointJournal& journal = m.Journal();
    if (journal.AllKept() && !journal.OpenPath().isEmpty()) {
        Err(QStringLiteral("The points of '%1' measured since its last save are kept in the "
                           "journal %2; opening %3 recovers them.")
                .arg(m.Caption(), journal.OpenPath(),
                     m.FileLocation.isEmpty() ? QStringLiteral("its autosave copy") : m.FileLocation));
        return;
    }
    if (journal.AllKept())
        return; // nothing beyond the file
    // Nothing on the disk can take them: this output is the last place they are in.
    Err(QStringLiteral("The points of '%1' could not be written anywhere (%2). They follow as "
                       "journal records (measurement %3); keep this output:")
            .arg(m.Caption(), journal.LastError(), m.objectName()));
    std::fputs(journal.Pending(m).constData(), stderr);
    std::fflush(stderr);
}

// SIGINT and SIGTERM reach the event loop through a pipe: the handler only writes a byte.
class TStopSignals : public QObject {
    Q_OBJECT
public:
    TStopSignals() {
        if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        GWriteEnd = FPipe[1];
        FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, &TStopSignals::Drain);
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &FOldInt);
        sigaction(SIGTERM, &action, &FOldTerm);
    }
    ~TStopSignals() override {
        if (!FNotifier)
            return;
        sigaction(SIGINT, &FOldInt, nullptr);
        sigaction(SIGTERM, &FOldTerm, nullptr);
        GWriteEnd = -1;
        ::close(FPipe[0]);
        ::close(FPipe[1]);
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

signals:
    void Received();

private:
    static void OnSignal(int) {
        const int saved = errno;
        const char byte = 1;
        if (GWriteEnd >= 0)
            [[maybe_unused]] const ssize_t n = ::write(GWriteEnd, &byte, 1);
        errno = saved;
    }
    void Drain() {
        char bytes[16];
        ssize_t n;
        while ((n = ::read(FPipe[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                emit Received();
    }

    static inline volatile sig_atomic_t GWriteEnd = -1;
    int FPipe[2] = {-1, -1};
    QSocketNotifier* FNotifier = nullptr;
    struct sigaction FOldInt {}, FOldTerm {};
};

// Stopping is a state: the first request (signal, time limit, run count) stops starting runs
// and leaves the event loop; the run in progress then finishes in the session's wait, and
// everything is saved. Later signals tell what is waited for.
class TRunStop {
public:
    explicit TRunStop(TTavloSession& session) : FSession(session) {}

    void Request(const QString& why) {
        if (FStopping)
            return;
        FStopping = true;
        FSession.StopTimer();
        Out(why + (FSession.EngineRunning()
                       ? QStringLiteral(": the engine run in progress finishes, then all is saved\n")
                       : QStringLiteral(": saving\n")));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    void Signal() {
        if (!FStopping) {
            Request(QStringLiteral("Stop requested"));
            return;
        }
        if (!FSession.EngineRunning())
            return; // saving: it ends by itself
        // Cutting a reading short would store no value or, in a sweep, invalid points for the
        // rest of it: the run is left to finish.
        Out(QStringLiteral("Still waiting for the engine run in progress to finish (") +
            FSession.StatusText() +
            QStringLiteral("); then all is saved. Every point already handed back is in the "
                           "measurement's journal, even if the program is killed.\n"));
        std::fflush(stdout);
    }

private:
    TTavloSession& FSession;
    bool FStopping = false;
};

int Run(QStringList args) {
    QString folder, setupPath, runsText, minutesText, serveText;
    const bool hasServe = TakeOption(args, QStringLiteral("--serve"), serveText);
    const bool hasFolder = TakeOption(args, QStringLiteral("--data-folder"), folder);
    const bool hasSetup = TakeOption(args, QStringLiteral("--setup"), setupPath);
    const bool hasRuns = TakeOption(args, QStringLiteral("--runs"), runsText);
    const bool hasMinutes = TakeOption(args, QStringLiteral("--minutes"), minutesText);
    bool ok = true;
    const int runs = hasRuns ? runsText.toInt(&ok) : 0;
    bool okMinutes = true;
    const double minutes = hasMinutes ? minutesText.toDouble(&okMinutes) : 0;
    if (args.isEmpty() || (hasRuns && hasMinutes) || !ok || !okMinutes || (hasRuns && runs < 1) ||
        (hasMinutes && !(minutes > 0)) || args.first().startsWith(QStringLiteral("--"))) {
        Err(QStringLiteral("usage: tavlo-cli run FILE.mea... [--data-folder DIR] [--setup FILE.tdq] "
                           "[--runs N | --minutes M] [--serve [ADDRESS:]PORT]"));
        return 2;
    }
    if (hasServe && !TServeAddress::Parse(serveText).Valid) {
        Err(QStringLiteral("--serve: ") + TServeAddress::Parse(serveText).Error);
        return 2;
    }
    if (hasFolder)
        SetDataFolder(folder);

    CatchEarlySignals();
    TTavloSession session;
    QObject::connect(&session, &TTavloSession::DeviceMemoAppended, [](const QString& line) {
        Out(line + u'\n');
        std::fflush(stdout);
    });
    for (const QString& path : args) {
        const QString holder = MeasurementFileHolder(path);
        if (!holder.isEmpty()) {
            Err(QStringLiteral("'%1' is being measured by %2; it is not measured here.").arg(path, holder));
            return 1;
        }
        TMeasurement* m = LoadMeasurement(path, session.MeasurementsList);
        if (!m)
            return 1;
        // One process measures a file; its points must have a place before anything is measured.
        QString why;
        if (!m->Journal().Claim(*m, &why)) {
            Err(QStringLiteral("'%1' is not measured: %2").arg(path, why));
            return 1;
        }
    }
    // The laboratory is the loaded device setup; only its validated devices are used.
    if (!hasSetup)
        setupPath = DataPath(QStringLiteral("Device Setups/default.tdq"));
    if (!QFileInfo::exists(setupPath)) {
        Err(QStringLiteral("No device setup ") + setupPath +
            QStringLiteral(": give one with --setup FILE.tdq"));
        return 1;
    }
    if (!session.LoadDeviceSetup(setupPath))
        return 1;
    Out(QStringLiteral("Device setup ID:") + session.DeviceSetupID() + u'\n');
    int runnable = 0;
    for (QObject* item : session.MeasurementsList->Items()) {
        const auto* m = static_cast<TMeasurement*>(item);
        if (m->DeviceSetup() == session.DeviceSetupID()) {
            ++runnable;
            continue;
        }
        Err(QStringLiteral("Measurement '") + m->Caption() +
            QStringLiteral("' was made for device setup ") + m->DeviceSetup() +
            QStringLiteral(", not for the loaded one (") + session.DeviceSetupID() +
            QStringLiteral("): it is not run."));
    }
    if (runnable == 0) {
        Err(QStringLiteral("No measurement was made for the loaded device setup; nothing is run."));
        return 1;
    }
    GEarlyStage = 1;
    if (!session.ValidateDevices()) {
        Err(QStringLiteral("The devices of ") + setupPath +
            QStringLiteral(" could not be validated; no measurement is run."));
        return 1;
    }
    QObject::connect(&session, &TTavloSession::RunLogAppended, [](const QString& line) {
        Out(line + u'\n');
        std::fflush(stdout);
    });
    Out(QStringLiteral("Running %1 measurement(s), data folder %2\n")
            .arg(session.MeasurementsList->Count())
            .arg(DataFolder()));
    std::fflush(stdout);

    // The web view: read-only. A token from TAVLO_WEB_TOKEN is always asked for; beyond the
    // loopback address one is required: the window's setting, else a new one shown here.
    TWebView web(session);
    if (hasServe) {
        QString token = qEnvironmentVariable("TAVLO_WEB_TOKEN").trimmed();
        if (token.isEmpty() && !TServeAddress::Parse(serveText).Loopback())
            token = QSettings(QStringLiteral("KalvexAS"), QStringLiteral("Tavlo"))
                        .value(QStringLiteral("WebViewToken"))
                        .toString();
        QString error;
        if (!web.Start(serveText, token, &error)) {
            Err(error);
            return 1;
        }
        Out(web.Announcement() + u'\n');
        std::fflush(stdout);
    }

    TRunStop stop(session);
    TStopSignals stopSignals;
    QObject::connect(&session, &TTavloSession::JournalFailed,
                     [&stop](TMeasurement* m, const QString& why) {
                         stop.Request(QStringLiteral("Measuring stops: the points of '") +
                                      m->Caption() + QStringLiteral("' cannot be kept (") + why +
                                      u')');
                     });
    QObject::connect(&stopSignals, &TStopSignals::Received, [&stop] { stop.Signal(); });
    if (hasRuns)
        QObject::connect(&session, &TTavloSession::RunFinished, [runs, &stop](int done) {
            if (done >= runs)
                stop.Request(QStringLiteral("%1 engine run(s) done").arg(done));
        });
    QTimer timeLimit;
    if (hasMinutes) {
        timeLimit.setSingleShot(true);
        QObject::connect(&timeLimit, &QTimer::timeout,
                         [&stop] { stop.Request(QStringLiteral("Time limit reached")); });
        timeLimit.start(static_cast<int>(std::min(minutes * 60000.0, 2147483647.0)));
    }

    session.StartTimer();
    QCoreApplication::exec();
    session.StopTimer();
    // A run in progress finishes first (signals are still served), then everything is saved
    // to its own file.
    session.WaitForEngine();
    web.Stop();
    const bool saved = session.SaveAll();
    int unsaved = 0;
    for (QObject* item : session.MeasurementsList->Items()) {
        auto* m = static_cast<TMeasurement*>(item);
        if (m->FileLocation.isEmpty() || !m->LastSaveError.isEmpty()) {
            ++unsaved;
            TellWherePointsAre(*m);
        } else {
            Out(QStringLiteral("Saved '%1' to %2\n").arg(m->Caption(), m->FileLocation));
        }
    }
    if (!saved)
        Err(QStringLiteral("Not every measurement could be saved; see the messages above."));
    // The closing line: runs, failed readings apart from them, and what each node got.
    const TRunTotals totals = session.RunTotals();
    QStringList perNode;
    for (QObject* item : session.MeasurementsList->ItemsInOrder()) {
        const auto* m = static_cast<TMeasurement*>(item);
        QStringList nodes;
        for (QObject* nodeItem : m->Nodes->ItemsInOrder()) {
            const auto* node = static_cast<TMeasurementNode*>(nodeItem);
            const TNodeRunState state = session.NodeRunState(m, node);
            QString text = node->objectName() + u' ' + node->Caption + QStringLiteral(": ") +
                           QString::number(state.Points);
            if (state.FailedReadings > 0)
                text += QStringLiteral(" (+%1 failed)").arg(state.FailedReadings);
            nodes << text;
        }
        perNode << u'\'' + m->Caption() + QStringLiteral("' ") + nodes.join(QStringLiteral(", "));
    }
    Out(QStringLiteral("%1 engine run(s) completed, %2 failed node reading(s); points per node: %3\n")
            .arg(session.CompletedRuns)
            .arg(totals.FailedReadings)
            .arg(perNode.join(QStringLiteral("; "))));
    return saved && unsaved == 0 ? 0 : 1;
}

} // namespace

#include "cmd_run.moc"

TAVLO_CLI_COMMAND(run, "run",
                  "run FILE.mea... [--data-folder DIR] [--setup FILE.tdq] [--runs N | --minutes M]\n"
                  "                       [--serve [ADDRESS:]PORT]  validate the device setup and run the engine cycle headless",
                  Run);
