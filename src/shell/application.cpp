#include "tavlo/application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "tavlo/devicespage.h"
#include "tavlo/folders.h"
#include "tavlo/guiinteraction.h"
#include "tavlo/mainwindow.h"
#include "tavlo/numformat.h"
#include "tavlo/startup.h"
#include "tavlo/userinteraction.h"

namespace {
int GSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the window closes in the event loop.
    [[maybe_unused]] const ssize_t n = ::write(GSignalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT close the window as its close command does.
void CloseOnTerminationSignals(TFormMain& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, GSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(GSignalPipe[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(GSignalPipe[1], &byte, 1);
        window.close();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
} // namespace

int RunTavlo(int argc, char** argv) {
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
    parser.addOption(dataFolder);
    parser.addOption(setup);
    parser.addOption(validate);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Measurements to open."),
                                 QStringLiteral("[FILE.mea ...]"));
    parser.process(app);

    // Start-up questions are asked with the window's dialogs before the window exists.
    TGuiUserInteraction startupDialogs;
    SetUserInteraction(&startupDialogs);
    const bool settled = parser.isSet(dataFolder) ? UseDataFolderForRun(parser.value(dataFolder))
                                                  : SettleDataFolder(ProgramFolder());
    SetUserInteraction(nullptr);
    if (!settled)
        return 1;
    PrepareDataFolder();

    TFormMainOptions options;
    if (parser.isSet(setup))
        options.SetupFile = QFileInfo(parser.value(setup)).absoluteFilePath();
    TFormMain window(options);
    CloseOnTerminationSignals(window);
    window.show();
    window.Start();
    const bool validateNow = parser.isSet(validate);
    const QStringList files = parser.positionalArguments();
    QTimer::singleShot(0, &window, [&window, validateNow, files] {
        if (validateNow)
            window.DevicesPage->ValidateDevices();
        window.OpenFiles(files);
    });
    return app.exec();
}
