#pragma once

#include <vector>

class TMeasurement;
class TMeasurementNode;

// Keeps the points of node whose 1-based position is outside fromIndex..toIndex, and inside
// it those at even positions when keepEvery2nd is set; only the first examined positions are
// looked at, later points are dropped. The kept points stay in their order. Returns the
// number of points removed.
int DeletePositions(TMeasurementNode& node, int fromIndex, int toIndex, bool keepEvery2nd,
                    int examined);

// The index up to which the nodes other than IS nodes are kept aligned: the largest point
// count minus one over those nodes, active or not; 0 when there is none.
int AlignedIndex(const TMeasurement& measurement);

// The outcome of deleting a range of points.
struct TPointDeletion {
    int ToIndex = 0;        // the upper end actually used
    int PointsRemoved = 0;  // over all nodes treated
    int NodesTreated = 0;
};

// What DeletePointRange will treat: the upper end used, the positions examined and the nodes.
struct TPointDeletionPlan {
    int ToIndex = 0;
    int Examined = 0;
    std::vector<TMeasurementNode*> Nodes;
};
TPointDeletionPlan PlanPointRange(TMeasurementNode& node, int toIndex);
// The points DeletePositions would remove.
int PositionsToDelete(const TMeasurementNode& node, int fromIndex, int toIndex, bool keepEvery2nd,
                      int examined);

// Deletes the points fromIndex..toIndex (1-based positions) of node. For an IS node only that
// node is treated, and the range never reaches its newest point. For any other node every
// node of its measurement but the IS nodes is treated alike, so that the nodes stay aligned:
// the range ends at the aligned index when it reaches beyond the aligned length. A node left
// without points counts as never executed since (FAM -1, LAM 0). The caller makes sure that
// no engine run is adding points meanwhile.
TPointDeletion DeletePointRange(TMeasurementNode& node, int fromIndex, int toIndex,
                                bool keepEvery2nd);
