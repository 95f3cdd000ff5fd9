#pragma once

#include <QList>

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
    // The valid points whose X, Y and weight are finite numbers, optionally sorted by X.
    std::vector<TValidPoint> UsablePoints(bool sortedByX) const;

    // A named result of the calculation, offered to captions with its description.
    struct TResult {
        QString Name;
        double Value;
        QString Description;
    };
    // The results of the last calculation, the series' own first, then the four range ends.
    virtual QList<TResult> Results() const;
    // The value of the result of that name (any case); NaN when there is none.
    double Result(const QString& name) const;
    // What the series computes, for lists and dumps ("Polynomial", "Fitted line", ...).
    virtual QString KindName() const = 0;
    // Why the last calculation failed, or what was wrong with it; empty after a success.
    QString LastError() const { return FLastError; }
    // The last calculation gave a curve (perhaps with a problem, as a fit that did not converge).
    virtual bool HasCurve() const { return FLastError.isEmpty(); }
    // The prefix of the series' caption variables: its name and ".".
    QString VariablePrefix() const;
    // Registers "Formula" and the results as caption variables (again when their names
    // changed); the bare names serve the series' own captions.
    void RegisterVariables();

protected:
    // Records the reason of a failed calculation and reports it through OnCalculationError.
    void Fail(const QString& reason);
    // True when the data, ranges, axis scaling and these settings are those of the last run
    // (which then need not be repeated); remembers them otherwise.
    bool SameInputs(const QString& settings);
    // Forgets the inputs of the last run, so that the next one computes.
    void ForgetInputs() { FInputs.clear(); }
    // Screen points through curve points given in calculation units (lg on log axes), ascending
    // in X, within the display range unless told otherwise; per pixel column only the first,
    // lowest, highest and last point are kept.
    void DrawThrough(const std::vector<double>& xs, const std::vector<double>& ys, bool logX,
                     bool logY, bool withinDisplay = true);
    void SetLimits();
    // Starts the screen points of the curve afresh.
    void BeginPoints();
    // Logarithm flags from the axes (a log axis drawn as normal is reset to logarithmic).
    void TakeAxisScaling();
    virtual void RunCalculation() = 0;
    // The display range clipped to the X axis.
    bool SampleRange(double& from, double& to) const;

private:
    QString FLastError;
    QString FInputs;
    QString FRegisteredAs;  // the prefix and result names last registered
    QString FResultValues;  // the results last announced to captions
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
    QString KindName() const override { return QStringLiteral("Linear regression"); }
    QList<TResult> Results() const override;
    // One straight segment between the display ends.
    void CalculatePoints() override;

protected:
    void RunCalculation() override;

private:
    // Plain points over the whole data: appended values update the sums in place.
    bool AppendsApply() const;
    // The results from the weight and the centred sums of the points.
    void Finish(size_t count, double W, double Sxx, double Syy, double Sxy,
                const std::function<double()>& residuals);
    struct TSums {
        int Count = -1; // points taken; -1: none kept
        int XRevision = -1, YRevision = -1;
        bool OutliersVisible = false;
        double X0 = 0, Y0 = 0; // the shift of the values summed
        double W = 0, Mx = 0, My = 0, Sxx = 0, Syy = 0, Sxy = 0;
    };
    TSums FSums;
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
    QString KindName() const override { return QStringLiteral("Moving average"); }
    QList<TResult> Results() const override;
    int MinimumPoints() const override { return 1; }
    // Drawn through the averaged points.
    void CalculatePoints() override;

protected:
    void RunCalculation() override;

private:
    bool FAscending = false; // AverageX ascends
};

// The other calculated series, each in a header of its own.
#include "tavlo/rtfitseries.h"
#include "tavlo/rtinterpolation.h"
#include "tavlo/rtfourier.h"
