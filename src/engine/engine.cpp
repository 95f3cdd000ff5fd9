/*
 * Runs copies of measurement nodes one after another on a worker thread and hands the outcome back
 * to the session on the main thread. Each copy's work is looked up by a key in a process-wide
 * registry of node steps, which RegisterInstrumentSteps fills when the engine is built. Status
 * text, feedback lines, sweep points and final results are all passed to the session through
 * RunInMainThread. Failure causes are kept per copy under their own mutex and are read back when
 * Results builds one record per copy. FinishedMeasuring is set last, and the session releases the
 * engine only after seeing it.
 */
#include "tavlo/engine.h"

#include <QMap>
#include <QStringList>

#include <cmath>
#include <limits>

#include "tavlo/clock.h"
#include "tavlo/device.h"
#include "tavlo/log.h"
#include "tavlo/mainthread.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/session.h"

namespace {
// A point holding NaN values fills a slot that got no reading, so the node's data index still
// advances.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Guards the step registry, which can be written through RegisterNodeStep and read by Measure on
// the engine thread.
std::mutex GStepMutex;
QMap<QString, TMeasuringEngine::TNodeStep>& Steps() {
    static QMap<QString, TMeasuringEngine::TNodeStep> steps;
    return steps;
}
} // namespace

// Nodes has no parent and belongs to the engine, which deletes it in the destructor. The registry
// is filled here, before any run can look up a step.
TMeasuringEngine::TMeasuringEngine(TTavloSession* session)
    : StartTime(Now()), Nodes(new TComponentObjectList(nullptr, QStringLiteral("TMeasurementNode"))),
      FSession(session) {
    RegisterInstrumentSteps();
    Nodes->setObjectName(QStringLiteral("EngineNodeList"));
}

TMeasuringEngine::~TMeasuringEngine() {
    // The thread reads the node copies in Nodes, so they may be deleted only after it has ended.
    wait(); // destroying the object waits for its thread
    delete Nodes;
}

// A later registration under the same key replaces the earlier one.
void TMeasuringEngine::RegisterNodeStep(const QString& key, TNodeStep step) {
    std::lock_guard lock(GStepMutex);
    Steps()[key] = std::move(step);
}

// An unknown key yields a default-constructed step, which Measure treats as "no step registered".
TMeasuringEngine::TNodeStep TMeasuringEngine::NodeStep(const QString& key) {
    std::lock_guard lock(GStepMutex);
    return Steps().value(key);
}

// Session and window calls made by the worker thread go through here, so they run only on the main
// thread.
void TMeasuringEngine::Request(void (TMeasuringEngine::*step)()) {
    RunInMainThread([this, step] { (this->*step)(); });
}

// The node list is snapshot once, so p and n stay fixed for the whole run; with 5 copies, the
// third shows "Nodecount:3/5".
void TMeasuringEngine::run() {
    const QList<QObject*> copies = Nodes->Items();
    const int n = static_cast<int>(copies.size());
    for (int p = 0; p < n; ++p) {
        auto* node = static_cast<TMeasurementNode*>(copies.at(p));
        // Clears a sweep frequency left over from the previous node, so it is not shown after this
        // node's status.
        StepStatus.clear();
        NodeStatus = QStringLiteral("Instrument:") + FSession->InstrumentIDString(*node) +
                     QStringLiteral(" *** Measurement:") + node->MeasurementCaption +
                     QStringLiteral(" *** Node:") + node->Caption + QStringLiteral(" *** Type:") +
                     node->NodeType + QStringLiteral(" *** Nodecount:") + QString::number(p + 1) +
                     u'/' + QString::number(n);
        Request(&TMeasuringEngine::ShowStatus);
        // An abort stops the sweep of the node that was switched off, not the sweeps after it.
        Abort = false;
        try {
            Measure(*node);
        } catch (const std::exception& e) {
            // A failing step never ends the run.
            NoteFailure(*node, QString::fromLocal8Bit(e.what()));
        }
        // This also runs after a step has thrown, so a reading node still ends with a point.
        // Because NoteFailure keeps the first cause, the exception text wins over "no reading".
        CompleteReading(*node);
    }
    // The copies are read while this thread waits, so their origins cannot vanish meanwhile.
    RunInMainThread([this] {
        // Results reads the copies and ReturnResults stores them, both inside one main-thread
        // call.
        FSession->ReturnResults(Results());
        ShowStatus();
    });
    Request(&TMeasuringEngine::FlushFeedback);
    QThread::msleep(50);
    // The session's tick and WaitForEngine free the engine only once this flag is set, so it must
    // follow the hand-over of the results.
    FinishedMeasuring = true;
}

// Writes the interface type and a header for the node to the feedback, then runs the node's
// registered step.
void TMeasuringEngine::Measure(TMeasurementNode& node) {
    LogTo(TLogCategory::MeasuringEngine, QStringLiteral("Enter Measure"));
    const TDevice instrument = InstrumentData(node);
    auto tell = [this](const QString& line) {
        LogLine(line);
        Feedback.Add(line);
    };
    switch (instrument.InterfaceType) {
    case ditAPIZ:
        tell(QStringLiteral("Instrument InterfaceType ZAPI"));
        tell(QStringLiteral("ZNodePath: ") + instrument.ZNodePath);
        break;
    case ditLAN:
        tell(QStringLiteral("Instrument InterfaceType LAN"));
        break;
    case ditGPIB:
        tell(QStringLiteral("Instrument InterfaceType GPIB"));
        break;
    default:
        tell(QStringLiteral("Instrument InterfaceType Undefined"));
    }
    Feedback.Add(QString());
    Feedback.Add(QStringLiteral("** ** ** ** ** ** ** **"));
    Feedback.Add(QStringLiteral("Measuring loop started"));
    Feedback.Add(QStringLiteral("**Node       : ") + node.Caption);
    Feedback.Add(QStringLiteral("**Node type  : ") + node.NodeType);
    Feedback.Add(QStringLiteral("**Instrument : ") + node.Instrument);

    TNodeStep step;
    {
        std::lock_guard lock(GStepMutex);
        // Action nodes are keyed by their AUType (AUType "GPIB" gives "AU/GPIB"); every other node
        // is keyed by its NodeType (for example "IC").
        const QString key = IsActionNodeType(node.NodeType)
                                ? QStringLiteral("AU/") + node.AUType
                                : node.NodeType;
        // The step is copied out, so the lock is not held while a step that may take a long time
        // runs.
        step = Steps().value(key);
    }
    if (step) {
        step(*this, node);
    } else if (IsActionNodeType(node.NodeType) &&
               (node.AUType.isEmpty() || (node.AUType != QLatin1String("Furnace") &&
                                          node.AUType != QLatin1String("GPIB") &&
                                          node.AUType != QLatin1String("Flow") &&
                                          node.AUType != QLatin1String("COM")))) {
        // An action node with no registered step, and with an empty AUType or one other than
        // Furnace, GPIB, Flow or COM, gets one NaN point stamped now.
        node.AddData(Now(), NaN, NaN, NaN);
    } else {
        // Any other node without a step stores nothing and only gets this feedback line.
        Feedback.Add(QStringLiteral("Node type ") + node.NodeType +
                     (IsActionNodeType(node.NodeType) ? u'/' + node.AUType : QString()) +
                     QStringLiteral(" cannot be run by this version: no point stored"));
    }
    LogTo(TLogCategory::MeasuringEngine, QStringLiteral("Exit Measure"));
}

bool TMeasuringEngine::IsReadingType(const QString& nodeType) { return IsReadingNodeType(nodeType); }

// Failures are keyed by the copy's address. Only the first cause is kept, and an empty cause is
// stored as "failed" so the entry is never empty.
void TMeasuringEngine::NoteFailure(const TMeasurementNode& copy, const QString& cause) {
    std::lock_guard lock(FFailureMutex);
    if (!FFailures.contains(&copy))
        FFailures.insert(&copy, cause.isEmpty() ? QStringLiteral("failed") : cause);
}

// Returns an empty string for a copy with no failure; Results uses that emptiness to set Failed.
QString TMeasuringEngine::FailureOf(const TMeasurementNode& copy) const {
    std::lock_guard lock(FFailureMutex);
    return FFailures.value(&copy);
}

// Applies only to reading node types. A copy without points gets a NaN point and the cause "no
// reading". A copy whose last point has a NaN Value1 gets the cause "no valid reading".
void TMeasuringEngine::CompleteReading(TMeasurementNode& copy) {
    if (!IsReadingType(copy.NodeType))
        return;
    const TDevice instrument = InstrumentData(copy);
    // Uses the node's Instrument text when the device has no ID string, and otherwise the device
    // label.
    const QString where = instrument.IDString.isEmpty() ? copy.Instrument : DeviceLabel(instrument);
    if (copy.DataCount() == 0) {
        // No path stores a value for a reading that did not arrive: NaN keeps the index.
        copy.AddData(Now(), NaN, NaN, NaN);
        NoteFailure(copy, QStringLiteral("no reading from ") + where);
    } else if (std::isnan(copy.GetData(copy.DataCount() - 1).Value1)) {
        NoteFailure(copy, QStringLiteral("no valid reading from ") + where);
    }
}

void TMeasuringEngine::ShowStatus() { FSession->SetStatusText(NodeStatus + StepStatus); }

// Moves every buffered feedback line into the session's run log, then empties the buffer.
void TMeasuringEngine::FlushFeedback() {
    for (const QString& line : Feedback.Lines())
        FSession->AppendRunLog(line);
    Feedback.Clear();
}

// Builds one result per copy, in list order. Failed is derived from whether FailureOf returned any
// text.
QList<TNodeResult> TMeasuringEngine::Results() const {
    QList<TNodeResult> results;
    for (QObject* item : Nodes->Items()) {
        const auto* copy = static_cast<const TMeasurementNode*>(item);
        TNodeResult r;
        r.Origin = copy->Origin;
        r.MeasurementName = copy->MeasurementName;
        r.NodeType = copy->NodeType;
        // Only a copy with exactly one point carries it back. A sweep copy with 12 points, or a
        // copy with none, returns HasPoint false; sweep points arrive one by one through
        // HandOverSweepPoint.
        r.HasPoint = copy->DataCount() == 1;
        if (r.HasPoint)
            r.Point = copy->GetData(0);
        r.Failure = FailureOf(*copy);
        r.Failed = !r.Failure.isEmpty();
        r.SegmentLine = copy->SegmentLine;
        r.SegmentSPPrev = copy->SegmentSPPrev;
        r.SegmentRRPrev = copy->SegmentRRPrev;
        results.append(r);
    }
    return results;
}

// The session returns true when the target node is no longer active. Setting Abort then stops
// SweepReading before its next frequency, and run resets the flag before the next node.
void TMeasuringEngine::HandOverSweepPoint(const TSweepPoint& point) {
    RunInMainThread([this, &point] {
        if (FSession->ReturnSweepPoint(point))
            Abort = true;
    });
}
