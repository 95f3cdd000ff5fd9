#pragma once

#include <QString>

#include <QPointer>

#include <functional>
#include <vector>

#include "tavlo/measurementresult.h"

class TMeasurement;
class TMeasurementNode;
class TRtCustomDoubleVector;
class TRtPointSeries;
class TTavloSession;

// "Delete data" of the node data page: the two index fields and the check box.
struct TDeleteDataRequest {
    int FromIndex = 1;
    int ToIndex = 1;
    bool KeepEvery2nd = false;
    // Ask once, naming the rows and every node treated, before deleting.
    bool Confirm = false;
};

enum class TDeleteDataOutcome {
    Deleted,        // the range was applied (possibly removing nothing)
    NoNodeSelected, // no node, or it vanished while the run finished
    BadRange,       // From below 0 or To below From
    Index1Kept,     // the user declined deleting position 1; FromIndex is now 2
    Declined,       // the user said no to the deletion
};

struct TDeleteDataResult {
    TDeleteDataOutcome Outcome = TDeleteDataOutcome::NoNodeSelected;
    int FromIndex = 1;     // the "From index" field afterwards
    int ToIndex = 1;       // the upper end used
    int PointsRemoved = 0; // over every node treated
};

// What a deletion changed, kept so that it can be undone: the points and run state of every
// node treated and the values and outlier marks of the measurement's point series.
struct TDeletionUndo {
    struct TNodeState {
        QPointer<TMeasurementNode> Node;
        std::vector<TMeasurementResult> Points;
        double FAM = -1;
        double LAM = 0;
        // What the deletion left: later points are kept after the restored ones.
        int CountAfter = 0;
        double LastTimeAfter = 0;
    };
    struct TVectorState {
        QPointer<TRtCustomDoubleVector> Vector;
        std::vector<double> Values;
        std::vector<int> Outliers;
    };
    struct TSeriesState {
        QPointer<TRtPointSeries> Series;
        TVectorState X, Y;
    };
    QPointer<TMeasurement> Measurement;
    int MaxIndexBefore = -1; // the series held the points up to this index
    std::vector<TNodeState> Nodes;
    std::vector<TSeriesState> Series;
    QString Description; // "rows 3 to 8 of A10 x, A20 y"
    bool Empty() const { return Nodes.empty(); }
};

// The question asked before a deletion: the rows and every node they are deleted from.
QString DeleteDataQuestion(const TMeasurementNode& node, const TDeleteDataRequest& request);

// The text the node data memo shows while the engine run has to finish first.
QString DeleteDataWaitText();

// Deletes the range of points of the selected node (see DeletePointRange): messages and the
// position-1 question go through the user interaction; a run in progress is waited for (after
// showWaitText has been given the wait text) with the engine timer stopped and the busy
// cursor shown; afterwards the timer is as it was before.
// With undo, what the deletion changed is kept there (left empty when nothing was deleted).
TDeleteDataResult DeleteData(TTavloSession& session, TMeasurementNode* node,
                             const TDeleteDataRequest& request,
                             const std::function<void(const QString&)>& showWaitText = {},
                             TDeletionUndo* undo = nullptr);

// Puts back what a deletion removed (waiting for a run in progress first, timer paused), and
// journals it; the measurement's series show the points again with their outlier marks. False
// with a message when the measurement or a node has gone meanwhile, or nothing is kept.
bool UndoDeletion(TTavloSession& session, TDeletionUndo& undo);
