/*
 * A status strip for the measuring session that shows the paused or running state, a pause/resume
 * button, engine run and failure counts, the time of the last measured point and when active
 * measurements run next. Every label is rebuilt by UpdateTexts, which runs on session signals.
 * Node run-state changes arrive in bursts, so they are merged into one queued update.
 * MeasurementClosed is also queued so the texts are computed after the measurement is gone.
 * SetLabel and the tooltip check only touch a widget when its text actually changes.
 */
#include "tavlo/runbar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QTimeZone>

#include <cmath>

#include "tavlo/clock.h"
#include "tavlo/engine.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/session.h"

namespace {
// The day number at which the Unix epoch falls on the fractional-day date-time scale that
// WallClock converts from.
constexpr double UnixEpochDays = 25569.0;

// Fractional days since the scale's zero are shifted to the Unix epoch, then scaled to
// milliseconds and rounded to the nearest millisecond by llround.
QDateTime WallClock(double dateTime) {
    // Date-times hold local wall-clock time: read them as UTC to keep the digits.
    const auto ms = static_cast<qint64>(std::llround((dateTime - UnixEpochDays) * SecondsPerDay * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// UpdateTexts runs on many signals, so a label whose text would not change is left untouched.
void SetLabel(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// A point counts as measured when at least one of its three values is not NaN.
bool MeasuredPoint(const TMeasurementResult& p) {
    // Nodes held back by their conditions get a point without values.
    return !(std::isnan(p.Value1) && std::isnan(p.Value2) && std::isnan(p.Value3));
}
} // namespace

TRunBar::TRunBar(TTavloSession& session, QWidget* parent) : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("RunBar"));
    setAccessibleName(QStringLiteral("Run"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(14);
    State = new QLabel(this);
    State->setObjectName(QStringLiteral("RunState"));
    QFont bold = State->font();
    bold.setBold(true);
    State->setFont(bold);
    PauseButton = new QPushButton(QStringLiteral("Pause"), this);
    PauseButton->setObjectName(QStringLiteral("PauseButton"));
    PauseButton->setAccessibleName(PauseButton->text());
    Runs = new QLabel(this);
    Failures = new QLabel(this);
    LastPoint = new QLabel(this);
    NextRun = new QLabel(this);
    layout->addWidget(State);
    layout->addWidget(PauseButton);
    for (QLabel* label : {Runs, Failures, LastPoint, NextRun}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    layout->addStretch(1);

    // Each click flips the paused flag. The PausedChanged connection below then relabels the
    // button.
    connect(PauseButton, &QPushButton::clicked, this, [this] { FSession.SetPaused(!FSession.Paused()); });
    const auto update = [this] { UpdateTexts(); };
    connect(&session, &TTavloSession::PausedChanged, this, update);
    connect(&session, &TTavloSession::RunStarted, this, update);
    connect(&session, &TTavloSession::RunFinished, this, update);
    connect(&session, &TTavloSession::PointsReturned, this, update);
    connect(&session, &TTavloSession::MeasurementAdded, this, update);
    connect(&session, &TTavloSession::MeasurementChanged, this, update);
    connect(&session, &TTavloSession::DevicesChanged, this, update);
    // A run's readings come node by node: one update for all of them.
    connect(&session, &TTavloSession::NodeRunStateChanged, this, [this] {
        if (FUpdateQueued)
            return;
        FUpdateQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is cleared before updating, so a state change raised during UpdateTexts
                // queues a fresh update instead of being lost.
                FUpdateQueued = false;
                UpdateTexts();
            },
            Qt::QueuedConnection);
    });
    // Sent before the measurement is freed: the texts follow once it is gone.
    connect(&session, &TTavloSession::MeasurementClosed, this, update, Qt::QueuedConnection);
    UpdateTexts();
}

// A time on the same wall-clock day as now shows only HH:mm:ss. Any other day shows the full date
// too. Both sides go through WallClock, so the comparison uses the same UTC-read digits.
QString TRunBar::TimeText(double dateTime, double now) {
    const QDateTime at = WallClock(dateTime);
    if (at.date() == WallClock(now).date())
        return at.toString(QStringLiteral("HH:mm:ss"));
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}


// For each node, the point list is scanned from its end back to the first measured point. The
// largest Time among those points is kept. A result of 0 means no node has a measured point, and
// UpdateTexts shows that as "none".
double TRunBar::LastPointTime() const {
    double last = 0;
    for (QObject* item : FSession.MeasurementsList->Items()) {
        const auto* m = static_cast<const TMeasurement*>(item);
        for (QObject* nodeItem : m->Nodes->Items()) {
            const auto& points = static_cast<const TMeasurementNode*>(nodeItem)->Points();
            for (auto p = points.rbegin(); p != points.rend(); ++p)
                if (MeasuredPoint(*p)) {
                    last = std::max(last, p->Time);
                    break;
                }
        }
    }
    return last;
}

// Each active measurement gets a reason text or a due time. The due time is LastMeasured plus
// FrequencyLimit converted from minutes to days, and it shows as "now" once reached. When every
// entry has the same text, one shared text is shown. Otherwise the entries are joined as "caption
// when; caption when".
QString TRunBar::NextRunText(double now) const {
    if (FSession.Paused())
        return QStringLiteral("Next run: when resumed");
    struct TDue {
        QString Caption;
        QString When;
    };
    QList<TDue> dues;
    for (QObject* item : FSession.MeasurementsList->ItemsInOrder()) {
        const auto* m = static_cast<const TMeasurement*>(item);
        if (!m->Active)
            continue;
        QString when;
        // A measurement on another device setup, or one waiting for device validation, shows that
        // reason instead of a time.
        if (m->DeviceSetup() != FSession.DeviceSetupID())
            when = QStringLiteral("other device setup");
        else if (!FSession.DevicesValidated())
            when = QStringLiteral("devices not validated");
        else {
            const double due = m->LastMeasured + m->FrequencyLimit / MinutesPerDay;
            when = due <= now ? QStringLiteral("now") : TimeText(due, now);
        }
        dues.append({m->Caption(), when});
    }
    if (dues.isEmpty())
        return QStringLiteral("Next run: no active measurement");
    // This stays true only if every entry's When equals the first one's, so a single measurement
    // always counts as the same.
    bool same = true;
    for (const TDue& d : dues)
        same = same && d.When == dues.first().When;
    if (same)
        return QStringLiteral("Next run: ") + dues.first().When;
    QStringList parts;
    for (const TDue& d : dues)
        parts << d.Caption + u' ' + d.When;
    return QStringLiteral("Next run: ") + parts.join(QStringLiteral("; "));
}

// Recomputes every label from the session's current state, so it can run after any signal in any
// order.
void TRunBar::UpdateTexts() {
    const double now = Now();
    const bool paused = FSession.Paused();
    QString state = paused ? QStringLiteral("Paused") : QStringLiteral("Running");
    // While the engine is still running, the state shows whether the current run is finishing
    // after a pause or still measuring.
    if (FSession.EngineRunning())
        state += paused ? QStringLiteral(" (run finishing)") : QStringLiteral(" (measuring)");
    SetLabel(State, state);
    const QString button = paused ? QStringLiteral("Resume") : QStringLiteral("Pause");
    // The accessible name follows the caption so assistive tools announce the current action.
    if (PauseButton->text() != button) {
        PauseButton->setText(button);
        PauseButton->setAccessibleName(button);
    }
    SetLabel(Runs, QStringLiteral("Engine runs: %1").arg(FSession.CompletedRuns));
    const TRunTotals totals = FSession.RunTotals();
    QString failures = QStringLiteral("Failed readings: %1").arg(totals.FailedReadings);
    // A node count of 1 takes the singular wording. Larger counts take the plural form with the
    // number.
    if (totals.FailingNodes > 0)
        failures += totals.FailingNodes == 1 ? QStringLiteral(" (1 node failing)")
                                             : QStringLiteral(" (%1 nodes failing)").arg(totals.FailingNodes);
    SetLabel(Failures, failures);
    // What fails, node by node, for the pointer and for assistive technology.
    QStringList failing;
    // Nodes with an empty FailureSummary are skipped, so the tooltip lists only nodes that
    // currently report a failure.
    for (QObject* item : FSession.MeasurementsList->ItemsInOrder()) {
        const auto* m = static_cast<const TMeasurement*>(item);
        for (QObject* nodeItem : m->Nodes->ItemsInOrder()) {
            const auto* node = static_cast<const TMeasurementNode*>(nodeItem);
            const QString summary = FailureSummary(FSession.NodeRunState(m, node));
            if (!summary.isEmpty())
                failing << m->Caption() + u'/' + node->Caption + QStringLiteral(": ") + summary;
        }
    }
    const QString tip = failing.join(u'\n');
    if (Failures->toolTip() != tip) {
        Failures->setToolTip(tip);
        Failures->setAccessibleDescription(tip);
    }
    // LastPointTime returns 0 when no point was measured, which selects the "none" text.
    const double last = LastPointTime();
    SetLabel(LastPoint, QStringLiteral("Last point: ") +
                            (last > 0 ? TimeText(last, now) : QStringLiteral("none")));
    SetLabel(NextRun, NextRunText(now));
}
