#pragma once

#include <algorithm>
#include <memory>

#include "tavlo/rtfunctionseries.h"

class TRtFormula;

// The results of a linear least-squares fit: coefficients with their statistical errors.
struct TRtLinearFit {
    std::vector<double> Coefficients;
    std::vector<double> Errors;
    double SumOfResiduals = 0;
    double Probability = 0;  // 1 - residuals / variation of Y about its mean
    int Count = 0;
    void Clear();
};

// Least-squares polynomial of the given order: Y = a0 + a1 X + ... + an X^n.
class TRtPolynomial : public TRtFunctionSeries {
    Q_OBJECT
    Q_PROPERTY(int Order MEMBER Order)
public:
    Q_INVOKABLE explicit TRtPolynomial(QObject* aOwner = nullptr);
    int Order = 2;
    // The coefficients of the powers of X (lowest first) with their errors; empty when no fit.
    TRtLinearFit Fit;
    double GetY(double x) const override;
    QString GetFormula() const override;
    QString KindName() const override { return QStringLiteral("Polynomial"); }
    QList<TResult> Results() const override;
    int MinimumPoints() const override { return Order + 1; }

protected:
    void RunCalculation() override;

private:
    // The fit is made in t = (X - Center) / Scale, which keeps it well conditioned.
    std::vector<double> FScaled;
    double FCenter = 0, FScale = 1;
};

// Least-squares fit of a linear combination of basis functions f0(X) ... fn(X). The basis is
// the BasisFunction event when it is assigned, else the formulas of BasisFunctions (the
// program's expression language in X, separated by ";"; Order then follows their number),
// else the powers 1, X, ..., X^Order.
class TRtGeneralLinearLeastSquares : public TRtFunctionSeries {
    Q_OBJECT
    Q_PROPERTY(int Order MEMBER Order)
    Q_PROPERTY(QString BasisFunctions MEMBER BasisFunctions)
public:
    Q_INVOKABLE explicit TRtGeneralLinearLeastSquares(QObject* aOwner = nullptr);
    ~TRtGeneralLinearLeastSquares() override;
    int Order = 2;
    QString BasisFunctions;
    // Fills values[0 .. Order] with the basis functions at x.
    std::function<void(double x, std::vector<double>& values)> BasisFunction;
    TRtLinearFit Fit;
    double GetY(double x) const override;
    QString GetFormula() const override;
    QString KindName() const override { return QStringLiteral("General linear least squares"); }
    QList<TResult> Results() const override;
    int MinimumPoints() const override { return Order + 1; }
    // The formulas of BasisFunctions, trimmed, without empty ones.
    QStringList BasisFormulas() const;

protected:
    void RunCalculation() override;

private:
    // The basis at x; false when a function cannot be evaluated there.
    bool Basis(double x, std::vector<double>& values) const;
    bool CompileBasis(QString& error);
    mutable std::vector<std::unique_ptr<TRtFormula>> FFormulas;
};

// Non-linear least-squares fit of Expression (the program's expression language in X and the
// coefficients A0 ... A(Order-1)) by the simplex method, from the start values in
// Coefficients (numbers separated by spaces; missing ones start at 1), or, when only points
// were added since the last converged fit, from its result with a smaller start simplex (1 %
// instead of 5 %), so that a fit that follows a running measurement takes few iterations.
// With DoCovariance the
// coefficients' statistical errors come from the covariance matrix s^2 (J^T W J)^-1 at the
// minimum, J being the derivatives of the expression by the coefficients.
class TRtFittedLine : public TRtFunctionSeries {
    Q_OBJECT
    Q_PROPERTY(QString Expression MEMBER Expression)
    Q_PROPERTY(int Order MEMBER Order)
    Q_PROPERTY(int Iterations MEMBER Iterations)
    Q_PROPERTY(QString Coefficients MEMBER Coefficients)
    Q_PROPERTY(bool DoCovariance MEMBER DoCovariance)
public:
    Q_INVOKABLE explicit TRtFittedLine(QObject* aOwner = nullptr);
    ~TRtFittedLine() override;
    QString Expression;
    int Order = 1;
    // The most simplex iterations one calculation may take.
    int Iterations = 1000;
    QString Coefficients;
    bool DoCovariance = false;
    // Replaces the expression when assigned: the value at x for the coefficients.
    std::function<double(double x, const std::vector<double>& coefficients)> FittingFunction;
    std::function<void(TRtFittedLine*, int iteration)> OnIteration;
    std::function<void(TRtFittedLine*)> OnNewCorner;
    // Fits over merely added points that took less processor time than this run again at
    // once; longer ones wait (see RefitWaits).
    qint64 RefitAtOnceBelowNs = 50'000'000;

    // Results: the fitted coefficients, their errors (NaN without DoCovariance).
    std::vector<double> Fitted;
    std::vector<double> Errors;
    double SumOfResiduals = 0;
    double Probability = 0;
    int IterationsUsed = 0;
    bool Converged = false;
    int Count = 0;

    // The start values of Coefficients, Order of them.
    std::vector<double> StartValues() const;
    double GetY(double x) const override;
    QString GetFormula() const override;
    QString KindName() const override { return QStringLiteral("Fitted line"); }
    bool HasCurve() const override { return !Fitted.empty(); }
    QList<TResult> Results() const override;
    int MinimumPoints() const override { return std::max(1, Order); }

protected:
    void RunCalculation() override;

private:
    double Model(double x, const std::vector<double>& a) const;
    void Covariance(const std::vector<TValidPoint>& points);
    // What the last fit was made of apart from the number of points: when only points were
    // added since, the next fit starts from its result.
    QString GrowthKey(const QString& settings) const;
    // Whether a fit over merely added points waits: a refit follows the last one only after
    // ten times its processor time (fits under RefitAtOnceBelowNs always run), then through
    // a repaint of the graph.
    bool RefitWaits();
    mutable std::unique_ptr<TRtFormula> FFormula;
    QString FGrowthKey;
    qint64 FLastFitNs = 0;
    qint64 FLastFitEndNs = -1;
    bool FRetryPending = false;
};
