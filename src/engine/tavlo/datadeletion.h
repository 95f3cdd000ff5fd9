#pragma once

#include <QString>

#include <functional>

class TMeasurementNode;
class TTavloSession;

// "Delete data" of the node data page: the two index fields and the check box.
struct TDeleteDataRequest {
    int FromIndex = 1;
    int ToIndex = 1;
    bool KeepEvery2nd = false;
};

enum class TDeleteDataOutcome {
    Deleted,        // the range was applied (possibly removing nothing)
    NoNodeSelected, // no node, or it vanished while the run finished
    BadRange,       // From below 0 or To below From
    Index1Kept,     // the user declined deleting position 1; FromIndex is now 2
};

struct TDeleteDataResult {
    TDeleteDataOutcome Outcome = TDeleteDataOutcome::NoNodeSelected;
    int FromIndex = 1;     // the "From index" field afterwards
    int ToIndex = 1;       // the upper end used
    int PointsRemoved = 0; // over every node treated
};

// The text the node data memo shows while the engine run has to finish first.
QString DeleteDataWaitText();

// Deletes the range of points of the selected node (see DeletePointRange): messages and the
// position-1 question go through the user interaction; a run in progress is waited for (after
// showWaitText has been given the wait text) with the engine timer stopped and the busy
// cursor shown; afterwards the timer is as it was before.
TDeleteDataResult DeleteData(TTavloSession& session, TMeasurementNode* node,
                             const TDeleteDataRequest& request,
                             const std::function<void(const QString&)>& showWaitText = {});
