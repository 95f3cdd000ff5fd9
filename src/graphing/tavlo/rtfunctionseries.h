#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include "tavlo/rtseries.h"

// A calculation that cannot run (no data vector).
class ERtCalculationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shows a message to the user (the program sets it; by default it is logged).
extern std::function<void(const QString&)> RtShowMessage;

// A curve computed from the data of its vectors over a calculation range and drawn over a
// display range.
class TRtFunctionSeries : public TRtLineSeries {
    Q_OBJECT
    Q_PROPERTY(bool AutoStart MEMBER AutoStart)
    Q_PROPERTY(bool AutoStop MEMBER AutoStop)
    Q_PROPERTY(double CalculationStart MEMBER CalculationStart)
    Q_PROPERTY(double CalculationStop MEMBER CalculationStop)
    Q_PROPERTY(bool DisplayAutoStart MEMBER DisplayAutoStart)
    Q_PROPERTY(bool DisplayAutoStop MEMBER DisplayAutoStop)
    Q_PROPERTY(double DisplayStart MEMBER DisplayStart)
    Q_PROPERTY(double DisplayStop MEMBER DisplayStop)
    Q_PROPERTY(bool CoupleCalculationAndDisplay MEMBER CoupleCalculationAndDisplay)
    Q_PROPERTY(bool ClipYValues MEMBER ClipYValues)

public:
    explicit TRtFunctionSeries(QObject* aOwner = nullptr);

    TRtCustomDoubleVector* Weight = nullptr;
    TRtValueTransformation WeightValueTransformation;
    bool AutoStart = true;
    bool AutoStop = true;
    double CalculationStart = 0;
    double CalculationStop = 0;
    bool DisplayAutoStart = true;
    bool DisplayAutoStop = true;
    double DisplayStart = 0;
    double DisplayStop = 0;
    bool CoupleCalculationAndDisplay = true;
    bool ClipYValues = false;

    // Logarithmic axes: the calculation uses lg(X) / lg(Y). A series without axes is linear.
    bool LogX = false;
    bool LogY = false;

    // Sets the limits and runs the calculation; throws ERtCalculationError without vectors.
    void Calculate() override;
    virtual double GetY(double x) const = 0;
    virtual QString GetFormula() const = 0;
    // Below this many values nothing is drawn.
    virtual int MinimumPoints() const { return 2; }
    // Screen points of the curve: sampled per pixel over the display range within the axis.
    void CalculatePoints() override;
    // Y range of the curve for the axis' automatic range (empty with ClipYValues when other
    // visible series share the Y axis); no X range of its own.
    bool GetRange(bool x, double& low, double& high) override;
    std::function<void(TRtFunctionSeries*)> OnCalculated;
    std::function<void(TRtFunctionSeries*, const QString&)> OnCalculationError;

    // One point that takes part in the calculation (values after transformation and lg).
    struct TValidPoint {
        double X, Y, W;
    };
    // The points that take part: not outliers, X within the calculation range.
    std::vector<TValidPoint> ValidPoints() const;

protected:
    void SetLimits();
    // Logarithm flags from the axes (a log axis drawn as normal is reset to logarithmic).
    void TakeAxisScaling();
    virtual void RunCalculation() = 0;
    // The display range clipped to the X axis.
    bool SampleRange(double& from, double& to) const;
};

// The least-squares line Y = a + mX of the data (or with a fixed offset a).
class TRtLinearRegression : public TRtFunctionSeries {
    Q_OBJECT
    Q_PROPERTY(bool FixedOffset MEMBER FixedOffset)
    Q_PROPERTY(double Offset MEMBER Offset)

public:
    Q_INVOKABLE explicit TRtLinearRegression(QObject* aOwner = nullptr);

    bool FixedOffset = false;
    double Offset = 0;
    // Results.
    double Slope = 0;
    double DeltaSlope = 0;
    double DeltaOffset = 0;
    double AverageX = 0;
    double AverageY = 0;
    double VarianceX = 0;
    double VarianceY = 0;
    double Probability = 0;
    double Correlation = 0;
    double SumOfResiduals = 0;

    double GetY(double x) const override;
    QString GetFormula() const override;
    // One straight segment between the display ends.
    void CalculatePoints() override;

protected:
    void RunCalculation() override;
};

// Least-squares polynomial of the given order.
class TRtPolynomial : public TRtFunctionSeries {
    Q_OBJECT
    Q_PROPERTY(int Order MEMBER Order)
public:
    Q_INVOKABLE explicit TRtPolynomial(QObject* aOwner = nullptr);
    int Order = 2;
    // Coefficients of the powers of (x - Center) / Scale, lowest first; empty when no fit.
    std::vector<double> Coefficients;
    double Center = 0, Scale = 1;
    double GetY(double x) const override;
    QString GetFormula() const override;
    int MinimumPoints() const override { return Order + 1; }

protected:
    void RunCalculation() override;
};

// Moving average of the data.
class TRtMovingAverage : public TRtFunctionSeries {
    Q_OBJECT
public:
    enum TAveragingMethod { Simple, LinearWeighted, ExponentiallyWeighted };
    Q_ENUM(TAveragingMethod)
    enum TAveragingDirection { OnlyDownwards, UpAndDownwards };
    Q_ENUM(TAveragingDirection)
    enum TAveragingRangeMethod { NasCount, NasXDistance };
    Q_ENUM(TAveragingRangeMethod)
private:
    Q_PROPERTY(TAveragingMethod AveragingMethod MEMBER AveragingMethod)
    Q_PROPERTY(TAveragingDirection AveragingDirection MEMBER AveragingDirection)
    Q_PROPERTY(TAveragingRangeMethod AveragingRangeMethod MEMBER AveragingRangeMethod)
    Q_PROPERTY(double N MEMBER N)
    Q_PROPERTY(double ExponentialFactorForN MEMBER ExponentialFactorForN)
public:
    Q_INVOKABLE explicit TRtMovingAverage(QObject* aOwner = nullptr);
    TAveragingMethod AveragingMethod = Simple;
    TAveragingDirection AveragingDirection = OnlyDownwards;
    TAveragingRangeMethod AveragingRangeMethod = NasCount;
    double N = 5;
    double ExponentialFactorForN = 0.1;
    // The averaged points (X of each valid point, its average), in data order.
    std::vector<double> AverageX, AverageY;
    double GetY(double x) const override;
    QString GetFormula() const override;
    int MinimumPoints() const override { return 1; }
    // Drawn through the averaged points.
    void CalculatePoints() override;

protected:
    void RunCalculation() override;
};

// Calculated series whose curves are not computed here: they keep their properties so that
// stored graphs can hold them, and draw nothing.
class TRtGeneralLinearLeastSquares : public TRtFunctionSeries {
    Q_OBJECT
    Q_PROPERTY(int Order MEMBER Order)
public:
    Q_INVOKABLE explicit TRtGeneralLinearLeastSquares(QObject* aOwner = nullptr);
    int Order = 2;
    std::function<void(double x, std::vector<double>& values)> BasisFunction;
    double GetY(double) const override;
    QString GetFormula() const override { return QStringLiteral("Y=sum(a(i)f(i,X))"); }
protected:
    void RunCalculation() override {}
};

class TRtFittedLine : public TRtFunctionSeries {
    Q_OBJECT
    Q_PROPERTY(QString Expression MEMBER Expression)
    Q_PROPERTY(int Order MEMBER Order)
    Q_PROPERTY(int Iterations MEMBER Iterations)
    Q_PROPERTY(QString Coefficients MEMBER Coefficients)
    Q_PROPERTY(bool DoCovariance MEMBER DoCovariance)
public:
    Q_INVOKABLE explicit TRtFittedLine(QObject* aOwner = nullptr);
    QString Expression;
    int Order = 1;
    int Iterations = 100;
    QString Coefficients;
    bool DoCovariance = false;
    std::function<double(double x, const std::vector<double>& coefficients)> FittingFunction;
    std::function<void(TRtFittedLine*, int iteration)> OnIteration;
    std::function<void(TRtFittedLine*)> OnNewCorner;
    double GetY(double) const override;
    QString GetFormula() const override { return Expression; }
protected:
    void RunCalculation() override {}
};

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
    double GetY(double) const override;
    QString GetFormula() const override { return QStringLiteral("Interpolation"); }
protected:
    void RunCalculation() override {}
};

class TRtDifferential : public TRtInterpolation {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtDifferential(QObject* aOwner = nullptr);
    QString GetFormula() const override { return QStringLiteral("dY/dX"); }
};

class TRtIntegral : public TRtDifferential {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtIntegral(QObject* aOwner = nullptr);
    QString GetFormula() const override { return QStringLiteral("Integral(Y dX)"); }
};

class TRtDiscreteFourier : public TRtFunctionSeries {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtDiscreteFourier(QObject* aOwner = nullptr);
    // The phase as a child series with its own point symbols.
    TRtPointSeries* const Phase;
    double GetY(double) const override;
    QString GetFormula() const override { return QStringLiteral("|F(Y)|"); }
protected:
    void RunCalculation() override {}
};
