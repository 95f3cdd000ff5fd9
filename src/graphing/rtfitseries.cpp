/*
 * Fits curves to a series' usable points in three ways. TRtPolynomial and
 * TRtGeneralLinearLeastSquares build weighted linear least-squares rows for TRtLeastSquares and
 * share Finish for coefficients, errors and goodness of fit. TRtFittedLine minimises the weighted
 * squared residuals of a formula or callback with TRtSimplex, and can estimate errors from a
 * numerical Jacobian. Each RunCalculation skips the work when SameInputs reports an unchanged key,
 * clears the old result, reports problems through Fail and stores coefficients that GetY
 * evaluates. With LogX, GetY applies log10 to X; with LogY it returns 10 to the power of the
 * fitted value. The fitted line also warm-starts from its last converged result and delays costly
 * refits with a timer.
 */
#include "tavlo/rtfitseries.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <limits>

#include "tavlo/rtformula.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtleastsquares.h"
#include "tavlo/rtsimplex.h"
#include "tavlo/rtvector.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fit of the accumulated rows: coefficients, errors s^2 (R^T R)^-1 with
// s^2 = residuals / (W - m), and the goodness of fit.
bool Finish(const TRtLeastSquares& ls, TRtLinearFit& fit, std::vector<double>& covariance) {
    // Returns false and clears fit when the system cannot be solved. Probability is 1 when the
    // total variation is zero, i.e. all Y are equal. Degrees of freedom use the sum of the
    // weights, not the row count. When that sum is not above m, s2 is NaN and so are all errors.
    const int m = ls.Columns();
    if (!ls.Solve(fit.Coefficients)) {
        fit.Clear();
        return false;
    }
    fit.Count = ls.Rows();
    fit.SumOfResiduals = ls.ResidualSum();
    // E.g. residuals 2 against a total variation of 10 give 0.8.
    fit.Probability = ls.TotalSum() > 0 ? 1 - fit.SumOfResiduals / ls.TotalSum() : 1;
    const double dof = ls.WeightSum() - m;
    // The result is row-major m by m, so the variance of coefficient j is at j*m+j.
    ls.InverseNormal(covariance);
    const double s2 = dof > 0 ? fit.SumOfResiduals / dof : kNaN;
    for (double& c : covariance)
        c *= s2;
    fit.Errors.resize(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j)
        fit.Errors[static_cast<size_t>(j)] = std::sqrt(covariance[static_cast<size_t>(j * m + j)]);
    return true;
}

// Coefficient k and its error as caption variables "A<k>" and "DeltaA<k>".
void AddCoefficients(QList<TRtFunctionSeries::TResult>& list, const std::vector<double>& values,
                     const std::vector<double>& errors, const QString& of) {
    // Each coefficient adds two entries. The pattern in of gets k inserted, e.g. "of X^%1" gives
    // "Coefficient a2 of X^2". A missing error becomes NaN.
    for (size_t k = 0; k < values.size(); ++k) {
        list.append({TRtFormula::CoefficientName(static_cast<int>(k)), values[k],
                     QStringLiteral("Coefficient a%1 %2").arg(k).arg(of.arg(k))});
        list.append({QStringLiteral("Delta") + TRtFormula::CoefficientName(static_cast<int>(k)),
                     k < errors.size() ? errors[k] : kNaN,
                     QStringLiteral("Statistical error of coefficient a%1").arg(k)});
    }
}

// Adds three entries, always in this order, after the coefficient entries.
void AddGoodness(QList<TRtFunctionSeries::TResult>& list, double residuals, double probability, int count) {
    list.append({QStringLiteral("SumOfResiduals"), residuals,
                 QStringLiteral("Sum of squared deviations of data points to fitted line")});
    list.append({QStringLiteral("Probability"), probability,
                 QStringLiteral("Coefficient of determination: 1 - residuals / variation of Y")});
    list.append({QStringLiteral("Count"), static_cast<double>(count),
                 QStringLiteral("Number of points used for calculation")});
}

// Labels for the formula text; the log forms are used when the axis is logarithmic.
QString Axis(bool log) { return QString::fromLatin1(log ? "lg(X)" : "X"); }
QString Value(bool log) { return QString::fromLatin1(log ? "lg(Y)=" : "Y="); }

} // namespace

void TRtLinearFit::Clear() {
    Coefficients.clear();
    Errors.clear();
    SumOfResiduals = 0;
    Probability = 0;
    Count = 0;
}

// ---- polynomial ---------------------------------------------------------------------------

TRtPolynomial::TRtPolynomial(QObject* aOwner) : TRtFunctionSeries(aOwner) {}

// The key holds only Order, so a changed Order forces a refit. Order is clamped to 0 to 64, giving
// 1 to 65 coefficients, and at least that many points are needed.
void TRtPolynomial::RunCalculation() {
    if (SameInputs(QString::number(Order)))
        return;
    Fit.Clear();
    FScaled.clear();
    const std::vector<TValidPoint> points = UsablePoints(false);
    const int m = std::clamp(Order, 0, 64) + 1;
    if (static_cast<int>(points.size()) < m) {
        Fail(QStringLiteral("Too few points for a polynomial of order %1").arg(m - 1));
        return;
    }
    // X is mapped to t = (X - c) / s so that the data range becomes -1 to 1. E.g. X from 10 to 30
    // gives c = 20 and s = 10, so X = 10 gives t = -1. When all X are equal, s stays 1.
    double lo = points[0].X, hi = points[0].X;
    for (const TValidPoint& p : points) {
        lo = std::min(lo, p.X);
        hi = std::max(hi, p.X);
    }
    FCenter = (lo + hi) / 2;
    FScale = hi > lo ? (hi - lo) / 2 : 1;
    TRtLeastSquares ls(m);
    std::vector<double> row(static_cast<size_t>(m));
    for (const TValidPoint& p : points) {
        const double t = (p.X - FCenter) / FScale;
        double v = 1;
        // The row holds 1, t, t^2, ..., t^(m-1), built by repeated multiplication.
        for (int k = 0; k < m; ++k, v *= t)
            row[static_cast<size_t>(k)] = v;
        ls.AddRow(row.data(), p.Y, p.W);
    }
    TRtLinearFit scaled;
    std::vector<double> covariance;
    if (!Finish(ls, scaled, covariance)) {
        Fail(QStringLiteral("Singular system: too few distinct X values"));
        return;
    }
    // FScaled keeps the coefficients for powers of t, because GetY evaluates in t.
    FScaled = scaled.Coefficients;
    // The coefficients of the powers of X: a = M b with M[j][k] = C(k, j) (-c)^(k-j) / s^k.
    std::vector<double> M(static_cast<size_t>(m * m), 0.0);
    // Expanding b_k ((x - c) / s)^k binomially gives the matrix below. E.g. with m = 2: a0 = b0 -
    // c b1 / s and a1 = b1 / s.
    for (int k = 0; k < m; ++k) {
        double binomial = 1;  // C(k, j), from j = 0
        for (int j = 0; j <= k; ++j) {
            M[static_cast<size_t>(j * m + k)] = binomial * std::pow(-FCenter, k - j) / std::pow(FScale, k);
            // Steps C(k, j) to C(k, j+1) = C(k, j)(k - j)/(j + 1), e.g. for k = 3: 1, 3, 3, 1.
            binomial = binomial * (k - j) / (j + 1);
        }
    }
    // Count, residuals and Probability are copied from the scaled fit; only the coefficients and
    // errors are replaced below.
    Fit = scaled;
    Fit.Coefficients.assign(static_cast<size_t>(m), 0.0);
    Fit.Errors.assign(static_cast<size_t>(m), 0.0);
    // var is the diagonal of M C M^T, so the errors also carry the covariances between the scaled
    // coefficients, not just their variances.
    for (int j = 0; j < m; ++j) {
        double v = 0, var = 0;
        for (int k = 0; k < m; ++k) {
            v += M[static_cast<size_t>(j * m + k)] * FScaled[static_cast<size_t>(k)];
            for (int l = 0; l < m; ++l)
                var += M[static_cast<size_t>(j * m + k)] * covariance[static_cast<size_t>(k * m + l)] *
                       M[static_cast<size_t>(j * m + l)];
        }
        Fit.Coefficients[static_cast<size_t>(j)] = v;
        Fit.Errors[static_cast<size_t>(j)] = std::sqrt(var);
    }
}

// Horner's rule in the scaled variable t. It returns NaN until a fit has succeeded, and with LogX
// any X of 0 or less gives a value that is not finite.
double TRtPolynomial::GetY(double x) const {
    if (FScaled.empty())
        return kNaN;
    const double t = ((LogX ? std::log10(x) : x) - FCenter) / FScale;
    double y = 0;
    for (auto it = FScaled.rbegin(); it != FScaled.rend(); ++it)
        y = y * t + *it;
    return LogY ? std::pow(10.0, y) : y;
}

// Uses the unclamped Order, e.g. Order 2 gives "Y=a0+a1*X+a2*X^2".
QString TRtPolynomial::GetFormula() const {
    QString f = Value(LogY);
    const QString x = Axis(LogX);
    for (int k = 0; k <= Order; ++k) {
        if (k > 0)
            f += u'+';
        f += QStringLiteral("a%1").arg(k);
        if (k >= 1)
            f += u'*' + x;
        if (k >= 2)
            f += QStringLiteral("^%1").arg(k);
    }
    return f;
}

// This series' own entries come before those of the base class.
QList<TRtFunctionSeries::TResult> TRtPolynomial::Results() const {
    QList<TResult> list;
    AddCoefficients(list, Fit.Coefficients, Fit.Errors, QStringLiteral("of X^%1"));
    AddGoodness(list, Fit.SumOfResiduals, Fit.Probability, Fit.Count);
    return list + TRtFunctionSeries::Results();
}

// ---- general linear least squares ---------------------------------------------------------

TRtGeneralLinearLeastSquares::TRtGeneralLinearLeastSquares(QObject* aOwner) : TRtFunctionSeries(aOwner) {}
TRtGeneralLinearLeastSquares::~TRtGeneralLinearLeastSquares() = default;

// Splits on ';', trims each part and drops empty ones, e.g. "1; x ;;sin(x)" gives "1", "x",
// "sin(x)".
QStringList TRtGeneralLinearLeastSquares::BasisFormulas() const {
    QStringList list;
    for (const QString& part : BasisFunctions.split(u';'))
        if (!part.trimmed().isEmpty())
            list.append(part.trimmed());
    return list;
}

// A set BasisFunction takes precedence and nothing is compiled; an empty list leaves the power
// basis. Otherwise Order becomes the number of formulas minus 1. If any formula fails to compile,
// all are discarded and the error names the failing text.
bool TRtGeneralLinearLeastSquares::CompileBasis(QString& error) {
    FFormulas.clear();
    if (BasisFunction)
        return true;
    const QStringList formulas = BasisFormulas();
    if (formulas.isEmpty())
        return true;
    Order = static_cast<int>(formulas.size()) - 1;
    for (const QString& text : formulas) {
        auto formula = std::make_unique<TRtFormula>();
        QString message;
        if (!formula->Compile(text, 0, message)) {
            error = QStringLiteral("Basis function %1: %2").arg(text, message);
            FFormulas.clear();
            return false;
        }
        FFormulas.push_back(std::move(formula));
    }
    return true;
}

// Chooses the basis in this order: the callback, then the compiled formulas, then the powers 1, x,
// x^2, and so on. values always ends up with m entries. Callback output is padded with zeros or
// cut to m. Returns false if any value is NaN or infinite.
bool TRtGeneralLinearLeastSquares::Basis(double x, std::vector<double>& values) const {
    const int m = std::clamp(Order, 0, 64) + 1;
    values.assign(static_cast<size_t>(m), 0.0);
    if (BasisFunction) {
        BasisFunction(x, values);
        values.resize(static_cast<size_t>(m), 0.0);
    } else if (!FFormulas.empty()) {
        for (size_t k = 0; k < values.size() && k < FFormulas.size(); ++k)
            values[k] = FFormulas[k]->Value(x);
    } else {
        double v = 1;
        for (double& value : values) {
            value = v;
            v *= x;
        }
    }
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Order follows the formula count before the key is built, so the key matches what CompileBasis
// will use. With a callback the key check is skipped and ForgetInputs is called, so every run
// refits.
void TRtGeneralLinearLeastSquares::RunCalculation() {
    const QStringList formulas = BasisFormulas();
    if (!BasisFunction && !formulas.isEmpty())
        Order = static_cast<int>(formulas.size()) - 1;
    if (!BasisFunction && SameInputs(QString::number(Order) + u'|' + BasisFunctions))
        return;
    if (BasisFunction)
        ForgetInputs();
    Fit.Clear();
    QString error;
    if (!CompileBasis(error)) {
        Fail(error);
        return;
    }
    const int m = std::clamp(Order, 0, 64) + 1;
    const std::vector<TValidPoint> points = UsablePoints(false);
    TRtLeastSquares ls(m);
    std::vector<double> values;
    // Points are dropped one by one, which is why the check below counts accepted rows rather than
    // points.
    for (const TValidPoint& p : points)
        if (Basis(p.X, values))  // a point where a function has no value cannot take part
            ls.AddRow(values.data(), p.Y, p.W);
    if (ls.Rows() < m) {
        Fail(QStringLiteral("Too few points for %1 basis functions").arg(m));
        return;
    }
    std::vector<double> covariance;
    if (!Finish(ls, Fit, covariance))
        Fail(QStringLiteral("Singular system: the basis functions are not independent on these points"));
}

// Same basis as the fit. NaN before a successful fit or where a basis value is not finite.
double TRtGeneralLinearLeastSquares::GetY(double x) const {
    if (Fit.Coefficients.empty())
        return kNaN;
    std::vector<double> values;
    if (!Basis(LogX ? std::log10(x) : x, values))
        return kNaN;
    double y = 0;
    for (size_t k = 0; k < values.size() && k < Fit.Coefficients.size(); ++k)
        y += Fit.Coefficients[k] * values[k];
    return LogY ? std::pow(10.0, y) : y;
}

// With a callback or no formulas the text is generic. Otherwise, e.g. "1;sin(x)" gives
// "Y=a0*(1)+a1*(sin(x))".
QString TRtGeneralLinearLeastSquares::GetFormula() const {
    const QStringList formulas = BasisFormulas();
    if (BasisFunction || formulas.isEmpty())
        return Value(LogY) + QStringLiteral("sum(a(i)f(i,%1))").arg(Axis(LogX));
    QString f = Value(LogY);
    for (int k = 0; k < formulas.size(); ++k) {
        if (k > 0)
            f += u'+';
        f += QStringLiteral("a%1*(%2)").arg(k).arg(formulas[k]);
    }
    return f;
}

QList<TRtFunctionSeries::TResult> TRtGeneralLinearLeastSquares::Results() const {
    QList<TResult> list;
    AddCoefficients(list, Fit.Coefficients, Fit.Errors, QStringLiteral("of basis function f%1"));
    AddGoodness(list, Fit.SumOfResiduals, Fit.Probability, Fit.Count);
    return list + TRtFunctionSeries::Results();
}

namespace {
// Monotonic nanoseconds counted from the first call, since the timer is started once.
qint64 NowNs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}
// Processor time of the calling thread.
qint64 ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
} // namespace

// ---- fitted line --------------------------------------------------------------------------

TRtFittedLine::TRtFittedLine(QObject* aOwner) : TRtFunctionSeries(aOwner) {}
TRtFittedLine::~TRtFittedLine() = default;

// Gives Order start values, each 1 by default. They are read from Coefficients split on whitespace
// or ';'. Entries that do not parse or are not finite keep 1, and extra entries are ignored. E.g.
// Order 3 with "2; x 5" gives 2, 1, 5.
std::vector<double> TRtFittedLine::StartValues() const {
    std::vector<double> start(static_cast<size_t>(std::max(0, Order)), 1.0);
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    const QStringList parts = Coefficients.split(separators, Qt::SkipEmptyParts);
    for (int k = 0; k < parts.size() && k < Order; ++k) {
        bool ok = false;
        const double v = parts[k].toDouble(&ok);
        if (ok && std::isfinite(v))
            start[static_cast<size_t>(k)] = v;
    }
    return start;
}

// The callback takes precedence. Otherwise FFormula must already be compiled by RunCalculation;
// GetY checks this before calling.
double TRtFittedLine::Model(double x, const std::vector<double>& a) const {
    if (FittingFunction)
        return FittingFunction(x, a);
    FFormula->SetCoefficients(a.data());
    return FFormula->Value(x);
}

// The key covers the expression, Order, Iterations, start values and DoCovariance. With a callback
// the check is skipped and ForgetInputs is called, so every run refits.
void TRtFittedLine::RunCalculation() {
    const QString settings = Expression + u'|' + QString::number(Order) + u'|' + QString::number(Iterations) +
                             u'|' + Coefficients + u'|' + QString::number(DoCovariance);
    if (!FittingFunction && SameInputs(settings))
        return;
    if (FittingFunction)
        ForgetInputs();
    // When the data and settings key matches the last fit's, the last fit converged with Order
    // coefficients and RefitWaits schedules a later retry, the previous result stays in place.
    if (!FittingFunction && GrowthKey(settings) == FGrowthKey && Converged &&
        Fitted.size() == static_cast<size_t>(Order) && RefitWaits()) {
        ForgetInputs(); // the last fit stays until then
        return;
    }
    // The destructor runs on every return below, including the Fail paths. So the end time and CPU
    // duration used by RefitWaits are always updated.
    struct TTimed { // the processor time of the fit (not the wait for it), however it ends
        qint64& End;
        qint64& Duration;
        qint64 Began = ThreadNs();
        ~TTimed() {
            End = NowNs();
            Duration = ThreadNs() - Began;
        }
    } timed{FLastFitEndNs, FLastFitNs};
    Errors.clear();
    SumOfResiduals = Probability = 0;
    IterationsUsed = Count = 0;
    // Until the fit has run: no result, but the last one is kept for a warm start.
    const std::vector<double> last = Fitted;
    const bool lastConverged = Converged;
    Fitted.clear();
    Converged = false;
    if (Order < 1 || Order > 20) {
        Fail(QStringLiteral("The number of coefficients (Order) must lie between 1 and 20"));
        return;
    }
    if (!FittingFunction) {
        // E.g. an expression using A3 with Order 3 fails, since only A0 to A2 exist.
        const int highest = TRtFormula::HighestCoefficient(Expression);
        if (highest >= Order) {
            Fail(QStringLiteral("The expression uses A%1, but the line has only %2 coefficients (A0 to A%3)")
                     .arg(highest)
                     .arg(Order)
                     .arg(Order - 1));
            return;
        }
        // A fresh formula replaces the old one on every run; Model and GetY use it.
        FFormula = std::make_unique<TRtFormula>();
        QString error;
        if (!FFormula->Compile(Expression, Order, error)) {
            Fail(error);
            return;
        }
    }
    const std::vector<TValidPoint> points = UsablePoints(false);
    if (static_cast<int>(points.size()) < Order) {
        Fail(QStringLiteral("Too few points for %1 coefficients").arg(Order));
        return;
    }
    // Weighted sum of squared residuals. Any infinite or NaN total becomes NaN.
    auto residuals = [this, &points](const std::vector<double>& a) {
        double sum = 0;
        for (const TValidPoint& p : points) {
            const double r = p.Y - Model(p.X, a);
            sum += p.W * r * r;
        }
        return std::isfinite(sum) ? sum : std::numeric_limits<double>::quiet_NaN();
    };
    const QString growth = GrowthKey(settings);
    // A warm start needs an unchanged key, a converged last fit and the same number of
    // coefficients. It then begins at the last result with a smaller initial step.
    const bool warm = !FittingFunction && growth == FGrowthKey && lastConverged &&
                      last.size() == static_cast<size_t>(Order);
    const std::vector<double> start = warm ? last : StartValues();
    // The key is stored before the start check, so a failed start still records which data it was
    // tried on.
    FGrowthKey = growth;
    if (std::isnan(residuals(start))) {
        Fail(QStringLiteral("The expression has no value at some points for the start values"));
        return;
    }
    TRtSimplex simplex;
    simplex.MaxIterations = std::max(1, Iterations);
    if (warm)
        simplex.InitialStep = 0.01;
    // Progress callbacks are forwarded with this series as the sender.
    if (OnIteration)
        simplex.OnIteration = [this](int iteration) { OnIteration(this, iteration); };
    if (OnNewCorner)
        simplex.OnNewCorner = [this](const std::vector<double>&, double) { OnNewCorner(this); };
    const TRtSimplex::TResult result = simplex.Minimize(residuals, start);
    Fitted = result.Best;
    SumOfResiduals = result.Value;
    IterationsUsed = result.Iterations;
    Converged = result.Converged;
    Count = static_cast<int>(points.size());
    // Running weighted mean and sum of squares. E.g. Y = 1 and 3 with weights 1: after the first
    // point the mean is 1 and total 0; after the second the mean is 2 and total 2, equal to
    // (1-2)^2 + (3-2)^2.
    double W = 0, mean = 0, total = 0;
    for (const TValidPoint& p : points) {  // weighted variation of Y about its mean
        W += p.W;
        const double delta = p.Y - mean;
        mean += p.W / W * delta;
        total += p.W * delta * (p.Y - mean);
    }
    Probability = total > 0 ? 1 - SumOfResiduals / total : 1;
    // Errors stay NaN unless Covariance fills them.
    Errors.assign(Fitted.size(), std::numeric_limits<double>::quiet_NaN());
    if (DoCovariance)
        Covariance(points);
    // A fit that did not converge keeps its best point and figures but is still reported as a
    // failure.
    if (!Converged)
        Fail(QStringLiteral("No convergence within %1 iterations").arg(Iterations));
}

// Returns false, meaning refit now, when no fit has ended yet or the last one took less CPU time
// than RefitAtOnceBelowNs. Otherwise the wait is ten times the last fit's CPU time minus the time
// since it ended. E.g. a 50 ms fit that ended 200 ms ago waits 300 ms, and the timer is set to 302
// ms, capped at ten minutes.
bool TRtFittedLine::RefitWaits() {
    if (FLastFitEndNs < 0 || FLastFitNs < RefitAtOnceBelowNs)
        return false;
    const qint64 wait = 10 * FLastFitNs - (NowNs() - FLastFitEndNs);
    if (wait <= 0)
        return false;
    // Only one retry timer is pending at a time. Because this is the context object, the timer is
    // dropped if the series is destroyed first.
    if (!FRetryPending) {
        FRetryPending = true;
        QTimer::singleShot(static_cast<int>(std::min<qint64>(wait / 1'000'000 + 2, 600'000)), Qt::PreciseTimer, this, [this] {
            FRetryPending = false;
            // Marks the nearest TRtGraph2D ancestor as modified.
            for (QObject* o = parent(); o; o = o->parent())
                if (auto* graph = qobject_cast<TRtGraph2D*>(o)) {
                    graph->Modified();
                    break;
                }
        });
    }
    return true;
}

// Appends the address and Revision of the X, Y and weight vectors (-1 for a missing one), then the
// LogX, LogY and OutliersVisible flags. The key changes when a vector is replaced or its revision
// changes.
QString TRtFittedLine::GrowthKey(const QString& settings) const {
    QString key = settings;
    for (const TRtCustomDoubleVector* v : {XData(), YData(), Weight})
        key += QStringLiteral("|%1/%2").arg(reinterpret_cast<quintptr>(v)).arg(v ? v->Revision() : -1);
    return key + QStringLiteral("|%1%2%3").arg(LogX).arg(LogY).arg(OutliersVisible);
}

// The Jacobian rows are found by central differences, with step 1e-6 times |a_j|, or 1e-6 when a_j
// is 0; e.g. a_j = 200 gives h = 2e-4. Each perturbed entry is restored before the next one. Only
// the inverse normal matrix is used, so the target of each row is 0. When the system is singular
// or the weight sum is not above m, the errors are left NaN.
void TRtFittedLine::Covariance(const std::vector<TValidPoint>& points) {
    const int m = static_cast<int>(Fitted.size());
    TRtLeastSquares ls(m);
    std::vector<double> row(static_cast<size_t>(m)), a = Fitted;
    for (const TValidPoint& p : points) {
        for (int j = 0; j < m; ++j) {  // central differences
            const double aj = Fitted[static_cast<size_t>(j)];
            const double h = 1e-6 * (aj != 0 ? std::fabs(aj) : 1.0);
            a[static_cast<size_t>(j)] = aj + h;
            const double up = Model(p.X, a);
            a[static_cast<size_t>(j)] = aj - h;
            const double down = Model(p.X, a);
            a[static_cast<size_t>(j)] = aj;
            row[static_cast<size_t>(j)] = (up - down) / (2 * h);
        }
        ls.AddRow(row.data(), 0, p.W);
    }
    std::vector<double> inverse;
    double W = 0;
    for (const TValidPoint& p : points)
        W += p.W;
    if (!ls.InverseNormal(inverse) || !(W > m))
        return;
    const double s2 = SumOfResiduals / (W - m);
    for (int j = 0; j < m; ++j)
        Errors[static_cast<size_t>(j)] = std::sqrt(s2 * inverse[static_cast<size_t>(j * m + j)]);
}

// NaN before a fit, or when there is neither a callback nor a compiled formula.
double TRtFittedLine::GetY(double x) const {
    if (Fitted.empty() || (!FittingFunction && !FFormula))
        return std::numeric_limits<double>::quiet_NaN();
    const double y = Model(LogX ? std::log10(x) : x, Fitted);
    return LogY ? std::pow(10.0, y) : y;
}

// The expression text as written, prefixed with "Y=" or "lg(Y)=".
QString TRtFittedLine::GetFormula() const {
    return Value(LogY) + Expression + (LogX ? QStringLiteral(" with lg(X) for X") : QString());
}

// Adds the iteration count to the shared coefficient and goodness entries.
QList<TRtFunctionSeries::TResult> TRtFittedLine::Results() const {
    QList<TResult> list;
    AddCoefficients(list, Fitted, Errors, QStringLiteral("(A%1 of the expression)"));
    AddGoodness(list, SumOfResiduals, Probability, Count);
    list.append({QStringLiteral("IterationsUsed"), static_cast<double>(IterationsUsed),
                 QStringLiteral("Simplex iterations of the last calculation")});
    return list + TRtFunctionSeries::Results();
}
