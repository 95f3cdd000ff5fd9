/*
 * Turns the live session into snapshots that the web server reads. TServePublisher listens to
 * session signals, which either mark the view dirty or bump a per-measurement data version. On
 * each engine tick, or from a 100 ms timer when ticks stop, it decides whether to publish: after
 * changes it publishes at most once per PublishIntervalMs, and otherwise at least every 5 s.
 * Publish copies session facts, nodes and points into a new TServeSnapshot, sharing unchanged full
 * point blocks with the previous one, and swaps it into TServeState under its mutex. Graphs are
 * drawn as SVG only for measurements that a reader asked for, through NoteDemand, within the last
 * 30 s.
 */
#include "tavlo/servepublisher.h"

#include <QBuffer>
#include <QPainter>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tavlo/clock.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"
#include "tavlo/session.h"
#include "tavlo/svgpicture.h"

namespace {
// Only the last 60 run-log lines go into each snapshot.
constexpr int RunLogTailLines = 60;
// Even without changes, a snapshot is published every 5 s, so Taken keeps advancing.
constexpr int QuietPublishMs = 5000;
// A measurement counts as wanted for 30 s after NoteDemand, and only wanted measurements get their
// graphs drawn.
constexpr int DemandSeconds = 30;

// Compares two points byte by byte. It decides whether a block from the previous snapshot still
// holds the same points.
bool SamePoint(const TMeasurementResult& a, const TMeasurementResult& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The usual gap between the node's last points, in seconds (0 when unknown).
double TypicalGap(const std::vector<TMeasurementResult>& points) {
    // Walks back from the newest point and collects up to 9 positive, finite gaps. Time is in
    // days, so multiplying by SecondsPerDay gives seconds. Equal or out-of-order times are skipped
    // without counting toward the 9.
    std::vector<double> gaps;
    for (size_t i = points.size(); i > 1 && gaps.size() < 9; --i) {
        const double gap = (points[i - 1].Time - points[i - 2].Time) * SecondsPerDay;
        if (gap > 0 && std::isfinite(gap))
            gaps.push_back(gap);
    }
    if (gaps.empty())
        return 0;
    // Takes the median, so one long pause does not set the result: gaps 10, 10 and 600 give 10.
    // With an even count the upper middle element is used.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}
} // namespace

// Splits the points into shared blocks of BlockSize, where the last block may be shorter. A full
// block is reused from previous when its first and last points match the previous block at the
// same index, so mostly only the tail is copied. For example, with 2.5 blocks' worth of points,
// the two full blocks may be shared and the half block is always copied anew.
TServePoints TServePoints::From(const std::vector<TMeasurementResult>& points, const TServePoints* previous) {
    TServePoints out;
    out.FCount = static_cast<int>(points.size());
    // Uses ceiling division: any remainder gets one partial block, and zero points give no blocks.
    const int blocks = (out.FCount + BlockSize - 1) / BlockSize;
    out.FBlocks.reserve(blocks);
    for (int b = 0; b < blocks; ++b) {
        const int from = b * BlockSize;
        const int to = std::min(out.FCount, from + BlockSize);
        // A full block of the previous copy is shared when its ends still hold the same
        // points (points are appended; a deletion changes what lies there).
        if (previous && to - from == BlockSize && b < static_cast<int>(previous->FBlocks.size()) &&
            static_cast<int>(previous->FBlocks[b]->size()) == BlockSize &&
            SamePoint(previous->FBlocks[b]->front(), points[from]) &&
            SamePoint(previous->FBlocks[b]->back(), points[to - 1])) {
            out.FBlocks.push_back(previous->FBlocks[b]);
            continue;
        }
        out.FBlocks.push_back(std::make_shared<const std::vector<TMeasurementResult>>(
            points.begin() + from, points.begin() + to));
    }
    return out;
}

// Starts from an empty snapshot, so Snapshot never returns null.
TServeState::TServeState() : FSnapshot(std::make_shared<TServeSnapshot>()) { FClock.start(); }

// Readers copy the shared pointer under the lock and then read without it. A later Publish does
// not change what they hold.
std::shared_ptr<const TServeSnapshot> TServeState::Snapshot() const {
    std::lock_guard lock(FMutex);
    return FSnapshot;
}

void TServeState::Publish(std::shared_ptr<const TServeSnapshot> snapshot) {
    std::shared_ptr<const TServeSnapshot> old;
    {
        std::lock_guard lock(FMutex);
        old.swap(FSnapshot);
        FSnapshot = std::move(snapshot);
    }
    // old is released here, outside the lock (freeing a large snapshot takes a moment).
}

// Records, in FClock milliseconds, when a measurement was last asked for. Past 1000 entries the
// whole map is dropped before the insert, and dropped ids count as not wanted until they are asked
// for again.
void TServeState::NoteDemand(const QString& measurementId) {
    std::lock_guard lock(FMutex);
    if (FDemand.size() > 1000)
        FDemand.clear();
    FDemand.insert(measurementId, FClock.elapsed());
}

// A measurement noted at 10000 ms and checked at 39000 ms with 30 seconds gives 29000 <= 30000, so
// the result is true. The 1000LL keeps the product in 64 bits.
bool TServeState::InDemand(const QString& measurementId, int seconds) const {
    std::lock_guard lock(FMutex);
    const auto it = FDemand.constFind(measurementId);
    return it != FDemand.constEnd() && FClock.elapsed() - *it <= seconds * 1000LL;
}

TServePublisher::TServePublisher(TTavloSession& session, std::shared_ptr<TServeState> state, QObject* parent)
    : QObject(parent), FSession(session), FState(std::move(state)) {
    FClock.start();
    connect(&session, &TTavloSession::PointsReturned, this, &TServePublisher::MarkData);
    connect(&session, &TTavloSession::MeasurementAdded, this, &TServePublisher::MarkData);
    connect(&session, &TTavloSession::MeasurementChanged, this, &TServePublisher::MarkData);
    // Drops the closed measurement's data version and cached graphs, so neither lingers in the
    // maps.
    connect(&session, &TTavloSession::MeasurementClosed, this, [this](TMeasurement* m) {
        FDataVersions.remove(m->objectName());
        FGraphs.remove(m->objectName());
        MarkDirty();
    });
    connect(&session, &TTavloSession::RunStarted, this, [this] {
        FRunClock.start();
        MarkDirty();
    });
    // Run time is added only when RunStarted started the clock. Invalidating the clock stops a
    // repeated RunFinished from adding the same run twice.
    connect(&session, &TTavloSession::RunFinished, this, [this] {
        if (FRunClock.isValid()) {
            FLastRunSeconds = FRunClock.elapsed() / 1000.0;
            FRunSecondsTotal += FLastRunSeconds;
            FRunClock.invalidate();
        }
        MarkDirty();
    });
    connect(&session, &TTavloSession::RunLogAppended, this, &TServePublisher::MarkDirty);
    connect(&session, &TTavloSession::RunLogCleared, this, &TServePublisher::MarkDirty);
    connect(&session, &TTavloSession::DevicesChanged, this, &TServePublisher::MarkDirty);
    connect(&session, &TTavloSession::StatusTextChanged, this, &TServePublisher::MarkDirty);
    connect(&session, &TTavloSession::NodeRunStateChanged, this, &TServePublisher::MarkDirty);
    // Queued: runs once the tick has returned.
    connect(&session, &TTavloSession::Ticked, this, &TServePublisher::OnTick, Qt::QueuedConnection);
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, &TServePublisher::OnTimer);
    FTimer.start();
}

// Bumping the version marks this measurement's graphs as stale. A null measurement only marks the
// view dirty.
void TServePublisher::MarkData(TMeasurement* m) {
    if (m)
        ++FDataVersions[m->objectName()];
    MarkDirty();
}

// The tick time lets OnTimer stay idle while ticks keep arriving.
void TServePublisher::OnTick() {
    FLastTick = FClock.elapsed();
    Work();
}

void TServePublisher::OnTimer() {
    // Ticks are 100 ms apart; a few missed ones mean the engine timer stopped (pause, idle window).
    if (FLastTick >= 0 && FClock.elapsed() - FLastTick < 350)
        return;
    Work();
}

void TServePublisher::Work() {
    const qint64 now = FClock.elapsed();
    // Before the first publish, since equals QuietPublishMs, so the first call always publishes.
    const qint64 since = FLastPublish < 0 ? QuietPublishMs : now - FLastPublish;
    bool graphsWanted = false;
    // A graph asked for and not drawn since its data changed is worth a publish too.
    for (QObject* item : FSession.MeasurementsList->Items()) {
        const QString id = item->objectName();
        const auto it = FGraphs.constFind(id);
        // A measurement is wanted when it was asked for lately, its data changed since its last
        // drawing or it was never drawn, and GraphIntervalMs has passed since that drawing. These
        // mirror the tests in DrawGraphs.
        if (FState->InDemand(id, DemandSeconds) &&
            (it == FGraphs.constEnd() || it->DrawnVersion != FDataVersions.value(id)) &&
            (it == FGraphs.constEnd() || now - it->DrawnAt >= GraphIntervalMs))
            graphsWanted = true;
    }
    // Changes publish at most once per PublishIntervalMs, and a quiet view still publishes every
    // QuietPublishMs.
    if ((FDirty || graphsWanted) && since >= PublishIntervalMs)
        Publish();
    else if (since >= QuietPublishMs)
        Publish();
}

// Redraws all of a measurement's graphs together, but only when the cache is stale (the data
// version or graph count changed), the application is a GUI one, a reader asked lately and
// GraphIntervalMs has passed. Otherwise the cached pictures are reused.
void TServePublisher::DrawGraphs(TMeasurement& m, TServeMeasurement& out) {
    const QString id = m.objectName();
    TGraphCache& cache = FGraphs[id];
    const int version = FDataVersions.value(id);
    const QList<QObject*> graphs = m.Graphs->Items();
    const qint64 now = FClock.elapsed();
    const bool stale = cache.DrawnVersion != version || cache.Graphs.size() != graphs.size();
    // Drawing needs fonts, so a GUI application (tavlo, tavlo-cli); elsewhere graphs are
    // listed, not drawn.
    const bool canDraw = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (stale && canDraw && FState->InDemand(id, DemandSeconds) &&
        (cache.DrawnAt < 0 || now - cache.DrawnAt >= GraphIntervalMs)) {
        QList<TServeGraph> drawn;
        for (int g = 0; g < graphs.size(); ++g) {
            auto* graph = static_cast<TRtGraph2D*>(graphs[g]);
            TServeGraph picture;
            picture.Caption = graph->Caption;
            picture.Size = graph->FamilyImageSize();
            TSvgPicture recorded;
            QPainter painter;
            graph->EnsurePrimaryAxes();
            // If begin fails, the graph keeps an empty picture but still gets a new version.
            if (painter.begin(&recorded)) {
                graph->PaintFamily(painter);
                painter.end();
                picture.Picture = QByteArray(recorded.data(), recorded.size());
            }
            // Each redraw raises a graph's version by one from its cached value, starting at 1.
            // The script reloads an image only when this version changes and is above 0.
            picture.Version = (g < cache.Graphs.size() ? cache.Graphs[g].Version : 0) + 1;
            drawn.append(picture);
        }
        cache.Graphs = drawn;
        cache.DrawnVersion = version;
        cache.DrawnAt = now;
    }
    out.Graphs = cache.Graphs;
    // Graphs added since the last drawing are listed, not yet drawn.
    for (int g = static_cast<int>(out.Graphs.size()); g < graphs.size(); ++g) {
        TServeGraph pending;
        pending.Caption = static_cast<TRtGraph2D*>(graphs[g])->Caption;
        out.Graphs.append(pending);
    }
    // Graphs removed since the last drawing are cut from the end, so the list matches the current
    // count.
    while (out.Graphs.size() > graphs.size())
        out.Graphs.removeLast();
}

// previous is this measurement in the last snapshot, or null, and it is used only to share point
// blocks.
TServeMeasurement TServePublisher::Take(TMeasurement& m, const TServeMeasurement* previous) {
    TServeMeasurement out;
    out.Id = m.objectName();
    out.Caption = m.Caption();
    out.FileLocation = m.FileLocation;
    out.Active = m.Active;
    out.MadeForSetup = m.DeviceSetup() == FSession.DeviceSetupID();
    out.FrequencyLimitMinutes = m.FrequencyLimit;
    out.LastMeasured = m.LastMeasured;
    out.DataVersion = FDataVersions.value(out.Id);
    // Checks run in order of precedence. For example, an active measurement made for another setup
    // reads 'other setup' even when devices are not validated.
    if (!m.Active || !FSession.TimerActive())
        out.State = QStringLiteral("paused");
    else if (!out.MadeForSetup)
        out.State = QStringLiteral("other setup");
    else if (!FSession.DevicesValidated())
        out.State = QStringLiteral("not validated");
    else
        out.State = QStringLiteral("running");
    for (QObject* item : m.Nodes->ItemsInOrder()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        TServeNode n;
        n.Id = node->objectName();
        n.Caption = node->Caption;
        n.Type = node->NodeType;
        n.Active = node->Active;
        for (int field = 1; field <= 3; ++field)
            n.ValueNames << TMeasurementNode::DataFieldCaption(field, node->NodeType, node->AUType);
        // Finds the node in the previous snapshot by id so its point blocks can be shared.
        const TServePoints* before = nullptr;
        if (previous)
            for (const TServeNode& p : previous->Nodes)
                if (p.Id == n.Id)
                    before = &p.Points;
        n.Points = TServePoints::From(node->Points(), before);
        if (!node->Points().empty())
            n.LastPointTime = node->Points().back().Time;
        const TNodeRunState state = FSession.NodeRunState(&m, node);
        // Non-finite run-state times are stored as 0.
        auto known = [](double t) { return std::isfinite(t) ? t : 0.0; };
        n.Failing = state.Failing;
        n.FailingSince = known(state.FailingSince);
        n.LastFailure = state.LastFailure;
        n.FailedReadings = state.FailedReadings;
        n.NextDue = known(state.NextDue);
        // A node that has run in this session delivered when it last measured a value.
        if (std::isfinite(state.LastPoint))
            n.LastPointTime = state.LastPoint;
        out.Failing = out.Failing || state.Failing;
        // Uses the larger of the frequency limit and the typical gap: a 5-minute limit with
        // typical gaps of 420 s gives 420 s.
        n.ExpectedIntervalSeconds = std::max(m.FrequencyLimit * 60.0, TypicalGap(node->Points()));
        out.Nodes.append(n);
    }
    DrawGraphs(m, out);
    return out;
}

void TServePublisher::Publish() {
    auto snapshot = std::make_shared<TServeSnapshot>();
    // The snapshot currently published serves as the base for sharing point blocks.
    const std::shared_ptr<const TServeSnapshot> previous = FState->Snapshot();
    snapshot->Taken = Now();
    snapshot->DeviceSetupID = FSession.DeviceSetupID();
    snapshot->DevicesValidated = FSession.DevicesValidated();
    snapshot->TimerActive = FSession.TimerActive();
    snapshot->EngineRunning = FSession.EngineRunning();
    snapshot->CompletedRuns = FSession.CompletedRuns;
    snapshot->LastRunSeconds = FLastRunSeconds;
    snapshot->RunSecondsTotal = FRunSecondsTotal;
    const TRunTotals totals = FSession.RunTotals();
    snapshot->FailedReadings = totals.FailedReadings;
    snapshot->FailingNodes = totals.FailingNodes;
    snapshot->StatusText = FSession.StatusText();
    const QStringList& log = FSession.RunLog();
    snapshot->RunLogTail = log.mid(std::max<qsizetype>(0, log.size() - RunLogTailLines));
    for (QObject* item : FSession.MeasurementsList->ItemsInOrder()) {
        auto* m = static_cast<TMeasurement*>(item);
        // Measurements that are new since the last snapshot get null and copy all their points.
        snapshot->Measurements.append(Take(*m, previous ? previous->Find(m->objectName()) : nullptr));
    }
    FState->Publish(std::move(snapshot));
    FDirty = false;
    FLastPublish = FClock.elapsed();
}
