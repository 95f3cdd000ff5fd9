/*
 * Creates and describes the fitted or derived curves that hang under a point series. One kind
 * table drives the menu list, the kind captions and the mapping from a curve's class name back to
 * its kind. AddCurve builds the curve as a Qt child of the series and gives it the series' X and Y
 * data and axes. It adds extra axes for kinds whose values are in other units, then sets the
 * default caption and registers the curve's variables. Captions carry <%Name;format%> placeholders
 * for the curve's results, and the two text helpers at the end list those results.
 */
#include "tavlo/curvecreation.h"

#include "tavlo/graphcreation.h"
#include "tavlo/numformat.h"
#include "tavlo/rtfunctionparser.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"

namespace {

// ClassName must equal the curve class's meta-object class name exactly, because CurveKindOf
// compares the two with qstrcmp.
struct TKindRecord {
    TCurveKind Kind;
    const char* Caption;
    const char* ClassName;
};

// Menu order.
const TKindRecord kKinds[] = {
    {TCurveKind::LinearRegression, "Linear regression", "TRtLinearRegression"},
    {TCurveKind::Polynomial, "Polynomial", "TRtPolynomial"},
    {TCurveKind::GeneralLinearLeastSquares, "General linear least squares", "TRtGeneralLinearLeastSquares"},
    {TCurveKind::FittedLine, "Fitted line (simplex)", "TRtFittedLine"},
    {TCurveKind::MovingAverage, "Moving average", "TRtMovingAverage"},
    {TCurveKind::Interpolation, "Interpolation", "TRtInterpolation"},
    {TCurveKind::Differential, "Differential", "TRtDifferential"},
    {TCurveKind::Integral, "Integral", "TRtIntegral"},
    {TCurveKind::Fourier, "Fourier transform", "TRtDiscreteFourier"},
};

// Linear search of kKinds. A kind missing from the table falls back to the first record, so its
// caption reads Linear regression.
const TKindRecord& RecordOf(TCurveKind kind) {
    for (const TKindRecord& r : kKinds)
        if (r.Kind == kind)
            return r;
    return kKinds[0];
}

// The series becomes the Qt parent of the new curve, so the curve goes when the series is deleted.
// A value outside the listed cases gives null.
TRtFunctionSeries* Create(TCurveKind kind, TRtPointSeries& owner) {
    switch (kind) {
    case TCurveKind::LinearRegression: return new TRtLinearRegression(&owner);
    case TCurveKind::Polynomial: return new TRtPolynomial(&owner);
    case TCurveKind::GeneralLinearLeastSquares: return new TRtGeneralLinearLeastSquares(&owner);
    case TCurveKind::FittedLine: return new TRtFittedLine(&owner);
    case TCurveKind::MovingAverage: return new TRtMovingAverage(&owner);
    case TCurveKind::Interpolation: return new TRtInterpolation(&owner);
    case TCurveKind::Differential: return new TRtDifferential(&owner);
    case TCurveKind::Integral: return new TRtIntegral(&owner);
    case TCurveKind::Fourier: return new TRtDiscreteFourier(&owner);
    }
    return nullptr;
}

// Tries F1, F2 and so on after the series name and returns the first name no direct child has. For
// example, series S_ab with children S_abF1 and S_abF2 gives S_abF3. Objects deeper in the tree do
// not block a name.
QString FreeName(const TRtPointSeries& series) {
    for (int k = 1;; ++k) {
        const QString name = series.objectName() + QStringLiteral("F%1").arg(k);
        if (!series.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
            return name;
    }
}

// AddAxis always starts the axis at the right, so the position is set again here for the Top case.
TRtAxis* NewAxis(TRtGraph2D& graph, TRtAxis::TPosition position, const QString& caption) {
    TRtAxis* axis = AddAxis(graph);
    axis->SetPosition(position);
    axis->Caption = caption;
    return axis;
}

// "name=<%Name;format%>", with "±<%DeltaName%>" when the error is wanted.
QString Shown(const QString& label, const QString& name, bool withError) {
    QString text = label + QStringLiteral("=<%") + name + QStringLiteral(";0.###E+0%>");
    if (withError)
        text += QStringLiteral("±<%Delta") + name + QStringLiteral(";0.#E+0%>");
    return text;
}

// Joins count entries with commas, where entry k is labelled label plus k and shows variable Ak.
// For example, count 2 with label a gives a0=<%A0;0.###E+0%>, a1=<%A1;0.###E+0%>.
QString Coefficients(int count, const char* label, bool withErrors) {
    QStringList parts;
    for (int k = 0; k < count; ++k)
        parts << Shown(QString::fromLatin1(label) + QString::number(k), QStringLiteral("A%1").arg(k), withErrors);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Same order as kKinds, which is the menu order.
QList<TCurveKind> CurveKinds() {
    QList<TCurveKind> list;
    for (const TKindRecord& r : kKinds)
        list.append(r.Kind);
    return list;
}

QString CurveKindCaption(TCurveKind kind) { return QString::fromLatin1(RecordOf(kind).Caption); }

// Matches the object's exact class name, so a subclass of a listed class is not recognised. Any
// unmatched curve reports LinearRegression.
TCurveKind CurveKindOf(const TRtFunctionSeries& curve) {
    const char* name = curve.metaObject()->className();
    for (const TKindRecord& r : kKinds)
        if (qstrcmp(name, r.ClassName) == 0)
            return r.Kind;
    return TCurveKind::LinearRegression;
}

// qobject_cast also succeeds for subclasses, so the order of the tests matters. Integral and
// differential come before the interpolation case, so each keeps its own caption even if it
// derives from interpolation.
QString DefaultCurveCaption(const TRtFunctionSeries& curve, const TRtPointSeries& series) {
    const QString of = series.Caption;
    // The slope always shows its error. The offset reads "a fixed" when FixedOffset is set.
    if (auto* lr = qobject_cast<const TRtLinearRegression*>(&curve))
        return QStringLiteral("Line: %1 (%2, %3)")
            .arg(of, Shown(QStringLiteral("m"), QStringLiteral("Slope"), false) +
                         QStringLiteral("±<%DeltaSlope;0.#E+0%>"),
                 lr->FixedOffset ? QStringLiteral("a fixed") : Shown(QStringLiteral("a"), QStringLiteral("Offset"), false));
    if (auto* p = qobject_cast<const TRtPolynomial*>(&curve))
        return QStringLiteral("Polynomial %1: %2 (%3)").arg(p->Order).arg(of, Coefficients(p->Order + 1, "a", false));
    // The coefficient count is the number of basis formulas, or Order + 1 when there are none. For
    // example, Order 2 with no formulas shows a0 to a2.
    if (auto* g = qobject_cast<const TRtGeneralLinearLeastSquares*>(&curve)) {
        const int count = g->BasisFormulas().isEmpty() ? g->Order + 1 : static_cast<int>(g->BasisFormulas().size());
        return QStringLiteral("Least squares: %1 (%2)").arg(of, Coefficients(count, "a", false));
    }
    // A fitted line shows Order coefficients labelled A, with their errors only when DoCovariance
    // is set.
    if (auto* f = qobject_cast<const TRtFittedLine*>(&curve))
        return QStringLiteral("Fit: %1 (%2)").arg(of, Coefficients(f->Order, "A", f->DoCovariance));
    if (qobject_cast<const TRtMovingAverage*>(&curve))
        return QStringLiteral("Moving average: ") + of;
    if (auto* i = qobject_cast<const TRtIntegral*>(&curve))
        return QStringLiteral("Integral (%1): %2, total <%Total;0.###E+0%>")
            .arg(TRtInterpolation::MethodName(i->InterpolationMethod), of);
    if (auto* d = qobject_cast<const TRtDifferential*>(&curve))
        return QStringLiteral("dY/dX (%1): %2").arg(TRtInterpolation::MethodName(d->InterpolationMethod), of);
    if (auto* i = qobject_cast<const TRtInterpolation*>(&curve))
        return QStringLiteral("%1: %2, X <%CalculationStart;0.###E+0%> to <%CalculationStop;0.###E+0%>")
            .arg(TRtInterpolation::MethodName(i->InterpolationMethod), of);
    if (qobject_cast<const TRtDiscreteFourier*>(&curve))
        return QStringLiteral("|F|: %1, peak at <%PeakFrequency;0.###E+0%>").arg(of);
    // Any other function series gets its kind name and the series caption.
    return curve.KindName() + QStringLiteral(": ") + of;
}

// The curve takes the series' own X and Y data objects and axes, so it is computed from the same
// points. Its calculation and display ranges follow the data automatically and are coupled.
TRtFunctionSeries* AddCurve(TRtPointSeries& series, TCurveKind kind) {
    TRtFunctionSeries* curve = Create(kind, series);
    curve->setObjectName(FreeName(series));
    curve->SetXData(series.XData());
    curve->SetYData(series.YData());
    curve->XAxis = series.XAxis;
    curve->YAxis = series.YAxis;
    curve->Line->Color = series.Line->Color;
    curve->Line->Width = 2;
    curve->Line->DashStyle = TRtSimpleLineSettings::DashStyleDash;
    curve->Line->Visible = true;
    curve->Visible = true;
    curve->IncludeInLegend = true;
    curve->AutoUpdate = true;
    curve->AutoStart = curve->AutoStop = true;
    curve->DisplayAutoStart = curve->DisplayAutoStop = true;
    curve->CoupleCalculationAndDisplay = true;
    // Without a graph, no extra axes are made and the curve stays on the series' axes.
    if (TRtGraph2D* graph = series.Graph()) {
        // Derivative and integral values are in other units than Y, so each gets its own right
        // axis. A Fourier curve gets a frequency X axis at the top and an amplitude axis at the
        // right.
        if (kind == TCurveKind::Differential || kind == TCurveKind::Integral) {
            curve->YAxis = NewAxis(*graph, TRtAxis::Right, kind == TCurveKind::Differential
                                                               ? QStringLiteral("dY/dX")
                                                               : QStringLiteral("Integral of Y"));
        } else if (kind == TCurveKind::Fourier) {
            curve->XAxis = NewAxis(*graph, TRtAxis::Top, QStringLiteral("Frequency (1/X)"));
            curve->YAxis = NewAxis(*graph, TRtAxis::Right, QStringLiteral("Amplitude"));
        }
        graph->Modified();
    }
    // Caption and variable registration come last, once axes and settings are in place.
    curve->Caption = DefaultCurveCaption(*curve, series);
    curve->RegisterVariables();
    return curve;
}

// Returns null when the curve's parent is not a point series or the series has no graph. The phase
// axis is fixed from -180 to 180 without end rounding. The phase curve shares the Fourier curve's
// X axis and colour but is drawn thinner and dotted.
TRtAxis* AddPhaseAxis(TRtDiscreteFourier& fourier) {
    TRtPointSeries* series = SeriesOfCurve(fourier);
    TRtGraph2D* graph = series ? series->Graph() : nullptr;
    if (!graph)
        return nullptr;
    TRtAxis* axis = NewAxis(*graph, TRtAxis::Right, QStringLiteral("Phase (°)"));
    axis->StartEnd = axis->StopEnd = TRtAxis::Fixed;
    axis->EndRounding = TRtAxis::RndNothing;
    axis->Start = -180;
    axis->Stop = 180;
    fourier.Phase->YAxis = axis;
    fourier.Phase->XAxis = fourier.XAxis;
    fourier.Phase->Visible = true;
    fourier.Phase->Line->Color = fourier.Line->Color;
    fourier.Phase->Line->Width = 1;
    fourier.Phase->Line->DashStyle = TRtSimpleLineSettings::DashStyleDot;
    graph->Modified();
    return axis;
}

// Lists the direct function-series children and leaves out the companion regression, which
// AddCoefficient names after the series plus R.
QList<TRtFunctionSeries*> CurvesOf(const TRtPointSeries& series) {
    QList<TRtFunctionSeries*> list;
    const QString companion = series.objectName() + u'R';
    for (QObject* child : series.children())
        if (auto* curve = qobject_cast<TRtFunctionSeries*>(child))
            if (curve->objectName() != companion)
                list.append(curve);
    return list;
}

// Null when the curve's parent is not a point series.
TRtPointSeries* SeriesOfCurve(const TRtFunctionSeries& curve) {
    return qobject_cast<TRtPointSeries*>(curve.parent());
}

// Curve, kind and formula labels are padded to 26 characters. The Problem line appears only when
// there is a last error. Each result line pads its name to 18 characters and the prefixed variable
// name to 8, then gives the value.
QStringList CurveVariableLines(const TRtFunctionSeries& curve) {
    QStringList lines;
    auto line = [&lines](const QString& label, const QString& text) { lines << label.leftJustified(26) + QStringLiteral(": ") + text; };
    line(QStringLiteral("Curve"), PlainCaption(RtReplaceReferences(curve.Caption, &curve)));
    line(QStringLiteral("Kind"), curve.KindName());
    line(QStringLiteral("Formula"), curve.GetFormula());
    if (!curve.LastError().isEmpty())
        line(QStringLiteral("Problem"), curve.LastError());
    const QString prefix = curve.VariablePrefix();
    for (const TRtFunctionSeries::TResult& r : curve.Results())
        lines << r.Name.leftJustified(18) + (prefix + r.Name).leftJustified(8) + QStringLiteral(": ") +
                     FloatToStr(r.Value);
    return lines;
}

// A formula header, then one row per result (name 18 wide, value 24 wide, then the description),
// then a blank line and a hint on the placeholder syntax.
QStringList CurveResultTable(const TRtFunctionSeries& curve) {
    QStringList lines{QStringLiteral("Formula           ") + curve.GetFormula()};
    for (const TRtFunctionSeries::TResult& r : curve.Results())
        lines << r.Name.leftJustified(18) + FloatToStr(r.Value).leftJustified(24) + r.Description;
    lines << QString()
          << QStringLiteral("In captions: <%Name%> in this curve's own, <%") + curve.VariablePrefix() +
                 QStringLiteral("Name%> in any (a format may follow: <%Name;0.###E+0%>)");
    return lines;
}
