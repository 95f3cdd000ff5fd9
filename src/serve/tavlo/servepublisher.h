#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <mutex>

#include "tavlo/servesnapshot.h"

class TMeasurement;
class TTavloSession;

// The latest snapshot and which measurements' graphs are being looked at. The main thread
// publishes by swapping a pointer; readers take a reference and answer from it for as long
// as they like. The mutex guards only the swap.
class TServeState {
public:
    TServeState();
    std::shared_ptr<const TServeSnapshot> Snapshot() const;
    void Publish(std::shared_ptr<const TServeSnapshot> snapshot);

    // A page, the JSON or a graph of the measurement was asked for.
    void NoteDemand(const QString& measurementId);
    // Measurements asked for within the last seconds.
    bool InDemand(const QString& measurementId, int seconds) const;

private:
    mutable std::mutex FMutex;
    std::shared_ptr<const TServeSnapshot> FSnapshot;
    QHash<QString, qint64> FDemand; // ms of FClock
    QElapsedTimer FClock;
};

// Reads the session on the main thread into snapshots: after each change, at most every
// PublishIntervalMs, and every few seconds regardless. Graph pictures are drawn only for
// measurements someone looks at, at most every GraphIntervalMs each, after new data.
// While the engine ticks, this work follows right after a tick, so it never stands in the
// way of the next one; its own timer serves only while no tick comes.
class TServePublisher : public QObject {
    Q_OBJECT
public:
    TServePublisher(TTavloSession& session, std::shared_ptr<TServeState> state, QObject* parent = nullptr);

    int PublishIntervalMs = 500;
    int GraphIntervalMs = 2000;
    // Publishes now (tests, start).
    void Publish();

private:
    struct TGraphCache {
        QList<TServeGraph> Graphs;
        int DrawnVersion = -1;
        qint64 DrawnAt = -1;
    };
    void MarkDirty() { FDirty = true; }
    void MarkData(TMeasurement* m);
    void OnTimer();
    void OnTick();
    void Work();
    TServeMeasurement Take(TMeasurement& m, const TServeMeasurement* previous);
    void DrawGraphs(TMeasurement& m, TServeMeasurement& out);

    TTavloSession& FSession;
    std::shared_ptr<TServeState> FState;
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastPublish = -1;
    qint64 FLastTick = -1;
    bool FDirty = true;
    QHash<QString, int> FDataVersions;
    QHash<QString, TGraphCache> FGraphs;
    QElapsedTimer FRunClock;
    double FLastRunSeconds = -1;
    double FRunSecondsTotal = 0;
};
