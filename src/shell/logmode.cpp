/*
 * Routes log messages of the Common and MainForm categories to a viewer signal, to stderr when it
 * is a terminal, and to a log file, depending on the current log mode. The single instance
 * registers a log listener when it is created. State changed by ApplyLogMode and read by Write is
 * guarded by FMutex, and Write emits ViewerLine only after the lock is released.
 */
#include "tavlo/logmode.h"

#include <QDir>
#include <QLocale>

#include <unistd.h>

TLogOutputs& TLogOutputs::Instance() {
    static TLogOutputs* outputs = new TLogOutputs; // lives until the process ends
    return *outputs;
}

// FStderr is true only when stderr is a terminal, so redirected output never gets the viewer
// lines.
TLogOutputs::TLogOutputs() : FStderr(isatty(STDERR_FILENO) == 1) {
    // These two loggers reach only the outputs the mode switches on.
    QLoggingCategory::setFilterRules(QStringLiteral("Common.info=false\nMain form.info=false"));
    FListener = AddLogListener([this](TLogCategory category, const QString& text) {
        Write(category, text);
    });
}

TLogOutputs::~TLogOutputs() { RemoveLogListener(FListener); }

void TLogOutputs::SetLogFolder(const QString& folder) {
    std::lock_guard lock(FMutex);
    FFolder = folder;
}

QString TLogOutputs::LogFolder() const {
    std::lock_guard lock(FMutex);
    return FFolder;
}

QString TLogOutputs::LogFileName(const QDateTime& time) {
    // The C locale keeps the digits and separators the same under any user locale. The name has
    // the form year-month-day, a space, then hour.minute and ".txt".
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd hh.mm")) + QStringLiteral(".txt");
}

// Each call closes any open log file first. In Disk mode a new file named after now is opened in
// the folder, which is created when missing, and FFile is true only if the open succeeded.
void TLogOutputs::ApplyLogMode(TLogMode mode, const QDateTime& now) {
    std::lock_guard lock(FMutex);
    FMode = mode;
    switch (mode) {
    case TLogMode::Off:
        FViewer = false;
        FFile = false;
        FLogFile.close();
        break;
    case TLogMode::Viewer:
        FViewer = true;
        FFile = false;
        FLogFile.close();
        break;
    case TLogMode::Disk: {
        // The viewer is left as it was.
        FLogFile.close();
        // FFolder is used here as it is. If no folder was set, the file name has no folder before
        // its slash.
        QDir().mkpath(FFolder);
        FLogFile.setFileName(FFolder + u'/' + LogFileName(now));
        // Append mode keeps earlier lines when the same minute's file is opened again.
        FFile = FLogFile.open(QIODevice::WriteOnly | QIODevice::Append);
        break;
    }
    }
}

TLogMode TLogOutputs::Mode() const {
    std::lock_guard lock(FMutex);
    return FMode;
}

bool TLogOutputs::ViewerOn() const {
    std::lock_guard lock(FMutex);
    return FViewer;
}

bool TLogOutputs::FileOn() const {
    std::lock_guard lock(FMutex);
    return FFile;
}

QString TLogOutputs::LogFilePath() const {
    std::lock_guard lock(FMutex);
    return FFile ? FLogFile.fileName() : QString();
}

void TLogOutputs::Write(TLogCategory category, const QString& text) {
    // Messages of any other category are dropped before formatting.
    if (category != TLogCategory::Common && category != TLogCategory::MainForm)
        return;
    const QString line = QStringLiteral("[") +
                         QString::fromLatin1(LoggingCategory(category).categoryName()) +
                         QStringLiteral("] ") + text;
    bool viewer = false;
    {
        std::lock_guard lock(FMutex);
        viewer = FViewer;
        if (FFile) {
            // File lines get a time stamp with milliseconds and end in CRLF. Each line is flushed,
            // so the file is complete up to the last message.
            const QString stamped =
                QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("hh:mm:ss.zzz")) +
                u' ' + line + QStringLiteral("\r\n");
            FLogFile.write(stamped.toUtf8());
            FLogFile.flush();
        }
        if (viewer && FStderr)
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    // ViewerLine is emitted after the lock is released, so a connected slot can call ViewerOn or
    // Mode without waiting on FMutex.
    if (viewer)
        emit ViewerLine(line);
}
