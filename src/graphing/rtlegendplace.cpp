/*
 * Moves free-floating legends to the place in the graph's data area that overlaps the fewest
 * plotted points. Points of visible line series are counted into a grid of KCell-pixel cells.
 * Running sums over that grid give the point count under any legend-sized rectangle. Each
 * cell-aligned position is scored, and ties go to the position nearest an edge or corner.
 * UpdateAutoPlacedLegends does this only for legends flagged through SetLegendAutoPlaced, and only
 * when a key built from the point total and graph size differs from the key stored on the legend,
 * so repeated calls on an unchanged graph leave legends alone.
 */
#include "tavlo/rtlegendplace.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {
constexpr int KCell = 4;     // pixels per cell of the point count grid
constexpr int KMargin = 4;   // kept free between legend and data area edge
// Dynamic property names stored on the legend: the auto-placement flag, and the key of the graph
// state the legend was last placed for.
const char* const KAutoPlaced = "TavloAutoPlacedLegend";
const char* const KPlacedFor = "TavloAutoPlacedFor";

// Total points of the graph's visible series (the mark of a change).
qint64 PointTotal(const TRtGraph2D& graph) {
    // Both the count and the revision of each X vector feed the sum, so a data edit that keeps the
    // count still changes the total when it changes the revision.
    qint64 total = 0;
    for (TRtSeries* s : graph.RelatedSeries())
        if (auto* ls = qobject_cast<TRtLineSeries*>(s); ls && ls->Visible && ls->XData())
            total += ls->XData()->Count() + ls->XData()->Revision();
    return total;
}
} // namespace

// Returns a top-left corner for the legend inside the data area less KMargin on each side. It
// returns the legend's current corner when the legend has no size, cannot fit, or already covers
// no more points than the best candidate.
QPoint FewestPointsLegendPlace(const TRtGraph2D& graph, const TRtLegend& legend) {
    const QRect area = graph.DrawingArea().toAlignedRect();
    const QPoint present(legend.Left(), legend.Top());
    const int w = legend.Width(), h = legend.Height();
    const int left = area.left() + KMargin, top = area.top() + KMargin;
    // right and bottom are the largest corner coordinates that keep the whole legend inside the
    // margin; e.g. an area from 0 to 399 across, margin 4 and a legend 100 wide give left 4 and
    // right 399 - 4 - 100 = 295.
    const int right = area.right() - KMargin - w, bottom = area.bottom() - KMargin - h;
    if (w <= 0 || h <= 0 || right < left || bottom < top)
        return present;
    // Points per cell over the data area, then their running sums for any rectangle.
    const int cols = area.width() / KCell + 1, rows = area.height() / KCell + 1;
    // The table has one more zero row and column, so a point in cell (c, r) is counted at (c + 1,
    // r + 1), and after summing at(c, r) holds the points in all cells with column below c and row
    // below r.
    std::vector<int> sums(static_cast<size_t>((cols + 1) * (rows + 1)), 0);
    auto at = [&](int c, int r) -> int& { return sums[static_cast<size_t>(r * (cols + 1) + c)]; };
    for (TRtSeries* s : graph.RelatedSeries()) {
        auto* ls = qobject_cast<TRtLineSeries*>(s);
        if (!ls || !ls->Visible || !ls->XAxis || !ls->YAxis || !ls->XData() || !ls->YData())
            continue;
        // Only indices present in both vectors are used.
        const int n = std::min(ls->XData()->Count(), ls->YData()->Count());
        for (int i = 0; i < n; ++i) {
            const double x = ls->XAxis->NumberToWorld(ls->XData()->GetValue(i));
            const double y = ls->YAxis->NumberToWorld(ls->YData()->GetValue(i));
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            // floor puts points left of or above the area into negative cells, which the range
            // check below then drops.
            const int c = static_cast<int>(std::floor((x - area.left()) / KCell));
            const int r = static_cast<int>(std::floor((y - area.top()) / KCell));
            if (c >= 0 && c < cols && r >= 0 && r < rows)
                ++at(c + 1, r + 1);
        }
    }
    // Turns the per-cell counts into two-dimensional running sums by inclusion and exclusion.
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            at(c, r) += at(c - 1, r) + at(c, r - 1) - at(c - 1, r - 1);
    // Counts every cell the rectangle touches, even partly; e.g. x - left = 6 and w = 10 give c0 =
    // 1 and c1 = 16 / 4 + 1 = 5, so cells 1 to 4 cover pixels 4 to 19, which include 6 to 16.
    auto covered = [&](int x, int y) {
        const int c0 = std::clamp((x - area.left()) / KCell, 0, cols);
        const int r0 = std::clamp((y - area.top()) / KCell, 0, rows);
        const int c1 = std::clamp((x + w - area.left()) / KCell + 1, 0, cols);
        const int r1 = std::clamp((y + h - area.top()) / KCell + 1, 0, rows);
        return at(c1, r1) - at(c0, r1) - at(c1, r0) + at(c0, r0);
    };
    // 0 at any corner of the allowed range and growing towards its centre, so equal counts favour
    // corners and edges.
    auto cornerDistance = [&](int x, int y) {
        return std::min(x - left, right - x) + std::min(y - top, bottom - y);
    };
    QPoint best = present;
    int bestCount = std::numeric_limits<int>::max();
    int bestDistance = std::numeric_limits<int>::max();
    std::vector<int> xs, ys;
    // Candidates every KCell pixels, plus the exact right and bottom limits, so the far corners
    // are always tried.
    for (int x = left; x < right; x += KCell)
        xs.push_back(x);
    xs.push_back(right);
    for (int y = top; y < bottom; y += KCell)
        ys.push_back(y);
    ys.push_back(bottom);
    for (int y : ys)
        for (int x : xs) {
            const int count = covered(x, y);
            const int distance = cornerDistance(x, y);
            // The strict comparisons keep the first candidate, in row order, among positions equal
            // in both count and distance.
            if (count < bestCount || (count == bestCount && distance < bestDistance)) {
                best = QPoint(x, y);
                bestCount = count;
                bestDistance = distance;
            }
        }
    // The legend stays where it is unless another place covers fewer points.
    if (present.x() >= left && present.x() <= right && present.y() >= top && present.y() <= bottom &&
        covered(present.x(), present.y()) <= bestCount)
        return present;
    return best;
}

// Moves only FreeFloating legends. Returns true when the corner changed, and false when the legend
// is not free-floating or already sits at the chosen place.
bool PlaceLegendWhereFewestPoints(TRtGraph2D& graph, TRtLegend& legend) {
    if (legend.Position() != TRtLegend::FreeFloating)
        return false;
    const QPoint place = FewestPointsLegendPlace(graph, legend);
    if (place == QPoint(legend.Left(), legend.Top()))
        return false;
    legend.SetLeft(place.x());
    legend.SetTop(place.y());
    return true;
}

void SetLegendAutoPlaced(TRtLegend& legend, bool autoPlaced) {
    // An invalid QVariant removes the dynamic property. Clearing the placed-for key makes the next
    // UpdateAutoPlacedLegends place the legend again.
    legend.setProperty(KAutoPlaced, autoPlaced ? QVariant(true) : QVariant());
    legend.setProperty(KPlacedFor, QVariant());
}

// A legend without the property reads as false.
bool LegendAutoPlaced(const TRtLegend& legend) { return legend.property(KAutoPlaced).toBool(); }

// Places each visible, auto-placed legend child of the graph whose stored key is stale; returns
// true when at least one legend moved.
bool UpdateAutoPlacedLegends(TRtGraph2D& graph) {
    bool moved = false;
    const qint64 total = PointTotal(graph);
    for (QObject* child : graph.children()) {
        auto* legend = qobject_cast<TRtLegend*>(child);
        if (!legend || !LegendAutoPlaced(*legend) || !legend->IsVisible())
            continue;
        const QVariant placedFor = legend->property(KPlacedFor);
        // e.g. a total of 1500 on an 800x600 graph gives the key 1500/800x600.
        const QString key = QStringLiteral("%1/%2x%3").arg(total).arg(graph.Size().width()).arg(graph.Size().height());
        if (placedFor.toString() == key)
            continue;
        // The key is stored before placing, so a legend that stays put is not scored again until
        // the data or size changes.
        legend->setProperty(KPlacedFor, key);
        // The call comes first in the ||, so it runs for every legend even after an earlier one
        // has moved.
        moved = PlaceLegendWhereFewestPoints(graph, *legend) || moved;
    }
    return moved;
}
