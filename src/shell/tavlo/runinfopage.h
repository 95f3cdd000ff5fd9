#pragma once

#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "tavlo/logmode.h"

class TTavloSession;

// "Run info": the logging mode with the live log, the run log and the diagnostic buttons.
class TRunInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit TRunInfoPage(TTavloSession& session, QWidget* parent = nullptr);

    QRadioButton* LogOff;
    QRadioButton* LogViewer;
    QRadioButton* LogDisk;
    QPlainTextEdit* LiveLog;
    QPlainTextEdit* RunLog;
    QPushButton* Running;
    QPushButton* LogEvent;
    QPushButton* CauseError;
    QPushButton* DebugOff;

    // The mode of the radio group, applied.
    TLogMode SelectedLogMode() const;
    void ApplySelectedLogMode();

private:
    TTavloSession& FSession;
};
