#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TTavloSession;

// The run at a glance: whether the session runs or is paused (with the control that pauses and
// resumes it, as the "Running" button does), the engine runs and failed node readings since
// start, the time of the last point and when the next run is due (per measurement when they
// differ). Updated from the session's signals only; every text is the label's accessible name.
class TRunBar : public QWidget {
    Q_OBJECT
public:
    explicit TRunBar(TTavloSession& session, QWidget* parent = nullptr);

    QLabel* State;
    QPushButton* PauseButton;
    QLabel* Runs;
    QLabel* Failures;
    QLabel* LastPoint;
    QLabel* NextRun;

    // Rebuilds every text from the session (the signals call it).
    void UpdateTexts();
    // A date-time as the bar shows it: the time of day for today, date and time otherwise.
    static QString TimeText(double dateTime, double now);

private:
    QString NextRunText(double now) const;
    double LastPointTime() const;
    TTavloSession& FSession;
    bool FUpdateQueued = false;
};
