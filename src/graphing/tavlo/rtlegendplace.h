#pragma once

#include <QPoint>

class TRtGraph2D;
class TRtLegend;

// The top left corner, inside the graph's data area, at which the legend covers the fewest
// points of the graph's visible series (ties go to the place nearest a corner of the data
// area). Uses the graph's last layout; the legend's present place when it does not fit.
QPoint FewestPointsLegendPlace(const TRtGraph2D& graph, const TRtLegend& legend);

// Moves a floating legend there; false when it stays (not floating, or already there).
bool PlaceLegendWhereFewestPoints(TRtGraph2D& graph, TRtLegend& legend);

// A legend the program placed (default graphs) follows the data to where it covers the fewest
// points until the user moves it; the mark is not stored with the graph.
void SetLegendAutoPlaced(TRtLegend& legend, bool autoPlaced);
bool LegendAutoPlaced(const TRtLegend& legend);
// Re-places the auto-placed legends of the graph when its points changed since the last call;
// true when one moved.
bool UpdateAutoPlacedLegends(TRtGraph2D& graph);
