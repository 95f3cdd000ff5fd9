/*
 * Starts the program: builds the Qt application, reads the command line and settles the data
 * folder, then creates, shows and starts the main window and runs the event loop until it closes.
 * Start-up questions go through the window's dialogs. A --screenshots run instead installs a
 * headless interaction that gives default answers, and it closes itself once the pictures are
 * written. SIGTERM and SIGINT reach the window through a socket pair: the handler only writes one
 * byte, and a notifier owned by the window reads that byte and closes the window inside the event
 * loop.
 */
#include "tavlo/application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "tavlo/devicespage.h"
#include "tavlo/folders.h"
#include "tavlo/guiinteraction.h"
#include "tavlo/mainwindow.h"
#include "tavlo/numformat.h"
#include "tavlo/session.h"
#include "tavlo/startup.h"
#include "tavlo/userinteraction.h"
#include "tavlo/webviewsettings.h"

namespace {
// Both ends of one connected socket pair, -1 until CatchTerminationSignals makes it; the handler
// writes to end 0 and the window's notifier reads end 1.
int GSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the window closes in the event loop.
    [[maybe_unused]] const ssize_t n = ::write(GSignalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT close the window as its close command does. They are caught from the
// start: one that arrives before the window exists waits in the pipe until the window does.
void CatchTerminationSignals() {
    // If the pair cannot be made, no handler is installed, so both signals keep their default
    // action and end the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, GSignalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void CloseOnTerminationSignals(TFormMain& window) {
    // There is nothing to watch when the pair was not made.
    if (GSignalPipe[1] < 0)
        return;
    // The notifier is parented to the window and is deleted with it; each activation reads one
    // byte, so the same signal does not trigger it again.
    auto* notifier = new QSocketNotifier(GSignalPipe[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(GSignalPipe[1], &byte, 1);
        window.CloseAndQuit();
    });
}
} // namespace

int RunTavlo(int argc, char** argv) {
    // QApplication comes first because the parser, the dialogs and the window all need it.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlo"));
    QApplication::setOrganizationName(QStringLiteral("KalvexAS"));
    QApplication::setApplicationVersion(FileVersionText());
    InitDecimalSeparatorFromSystem();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tavlo 2: long, unattended laboratory measurements"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataFolder(QStringLiteral("data-folder"),
                                        QStringLiteral("Use DIR as data folder for this run (not stored)."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption setup(QStringLiteral("setup"),
                                   QStringLiteral("Load FILE.tdq in place of Device Setups/default.tdq."),
                                   QStringLiteral("FILE.tdq"));
    const QCommandLineOption validate(QStringLiteral("validate"),
                                      QStringLiteral("Validate the device setup once the window shows."));
    const QCommandLineOption screenshots(
        QStringLiteral("screenshots"),
        QStringLiteral("Unattended: after the first engine run (at most 60 s) write a PNG of every "
                       "page into DIR and close; questions get their default answer."),
        QStringLiteral("DIR"));
    const QCommandLineOption serve(
        QStringLiteral("serve"),
        QStringLiteral("Serve a read-only web view on [ADDRESS:]PORT for this run (loopback when only a "
                       "port is given; any other address requires the access token)."),
        QStringLiteral("[ADDRESS:]PORT"));
    parser.addOption(serve);
    parser.addOption(screenshots);
    parser.addOption(dataFolder);
    parser.addOption(setup);
    parser.addOption(validate);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Measurements to open."),
                                 QStringLiteral("[FILE.mea ...]"));
    // process handles --help, --version and bad options by printing and exiting before anything
    // below runs.
    parser.process(app);
    // Handlers are installed only after parsing, so a signal during parsing still ends the process
    // directly.
    CatchTerminationSignals();

    // Start-up questions are asked with the window's dialogs before the window exists.
    TGuiUserInteraction startupDialogs;
    SetUserInteraction(&startupDialogs);
    // --data-folder uses DIR for this run only; otherwise the folder is settled next to the
    // program, which may ask questions. If that fails, the run ends with code 1 before any window
    // exists.
    const bool settled = parser.isSet(dataFolder) ? UseDataFolderForRun(parser.value(dataFolder))
                                                  : SettleDataFolder(ProgramFolder());
    // Cleared so that no later question goes to the start-up dialogs.
    SetUserInteraction(nullptr);
    if (!settled)
        return 1;
    PrepareDataFolder();

    TFormMainOptions options;
    if (parser.isSet(setup))
        options.SetupFile = QFileInfo(parser.value(setup)).absoluteFilePath();
    const bool unattended = parser.isSet(screenshots);
    // Unattended, messages go to stderr and questions get their default answer (No).
    THeadlessUserInteraction headless;
    if (unattended) {
        options.InstallGuiInteraction = false;
        SetUserInteraction(&headless);
    }
    TFormMain window(options);
    // Connected before show and Start, so a signal that waited in the pair is handled as soon as
    // the event loop runs.
    CloseOnTerminationSignals(window);
    window.show();
    window.Start();
    if (parser.isSet(serve)) {
        // If the --serve address cannot be used, the run ends with code 1 after the web view's
        // status text is printed.
        if (!window.WebViewSettings->StartForRun(parser.value(serve))) {
            std::fprintf(stderr, "%s\n", window.WebViewSettings->Status->text().toLocal8Bit().constData());
            return 1;
        }
    } else {
        window.WebViewSettings->StartFromSettings();
    }
    const bool validateNow = parser.isSet(validate);
    const QStringList files = parser.positionalArguments();
    // Deferred until the event loop runs, so validation and file opening happen with the window
    // already shown; the flag and the file list are captured by value.
    QTimer::singleShot(0, &window, [&window, validateNow, files] {
        if (validateNow)
            window.DevicesPage->ValidateDevices(true);
        window.OpenFiles(files);
    });
    QTimer shotTimer;
    QElapsedTimer sinceStart;
    if (unattended) {
        const QString folder = QFileInfo(parser.value(screenshots)).absoluteFilePath();
        sinceStart.start();
        // Polls every 250 ms until the engine has completed a run or 60 s have passed. For
        // example, a run that completes at 3.1 s gives pictures at about the 3.25 s tick; with no
        // completed run, they are written at the first tick after 60 s.
        shotTimer.setInterval(250);
        QObject::connect(&shotTimer, &QTimer::timeout, &window, [&] {
            if (window.Session().CompletedRuns < 1 && sinceStart.elapsed() < 60000)
                return;
            shotTimer.stop();
            const QStringList written = window.SaveScreenshots(folder);
            std::fprintf(stderr, "%lld pictures written to %s\n", static_cast<long long>(written.size()),
                         folder.toLocal8Bit().constData());
            // Closing the last window ends app.exec().
            window.close();
        });
        shotTimer.start();
    }
    const int code = app.exec();
    // Cleared before returning because headless, which may be installed, is a local of this
    // function.
    SetUserInteraction(nullptr);
    return code;
}
