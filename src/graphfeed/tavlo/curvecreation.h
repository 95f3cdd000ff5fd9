#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TRtAxis;
class TRtDiscreteFourier;
class TRtFunctionSeries;
class TRtPointSeries;

// The fits and derived curves a user adds to a point series, and their creation defaults.
// None of them needs a window.

enum class TCurveKind {
    LinearRegression,
    Polynomial,
    GeneralLinearLeastSquares,
    FittedLine,
    MovingAverage,
    Interpolation,
    Differential,
    Integral,
    Fourier,
};

// The kinds in menu order with their captions ("Polynomial", "Fitted line (simplex)", ...).
QList<TCurveKind> CurveKinds();
QString CurveKindCaption(TCurveKind kind);
// The kind of a calculated series (by its class).
TCurveKind CurveKindOf(const TRtFunctionSeries& curve);

// A new curve of the kind for the series: owned by the series and named series name + "F" +
// the first free number; the series' data and axes (differential and integral on a new Y axis
// at the right, the Fourier transform on a new frequency axis at the top and amplitude axis at
// the right); a dashed line of width 2 in the series' line colour; visible, in the legend, its
// calculation and display range the whole data; the caption of DefaultCurveCaption.
TRtFunctionSeries* AddCurve(TRtPointSeries& series, TCurveKind kind);

// The caption of a new curve: its kind, the series' caption, and its main results as caption
// references (so that the legend shows them as they change).
QString DefaultCurveCaption(const TRtFunctionSeries& curve, const TRtPointSeries& series);

// A right axis for the Fourier phase, fixed to -180 ... 180 degrees; the phase is shown on it.
TRtAxis* AddPhaseAxis(TRtDiscreteFourier& fourier);

// The lines "Show serie variables" lists for a curve: its caption, kind, formula, a problem
// of its last calculation, and per result the name padded to 18, the caption variable
// (prefix + name) and ": " with the value.
QStringList CurveVariableLines(const TRtFunctionSeries& curve);

// The results as "Curve settings" shows them: the formula, per result its name, value and
// description, and how captions refer to them.
QStringList CurveResultTable(const TRtFunctionSeries& curve);

// The curves added to a series (every calculated series it owns but its regression companion).
QList<TRtFunctionSeries*> CurvesOf(const TRtPointSeries& series);
// The series a curve belongs to, or null.
TRtPointSeries* SeriesOfCurve(const TRtFunctionSeries& curve);
