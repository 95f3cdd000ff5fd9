/*
 * A diagnostics tab. A radio group picks the detailed logging mode, and ApplySelectedLogMode hands
 * that mode to the TLogOutputs singleton. A row of test buttons toggles the session timer, logs a
 * test event, raises a caught error and flips a caption. The run log memo is first filled with the
 * session's existing lines and then follows append and clear signals. The live log receives viewer
 * lines through a queued connection.
 */
#include "tavlo/runinfopage.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// Cap on live log blocks. setMaximumBlockCount drops the oldest lines once the cap is reached.
constexpr int KLiveLogLines = 5000;

// An integer division that reports a zero divisor instead of ending the program.
int CheckedDivide(int a, int b) {
    if (b == 0)
        throw std::domain_error("Division by zero");
    return a / b;
}
} // namespace

TRunInfoPage::TRunInfoPage(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetRunInfo"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;

    QGroupBox* logging = MakeGroup(QStringLiteral("Detailed logging (under development)"), this);
    auto* loggingLayout = new QHBoxLayout(logging);
    auto* group = new QButtonGroup(this);
    LogOff = new QRadioButton(QStringLiteral("Off"), logging);
    LogViewer = new QRadioButton(QStringLiteral("Viewer"), logging);
    LogDisk = new QRadioButton(QStringLiteral("Disk"), logging);
    // The buttons get group ids 0, 1 and 2 in the order Off, Viewer, Disk. SelectedLogMode reads
    // check states rather than these ids.
    int id = 0;
    for (QRadioButton* b : {LogOff, LogViewer, LogDisk}) {
        b->setAccessibleName(b->text());
        group->addButton(b, id++);
        loggingLayout->addWidget(b);
    }
    // Only a click applies a mode. This initial check is not passed to TLogOutputs here.
    LogViewer->setChecked(true);
    top->addWidget(logging);

    QGroupBox* dont = MakeGroup(QStringLiteral("Don't click any of these"), this);
    auto* dontLayout = new QHBoxLayout(dont);
    Running = MakeButton(QStringLiteral("Running"), dont);
    LogEvent = MakeButton(QStringLiteral("Log event"), dont);
    CauseError = MakeButton(QStringLiteral("Cause error"), dont);
    DebugOff = MakeButton(QStringLiteral("Debug off"), dont);
    for (QPushButton* b : {Running, LogEvent, CauseError, DebugOff})
        dontLayout->addWidget(b);
    top->addWidget(dont);
    top->addStretch();
    layout->addLayout(top);

    const QFont fixed = FixedPitchFont();
    auto* runLogLabel = new QLabel(QStringLiteral("Generic program flow log (deprecated)"), this);
    layout->addWidget(runLogLabel);
    RunLog = MakeMemo(QStringLiteral("Generic program flow log (deprecated)"), this);
    runLogLabel->setBuddy(RunLog);
    RunLog->setReadOnly(true);
    RunLog->setFont(fixed);
    RunLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(RunLog, 2);
    auto* liveLabel = new QLabel(QStringLiteral("Live log (Viewer)"), this);
    layout->addWidget(liveLabel);
    LiveLog = MakeMemo(QStringLiteral("Live log (Viewer)"), this);
    liveLabel->setBuddy(LiveLog);
    LiveLog->setReadOnly(true);
    LiveLog->setFont(fixed);
    LiveLog->setMaximumBlockCount(KLiveLogLines);
    layout->addWidget(LiveLog, 1);

    // Lines logged before the page existed are copied first. Later lines arrive through
    // RunLogAppended.
    for (const QString& line : session.RunLog())
        RunLog->appendPlainText(line);
    connect(&session, &TTavloSession::RunLogAppended, RunLog, &QPlainTextEdit::appendPlainText);
    connect(&session, &TTavloSession::RunLogCleared, RunLog, &QPlainTextEdit::clear);
    // A queued connection appends lines in the memo's thread, whatever thread emits ViewerLine.
    connect(&TLogOutputs::Instance(), &TLogOutputs::ViewerLine, LiveLog,
            &QPlainTextEdit::appendPlainText, Qt::QueuedConnection);
    connect(group, &QButtonGroup::idClicked, this, [this] { ApplySelectedLogMode(); });

    // The caption shows the timer state after the toggle.
    connect(Running, &QPushButton::clicked, this, [this] {
        if (FSession.TimerActive()) {
            FSession.StopTimer();
            Running->setText(QStringLiteral("Stopped"));
        } else {
            FSession.StartTimer();
            Running->setText(QStringLiteral("Running"));
        }
        Running->setAccessibleName(Running->text());
    });
    connect(LogEvent, &QPushButton::clicked, this,
            [] { LogTo(TLogCategory::MainForm, QStringLiteral("Test event")); });
    connect(CauseError, &QPushButton::clicked, this, [] {
        try {
            // The volatile divisor is read at run time, so the zero reaches CheckedDivide, which
            // throws. The exception text is then shown to the user.
            volatile int zero = 0;
            CheckedDivide(1, zero);
        } catch (const std::exception& e) {
            UserInteraction().ShowMessage(QString::fromLatin1(e.what()));
        }
    });
    // The button only swaps its own caption between the two texts and changes no other state.
    connect(DebugOff, &QPushButton::clicked, this, [this] {
        DebugOff->setText(DebugOff->text() == QLatin1String("Debug off") ? QStringLiteral("Debug on")
                                                                         : QStringLiteral("Debug off"));
        DebugOff->setAccessibleName(DebugOff->text());
    });
}

// Viewer is returned whenever neither Off nor Disk is checked.
TLogMode TRunInfoPage::SelectedLogMode() const {
    if (LogOff->isChecked())
        return TLogMode::Off;
    if (LogDisk->isChecked())
        return TLogMode::Disk;
    return TLogMode::Viewer;
}

void TRunInfoPage::ApplySelectedLogMode() { TLogOutputs::Instance().ApplyLogMode(SelectedLogMode()); }
