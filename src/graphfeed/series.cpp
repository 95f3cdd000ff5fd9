// Filling the graph series of a measurement from its node data.
#include <QString>

#include <algorithm>

#include "tavlo/ansi.h"
#include "tavlo/formatfloat.h"
#include "tavlo/graphfeed.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/seriesexpressions.h"
#include "tavlo/userinteraction.h"
#include "tavlo/variables.h"

namespace {

// Fills the X and Y data vectors of the point series in a measurement's graphs by evaluating each
// series' X and Y expressions once per data index, then refreshes the series' regression line.
// Expressions are compiled once per series and cached in TSeriesExpressions; when the compiled
// form cannot handle a point, the text path substitutes the variables and evaluates the resulting
// text instead. Each update entry point first validates the X and then the Y expression at index
// 0, clears the vectors if ExpressionsChanged is set, and then adds points. A failed point sets
// ExpressionsValid to false, and that stops any batch that is still running. Series tied to a
// sweep node are left out of UpdateSeries and UpdateSeriesFrom; UpdateSeriesSweeps fills them up
// to the node's own point count.
QString TrueFalse(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// The point series of a graph that the measurement fills: exactly of class TRtPointSeries.
QList<TRtPointSeries*> FilledSeries(const TRtGraph2D& graph) {
    QList<TRtPointSeries*> list;
    // The class name is compared exactly, so a subclass of TRtPointSeries would not match here, as
    // it would with qobject_cast.
    for (TRtSeries* s : graph.Series())
        if (qstrcmp(s->metaObject()->className(), "TRtPointSeries") == 0)
            list.append(static_cast<TRtPointSeries*>(s));
    return list;
}

// A series of an IS node's sweep: its points follow the sweep's points (UpdateSeriesSweeps),
// not the measurement's index.
bool IsSweepSeries(const TMeasurement& m, const TRtPointSeries& s) {
    const int k = s.GetSweepNode();
    // A sweep node number of 0 means the series follows the measurement's index.
    if (k == 0)
        return false;
    // Nodes are looked up by name, so sweep node 3 is found as "N3"; a missing node or a node of a
    // non-sweep type is treated as no sweep.
    const TMeasurementNode* node = m.FindNode(QStringLiteral("N%1").arg(k));
    return node && IsSweepNodeType(node->NodeType);
}

// The last index of a series' data: the sweep's last point or the measurement's last index.
int LastIndexFor(const TMeasurement& m, const TRtPointSeries& s, int lastIndex) {
    if (!IsSweepSeries(m, s))
        return lastIndex;
    // FindNode cannot return null here because IsSweepSeries has just found the node. A sweep with
    // 10 points gives 9; an empty sweep gives -1, and then an AddPoints range from 0 is empty.
    return m.FindNode(QStringLiteral("N%1").arg(s.GetSweepNode()))->DataCount() - 1;
}

QList<TRtGraph2D*> GraphsOf(const TMeasurement& m) {
    QList<TRtGraph2D*> graphs;
    // Any item of the graph list that is not a TRtGraph2D is ignored.
    for (QObject* item : m.Graphs->Items())
        if (auto* g = qobject_cast<TRtGraph2D*>(item))
            graphs.append(g);
    return graphs;
}

void ClearVectors(TRtPointSeries& s) {
    if (s.XData())
        s.XData()->Clear();
    // When X and Y share one vector, it is cleared only once.
    if (s.YData() && s.YData() != s.XData())
        s.YData()->Clear();
    // Clearing the flag keeps later updates from emptying vectors that have just been refilled.
    s.ExpressionsChanged = false;
}

} // namespace

TSeriesExpressions::TSeriesExpressions() = default;
TSeriesExpressions::~TSeriesExpressions() = default;

TSeriesExpressions::TEntry* TSeriesExpressions::Prepare(const TMeasurement& measurement,
                                                       TRtPointSeries& series,
                                                       const QString& yExpression,
                                                       const QString& xExpression) {
    // A snapshot of every node's identity, name and types; any change to it forces a recompile,
    // because compiled expressions refer to the nodes.
    FNodeKeys.clear();
    for (QObject* item : measurement.Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        FNodeKeys.push_back({node, node->objectName(), node->NodeType, node->AUType});
    }
    const double startTime = measurement.StartTime();
    const auto found = FEntries.find(&series);
    // Destroyed series are pruned only on a lookup miss, or when the key's address now belongs to
    // another series, so the per-point calls never scan the map.
    if (found == FEntries.end() || found->second.Series != &series)
        std::erase_if(FEntries, [](const auto& entry) { return entry.second.Series.isNull(); });
    // Creates an empty entry for a new series; because the empty entry differs from the series,
    // the check below always compiles it.
    TEntry& e = FEntries[&series];
    if (e.Series != &series || e.X != xExpression || e.Y != yExpression || e.Nodes != FNodeKeys ||
        e.StartTime != startTime) {
        e.Series = &series;
        e.X = xExpression;
        e.Y = yExpression;
        e.Nodes = FNodeKeys;
        e.StartTime = startTime;
        e.CompiledX = TCompiledExpression::Compile(measurement, xExpression, "X_serie");
        // Y is compiled only when X compiled, so a bad X skips the work for Y.
        e.CompiledY = e.CompiledX ? TCompiledExpression::Compile(measurement, yExpression, "Y_serie")
                                  : nullptr;
    }
    // Null when either expression failed to compile; callers then use the text path.
    return e.CompiledX && e.CompiledY ? &e : nullptr;
}

TSeriesExpressions::TOutcome TSeriesExpressions::AddPoint(TEntry& e, TRtPointSeries& series, int I) {
    using TState = TCompiledExpression::TState;
    // Both indices are loaded before either state is checked.
    const TState x = e.CompiledX->Load(I);
    const TState y = e.CompiledY->Load(I);
    // Text means the compiled form cannot produce this point; the caller retries it through
    // AddPointAsText.
    if (x == TState::Text || y == TState::Text)
        return TOutcome::Text;
    // A missing value drops the point without an error, as the NAN check in the text path does.
    if (x == TState::Missing || y == TState::Missing)
        return TOutcome::Skipped;
    double xValue = 0;
    double yValue = 0;
    // An evaluation failure is also passed to the text path, which logs the error and marks the
    // series invalid.
    if (!e.CompiledX->Evaluate(e.StartTime, xValue) || !e.CompiledY->Evaluate(e.StartTime, yValue))
        return TOutcome::Text;
    if (series.XData())
        series.XData()->Add(xValue);
    if (series.YData())
        series.YData()->Add(yValue);
    return TOutcome::Added;
}

bool TGraphFeed::ValidateExpression(TRtPointSeries& series, int aIndex, const QString& expression) {
    // The series is marked as tested even when the expression is empty; UpdateSeriesSweeps uses
    // this flag to validate only once.
    series.ExpressionsTested = true;
    if (expression.isEmpty())
        return false;
    LogLine(QString());
    LogLine(QStringLiteral("Validating new expression"));
    LogLine(QStringLiteral("aIndex      = ") + QString::number(aIndex));
    LogLine(QStringLiteral("Expression  = '") + expression + u'\'');
    const QString text = AnsiString(SubstituteVariables(FM, &series, aIndex, expression));
    // NAN in the substituted text means a value is missing at this index, so the expression cannot
    // be checked yet and is accepted.
    if (text.toUpper().contains(QLatin1String("NAN"))) {
        LogLine(QStringLiteral("Nan found, assumed OK"));
        return true;
    }
    LogLine(QStringLiteral("Treated     = '") + expression + u'\'');
    const TEvaluationResult r = EvaluateSubstitutedText(FM, text);
    if (r.Success) {
        LogLine(QStringLiteral("Value       = ") + FloatToStr(r.Value));
        return true;
    }
    LogLine(QStringLiteral("Exception class name  = ") + r.ErrorClass);
    LogLine(QStringLiteral("Exception message     = ") + r.ErrorMessage);
    return false;
}

bool TGraphFeed::AddPointToSeries(TRtPointSeries& series, int aIndex, const QString& YExpression,
                                    const QString& XExpression, bool updateRegression) {
    const bool result = AddPoint(series, aIndex, YExpression, XExpression);
    if (updateRegression)
        UpdateRegression(series.Regression(), series);
    return result;
}

bool TGraphFeed::AddPoint(TRtPointSeries& series, int aIndex, const QString& YExpression,
                            const QString& XExpression) {
    LogLine(QStringLiteral("Adding point to graph"));
    // A series without both expressions is not an error; nothing is added.
    if (XExpression.isEmpty() || YExpression.isEmpty())
        return true;
    // Parsed once per series; the text path takes what the compiled form cannot tell.
    TSeriesExpressions::TEntry* e = FSeriesExpressions->Prepare(FM, series, YExpression, XExpression);
    // Added and Skipped both count as done; only Text, or no compiled entry, falls back to the
    // text path.
    if (e && TSeriesExpressions::AddPoint(*e, series, aIndex) != TSeriesExpressions::TOutcome::Text)
        return true;
    return AddPointAsText(series, aIndex, YExpression, XExpression);
}

void TGraphFeed::AddPoints(TRtPointSeries& series, int from, int to) {
    const QString x = series.XExpression();
    const QString y = series.YExpression();
    TSeriesExpressions::TEntry* e =
        x.isEmpty() || y.isEmpty() ? nullptr : FSeriesExpressions->Prepare(FM, series, y, x);
    // The loop ends at the first index whose text evaluation fails, because AddPointAsText clears
    // ExpressionsValid. A range of 3 to 5 handles indices 3, 4 and 5; a range of 0 to -1 handles
    // none.
    for (int index = from; index <= to && series.ExpressionsValid; ++index) {
        LogLine(QStringLiteral("Adding point to graph"));
        if (x.isEmpty() || y.isEmpty())
            continue;
        if (e && TSeriesExpressions::AddPoint(*e, series, index) != TSeriesExpressions::TOutcome::Text)
            continue;
        AddPointAsText(series, index, y, x);
    }
}

bool TGraphFeed::AddPointAsText(TRtPointSeries& series, int aIndex, const QString& YExpression,
                                  const QString& XExpression) {
    const QString x = AnsiString(SubstituteVariables(FM, &series, aIndex, XExpression));
    const QString y = AnsiString(SubstituteVariables(FM, &series, aIndex, YExpression));
    // The check ignores case, so both "NaN" and "nan" skip the point, and neither axis is added.
    if (x.contains(QLatin1String("NAN"), Qt::CaseInsensitive) ||
        y.contains(QLatin1String("NAN"), Qt::CaseInsensitive))
        return true; // a point with missing values is skipped
    // Only a log line; the text is still evaluated and will usually fail.
    if (x.contains(u'$') || y.contains(u'$'))
        LogLine(QStringLiteral("Some $-variable could not be replaced with value, most likely index "
                               "out of datarange."));
    bool result = true;
    // Each axis is evaluated and added on its own, so a failure of one axis does not undo the
    // other.
    auto evaluate = [&](const QString& text, const char* parserName, TRtCustomDoubleVector* target,
                        const char* axis) {
        const TEvaluationResult r = EvaluateSubstitutedText(FM, text, parserName);
        if (r.Success) {
            if (target)
                target->Add(r.Value);
            return;
        }
        // The log shows the series flags as they were before this failure clears ExpressionsValid.
        LogLine(QString());
        LogLine(QLatin1String(axis) + QStringLiteral(" expression failed :") + r.ErrorMessage);
        LogLine(QLatin1String(axis) + QStringLiteral(" expression        :") + text);
        LogLine(QStringLiteral("Serie name          :") + series.Caption);
        LogLine(QStringLiteral("Serie index         :") + QString::number(aIndex));
        LogLine(QStringLiteral("E Tested            :") + TrueFalse(series.ExpressionsTested));
        LogLine(QStringLiteral("E Valid             :") + TrueFalse(series.ExpressionsValid));
        series.ExpressionsValid = false;
        result = false;
    };
    evaluate(x, "X_serie", series.XData(), "X");
    evaluate(y, "Y_serie", series.YData(), "Y");
    return result;
}

void TGraphFeed::UpdateRegression(TRtLinearRegression* regression, TRtPointSeries& series) {
    if (!regression)
        return;
    const TRtCustomDoubleVector* x = series.XData();
    const int count = x ? x->Count() : 0;
    // A range of 0 or below lets the regression use all of the data.
    if (series.CoefRange <= 0) {
        regression->AutoStart = true;
        regression->AutoStop = true;
    } else {
        regression->AutoStart = false;
        regression->AutoStop = true;
        // The start is the X value at CoefRange points from the end: with 10 points and CoefRange
        // 4, it is GetValue(6), the first of the last four. A range of 1, or one that is not below
        // the point count, falls back to the smallest X, or 0 when there is no X vector.
        regression->CalculationStart = 1 < series.CoefRange && series.CoefRange < count
                                           ? x->GetValue(count - series.CoefRange)
                                           : (x ? x->GetMinimum() : 0);
    }
    // Without extrapolation, the line is computed and drawn only over the data, and Y is clipped.
    regression->CoupleCalculationAndDisplay = !series.CoefExtrapolate;
    regression->ClipYValues = !series.CoefExtrapolate;
    regression->DisplayAutoStart = true;
    // The results follow the data at once (the graph draws the line from them).
    if (regression->XData() && regression->YData()) {
        // A failed calculation is ignored; the offset and slope then keep their earlier values in
        // the caption.
        try {
            regression->Calculate();
        } catch (const std::exception&) {
        }
    }
    const QChar mark(DecimalSeparator());
    // The caption shows offset and slope under the names .LRA and .LRB, the same names that series
    // variables use, with at most four decimals and the locale's decimal separator.
    regression->Caption = QStringLiteral("LR: ") + series.Caption + QStringLiteral(" (.LRA=") +
                          FormatFloat(QStringLiteral("0.####"), regression->Offset, mark) +
                          QStringLiteral(" .LRB=") +
                          FormatFloat(QStringLiteral("0.####"), regression->Slope, mark) + u')';
}

void TGraphFeed::UpdateSeries() {
    // Only the latest index is added to each series; older points are expected to be there
    // already.
    const int I = FM.MaxIndexNonIS();
    const QList<TRtGraph2D*> graphs = GraphsOf(FM);
    LogLine(QString());
    LogLine(QStringLiteral("Trying to update the graphs for measurement ") + FM.Caption());
    LogLine(QStringLiteral("Graphs to treat: ") + QString::number(graphs.size()));
    LogLine(QStringLiteral("Number of data points for nodes: ") + QString::number(I));
    UserInteraction().SetStatusText(0, QStringLiteral("Updating graphs"));
    for (TRtGraph2D* graph : graphs) {
        LogLine(QString());
        LogLine(QStringLiteral("Graph: ") + graph->Caption);
        for (TRtPointSeries* s : FilledSeries(*graph)) {
            if (IsSweepSeries(FM, *s))
                continue; // the sweep's points reach it one by one
            LogLine(QString());
            LogLine(QStringLiteral("Serie: ") + s->Caption);
            LogLine(QStringLiteral("Serie index: ") + QString::number(graph->children().indexOf(s)));
            bool valid = ValidateExpression(*s, 0, s->XExpression());
            if (valid)
                valid = ValidateExpression(*s, 0, s->YExpression());
            s->ExpressionsValid = valid;
            if (valid) {
                if (s->ExpressionsChanged)
                    ClearVectors(*s);
                AddPointToSeries(*s, I, s->YExpression(), s->XExpression());
            } else {
                LogLine(QStringLiteral("  -> Cancel treatment"));
                LogLine(QStringLiteral("  -> Expressions failed to validate"));
            }
        }
    }
    UserInteraction().SetStatusText(0, QString());
}

void TGraphFeed::UpdateSeriesFrom(int firstIndex) {
    const int last = FM.MaxIndexNonIS();
    for (TRtGraph2D* graph : GraphsOf(FM)) {
        for (TRtPointSeries* s : FilledSeries(*graph)) {
            if (IsSweepSeries(FM, *s))
                continue;
            bool valid = ValidateExpression(*s, 0, s->XExpression());
            if (valid)
                valid = ValidateExpression(*s, 0, s->YExpression());
            s->ExpressionsValid = valid;
            if (!valid)
                continue;
            if (s->ExpressionsChanged)
                ClearVectors(*s);
            // A batch: the regression follows once, at the end.
            AddPoints(*s, std::max(firstIndex, 0), last);
            UpdateRegression(s->Regression(), *s);
        }
    }
}

void TGraphFeed::UpdateSeriesSweeps() {
    UserInteraction().SetStatusText(0, QStringLiteral("Updating sweep graphs"));
    LogLine(QString());
    LogLine(QStringLiteral("Updating sweep graphs"));
    for (TRtGraph2D* graph : GraphsOf(FM)) {
        for (TRtPointSeries* s : FilledSeries(*graph)) {
            const int k = s->GetSweepNode();
            if (k == 0) {
                LogLine(QStringLiteral("Skipped ") + s->Caption + QStringLiteral(" as non-sweep series"));
                continue;
            }
            const TMeasurementNode* node = FM.FindNode(QStringLiteral("N%1").arg(k));
            if (!node) {
                LogLine(QStringLiteral("Node (%1) required for the serie ").arg(k) + s->Caption +
                        QStringLiteral(" does not exist."));
                continue;
            }
            // Expressions are validated only the first time; after that, the stored
            // ExpressionsValid result is used.
            if (!s->ExpressionsTested) {
                bool valid = ValidateExpression(*s, 0, s->XExpression());
                if (valid)
                    valid = ValidateExpression(*s, 0, s->YExpression());
                s->ExpressionsValid = valid;
            }
            if (!s->ExpressionsValid) {
                LogLine(QStringLiteral("Expression for ") + s->Caption +
                        QStringLiteral(" could not be parsed."));
                continue;
            }
            if (s->ExpressionsChanged)
                ClearVectors(*s);
            const int n = node->DataCount();
            const int xCount = s->XData() ? s->XData()->Count() : 0;
            // Points continue from the series' current count up to the node's last point. A series
            // with 5 points and a node with 8 adds indices 5 to 7.
            if (n >= xCount) {
                AddPoints(*s, s->Count(), n - 1);
                UpdateRegression(s->Regression(), *s);
            }
        }
    }
    UserInteraction().SetStatusText(0, QString());
}

bool TGraphFeed::RebuildSeries(TRtPointSeries& series) {
    bool valid = ValidateExpression(series, 0, series.XExpression());
    if (valid)
        valid = ValidateExpression(series, 0, series.YExpression());
    series.ExpressionsValid = valid;
    if (!valid) {
        UserInteraction().ShowMessage(QStringLiteral("Expressions failed to validate"));
        return false;
    }
    // The vectors are always cleared before refilling, whether or not the expressions changed.
    ClearVectors(series);
    AddPoints(series, 0, LastIndexFor(FM, series, FM.MaxIndexNonIS()));
    UpdateRegression(series.Regression(), series);
    return true;
}

void TGraphFeed::RefillSeries() {
    for (TRtGraph2D* graph : GraphsOf(FM)) {
        for (TRtPointSeries* s : FilledSeries(*graph)) {
            // If X fails, && skips validating Y, but the series is still marked as tested.
            s->ExpressionsValid = ValidateExpression(*s, 0, s->XExpression()) &&
                                  ValidateExpression(*s, 0, s->YExpression());
            if (!s->ExpressionsValid)
                continue;
            ClearVectors(*s);
            // Unlike UpdateSeries, this also refills sweep series, reading their last index from
            // their node.
            AddPoints(*s, 0, LastIndexFor(FM, *s, FM.MaxIndexNonIS()));
            UpdateRegression(s->Regression(), *s);
        }
    }
}
