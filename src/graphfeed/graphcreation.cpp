/*
 * Builds the standard graph parts of a measurement. These are graphs with a legend and styled
 * primary axes, point series with their own X and Y vectors, hidden linear-regression companions,
 * extra axes, label markers, and a default graph per node type. Most new objects get random object
 * names and sit under a Qt parent: the measurement's graph list, the graph or the series. The
 * lookup functions walk back up that chain. Builders call Modified on the graph after a change, or
 * bracket the build in BeginUpdate and EndUpdate. Two text helpers strip backslash codes from
 * captions.
 */
#include "tavlo/graphcreation.h"

#include <QRandomGenerator>

#include "tavlo/componenttext.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtlegendplace.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {

// Length of the random object names given to new graphs, legends, markers, series, vectors and
// axes.
constexpr int KNameLength = 20;

void PlainBlackArial(TRtFont& font) {
    font.SetName(QStringLiteral("Arial"));
    font.SetStyle({});
    font.SetFillColor(RtColors::Black);
}

// The axis settings every graph's axes get: ticks toward the data, no tick marks, no gap
// between values and axis, black Arial texts.
void StandardAxis(TRtAxis& axis) {
    axis.TicksPointToData = true;
    axis.DistanceValuesAxis = 0;
    axis.TickLength = 0;
    PlainBlackArial(*axis.CaptionFont);
    PlainBlackArial(*axis.Font);
}

// bounded(255) gives 0 to 254 per channel, and the alpha byte is set to FF. For example, r 16, g
// 32 and b 64 give 0xFF102040.
TRtColor RandomOpaqueColor() {
    auto* rng = QRandomGenerator::global();
    const TRtColor r = rng->bounded(255), g = rng->bounded(255), b = rng->bounded(255);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}


} // namespace

// A graph sits in the measurement's graph list, whose parent is the measurement. Returns null when
// either link is missing or the grandparent is not a measurement.
TMeasurement* MeasurementOfGraph(const TRtGraph2D& graph) {
    QObject* list = graph.parent();
    return list ? qobject_cast<TMeasurement*>(list->parent()) : nullptr;
}

// The graph joins the list before its caption is set, so the caption counts it and the first graph
// is Graph 1. All styling happens between BeginUpdate and EndUpdate.
TRtGraph2D* AddGraph(TMeasurement& measurement) {
    auto* graph = new TRtGraph2D();
    graph->setObjectName(RandomName(KNameLength));
    measurement.Graphs->Add(graph);
    graph->BeginUpdate();
    graph->Caption = QStringLiteral("Graph ") + QString::number(measurement.Graphs->Count());
    graph->CaptionVisible = true;
    PlainBlackArial(*graph->CaptionFont);
    graph->CaptionFont->SetSize(12);
    graph->EnsurePrimaryAxes();
    StandardAxis(*graph->PrimaryXAxis);
    StandardAxis(*graph->PrimaryYAxis);
    graph->DataAreaFrame->Width = 1;
    graph->DataAreaFrame->Visible = true;
    graph->DataAreaColor = RtColors::White;
    graph->DataAreaGradient->Visible = false;
    for (TRtLineSettings* grid : {graph->MajorGridHorizontal, graph->MajorGridVertical}) {
        grid->Visible = true;
        grid->Color = RtColors::Black;
        grid->Width = 1;
    }
    // The legend is a direct child of the graph, which is how LegendOf finds it.
    auto* legend = new TRtLegend(graph);
    legend->setObjectName(RandomName(KNameLength));
    legend->SetVisible(true);
    legend->Rows = 1;
    legend->Columns = 1;
    legend->ItemsOrder = TRtLegend::ByColumn;
    // Floating at its place in the upper left of the data area.
    legend->SetPosition(TRtLegend::FreeFloating);
    legend->SetLeft(58);
    legend->SetTop(32);
    legend->BackgroundGradient->Visible = false;
    legend->DistanceToBorder = 16;
    legend->Frame->Width = 1;
    legend->Frame->Color = 0xCC000000;
    legend->BackColor = RtColors::White;
    legend->BorderRaised = false;
    // It moves off the points as they come, until the user places it.
    SetLegendAutoPlaced(*legend, true);
    graph->EndUpdate();
    return graph;
}

// The first legend among the graph's direct children, or null.
TRtLegend* LegendOf(const TRtGraph2D& graph) {
    for (QObject* child : graph.children())
        if (auto* legend = qobject_cast<TRtLegend*>(child))
            return legend;
    return nullptr;
}

// Returns null without a graph or either axis, because the pixel must become a value on both. Each
// axis converts the coordinate along its own direction: x for a horizontal axis, y otherwise.
TRtLabelWithArrowMarker* AddMarker(TRtPointSeries& series, const QPointF& pixel) {
    TRtGraph2D* graph = series.Graph();
    if (!graph || !series.XAxis || !series.YAxis)
        return nullptr;
    auto* marker = new TRtLabelWithArrowMarker(graph);
    marker->setObjectName(RandomName(KNameLength));
    marker->SetXAxis(series.XAxis);
    marker->SetYAxis(series.YAxis);
    auto value = [&pixel](const TRtAxis* axis) {
        return axis->WorldToNumber(axis->Horizontal() ? pixel.x() : pixel.y());
    };
    marker->SetX(value(series.XAxis));
    marker->SetY(value(series.YAxis));
    marker->Caption = QStringLiteral("Select and alter at the right tab");
    marker->Font->SetSize(10);
    marker->Hint = QStringLiteral("Drag to any place\rAlter arrow angle and broken length with hovered grips\r"
                                  "Alter caption position with hovered grip");
    marker->ShowHint = true;
    graph->Modified();
    return marker;
}

// The series number comes from the measurement's counter, so numbers are not reused after a series
// is deleted. A graph outside a measurement uses its series count plus one. The number goes into
// the caption and into the expression variable $S<k> that FindSerie looks up.
TRtPointSeries* AddSerie(TRtGraph2D& graph) {
    TMeasurement* measurement = MeasurementOfGraph(graph);
    int k;
    if (measurement)
        k = ++measurement->SerieIDCounter;
    else
        k = static_cast<int>(graph.Series().size()) + 1;
    // The primary axes must exist before the series is bound to them.
    graph.EnsurePrimaryAxes();
    auto* series = new TRtPointSeries(&graph);
    series->setObjectName(QStringLiteral("S_") + RandomName(KNameLength));
    series->Caption = QStringLiteral("Serie ") + QString::number(k);
    series->ExpressionVariable = QStringLiteral("$S") + QString::number(k);
    // The data vectors are children of the graph, not of the series.
    auto* x = new TRtDoubleVector(&graph);
    x->setObjectName(RandomName(KNameLength));
    auto* y = new TRtDoubleVector(&graph);
    y->setObjectName(RandomName(KNameLength));
    series->SetXData(x);
    series->SetYData(y);
    series->XAxis = graph.PrimaryXAxis;
    series->YAxis = graph.PrimaryYAxis;
    series->Line->DashStyle = TRtSimpleLineSettings::DashStyleSolid;
    series->Line->Width = 4;
    series->Line->Color = RandomOpaqueColor();
    series->PointSymbol->PointSymbol = TRtPointSymbolSettings::Circle;
    series->PointSymbol->Visible = true;
    series->PointSymbol->Size = 8;
    series->PointSymbol->BorderLineWidth = 1;
    series->PointSymbol->FillColor = RtColors::White;
    series->PointSymbol->BorderColor = RtColors::Black;
    // Every new series gets its hidden regression companion.
    AddCoefficient(*series);
    graph.Modified();
    return series;
}

// Named after the series plus R, which CurvesOf uses to leave it out of the curve list. It starts
// invisible, uses the series' data and axes, and keeps its calculation and display ranges
// uncoupled.
TRtLinearRegression* AddCoefficient(TRtPointSeries& series) {
    auto* regression = new TRtLinearRegression(&series);
    regression->setObjectName(series.objectName() + u'R');
    regression->Caption = QStringLiteral("LR: ") + series.Caption;
    regression->Line->DashStyle = TRtSimpleLineSettings::DashStyleSolid;
    regression->Line->Color = RtColors::Black;
    regression->Line->Width = 1;
    regression->IncludeInLegend = true;
    regression->XAxis = series.XAxis;
    regression->YAxis = series.YAxis;
    regression->SetXData(series.XData());
    regression->SetYData(series.YData());
    regression->CoupleCalculationAndDisplay = false;
    regression->AutoStart = true;
    regression->AutoStop = true;
    regression->DisplayAutoStart = true;
    regression->DisplayAutoStop = true;
    regression->AutoUpdate = true;
    regression->Visible = false;
    if (TRtGraph2D* graph = series.Graph())
        graph->Modified();
    return regression;
}

// Starts at the right. Callers that want another side set it afterwards, as NewAxis does.
TRtAxis* AddAxis(TRtGraph2D& graph) {
    auto* axis = new TRtAxis(&graph);
    axis->setObjectName(QStringLiteral("A_") + RandomName(KNameLength));
    axis->SetPosition(TRtAxis::Right);
    axis->Caption = QStringLiteral("Axis: ") + QString::number(graph.Axes().size());
    axis->SetCaptionColor(RtColors::Black);
    axis->Font->SetFillColor(RtColors::Black);
    axis->TicksPointToData = true;
    graph.Modified();
    return axis;
}

// Removes backslash codes. The codes b, i, u, o, + and - vanish, and c and f vanish with their
// bracketed argument. Any other escaped character stays without its backslash, and a lone
// backslash at the end is dropped. For example, \c[red]Hot\b x\\y gives Hot x\y.
QString PlainCaption(const QString& caption) {
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption[i];
        if (c != u'\\') {
            plain += c;
            continue;
        }
        if (++i >= caption.size())
            break;
        const QChar code = caption[i];
        if (code == u'b' || code == u'i' || code == u'u' || code == u'o' || code == u'+' || code == u'-')
            continue;
        if (code == u'c' || code == u'f') {
            // The bracket goes with the code (an unclosed one: only its "[").
            if (i + 1 < caption.size() && caption[i + 1] == u'[') {
                const qsizetype close = caption.indexOf(u']', i + 2);
                i = close < 0 ? i + 1 : close;
            }
            continue;
        }
        plain += caption[i];
    }
    return plain;
}

// Removes only the style codes +, -, b, i, u and o with their backslash. Other codes stay whole,
// and a lone backslash at the end stays. For example, \bBold\c[red] gives Bold\c[red].
QString CaptionWithoutStyleCodes(const QString& caption) {
    static const QString styleCodes = QStringLiteral("+-biuo");
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'\\' && i + 1 < caption.size()) {
            // A backslash and its character go together: "\\b" is an escaped backslash and a "b".
            const QChar code = caption[++i];
            if (!styleCodes.contains(code)) {
                text += QChar(u'\\');
                text += code;
            }
            continue;
        }
        text += caption[i];
    }
    return text;
}

// No graph for a node without a type or with an action type. Each series expression is $ plus the
// node's object name, followed by the type's X or Y text. The Y side gets a leading minus when the
// type negates Y.
TRtGraph2D* AddDefaultGraph(TMeasurement& measurement, TMeasurementNode& node) {
    if (node.NodeType.isEmpty() || IsActionNodeType(node.NodeType))
        return nullptr;
    TRtGraph2D* graph = AddGraph(measurement);
    graph->Caption = measurement.Caption() + u' ' + node.Caption + u' ' + node.NodeType;
    const QString variable = u'$' + node.objectName();
    const TNodeType* type = FindNodeType(node.NodeType);
    // An unknown type, or one without an X caption, leaves a graph with no series.
    if (type && type->GraphXCaption) {
        graph->PrimaryXAxis->Caption = QLatin1String(type->GraphXCaption);
        graph->PrimaryXAxis->Scaling = TRtAxis::Normal;
        graph->PrimaryYAxis->Caption = QLatin1String(type->GraphYCaption);
        const QString yPrefix = type->GraphNegatesY ? u'-' + variable : variable;
        for (const TDefaultSeriesOfType& s : type->GraphSeries) {
            TRtPointSeries* series = AddSerie(*graph);
            series->Caption = QLatin1String(s.Caption);
            series->SetXExpression(variable + QLatin1String(s.X));
            series->SetYExpression(yPrefix + QLatin1String(s.Y));
            // The points measured so far show at once.
            if (node.DataCount() > 0)
                GraphFeed(measurement).RebuildSeries(*series);
        }
    }
    return graph;
}
