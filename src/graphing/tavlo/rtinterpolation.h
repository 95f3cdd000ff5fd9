#pragma once

#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtspline.h"

// A curve through (or, as approximative spline, near) the points: Akima's interpolation, the
// natural cubic spline, or Reinsch's smoothing spline. With SmoothPoints the Y values are
// first averaged over a window of SmoothingRange in X. The smoothing spline may deviate from
// the points by ElasticityFactor times their noise (estimated from the data) on average:
// Reinsch's S is ElasticityFactor times the number of points; 0 interpolates.
class TRtInterpolation : public TRtFunctionSeries {
    Q_OBJECT
public:
    enum TInterpolationMethod { Akima, CubicSpline, ApproximativeSpline };
    Q_ENUM(TInterpolationMethod)
private:
    Q_PROPERTY(TInterpolationMethod InterpolationMethod MEMBER InterpolationMethod)
    Q_PROPERTY(int SmoothPoints MEMBER SmoothPoints)
    Q_PROPERTY(double SmoothingRange MEMBER SmoothingRange)
    Q_PROPERTY(double ElasticityFactor MEMBER ElasticityFactor)
public:
    Q_INVOKABLE explicit TRtInterpolation(QObject* aOwner = nullptr);
    TInterpolationMethod InterpolationMethod = Akima;
    int SmoothPoints = 0;
    double SmoothingRange = 0;
    double ElasticityFactor = 1;

    // The curve in calculation units (lg on logarithmic axes).
    TRtPiecewiseCubic Curve;
    int Count = 0;
    // Of the approximative spline: the estimated noise, the penalty weight lambda of
    // sum(w (y - g)^2) + lambda integral(g''^2), and the weighted squared deviations.
    double NoiseEstimate = 0;
    double Lambda = 0;
    double SumOfResiduals = 0;

    double GetY(double x) const override;
    QString GetFormula() const override;
    QString KindName() const override;
    QList<TResult> Results() const override;
    bool HasCurve() const override { return !Curve.Empty(); }
    static QString MethodName(TInterpolationMethod method);

protected:
    void RunCalculation() override;
    // The value of the curve (or its derivative or integral) at t in calculation units.
    virtual double CurveValue(double t) const { return Curve.Value(t); }
    // Whether the Y values are taken as lg(Y) on a logarithmic Y axis.
    virtual bool LogarithmicY() const { return true; }
};

// The first derivative of the interpolating curve: dY/dX (by lg(X) on a logarithmic X axis).
// The Y values are taken as they are, whatever the scaling of the derivative's own axis.
class TRtDifferential : public TRtInterpolation {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtDifferential(QObject* aOwner = nullptr);
    QString GetFormula() const override;
    QString KindName() const override;

protected:
    double CurveValue(double t) const override { return Curve.Derivative(t); }
    bool LogarithmicY() const override { return false; }
};

// The running integral of the interpolating curve from the start of the calculation range.
class TRtIntegral : public TRtDifferential {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtIntegral(QObject* aOwner = nullptr);
    // The integral over the whole calculation range.
    double Total = 0;
    QString GetFormula() const override;
    QString KindName() const override;
    QList<TResult> Results() const override;

protected:
    void RunCalculation() override;
    double CurveValue(double t) const override { return Curve.Integral(t); }
};
