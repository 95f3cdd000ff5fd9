#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "tavlo/measurementresult.h"

// What the web view shows: copies made on the main thread and never changed afterwards, so
// the server threads read them without any lock the session would wait on.

// A node's points in shared blocks: a new copy shares every full block of the one before.
class TServePoints {
public:
    static constexpr int BlockSize = 1024;
    int Count() const { return FCount; }
    const TMeasurementResult& At(int index) const {
        return (*FBlocks[index / BlockSize])[index % BlockSize];
    }
    // The points of a node, reusing the blocks of previous where they still hold the same.
    static TServePoints From(const std::vector<TMeasurementResult>& points, const TServePoints* previous);

private:
    std::vector<std::shared_ptr<const std::vector<TMeasurementResult>>> FBlocks;
    int FCount = 0;
};

struct TServeNode {
    QString Id;        // component name, "N1"
    QString Caption;
    QString Type;      // two-letter node type
    QStringList ValueNames; // captions of Value1 .. Value3
    bool Active = false;
    TServePoints Points;
    // Seconds since the last point with a time (-1 when none), and the expected interval.
    double LastPointTime = 0; // days since 1899-12-30, 0 when none
    double ExpectedIntervalSeconds = 0;
    bool Overdue = false;
    // Run state of the node's readings (0 for times not known).
    bool Failing = false;
    double FailingSince = 0;
    QString LastFailure;
    qint64 FailedReadings = 0;
    double NextDue = 0;
};

// A graph as its own painting recorded it (QPicture data): the main thread only records,
// the server thread turns it into SVG.
struct TServeGraph {
    QString Caption;
    QByteArray Picture;  // empty until drawn
    QSize Size;          // the family's image size
    int Version = 0;     // changes whenever the picture is recorded anew
};

struct TServeMeasurement {
    QString Id;          // component name
    QString Caption;
    QString FileLocation;
    bool Active = false;
    bool MadeForSetup = false;
    QString State;       // "running", "paused", "not validated", "other setup"
    double FrequencyLimitMinutes = 0;
    double LastMeasured = 0;
    bool Failing = false;
    QList<TServeNode> Nodes;
    QList<TServeGraph> Graphs;
    int DataVersion = 0;
};

struct TServeSnapshot {
    double Taken = 0;            // Now() when published
    QString DeviceSetupID;
    bool DevicesValidated = false;
    bool TimerActive = false;
    bool EngineRunning = false;
    int CompletedRuns = 0;
    double LastRunSeconds = -1;  // duration of the last finished run
    double RunSecondsTotal = 0;
    qint64 FailedReadings = 0;   // since the session started
    int FailingNodes = 0;
    QString StatusText;
    QStringList RunLogTail;
    QList<TServeMeasurement> Measurements;

    const TServeMeasurement* Find(const QString& id) const {
        for (const TServeMeasurement& m : Measurements)
            if (m.Id == id)
                return &m;
        return nullptr;
    }
};
