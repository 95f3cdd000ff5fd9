#pragma once

#include <QPointF>
#include <QString>

class TMeasurement;
class TMeasurementNode;
class TRtAxis;
class TRtGraph2D;
class TRtLabelWithArrowMarker;
class TRtLegend;
class TRtLinearRegression;
class TRtPointSeries;

// The creation defaults of the objects the user adds to graphs. None of them needs a window:
// the Graphs page shows the graphs it finds in the measurements' graph lists.

// A new graph in the measurement's graph list: "Graph " + the number of graphs, primary axes,
// white data area with frame and major grids, and a legend of its series.
TRtGraph2D* AddGraph(TMeasurement& measurement);
// The graph's (first) legend, or null.
TRtLegend* LegendOf(const TRtGraph2D& graph);

// A new point series of the graph: "Serie " + k and "$S" + k for the measurement's next
// series counter k, two new data vectors owned by the graph, the primary axes, a random line
// colour, white circles; with its regression companion.
TRtPointSeries* AddSerie(TRtGraph2D& graph);

// The series' regression line (hidden): owned by the series, named series name + "R".
TRtLinearRegression* AddCoefficient(TRtPointSeries& series);

// A label-with-arrow marker on the series' graph pointing at a pixel of the graph (converted
// to values of the series' axes); null when the series has no graph or axes.
TRtLabelWithArrowMarker* AddMarker(TRtPointSeries& series, const QPointF& pixel);

// The default graph of the node's type, its points shown at once; null (nothing made) for a
// node without type or of a type that has none (actions).
TRtGraph2D* AddDefaultGraph(TMeasurement& measurement, TMeasurementNode& node);

// A further axis of the graph, at the right.
TRtAxis* AddAxis(TRtGraph2D& graph);

// The measurement whose graph list owns the graph, or null.
TMeasurement* MeasurementOfGraph(const TRtGraph2D& graph);

// A rich caption without its markup: style codes dropped, colour and family codes with their
// brackets dropped, "\\" one backslash, "\x" the character x.
QString PlainCaption(const QString& caption);

// The caption with only the style codes "\+", "\-", "\b", "\i", "\u", "\o" removed (the text a
// graph shows in the graph tree).
QString CaptionWithoutStyleCodes(const QString& caption);
