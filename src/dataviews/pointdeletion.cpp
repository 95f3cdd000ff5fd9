/*
 * Deletes ranges of points from nodes while keeping the non-sweep nodes of a measurement aligned.
 * PlanPointRange fixes the upper end, the number of positions examined and the nodes to treat.
 * DeletePointRange applies DeletePositions to each planned node. PositionsToDelete counts what
 * DeletePositions would remove without changing anything. Positions are 1-based throughout.
 */
#include "tavlo/pointdeletion.h"

#include <algorithm>
#include <vector>

#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"

namespace {
bool IsSweep(const TMeasurementNode& node) { return IsSweepNodeType(node.NodeType); }

// For the range 3..6 with keepEvery2nd set, positions 4 and 6 are kept and 3 and 5 go. Without the
// flag, all four go.
bool Kept(int position, int fromIndex, int toIndex, bool keepEvery2nd) {
    if (position < fromIndex || position > toIndex)
        return true;
    return keepEvery2nd && position % 2 == 0;
}
} // namespace

int DeletePositions(TMeasurementNode& node, int fromIndex, int toIndex, bool keepEvery2nd,
                    int examined) {
    const std::vector<TMeasurementResult>& points = node.Points();
    const int count = node.DataCount();
    // Positions after last are never copied, so they count as removed.
    const int last = std::clamp(examined, 0, count);
    // kept holds copies, so the points survive ClearData below.
    std::vector<TMeasurementResult> kept;
    kept.reserve(static_cast<size_t>(last));
    for (int position = 1; position <= last; ++position)
        if (Kept(position, fromIndex, toIndex, keepEvery2nd))
            kept.push_back(points[static_cast<size_t>(position - 1)]);
    const int removed = count - static_cast<int>(kept.size());
    // A node with nothing to remove is left as it is.
    if (removed == 0)
        return 0;
    node.ClearData();
    for (const TMeasurementResult& p : kept)
        node.AddData(p);
    return removed;
}

int AlignedIndex(const TMeasurement& measurement) {
    int result = 0;
    for (int i = 0; i < measurement.NodeCount(); ++i) {
        const TMeasurementNode* node = measurement.Node(i);
        if (!IsSweep(*node))
            result = std::max(result, node->DataCount() - 1);
    }
    return result;
}

int PositionsToDelete(const TMeasurementNode& node, int fromIndex, int toIndex, bool keepEvery2nd,
                      int examined) {
    const int count = node.DataCount();
    const int last = std::clamp(examined, 0, count);
    // This mirrors DeletePositions. With 10 points, examined 8 and range 3..6 without the flag, it
    // counts 2 dropped tail points plus 4 in range, 6 in all.
    int removed = count - last;
    for (int position = 1; position <= last; ++position)
        if (!Kept(position, fromIndex, toIndex, keepEvery2nd))
            ++removed;
    return removed;
}

TPointDeletionPlan PlanPointRange(TMeasurementNode& node, int toIndex) {
    TPointDeletionPlan plan;
    plan.ToIndex = toIndex;
    // With 10 points and toIndex 12, the range ends at 9, so point 10 stays.
    if (IsSweep(node)) {
        // The newest point of a sweep is never inside the range.
        if (node.DataCount() - 1 < plan.ToIndex)
            plan.ToIndex = node.DataCount() - 1;
        plan.Nodes.push_back(&node);
        plan.Examined = node.DataCount();
    } else {
        // A node without a measurement uses its own count minus one, never below 0.
        const int aligned =
            node.Measurement ? AlignedIndex(*node.Measurement) : std::max(0, node.DataCount() - 1);
        // The end is cut only when it lies more than one past aligned. With aligned 9, toIndex 10
        // stays 10 but 11 becomes 9.
        if (aligned + 1 < plan.ToIndex)
            plan.ToIndex = aligned;
        if (node.Measurement) {
            for (int i = 0; i < node.Measurement->NodeCount(); ++i)
                if (!IsSweep(*node.Measurement->Node(i)))
                    plan.Nodes.push_back(node.Measurement->Node(i));
        } else {
            plan.Nodes.push_back(&node);
        }
        // No treated non-sweep node has more than aligned + 1 points, so for them no tail is
        // dropped.
        plan.Examined = aligned + 1;
    }
    return plan;
}

TPointDeletion DeletePointRange(TMeasurementNode& node, int fromIndex, int toIndex,
                                bool keepEvery2nd) {
    TPointDeletion result;
    const TPointDeletionPlan plan = PlanPointRange(node, toIndex);
    result.ToIndex = plan.ToIndex;
    for (TMeasurementNode* treated : plan.Nodes) {
        result.PointsRemoved +=
            DeletePositions(*treated, fromIndex, result.ToIndex, keepEvery2nd, plan.Examined);
        ++result.NodesTreated;
    }
    // Only the node passed in is checked; other treated nodes left empty keep their FAM and LAM.
    if (node.DataCount() == 0) {
        node.FAM = -1;
        node.LAM = 0;
    }
    return result;
}
