#pragma once

#include <QHash>
#include <QString>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

#include "tavlo/componentlist.h"
#include "tavlo/measurementresult.h"
#include "tavlo/timestamplist.h"

class TMeasurementNode;
class TTavloSession;

class IInstrumentContext;

// Registers the instrument steps of the node types with the engine (idempotent).
void RegisterInstrumentSteps();
void RegisterControllerSteps();

// The decision of a furnace segment program at one ET execution.
struct TSegmentDecision {
    bool Apply = false;
    int Setpoint = 0;
    int RampRate = 0;
    QString Message;
};
TSegmentDecision SegmentDecision(const TMeasurementNode& node);
// Runs the decision and sends a new segment to the controller, verified by read-back.
void ApplySegment(class TMeasuringEngine& engine, TMeasurementNode& node, const QString& port,
                  int address);
// The GPIB action, run inside the instrument frame.
void GPIBAction(class TMeasuringEngine& engine, TMeasurementNode& node, IInstrumentContext* context);

// A point of a sweep on its way from the engine to its node.
struct TSweepPoint {
    QPointer<TMeasurementNode> Target; // the origin node
    QString MeasurementName;
    TMeasurementResult Point;
};

// What one node copy hands back at the end of a run.
struct TNodeResult {
    QPointer<TMeasurementNode> Origin;
    QString MeasurementName;
    QString NodeType;
    // The point of a reading (a copy that stored exactly one point).
    bool HasPoint = false;
    TMeasurementResult Point;
    // The reading or action failed (its point, if any, holds NaN), and why.
    bool Failed = false;
    QString Failure;
    // The furnace segment program's state (ET nodes).
    int SegmentLine = -1;
    int SegmentSPPrev = -1;
    int SegmentRRPrev = -1;
};

// One engine run: a worker thread that executes its node copies one after the other and
// hands the results back to the measurements' own nodes through calls that run in the main
// thread.
class TMeasuringEngine : public QThread {
    Q_OBJECT
public:
    explicit TMeasuringEngine(TTavloSession* session);
    ~TMeasuringEngine() override;

    double StartTime;
    std::atomic<bool> FinishedMeasuring{false};
    TimeStamp_TStringList Feedback;
    // Set by the main thread when the node of a running sweep is made inactive.
    std::atomic<bool> Abort{false};
    TComponentObjectList* Nodes;

    // Status texts; status panel 0 shows both.
    QString NodeStatus;
    QString StepStatus;

    // Requests from the engine thread into the main thread; each waits until it has run.
    void RequestShowStatus() { Request(&TMeasuringEngine::ShowStatus); }
    void RequestFlushFeedback() { Request(&TMeasuringEngine::FlushFeedback); }
    // Hands one sweep point to its node; sets Abort when the node was made inactive.
    void HandOverSweepPoint(const TSweepPoint& point);

    // The steps themselves (main thread).
    void ShowStatus();
    void FlushFeedback();

    // The values the run's node copies hand back (read in the main thread at the end).
    QList<TNodeResult> Results() const;

    // Executes one node copy.
    void Measure(TMeasurementNode& node);
    // A node copy's reading or action failed: the cause names what failed (port missing,
    // adapter silent, time-out, garbled reply) with instrument and address. The first cause
    // of a copy is kept. Any thread.
    void NoteFailure(const TMeasurementNode& copy, const QString& cause);
    QString FailureOf(const TMeasurementNode& copy) const;
    // Node types whose copy stores one reading per run; a run that stores none stores NaN.
    static bool IsReadingType(const QString& nodeType);
    // Steps of node types, by "NodeType" or "AU/AUType"; the instrument issues plug in here.
    using TNodeStep = std::function<void(TMeasuringEngine&, TMeasurementNode&)>;
    static void RegisterNodeStep(const QString& key, TNodeStep step);
    static TNodeStep NodeStep(const QString& key);

    // The main thread asks a running engine to stop waiting (shutdown).
    void RequestStop() { requestInterruption(); }

protected:
    void run() override; // Execute

private:
    void Request(void (TMeasuringEngine::*step)());
    // After a copy ran: a reading that stored nothing gets its NaN point and a cause.
    void CompleteReading(TMeasurementNode& copy);
    TTavloSession* FSession;
    mutable std::mutex FFailureMutex;
    QHash<const TMeasurementNode*, QString> FFailures;
};
