/*
 * Fits a curve through a function series' usable points and evaluates it, using an Akima, natural
 * cubic or smoothing spline. RunCalculation builds a key from the settings and stops when
 * SameInputs reports nothing changed. Otherwise it resets the results, merges points with equal X,
 * optionally smooths them, then fills Curve and the statistics listed by Results. GetY evaluates
 * Curve, taking log10 of X and raising 10 to the result for logarithmic axes. The differential and
 * integral types reuse this calculation with their own texts, and the integral also stores the
 * curve's integral up to its last X.
 */
#include "tavlo/rtinterpolation.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Points sorted by X with equal X merged into their weighted mean.
RtSpline::TPoints Merged(const std::vector<TRtFunctionSeries::TValidPoint>& points) {
    RtSpline::TPoints p;
    for (const TRtFunctionSeries::TValidPoint& v : points) {
        if (!(v.W > 0))
            continue;
        if (!p.X.empty() && p.X.back() == v.X) {
            const double w = p.W.back() + v.W;
            // This is a running weighted mean. Example: Y=1 with W=1, then Y=4 with W=2, gives w=3
            // and Y=1+3*2/3=3, which equals (1*1+4*2)/3.
            p.Y.back() += (v.Y - p.Y.back()) * v.W / w;
            p.W.back() = w;
            continue;
        }
        p.X.push_back(v.X);
        p.Y.push_back(v.Y);
        p.W.push_back(v.W);
    }
    return p;
}
} // namespace

TRtInterpolation::TRtInterpolation(QObject* aOwner) : TRtFunctionSeries(aOwner) {}

QString TRtInterpolation::MethodName(TInterpolationMethod method) {
    switch (method) {
    case Akima: return QStringLiteral("Akima");
    case CubicSpline: return QStringLiteral("Cubic spline");
    case ApproximativeSpline: return QStringLiteral("Approximative spline");
    }
    return QString();
}

QString TRtInterpolation::KindName() const {
    return QStringLiteral("Interpolation (%1)").arg(MethodName(InterpolationMethod));
}

void TRtInterpolation::RunCalculation() {
    // LogY is forced off unless LogarithmicY() reports true.
    if (!LogarithmicY())
        LogY = false;
    // Doubles are printed with 17 significant digits, so any change in SmoothingRange or
    // ElasticityFactor changes the key and forces a new calculation.
    const QString settings = QStringLiteral("%1|%2|%3|%4")
                                 .arg(InterpolationMethod)
                                 .arg(SmoothPoints)
                                 .arg(SmoothingRange, 0, 'g', 17)
                                 .arg(ElasticityFactor, 0, 'g', 17);
    if (SameInputs(settings))
        return;
    // The results are cleared before the early failure, so a failed run leaves no earlier curve or
    // statistics behind.
    Curve = {};
    Count = 0;
    NoiseEstimate = Lambda = SumOfResiduals = 0;
    RtSpline::TPoints p = Merged(UsablePoints(true));
    if (p.X.size() < 2) {
        Fail(QStringLiteral("Too few points with different X for an interpolation"));
        return;
    }
    Count = static_cast<int>(p.X.size());
    if (SmoothPoints)
        RtSpline::SmoothWithin(p, SmoothingRange);
    switch (InterpolationMethod) {
    case Akima:
        Curve = RtSpline::Akima(p);
        break;
    case CubicSpline:
        Curve = RtSpline::NaturalCubic(p);
        break;
    case ApproximativeSpline: {
        NoiseEstimate = RtSpline::NoiseEstimate(p);
        // With no elasticity or no measurable noise, the curve falls back to the interpolating
        // natural cubic spline.
        if (!(ElasticityFactor > 0) || !(NoiseEstimate > 0)) {  // nothing to smooth
            Curve = RtSpline::NaturalCubic(p);
            break;
        }
        std::vector<double> dy(p.X.size());
        for (size_t i = 0; i < dy.size(); ++i)
            dy[i] = NoiseEstimate / std::sqrt(p.W[i]);
        // The smoothing target grows with the point count: an elasticity of 0.5 with 10 points
        // gives 5.
        const RtSpline::TSmoothing s = RtSpline::Reinsch(p, dy, ElasticityFactor * static_cast<double>(Count));
        Curve = s.Curve;
        // Lambda is noise squared divided by P, and is infinite when P is not positive. The
        // residual is scaled back by noise squared. A curve that did not converge is still kept
        // after Fail is recorded.
        Lambda = s.P > 0 ? NoiseEstimate * NoiseEstimate / s.P : std::numeric_limits<double>::infinity();
        SumOfResiduals = s.Residual * NoiseEstimate * NoiseEstimate;
        if (!s.Converged)
            Fail(QStringLiteral("The smoothing did not converge"));
        break;
    }
    }
    // Runs for every method, so the integral type can call Integral on any curve.
    Curve.PrepareIntegral();
}

double TRtInterpolation::GetY(double x) const {
    if (Curve.Empty())
        return kNaN;
    // An empty curve gives NaN. A non-finite value is passed on without the power of ten.
    const double y = CurveValue(LogX ? std::log10(x) : x);
    return LogY && std::isfinite(y) ? std::pow(10.0, y) : y;
}

QString TRtInterpolation::GetFormula() const {
    const QString y = QString::fromLatin1(LogY ? "lg(Y)" : "Y");
    const QString x = QString::fromLatin1(LogX ? "lg(X)" : "X");
    return QStringLiteral("%1 interpolation of %2(%3)").arg(MethodName(InterpolationMethod), y, x);
}

// Count comes first, the smoothing statistics follow only for the approximative spline, and the
// inherited results come last.
QList<TRtFunctionSeries::TResult> TRtInterpolation::Results() const {
    QList<TResult> list{{QStringLiteral("Count"), static_cast<double>(Count),
                         QStringLiteral("Number of points (with different X) used for calculation")}};
    if (InterpolationMethod == ApproximativeSpline) {
        list.append({QStringLiteral("NoiseEstimate"), NoiseEstimate,
                     QStringLiteral("Noise of the Y values estimated from neighbouring points")});
        list.append({QStringLiteral("Lambda"), Lambda,
                     QStringLiteral("Weight of the curvature against the squared deviations")});
        list.append({QStringLiteral("SumOfResiduals"), SumOfResiduals,
                     QStringLiteral("Sum of squared deviations of data points to the curve")});
    }
    return list + TRtFunctionSeries::Results();
}

// ---- differential and integral ------------------------------------------------------------

TRtDifferential::TRtDifferential(QObject* aOwner) : TRtInterpolation(aOwner) {}

QString TRtDifferential::GetFormula() const {
    return QStringLiteral("dY/d%1 (%2)").arg(QString::fromLatin1(LogX ? "(lg(X))" : "X"),
                                              MethodName(InterpolationMethod));
}

QString TRtDifferential::KindName() const {
    return QStringLiteral("Differential (%1)").arg(MethodName(InterpolationMethod));
}

TRtIntegral::TRtIntegral(QObject* aOwner) : TRtDifferential(aOwner) {}

void TRtIntegral::RunCalculation() {
    TRtDifferential::RunCalculation();
    // Total is the curve's integral up to its last X, or 0 when no curve was built.
    Total = Curve.Empty() ? 0 : Curve.Integral(Curve.X.back());
}

QString TRtIntegral::GetFormula() const {
    return QStringLiteral("Integral(Y d%1) (%2)").arg(QString::fromLatin1(LogX ? "lg(X)" : "X"),
                                                      MethodName(InterpolationMethod));
}

QString TRtIntegral::KindName() const {
    return QStringLiteral("Integral (%1)").arg(MethodName(InterpolationMethod));
}

QList<TRtFunctionSeries::TResult> TRtIntegral::Results() const {
    return QList<TResult>{{QStringLiteral("Total"), Total,
                           QStringLiteral("Integral over the whole calculation range")}} +
           TRtDifferential::Results();
}
