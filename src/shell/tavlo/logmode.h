#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <mutex>

#include "tavlo/log.h"

// The logging mode of the Run info page.
enum class TLogMode { Off = 0, Viewer = 1, Disk = 2 };

// The outputs of the "Common" and "Main form" loggers: the live viewer (the Run info page and,
// on a terminal, stderr) and a log file in the Logs folder. The "Measurement class" and
// "Measuring Engine" loggers go to Qt's own output and are not switched here.
class TLogOutputs : public QObject {
    Q_OBJECT
public:
    static TLogOutputs& Instance();

    // The folder of the log file, set once the data folder is settled.
    void SetLogFolder(const QString& folder);
    QString LogFolder() const;
    // Switches the outputs for the mode; Disk starts a file named after the minute of now.
    void ApplyLogMode(TLogMode mode, const QDateTime& now = QDateTime::currentDateTime());
    TLogMode Mode() const;
    bool ViewerOn() const;
    bool FileOn() const;
    // The log file being written, or empty.
    QString LogFilePath() const;

    // "yyyy-mm-dd hh.mm.txt"
    static QString LogFileName(const QDateTime& time);

signals:
    // A line for the live viewer; sent from the thread that logged it.
    void ViewerLine(const QString& line);

private:
    TLogOutputs();
    ~TLogOutputs() override;
    void Write(TLogCategory category, const QString& text);

    mutable std::mutex FMutex;
    QString FFolder;
    TLogMode FMode = TLogMode::Off;
    bool FViewer = false;
    bool FFile = false;
    bool FStderr = false;
    QFile FLogFile;
    int FListener = 0;
};
