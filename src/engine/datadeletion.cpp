/*
 * Deletes a range of point positions from a node, and from the other nodes that the deletion plan
 * treats with it, then lets one such deletion be undone. DeleteData checks the range and asks
 * about position 1. It pauses the session timer and waits for a running engine, then checks again
 * that the node and its measurement are still open. After confirmation it snapshots state into a
 * TDeletionUndo, deletes and journals. UndoDeletion checks that each node still ends with what the
 * deletion left, restores points and graph vectors, appends points measured since, and journals
 * again. TTimerPause scopes keep the timer stopped only while work runs, never while a message box
 * waits.
 */
#include "tavlo/datadeletion.h"

#include <QPointer>
#include <QTimer>

#include <optional>

#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/pointdeletion.h"
#include "tavlo/pointjournal.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"

namespace {

// Asked whenever the requested range covers position 1.
const char* const Index1Question =
    "Deleting the data in index 1 will change the values for elapsed time.";
const char* const Index1Title = "Confirm deleting data in index 1";

// Stops the engine timer for the scope and puts it back as it was.
class TTimerPause {
public:
    // Remembers whether the timer was running, so that pausing a stopped session never starts it.
    // The QPointer lets the destructor skip a session that was destroyed in the meantime. Copying
    // is deleted, so one pause restarts the timer at most once.
    explicit TTimerPause(TTavloSession& session)
        : FSession(&session), FWasActive(session.TimerActive()) {
        session.StopTimer();
    }
    ~TTimerPause() {
        if (FSession && FWasActive)
            FSession->StartTimer();
    }
    TTimerPause(const TTimerPause&) = delete;
    TTimerPause& operator=(const TTimerPause&) = delete;

private:
    QPointer<TTavloSession> FSession;
    bool FWasActive;
};

const char* const ConfirmTitle = "Confirm deleting data";

// Snapshots the values and the outlier indices. Any other kind of vector returns a state with no
// Vector, which RestoreVector skips.
TDeletionUndo::TVectorState VectorState(TRtCustomDoubleVector* vector) {
    TDeletionUndo::TVectorState state;
    // Only vectors with values of their own (an indexer follows its reference).
    if (!qobject_cast<TRtDoubleVector*>(vector))
        return state;
    state.Vector = vector;
    state.Values.reserve(static_cast<size_t>(vector->Count()));
    for (int i = 0; i < vector->Count(); ++i) {
        state.Values.push_back(vector->GetValue(i));
        if (vector->IsOutlier(i))
            state.Outliers.push_back(i);
    }
    return state;
}

void RestoreVector(const TDeletionUndo::TVectorState& state) {
    TRtCustomDoubleVector* vector = state.Vector;
    if (!vector)
        return;
    // Outliers are marked only after the values are back, because they are positions within those
    // values.
    vector->Clear();
    vector->AddRange(state.Values);
    for (int index : state.Outliers)
        vector->AddOutlier(index);
}

// The point series of the measurement's graphs that hold values of their own.
std::vector<TRtPointSeries*> PointSeriesOf(const TMeasurement& m) {
    std::vector<TRtPointSeries*> list;
    // Only 2D graphs and their point series are collected; no other graphs or series are
    // snapshotted or restored.
    for (QObject* item : m.Graphs->Items())
        if (auto* graph = qobject_cast<TRtGraph2D*>(item))
            for (TRtSeries* s : graph->Series())
                if (auto* ps = qobject_cast<TRtPointSeries*>(s))
                    list.push_back(ps);
    return list;
}

// Example: from 5 to 5 gives "row 5"; from 5 to 9 with KeepEvery2nd gives "rows 5 to 9 (every 2nd
// row kept)".
QString RowsText(const TDeleteDataRequest& request, int toIndex) {
    QString text = request.FromIndex == toIndex
                       ? QStringLiteral("row %1").arg(toIndex)
                       : QStringLiteral("rows %1 to %2").arg(request.FromIndex).arg(toIndex);
    if (request.KeepEvery2nd)
        text += QStringLiteral(" (every 2nd row kept)");
    return text;
}

} // namespace

QString DeleteDataQuestion(const TMeasurementNode& node, const TDeleteDataRequest& request) {
    // PlanPointRange takes a non-const node, hence the cast. The plan's node list and its ToIndex,
    // not the requested one, decide the text. The count sums PositionsToDelete over the planned
    // nodes.
    const TPointDeletionPlan plan = PlanPointRange(const_cast<TMeasurementNode&>(node), request.ToIndex);
    QStringList captions;
    int points = 0;
    for (const TMeasurementNode* treated : plan.Nodes) {
        captions << treated->Caption;
        points += PositionsToDelete(*treated, request.FromIndex, plan.ToIndex, request.KeepEvery2nd,
                                    plan.Examined);
    }
    QString text = QStringLiteral("Delete the data in ") + RowsText(request, plan.ToIndex) +
                   QStringLiteral(" of ");
    text += captions.size() == 1 ? QStringLiteral("the node ") + captions.first()
                                 : QStringLiteral("%1 nodes: ").arg(captions.size()) +
                                       captions.join(QStringLiteral(", "));
    text += QStringLiteral("?\n\n%1 points will be removed").arg(points);
    if (captions.size() > 1)
        text += QStringLiteral(" (every node but the impedance sweeps is treated alike, so that "
                               "the nodes stay aligned)");
    text += QStringLiteral(". Edit > Undo delete brings them back.");
    return text;
}

QString DeleteDataWaitText() {
    return QStringLiteral(
        "Measurement thread needs to finish before deleting points can be done. Please wait.");
}

TDeleteDataResult DeleteData(TTavloSession& session, TMeasurementNode* node,
                             const TDeleteDataRequest& request,
                             const std::function<void(const QString&)>& showWaitText,
                             TDeletionUndo* undo) {
    TDeleteDataResult result;
    result.FromIndex = request.FromIndex;
    result.ToIndex = request.ToIndex;
    IUserInteraction& ui = UserInteraction();
    if (!node) {
        ui.ShowMessage(QStringLiteral("No node selected."));
        return result;
    }
    // Negative starts and reversed ranges are refused before anything is paused or asked.
    if (request.FromIndex < 0 || request.ToIndex < request.FromIndex) {
        ui.ShowMessage(QStringLiteral("Cannot delete, check 'from' and 'to' index values."));
        result.Outcome = TDeleteDataOutcome::BadRange;
        return result;
    }
    // Position 1 is the base of every elapsed time; a range from 0 includes it as well.
    if (request.FromIndex <= 1 && request.ToIndex >= 1 &&
        !ui.AskYesNoTitled(QLatin1String(Index1Title), QLatin1String(Index1Question))) {
        // Declining deletes nothing; the result offers 2 as a start that keeps position 1. For
        // example, a request for 0 to 5 returns FromIndex 2 with Index1Kept.
        result.FromIndex = 2;
        result.Outcome = TDeleteDataOutcome::Index1Kept;
        return result;
    }

    // The node may be destroyed while the engine finishes, and the QPointer becomes null then.
    // From here on guarded is used instead of node.
    QPointer<TMeasurementNode> guarded(node);
    bool vanished = false;
    {
        TTimerPause pause(session);
        TBusyCursor busy;
        if (session.EngineRunning()) {
            // One more dot every second that the run keeps us waiting.
            QString waitText = DeleteDataWaitText();
            QTimer dots;
            if (showWaitText) {
                showWaitText(waitText);
                // Each second the timer adds one dot and shows the text again.
                QObject::connect(&dots, &QTimer::timeout, [&] {
                    waitText += u'.';
                    showWaitText(waitText);
                });
                dots.start(1000);
            }
            session.WaitForEngine();
        }
        // The node or its measurement may have been closed while the run finished.
        vanished = !guarded || (guarded->Measurement && !session.IsOpen(guarded->Measurement));
    }
    // The boxes wait for their answer with the timer running again.
    if (vanished) {
        ui.ShowMessage(QStringLiteral("No node selected."));
        return result;
    }
    // The question is asked outside any pause, so the engine may run while it is open.
    if (request.Confirm &&
        !ui.AskYesNoTitled(QLatin1String(ConfirmTitle), DeleteDataQuestion(*guarded, request))) {
        result.Outcome = TDeleteDataOutcome::Declined;
        return result;
    }
    {
        TTimerPause pause(session);
        // Without a question there was no gap since the first wait, so no second wait is made.
        if (request.Confirm) {
            // A run may have started while the question was open.
            TBusyCursor busy;
            session.WaitForEngine();
            vanished = !guarded || (guarded->Measurement && !session.IsOpen(guarded->Measurement));
        }
    }
    if (vanished) {
        ui.ShowMessage(QStringLiteral("No node selected."));
        return result;
    }
    {
        TTimerPause pause(session);
        // Before DeletePointRange runs, the snapshot holds each planned node's points, FAM and
        // LAM, together with the X and Y vectors of every point series. The counts after the
        // deletion are filled in once it is done.
        TDeletionUndo kept;
        const TPointDeletionPlan plan = PlanPointRange(*guarded, request.ToIndex);
        if (undo) {
            kept.Measurement = guarded->Measurement;
            kept.MaxIndexBefore = guarded->Measurement ? guarded->Measurement->MaxIndexAll() : -1;
            QStringList captions;
            for (TMeasurementNode* treated : plan.Nodes) {
                kept.Nodes.push_back({treated, treated->Points(), treated->FAM, treated->LAM, 0, 0});
                captions << treated->Caption;
            }
            if (guarded->Measurement)
                for (TRtPointSeries* series : PointSeriesOf(*guarded->Measurement))
                    kept.Series.push_back(
                        {series, VectorState(series->XData()), VectorState(series->YData())});
            kept.Description = RowsText(request, plan.ToIndex) + QStringLiteral(" of ") +
                               captions.join(QStringLiteral(", "));
        }
        const TPointDeletion deletion = DeletePointRange(*guarded, request.FromIndex,
                                                         request.ToIndex, request.KeepEvery2nd);
        // An undo is stored only if points were removed; otherwise the caller's previous undo
        // stays as it was.
        if (undo && deletion.PointsRemoved > 0) {
            for (TDeletionUndo::TNodeState& state : kept.Nodes) {
                // CountAfter and the time of the last remaining point let UndoDeletion check later
                // that the node still holds what the deletion left.
                state.CountAfter = state.Node->DataCount();
                if (state.CountAfter > 0)
                    state.LastTimeAfter = state.Node->Points().back().Time;
            }
            *undo = std::move(kept);
        }
        result.ToIndex = deletion.ToIndex;
        result.PointsRemoved = deletion.PointsRemoved;
        result.Outcome = TDeleteDataOutcome::Deleted;
        // The journal follows at once, so that a crash does not bring the points back; the
        // graphs no longer show the deleted points.
        if (deletion.PointsRemoved > 0 && guarded->Measurement) {
            guarded->Measurement->JournalChanges();
            guarded->Measurement->PointsReplaced();
            guarded->Measurement->SetModified();
        }
    }
    return result;
}

bool UndoDeletion(TTavloSession& session, TDeletionUndo& undo) {
    IUserInteraction& ui = UserInteraction();
    if (undo.Empty()) {
        ui.ShowMessage(QStringLiteral("There is no deletion to undo."));
        return false;
    }
    // Held in an optional so the pause can end before the message box is shown; on the other paths
    // it ends on return.
    std::optional<TTimerPause> pause(std::in_place, session);
    session.WaitForEngine();
    TMeasurement* m = undo.Measurement;
    bool intact = m && session.IsOpen(m);
    // Each node must still hold what the deletion left, possibly followed by new points.
    for (const TDeletionUndo::TNodeState& state : undo.Nodes) {
        const TMeasurementNode* node = state.Node;
        // Example: with CountAfter 40 and 43 points now, the check passes if point 39 still has
        // the recorded time, and the three extra points are kept as later points below. A node
        // that now belongs to another measurement, or has fewer than CountAfter points, fails the
        // check.
        intact = intact && node && node->Measurement == m && node->DataCount() >= state.CountAfter &&
                 (state.CountAfter == 0 ||
                  node->Points()[static_cast<size_t>(state.CountAfter - 1)].Time == state.LastTimeAfter);
    }
    if (!intact) {
        // The box waits for its OK with the timer running again.
        pause.reset();
        ui.ShowMessage(QStringLiteral("The deletion cannot be undone: its measurement or its nodes "
                                      "have been closed, deleted or changed since."));
        // A stale undo is dropped so that it is not offered again.
        undo = TDeletionUndo();
        return false;
    }
    for (const TDeletionUndo::TNodeState& state : undo.Nodes) {
        TMeasurementNode& node = *state.Node;
        // Points measured after the deletion follow the restored ones.
        const std::vector<TMeasurementResult> later(
            node.Points().begin() + state.CountAfter, node.Points().end());
        node.ClearData();
        for (const TMeasurementResult& p : state.Points)
            node.AddData(p);
        for (const TMeasurementResult& p : later)
            node.AddData(p);
        // With no later points, FAM and LAM return to their saved values. When the deletion had
        // emptied the node and points came afterwards, only FAM is restored and LAM stays as it
        // is. In every other case both stay unchanged.
        if (later.empty()) {
            node.FAM = state.FAM;
            node.LAM = state.LAM;
        } else if (state.CountAfter == 0 && !state.Points.empty()) {
            node.FAM = state.FAM; // the first execution is the restored first point's
        }
        m->Journal().RewriteNode(node.objectName());
    }
    // The series as they were, with their outlier marks; new points are added after them.
    for (const TDeletionUndo::TSeriesState& series : undo.Series) {
        if (!series.Series)
            continue;
        RestoreVector(series.X);
        // A series whose X and Y share one vector is restored only once.
        if (series.Y.Vector != series.X.Vector)
            RestoreVector(series.Y);
    }
    // The restored vectors hold the state from before the deletion. Indices measured since, above
    // MaxIndexBefore, are handed to PointsAddedFrom starting at the next index; for example, 100
    // before and 103 now passes 101.
    if (m->MaxIndexAll() > undo.MaxIndexBefore)
        m->PointsAddedFrom(undo.MaxIndexBefore + 1);
    for (const TDeletionUndo::TSeriesState& series : undo.Series)
        if (series.Series)
            if (TRtGraph2D* graph = series.Series->Graph())
                graph->Modified();
    m->JournalChanges();
    m->SetModified();
    // A successful undo is used up, so it cannot run twice.
    undo = TDeletionUndo();
    return true;
}
