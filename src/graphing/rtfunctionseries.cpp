/*
 * Builds derived curves (a linear regression and a moving average) from a series' X and Y data and
 * turns them into screen points. Calculate checks that both vectors exist, takes log flags from
 * the axes, sets the calculation and display ranges, runs the subclass's RunCalculation, then
 * publishes the results to the variable registry. RunCalculation reads filtered points from
 * ValidPoints and UsablePoints, and afterwards GetY evaluates the fitted curve. CalculatePoints or
 * DrawThrough then rebuild FScreen. The regression keeps running centred sums in FSums so it can
 * fold in appended values, and the moving average skips recomputing when the SameInputs key is
 * unchanged.
 */
#include "tavlo/rtfunctionseries.h"

#include <cfloat>
#include <cmath>

#include <QDebug>
#include <QTextStream>

#include <algorithm>
#include <limits>

#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionparser.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtvector.h"

// Default sink for user messages: writes the text as an unquoted warning. It can be replaced, and
// TakeAxisScaling checks that it is set before calling it.
std::function<void(const QString&)> RtShowMessage = [](const QString& text) { qWarning().noquote() << text; };

TRtFunctionSeries::TRtFunctionSeries(QObject* aOwner) : TRtLineSeries(aOwner) {}

// Must run before RunCalculation, because ValidPoints and each GetY read the LogX and LogY flags
// copied here. On a log axis, LogToNormalScalingLevel is forced to 0. Only the Y axis reports the
// reset through RtShowMessage; the X axis is reset silently.
void TRtFunctionSeries::TakeAxisScaling() {
    // A line owned by a series draws on that series' axes unless given its own.
    if (auto* owner = qobject_cast<TRtLineSeries*>(parent())) {
        if (!XAxis)
            XAxis = owner->XAxis;
        if (!YAxis)
            YAxis = owner->YAxis;
    }
    if (XAxis) {
        if (XAxis->IsLogScaling() && XAxis->LogToNormalScalingLevel > 0)
            XAxis->LogToNormalScalingLevel = 0;
        LogX = XAxis->IsLogScaling();
    }
    if (YAxis) {
        if (YAxis->IsLogScaling() && YAxis->LogToNormalScalingLevel > 0) {
            if (RtShowMessage)
                RtShowMessage(QStringLiteral("Log Y-Axis with regression and LogToNormalScalingLevel>0 not possible") +
                              QChar(u'\r') + QStringLiteral("Setting to 0"));
            YAxis->LogToNormalScalingLevel = 0;
        }
        LogY = YAxis->IsLogScaling();
    }
}

// Intersects the display range with the axis span, whichever end of the axis is larger. Example:
// display 0..100 and axis Start 50, Stop 10 give from=10, to=50. Returns false for a non-finite or
// empty result, so callers draw nothing.
bool TRtFunctionSeries::SampleRange(double& from, double& to) const {
    from = DisplayStart;
    to = DisplayStop;
    if (XAxis) {
        from = std::max(from, std::min(XAxis->Start, XAxis->Stop));
        to = std::min(to, std::max(XAxis->Start, XAxis->Stop));
    }
    return std::isfinite(from) && std::isfinite(to) && to >= from;
}

// Every CalculatePoints and DrawThrough calls this first, so an early return leaves no stale
// points behind. FCounted is set to the full count so polling sees no new data.
void TRtFunctionSeries::BeginPoints() {
    FScreen.clear();
    FScreenIndex.clear();
    FPointsModified = false;
    // Every point of the data is taken into account: the graph's polling sees no new ones.
    FCounted = Count();
}

// Samples GetY once per axis pixel, plus one. Example: Length 300.4 gives steps=301 and 302
// samples, and an axis shorter than 1 still gives 2. On a logarithmic axis with from>0 the samples
// are spaced evenly in log10. Non-finite values are dropped, and each kept point adds a -1 to
// FScreenIndex so both lists stay the same length.
void TRtFunctionSeries::CalculatePoints() {
    BeginPoints();
    if (!XAxis || !YAxis || !XData() || !YData() || Count() < MinimumPoints())
        return;
    double from, to;
    if (!SampleRange(from, to))
        return;
    const double length = std::max(1.0, XAxis->Length());
    const int steps = static_cast<int>(std::ceil(length));
    const bool log = XAxis->DrawLogarithmic() && from > 0;
    for (int k = 0; k <= steps; ++k) {
        double x;
        if (log)
            x = std::pow(10.0, std::log10(from) + (std::log10(to) - std::log10(from)) * k / steps);
        else
            x = from + (to - from) * k / steps;
        const double y = GetY(x);
        if (!std::isfinite(y))
            continue;
        FScreen.push_back(ToPixel(x, y));
        FScreenIndex.push_back(-1);
    }
}

// Supplies only a Y range. It gives none when ClipYValues is set and another visible series on the
// same Y axis is not a function series, so that series' data sets the range.
bool TRtFunctionSeries::GetRange(bool x, double& low, double& high) {
    if (x || !Visible || Count() < MinimumPoints())
        return false;
    if (ClipYValues && YAxis)
        for (TRtLineSeries* s : YAxis->RelatedSeries())
            if (s != this && s->Visible && !qobject_cast<TRtFunctionSeries*>(s) && s->YAxis == YAxis)
                return false;
    // low and high start as NaN, so !(low <= v) holds for the first finite sample and takes it.
    low = std::numeric_limits<double>::quiet_NaN();
    high = low;
    double from = DisplayStart, to = DisplayStop;
    if (!std::isfinite(from) || !std::isfinite(to))
        return false;
    // A regression line is monotonic in x even with log flags, so its two end samples hold the
    // extremes. Other curves get 201 samples across the display range.
    const int samples = qobject_cast<TRtLinearRegression*>(this) ? 1 : 200;
    for (int k = 0; k <= samples; ++k) {
        const double v = GetY(from + (to - from) * k / samples);
        if (!std::isfinite(v))
            continue;
        if (!(low <= v))
            low = v;
        if (!(high >= v))
            high = v;
    }
    return std::isfinite(low) && std::isfinite(high);
}

// Dereferences XData unchecked, so it relies on Calculate having checked for a null vector first.
// Automatic ends come from the data's minimum and maximum, counting outliers only when
// OutliersVisible. With coupling, the display range copies the calculation range.
void TRtFunctionSeries::SetLimits() {
    const TRtCustomDoubleVector* x = XData();
    const double smallest = OutliersVisible ? x->GetMinimumInclOutliers() : x->GetMinimum();
    const double largest = OutliersVisible ? x->GetMaximumInclOutliers() : x->GetMaximum();
    if (AutoStart)
        CalculationStart = smallest;
    if (AutoStop)
        CalculationStop = largest;
    if (CoupleCalculationAndDisplay) {
        DisplayStart = CalculationStart;
        DisplayStop = CalculationStop;
    } else {
        if (DisplayAutoStart)
            DisplayStart = smallest;
        if (DisplayAutoStop)
            DisplayStop = largest;
    }
}

// Order matters: TakeAxisScaling and SetLimits set the log flags and CalculationStart/Stop that
// ValidPoints filters on, and RegisterVariables must follow RunCalculation to publish fresh
// results. A missing vector clears the stored inputs, reports the error, then throws.
void TRtFunctionSeries::Calculate() {
    for (const auto& [vector, text] : {std::pair{XData(), "No X vector defined for calculation"},
                                       std::pair{YData(), "No Y vector defined for calculation"}})
        if (!vector) {
            ForgetInputs();
            Fail(QString::fromLatin1(text));
            throw ERtCalculationError(text);
        }
    TakeAxisScaling();
    SetLimits();
    RunCalculation();
    FPointsModified = false;
    RangesModified();
    RegisterVariables();
    if (OnCalculated)
        OnCalculated(this);
}

void TRtFunctionSeries::Fail(const QString& reason) {
    FLastError = reason;
    if (OnCalculationError)
        OnCalculationError(this, reason);
}

// Builds a text key from each vector's address, revision and count (-1 when absent), the
// calculation range, the log and outlier flags, whether transformations are present, and the
// subclass settings. Precision 17 makes different doubles print differently. It returns true only
// for a repeated key with no transformation. Otherwise it stores the key and clears FLastError, so
// each run should call it exactly once.
bool TRtFunctionSeries::SameInputs(const QString& settings) {
    QString key;
    QTextStream out(&key);
    out.setRealNumberPrecision(17);
    for (const TRtCustomDoubleVector* v : {XData(), YData(), Weight})
        out << static_cast<const void*>(v) << ' ' << (v ? v->Revision() : -1) << ' ' << (v ? v->Count() : -1) << ' ';
    out << CalculationStart << ' ' << CalculationStop << ' ' << LogX << LogY << OutliersVisible
        << (XValueTransformation ? 1 : 0) << (YValueTransformation ? 1 : 0)
        << (WeightValueTransformation ? 1 : 0) << ' ' << settings;
    out.flush();
    // Value transformations cannot be compared: a series with one always computes.
    const bool transformed = XValueTransformation || YValueTransformation || WeightValueTransformation;
    if (key == FInputs && !transformed)
        return true;
    FInputs = key;
    FLastError.clear();
    return false;
}

// Drops non-finite points, including those whose log10 became NaN or -inf from values at or below
// zero. A stable sort keeps data order among equal X.
std::vector<TRtFunctionSeries::TValidPoint> TRtFunctionSeries::UsablePoints(bool sortedByX) const {
    std::vector<TValidPoint> points = ValidPoints();
    std::erase_if(points, [](const TValidPoint& p) {
        return !std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.W);
    });
    if (sortedByX)
        std::stable_sort(points.begin(), points.end(),
                         [](const TValidPoint& a, const TValidPoint& b) { return a.X < b.X; });
    return points;
}

// The four range entries that every subclass appends after its own results.
QList<TRtFunctionSeries::TResult> TRtFunctionSeries::Results() const {
    return {{QStringLiteral("CalculationStart"), CalculationStart,
             QStringLiteral("Start value of range used for calculation")},
            {QStringLiteral("CalculationStop"), CalculationStop,
             QStringLiteral("Stop value of range used for calculation")},
            {QStringLiteral("DisplayStart"), DisplayStart,
             QStringLiteral("Start value of range used for display of line")},
            {QStringLiteral("DisplayStop"), DisplayStop,
             QStringLiteral("Stop value of range used for display of line")}};
}

// Case-insensitive lookup that rebuilds the list on each call; the first match wins, and an
// unknown name gives NaN.
double TRtFunctionSeries::Result(const QString& name) const {
    for (const TResult& r : Results())
        if (r.Name.compare(name, Qt::CaseInsensitive) == 0)
            return r.Value;
    return std::numeric_limits<double>::quiet_NaN();
}

// Example: a series named Fit gets the prefix "Fit.", and an unnamed one gets Series followed by
// its address in hex.
QString TRtFunctionSeries::VariablePrefix() const {
    // An unnamed series still gets keys of its own.
    const QString name = objectName().isEmpty()
                             ? QStringLiteral("Series%1").arg(reinterpret_cast<quintptr>(this), 0, 16)
                             : objectName();
    return name + u'.';
}

// Re-registers only when the prefix or the set of result names changes, compared through
// FRegisteredAs. If only the values changed, it just notifies the registry. The getters capture
// this and the name, and read Result when queried.
void TRtFunctionSeries::RegisterVariables() {
    TRtVariableRegistry& registry = TRtVariableRegistry::Instance();
    const QList<TResult> results = Results();
    QString names = VariablePrefix();
    QString values;
    for (const TResult& r : results) {
        names += u' ' + r.Name;
        values += QString::number(r.Value, 'g', 17) + u' ';
    }
    if (names != FRegisteredAs) {
        registry.Unregister(this);
        const QString prefix = VariablePrefix();
        registry.RegisterText(this, prefix, QStringLiteral("Formula"), [this] { return GetFormula(); },
                              QStringLiteral("Formula used for calculation"));
        for (const TResult& r : results) {
            const QString name = r.Name;
            registry.RegisterNumber(this, prefix, name, [this, name] { return Result(name); }, r.Description);
        }
        FRegisteredAs = names;
    } else if (values != FResultValues) {
        registry.NotifyChanged();
    }
    FResultValues = values;
}

// Reduces the curve to at most four points per pixel column along the axis: first, lowest, highest
// and last across it. Example: in one column, across values 5, 2, 9, 4 give 5, 2, 9, 4, while 3, 3
// gives a single 3. When logX or logY is set, xs and ys are log10 values and are raised back with
// pow.
void TRtFunctionSeries::DrawThrough(const std::vector<double>& xs, const std::vector<double>& ys, bool logX,
                                    bool logY, bool withinDisplay) {
    BeginPoints();
    if (!XAxis || !YAxis)
        return;
    const bool horizontal = XAxis->Horizontal();
    bool open = false;
    long column = 0;
    QPointF first, low, high, last;
    auto flush = [&] {
        if (!open)
            return;
        // Only consecutive duplicates are skipped, for example when first equals low.
        for (const QPointF& p : {first, low, high, last})
            if (FScreen.empty() || FScreen.back() != p) {
                FScreen.push_back(p);
                FScreenIndex.push_back(-1);
            }
        open = false;
    };
    for (size_t k = 0; k < xs.size() && k < ys.size(); ++k) {
        const double x = logX ? std::pow(10.0, xs[k]) : xs[k];
        const double y = logY ? std::pow(10.0, ys[k]) : ys[k];
        if (!std::isfinite(x) || !std::isfinite(y) || (withinDisplay && (x < DisplayStart || x > DisplayStop)))
            continue;
        const QPointF p = ToPixel(x, y);
        const double along = horizontal ? p.x() : p.y();
        const double across = horizontal ? p.y() : p.x();
        // Points in the same whole-pixel column along the axis share one group.
        const long c = static_cast<long>(std::floor(along));
        if (open && c == column) {
            const double lowAcross = horizontal ? low.y() : low.x();
            const double highAcross = horizontal ? high.y() : high.x();
            if (across < lowAcross)
                low = p;
            if (across > highAcross)
                high = p;
            last = p;
            continue;
        }
        flush();
        open = true;
        column = c;
        first = low = high = last = p;
    }
    flush();
}

// Caps n at the shortest vector. It skips outlier indices unless OutliersVisible, and checks the
// range on the raw X before any transformation. Weights become absolute values, and log10 is
// applied after the value transformations.
std::vector<TRtFunctionSeries::TValidPoint> TRtFunctionSeries::ValidPoints() const {
    std::vector<TValidPoint> points;
    const TRtCustomDoubleVector* x = XData();
    const TRtCustomDoubleVector* y = YData();
    if (!x || !y)
        return points;
    int n = std::min(x->Count(), y->Count());
    if (Weight)
        n = std::min(n, Weight->Count());
    points.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // With OutliersVisible the marks are ignored; the calculation range still applies.
        if (!OutliersVisible &&
            (x->IsOutlier(i) || y->IsOutlier(i) || (Weight && Weight->IsOutlier(i))))
            continue;
        const double rawX = x->GetValue(i);
        if (!(rawX >= CalculationStart && rawX <= CalculationStop))
            continue; // a NaN X never lies in the range
        double px = TransformedX(i);
        double py = TransformedY(i);
        double w = 1;
        if (Weight) {
            w = Weight->GetValue(i);
            if (WeightValueTransformation)
                w = WeightValueTransformation(w, i);
            w = std::fabs(w);
        }
        if (LogX)
            px = std::log10(px);
        if (LogY)
            py = std::log10(py);
        points.push_back({px, py, w});
    }
    return points;
}

TRtLinearRegression::TRtLinearRegression(QObject* aOwner) : TRtFunctionSeries(aOwner) {}

// The line lives in log space for each log flag. Example: Slope 2, Offset 1, LogX, x=100 gives
// 2·2+1=5, and with LogY also set the result is 1e5.
double TRtLinearRegression::GetY(double x) const {
    const double y = Slope * (LogX ? std::log10(x) : x) + Offset;
    return LogY ? std::pow(10.0, y) : y;
}

QString TRtLinearRegression::GetFormula() const {
    return QString::fromLatin1(LogY ? "lg(Y)=a+b(" : "Y=a+b(") +
           QString::fromLatin1(LogX ? "lg(X))" : "X)");
}

// Regression entries come first, followed by the base range entries.
QList<TRtFunctionSeries::TResult> TRtLinearRegression::Results() const {
    QList<TResult> list{
        {QStringLiteral("Offset"), Offset, QStringLiteral("The offset a of the regression line Y=a+mX")},
        {QStringLiteral("Slope"), Slope, QStringLiteral("The slope m of the regression line Y=a+mX")},
        {QStringLiteral("DeltaSlope"), DeltaSlope,
         QStringLiteral("Statistical error of slope m of the regression line Y=a+mX")},
        {QStringLiteral("DeltaOffset"), DeltaOffset,
         QStringLiteral("Statistical error of offset a of the regression line Y=a+mX")},
        {QStringLiteral("AverageX"), AverageX, QStringLiteral("Mean of X values")},
        {QStringLiteral("AverageY"), AverageY, QStringLiteral("Mean of Y values")},
        {QStringLiteral("VarianceX"), VarianceX, QStringLiteral("Variance of X values")},
        {QStringLiteral("VarianceY"), VarianceY, QStringLiteral("Variance of Y values")},
        {QStringLiteral("Probability"), Probability, QStringLiteral("Probability of the fitted line")},
        {QStringLiteral("Correlation"), Correlation, QStringLiteral("Correlation coefficient")},
        {QStringLiteral("SumOfResiduals"), SumOfResiduals,
         QStringLiteral("Sum of squared deviations of data points to fitted line")}};
    return list + TRtFunctionSeries::Results();
}

namespace {
// The quotient when it is a finite number; false where the platform would raise.
bool Divide(double numerator, double denominator, double& result) {
    if (denominator == 0 || std::isnan(numerator) || std::isnan(denominator))
        return false;
    result = numerator / denominator;
    return std::isfinite(result);
}

// !(value >= 0) rejects both negative values and NaN.
bool Root(double value, double& result) {
    if (!(value >= 0))
        return false;
    result = std::sqrt(value);
    return true;
}
} // namespace

// The incremental path applies only to plain data: unweighted, untransformed, linear, with a free
// offset, an automatic range and raw arrays. That path reads the raw arrays directly and applies
// none of the range or transformation filtering in ValidPoints.
bool TRtLinearRegression::AppendsApply() const {
    return !Weight && !XValueTransformation && !YValueTransformation && !WeightValueTransformation &&
           !LogX && !LogY && !FixedOffset && AutoStart && AutoStop && XData() && YData() &&
           XData()->RawData() && YData()->RawData();
}

// With one point or none, every previous result is kept unchanged.
void TRtLinearRegression::RunCalculation() {
    if (Count() <= 1)
        return;
    Slope = DeltaOffset = AverageX = AverageY = VarianceX = VarianceY = 0;
    Probability = Correlation = SumOfResiduals = 0;
    DeltaSlope = -DBL_MAX;
    DeltaOffset = DBL_MAX;
    if (!FixedOffset)
        Offset = 0;

    // Values appended since the last run over the whole data (plain points, automatic range)
    // update the centred sums in place (Welford); any other change sums afresh.
    const TRtCustomDoubleVector* xv = XData();
    const TRtCustomDoubleVector* yv = YData();
    const int n = Count();
    // Extends the sums only if they are valid (Count ≥ 0), the stored revisions and outlier flag
    // still match, and the count has not shrunk. Only indices from FSums.Count on are folded in.
    if (AppendsApply() && FSums.Count >= 0 && FSums.XRevision == xv->Revision() &&
        FSums.YRevision == yv->Revision() && FSums.OutliersVisible == OutliersVisible && n >= FSums.Count) {
        const double* rx = xv->RawData();
        const double* ry = yv->RawData();
        const bool skipOutliers = !OutliersVisible && (xv->OutlierCount() || yv->OutlierCount());
        for (int i = FSums.Count; i < n; ++i) {
            const double x = rx[i], y = ry[i];
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            if (skipOutliers && (xv->IsOutlier(i) || yv->IsOutlier(i)))
                continue;
            // The first accepted value becomes the shift origin.
            if (FSums.W == 0) {
                FSums.X0 = x;
                FSums.Y0 = y;
            }
            // About the shift: the centred sums stay as exact as the values' spread allows.
            const double sx = x - FSums.X0, sy = y - FSums.Y0;
            FSums.W += 1;
            const double dx = sx - FSums.Mx;
            const double dy = sy - FSums.My;
            FSums.Mx += dx / FSums.W;
            FSums.My += dy / FSums.W;
            FSums.Sxx += dx * (sx - FSums.Mx);
            FSums.Syy += dy * (sy - FSums.My);
            FSums.Sxy += dx * (sy - FSums.My);
        }
        FSums.Count = n;
        // If no accepted value has been seen yet, the averages and fit stay at their reset values.
        if (FSums.W == 0)
            return;
        AverageX = FSums.X0 + FSums.Mx;
        AverageY = FSums.Y0 + FSums.My;
        // Sum of w (y - a - b x)^2 with a = ym - b xm, from the centred sums.
        Finish(static_cast<size_t>(FSums.W), FSums.W, FSums.Sxx, FSums.Syy, FSums.Sxy, [this] {
            // Clamped at 0 because rounding can push the expression slightly negative.
            return std::max(0.0, FSums.Syy - 2 * Slope * FSums.Sxy + Slope * Slope * FSums.Sxx);
        });
        return;
    }
    // Marks the sums invalid; only a plain full pass below stores them again.
    FSums.Count = -1;

    const std::vector<TValidPoint> points = UsablePoints(false);
    double W = 0, sx = 0, sy = 0;
    for (const TValidPoint& p : points) {
        W += p.W;
        sx += p.W * p.X;
        sy += p.W * p.Y;
    }
    if (!Divide(sx, W, AverageX) || !Divide(sy, W, AverageY))
        return; // no weight: nothing to average
    const double xm = AverageX;
    const double ym = AverageY;
    double Sxx = 0, Syy = 0, Sxy = 0;
    for (const TValidPoint& p : points) {
        Sxx += p.W * (p.X - xm) * (p.X - xm);
        Syy += p.W * (p.Y - ym) * (p.Y - ym);
        // Using uncentred p.Y gives the same Sxy, because the weighted sum of (x − xm) is zero.
        Sxy += p.W * (p.X - xm) * p.Y;
    }

    // Fits a line through the fixed offset a, with b = Σw(y−a)x / Σw·x². Any failed step resets
    // the residuals and DeltaSlope to 0 and Probability to 1. VarianceX and VarianceY are set only
    // if every earlier division in the chain succeeded.
    if (FixedOffset) {
        const double a = Offset;
        double sxyA = 0, sxx0 = 0;
        for (const TValidPoint& p : points) {
            sxyA += p.W * (p.Y - a) * p.X;
            sxx0 += p.W * p.X * p.X;
        }
        DeltaOffset = 0;
        bool ok = Divide(sxyA, sxx0, Slope);
        if (ok) {
            SumOfResiduals = 0;
            for (const TValidPoint& p : points) {
                const double r = p.Y - Slope * p.X - a;
                SumOfResiduals += p.W * r * r;
            }
            double q = 0, r = 0;
            ok = Divide(SumOfResiduals, (W - 1) * sxx0, q) && Root(q, DeltaSlope) &&
                 Divide(SumOfResiduals, Syy, r) && Divide(Sxx, W - 1, VarianceX) &&
                 Divide(Syy, W - 1, VarianceY);
            Probability = 1 - r;
        }
        if (!ok) {
            SumOfResiduals = 0;
            DeltaSlope = 0;
            Probability = 1;
        }
        return;
    }

    // Stores the mean as the shift origin, so the running centred means restart at zero for later
    // appends.
    if (AppendsApply())
        FSums = TSums{n, xv->Revision(), yv->Revision(), OutliersVisible, xm, ym, W, 0, 0, Sxx, Syy, Sxy};
    Finish(points.size(), W, Sxx, Syy, Sxy, [&] {
        double sum = 0;
        for (const TValidPoint& p : points) {
            const double r = p.Y - Slope * p.X - Offset;
            sum += p.W * r * r;
        }
        return sum;
    });
}

// With count < 2 only the averages remain set. Correlation √VarX·b/√VarY equals Sxy/√(Sxx·Syy),
// and Probability is 1 − SSR/Syy. Example: points (0,0), (1,2), (2,4) give Sxx=2, Sxy=4, Syy=8,
// Slope 2, Offset 0, residuals 0, Correlation 1, Probability 1.
void TRtLinearRegression::Finish(size_t count, double W, double Sxx, double Syy, double Sxy,
                                 const std::function<double()>& residuals) {
    const double xm = AverageX, ym = AverageY;
    if (count < 2)
        return;
    if (W > 1) {
        VarianceX = Sxx / (W - 1);
        VarianceY = Syy / (W - 1);
    }
    if (Sxx > 0) {
        Slope = Sxy / Sxx;
        Offset = ym - Slope * xm;
        SumOfResiduals = residuals();
        double rootX = 0, rootY = 0, corr = 0, q = 0;
        const bool ok = Root(VarianceX, rootX) && Root(VarianceY, rootY) &&
                        Divide(rootX * Slope, rootY, corr) && Divide(SumOfResiduals, Syy, q);
        if (ok) {
            Correlation = corr;
            Probability = 1 - q;
        } else {
            Slope = 0;
            Offset = ym;
            Correlation = 1;
            Probability = 1;
            SumOfResiduals = 0;
        }
    } else {
        // With Sxx zero, all X values are equal, so the slope and offset are set to DBL_MAX.
        Slope = DBL_MAX;
        Offset = DBL_MAX;
        Correlation = 1;
        Probability = 1;
        SumOfResiduals = 0;
    }
    // DeltaSlope = √(SSR/((W−2)Sxx)) and DeltaOffset = √((1/W + xm²/Sxx)·SSR/(W−2)). At W=2 the
    // first Divide fails and both become 0. The plain division inside the last Root can give +inf,
    // which Root accepts, so the isfinite check is what rejects it.
    double q1 = 0, q2 = 0, ds = 0, dof = 0;
    const bool ok = Divide(SumOfResiduals, (W - 2) * Sxx, q1) && Root(q1, ds) &&
                    Divide(1.0, W, q2) && Divide(xm * xm, Sxx, dof) &&
                    Root((q2 + dof) * SumOfResiduals / (W - 2), dof) && std::isfinite(dof);
    if (ok) {
        DeltaSlope = ds;
        DeltaOffset = dof;
    } else {
        DeltaSlope = 0;
        DeltaOffset = 0;
        SumOfResiduals = 0;
    }
}

// Draws only the two display-range end points; with one data point or none, no line is drawn.
void TRtLinearRegression::CalculatePoints() {
    BeginPoints();
    if (!XAxis || !YAxis || Count() <= 1)
        return;
    const double y1 = GetY(DisplayStart), y2 = GetY(DisplayStop);
    if (!std::isfinite(y1) || !std::isfinite(y2) || !std::isfinite(DisplayStart) || !std::isfinite(DisplayStop))
        return;
    FScreen.push_back(ToPixel(DisplayStart, y1));
    FScreen.push_back(ToPixel(DisplayStop, y2));
    FScreenIndex = {-1, -1};
}

// ---- moving average -----------------------------------------------------------------------

TRtMovingAverage::TRtMovingAverage(QObject* aOwner) : TRtFunctionSeries(aOwner) {}

// The settings string makes a change in any averaging parameter force a recalculation through
// SameInputs.
void TRtMovingAverage::RunCalculation() {
    const QString settings = QStringLiteral("%1 %2 %3 %4 %5")
                                 .arg(AveragingMethod)
                                 .arg(AveragingDirection)
                                 .arg(AveragingRangeMethod)
                                 .arg(N, 0, 'g', 17)
                                 .arg(ExponentialFactorForN, 0, 'g', 17);
    if (SameInputs(settings))
        return;
    AverageX.clear();
    AverageY.clear();
    const std::vector<TValidPoint> points = UsablePoints(false);
    const int n = static_cast<int>(points.size());
    // In count mode the reach is N rounded, and at least 1.
    const double count = std::max(1.0, std::round(N));
    for (int i = 0; i < n; ++i) {
        double sw = 0, sy = 0;
        // Returns false at the first neighbour out of reach, which ends that walk. Because points
        // are in data order, not sorted by X, unsorted X can cut a walk short.
        auto take = [&](int j) {
            double d; // distance in points or in X
            double reach;
            if (AveragingRangeMethod == NasCount) {
                d = std::abs(i - j);
                reach = count;
                if (d >= reach)
                    return false;
            } else {
                d = std::fabs(points[static_cast<size_t>(i)].X - points[static_cast<size_t>(j)].X);
                reach = N;
                if (d > reach)
                    return false;
            }
            double w = 1;
            // Linear example in count mode with reach 3: d=0,1,2 give weights 1, 2/3, 1/3. In X
            // mode the enlarged denominator keeps a point at exactly d=N slightly above zero and
            // avoids dividing by zero when N is 0. Exponential: factor 0.5 at d=2 gives 0.25.
            if (AveragingMethod == LinearWeighted)
                w = 1 - d / (reach + (AveragingRangeMethod == NasCount ? 0 : reach * 1e-9 + 1e-300));
            else if (AveragingMethod == ExponentiallyWeighted)
                w = std::pow(1 - std::clamp(ExponentialFactorForN, 0.0, 1.0), d);
            w *= points[static_cast<size_t>(j)].W;
            sw += w;
            sy += w * points[static_cast<size_t>(j)].Y;
            return true;
        };
        // Walks downward from i, including i itself; UpAndDownwards then adds the points after i.
        for (int j = i; j >= 0 && take(j); --j) {
        }
        if (AveragingDirection == UpAndDownwards)
            for (int j = i + 1; j < n && take(j); ++j) {
            }
        // A total weight of zero drops the point from the averaged curve.
        if (sw > 0) {
            AverageX.push_back(points[static_cast<size_t>(i)].X);
            AverageY.push_back(sy / sw);
        }
    }
    // GetY uses bisection only when this holds.
    FAscending = std::is_sorted(AverageX.begin(), AverageX.end());
}

// Outside the span of the averaged X values the result is NaN, so sampled drawing skips those x.
double TRtMovingAverage::GetY(double x) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (AverageX.empty())
        return nan;
    const double t = LogX ? std::log10(x) : x;
    double y = nan;
    // Linear interpolation between the averaged points neighbouring x (in data order): the
    // first segment that holds x, found by bisection when X ascends.
    size_t first = 0;
    // Example: AverageX {1,2,4,8} with t=3: lower_bound gives j=2, the search starts at segment
    // [2,4], and the interpolation weight is (3−2)/(4−2)=0.5.
    if (FAscending && AverageX.size() > 2) {
        const size_t j = static_cast<size_t>(std::lower_bound(AverageX.begin(), AverageX.end(), t) - AverageX.begin());
        first = j > 0 ? j - 1 : 0;
    }
    for (size_t k = first; k + 1 < AverageX.size(); ++k) {
        const double a = AverageX[k], b = AverageX[k + 1];
        if ((t >= a && t <= b) || (t <= a && t >= b)) {
            y = a == b ? AverageY[k] : AverageY[k] + (AverageY[k + 1] - AverageY[k]) * (t - a) / (b - a);
            break;
        }
    }
    // A single averaged point matches only an exactly equal x.
    if (AverageX.size() == 1 && t == AverageX[0])
        y = AverageY[0];
    return LogY && std::isfinite(y) ? std::pow(10.0, y) : y;
}

QString TRtMovingAverage::GetFormula() const { return QStringLiteral("Moving average"); }

QList<TRtFunctionSeries::TResult> TRtMovingAverage::Results() const {
    return QList<TResult>{{QStringLiteral("Count"), static_cast<double>(AverageX.size()),
                           QStringLiteral("Number of averaged points")}} +
           TRtFunctionSeries::Results();
}

// Plots the averaged points themselves rather than sampling GetY, keeping those within the display
// range.
void TRtMovingAverage::CalculatePoints() {
    BeginPoints();
    if (!XAxis || !YAxis)
        return;
    for (size_t k = 0; k < AverageX.size(); ++k) {
        const double x = LogX ? std::pow(10.0, AverageX[k]) : AverageX[k];
        const double y = LogY ? std::pow(10.0, AverageY[k]) : AverageY[k];
        if (x < DisplayStart || x > DisplayStop)
            continue;
        FScreen.push_back(ToPixel(x, y));
        FScreenIndex.push_back(-1);
    }
}

