// tavlo-cli: the headless runner.
#include "cli.h"

#include <QGuiApplication>

#include <cstdio>
#include <map>
#include <unistd.h>

#include "tavlo/log.h"
#include "tavlo/numformat.h"
#include "tavlo/userinteraction.h"
#ifdef TAVLO_GRAPH_FEED
#include "tavlo/graphfeed.h"
#endif

namespace {
// One registered command: the usage line shown in the help and the function that runs it.
struct TEntry {
    QString Usage;
    TCliCommand Command;
};

// A function-local static, so registrars in other files can add to it during static initialisation
// whatever their order.
std::map<QString, TEntry>& Commands() {
    static std::map<QString, TEntry> commands;
    return commands;
}

// Commands are listed in name order, since std::map keeps its keys sorted.
void Usage() {
    Err(QStringLiteral("usage: tavlo-cli [--verbose] COMMAND ARGS..."));
    for (const auto& [name, entry] : Commands())
        Err(QStringLiteral("  ") + entry.Usage);
}
} // namespace

TCliRegistrar::TCliRegistrar(const char* name, const char* usage, TCliCommand command) {
    // A later registration under the same name replaces the earlier one.
    Commands()[QString::fromUtf8(name)] = TEntry{QString::fromUtf8(usage), std::move(command)};
}

// Writes the local 8-bit encoding with no newline added; Err below adds one.
void Out(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void Err(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Only the first occurrence counts. An option given last without a value returns false and stays
// in args; otherwise the option and its value are both removed.
bool TakeOption(QStringList& args, const QString& option, QString& value) {
    const qsizetype i = args.indexOf(option);
    if (i < 0 || i + 1 >= args.size())
        return false;
    value = args.at(i + 1);
    args.remove(i, 2);
    return true;
}

// Removes every occurrence of the flag.
bool TakeFlag(QStringList& args, const QString& flag) { return args.removeAll(flag) > 0; }

namespace {
// Graphs need fonts and images, so the runner is a GUI application; without a display (and
// without a platform chosen by the user) it draws offscreen.
void ChoosePlatform() {
    // Offscreen is chosen only when none of the three variables is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
} // namespace

namespace {
// The offscreen platform notes a missing XDG_RUNTIME_DIR (services, remote shells) at every
// start: no news to the user of a command-line program, and noise in its error output.
QtMessageHandler GPreviousHandler = nullptr;

void WithoutRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    // Only this one notice is dropped. Every other message goes to the previous handler, or is
    // printed formatted when there was none.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (GPreviousHandler)
        GPreviousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

int main(int argc, char** argv) {
    ChoosePlatform();
    // Installed before QGuiApplication is constructed, so the notice it prints at start-up is
    // filtered too.
    GPreviousHandler = qInstallMessageHandler(WithoutRuntimeDirNotice);
    QGuiApplication app(argc, argv);
    InitDecimalSeparatorFromSystem();
#ifdef TAVLO_GRAPH_FEED
    InstallGraphFeed();
#endif
    QStringList args = app.arguments().mid(1);
    const bool verbose = TakeFlag(args, QStringLiteral("--verbose"));
    // Info-level messages of all categories stay hidden unless --verbose is given.
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));

    THeadlessUserInteraction ui(isatty(STDIN_FILENO) != 0);
    ui.SetVerboseStatus(verbose);
    SetUserInteraction(&ui);

    if (args.isEmpty() || args.first() == QStringLiteral("--help")) {
        Usage();
        // A bare call exits with 2, while --help exits with 0.
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    const auto it = Commands().find(name);
    if (it == Commands().end()) {
        Err(QStringLiteral("unknown command: ") + name);
        Usage();
        return 2;
    }
    const int code = it->second.Command(args);
    // Cleared before ui goes out of scope.
    SetUserInteraction(nullptr);
    return code;
}
