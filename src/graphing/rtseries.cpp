/*
 * Keeps the state of a plotted series. Changing an expression string resets the validity flags. A
 * line series pairs an X and a Y data vector by index; each value can pass through an optional
 * transformation that gets the value and its index. The series calls AttachSeries on each vector
 * it takes up and DetachSeries when it lets one go. The vector notification handlers set
 * FPointsModified, which tells the drawing code to work out the points again. Point series add
 * symbol settings, a sweep number read from the expressions, and a lookup of a child regression by
 * name.
 */
#include "tavlo/rtseries.h"

#include <algorithm>
#include <cmath>

#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtvector.h"

TRtSeries::TRtSeries(QObject* aOwner) : QObject(aOwner) {}

TRtSeries::~TRtSeries() = default;

void TRtSeries::SetXExpression(const QString& value) {
    // An equal expression changes nothing; any other clears both validity flags, so the
    // expressions must be tested again.
    if (value == FXExpression)
        return;
    FXExpression = value;
    ExpressionsTested = false;
    ExpressionsValid = false;
    ExpressionsChanged = true;
}

void TRtSeries::SetYExpression(const QString& value) {
    if (value == FYExpression)
        return;
    FYExpression = value;
    ExpressionsTested = false;
    ExpressionsValid = false;
    ExpressionsChanged = true;
}

TRtGraph2D* TRtSeries::Graph() const { return qobject_cast<TRtGraph2D*>(parent()); }

void TRtSeries::VectorChanged(TRtCustomDoubleVector*) { FPointsModified = true; }

void TRtSeries::VectorCleared(TRtCustomDoubleVector*) { FPointsModified = true; }

void TRtSeries::VectorDestroyed(TRtCustomDoubleVector*) { FPointsModified = true; }

TRtLineSeries::TRtLineSeries(QObject* aOwner)
    : TRtSeries(aOwner), Line(new TRtLineSettings(this)), Area(new TRtAreaSettings(this)) {}

TRtLineSeries::~TRtLineSeries() {
    if (FXData)
        FXData->DetachSeries(this);
    if (FYData)
        FYData->DetachSeries(this);
}

void TRtLineSeries::SetXData(TRtCustomDoubleVector* vector) {
    if (FXData == vector)
        return;
    // A vector that X and Y share is not detached when only one side moves away, because the other
    // side still uses it.
    if (FXData && FXData != FYData)
        FXData->DetachSeries(this);
    FXData = vector;
    if (FXData)
        FXData->AttachSeries(this);
    FPointsModified = true;
}

void TRtLineSeries::SetYData(TRtCustomDoubleVector* vector) {
    if (FYData == vector)
        return;
    if (FYData && FYData != FXData)
        FYData->DetachSeries(this);
    FYData = vector;
    if (FYData)
        FYData->AttachSeries(this);
    FPointsModified = true;
}

// Points are paired by index, so the surplus values of the longer vector are ignored.
int TRtLineSeries::Count() const {
    if (!FXData || !FYData)
        return 0;
    return std::min(FXData->Count(), FYData->Count());
}

// True when the counts differ or either vector has values it does not count as valid; this makes
// ValidCount scan the pairs one by one.
bool TRtLineSeries::HasInvalidPoints() const {
    if (!FXData || !FYData)
        return false;
    return FXData->Count() != FYData->Count() ||
           FXData->GetValidCountInclOutliers() != FXData->Count() ||
           FYData->GetValidCountInclOutliers() != FYData->Count();
}

int TRtLineSeries::ValidCount() const {
    const int n = Count();
    if (!HasInvalidPoints())
        return n;
    // A pair counts only when neither value is NaN. Example: X = {1, NaN, 3} with Y = {4, 5, 6}
    // gives 2.
    int valid = 0;
    for (int i = 0; i < n; ++i)
        valid += !std::isnan(FXData->GetValue(i)) && !std::isnan(FYData->GetValue(i)) ? 1 : 0;
    return valid;
}

double TRtLineSeries::TransformedX(int index) const {
    // A missing vector gives NaN, and that NaN still goes through the transformation with its
    // index.
    const double v = FXData ? FXData->GetValue(index) : std::nan("");
    return XValueTransformation ? XValueTransformation(v, index) : v;
}

double TRtLineSeries::TransformedY(int index) const {
    const double v = FYData ? FYData->GetValue(index) : std::nan("");
    return YValueTransformation ? YValueTransformation(v, index) : v;
}

void TRtLineSeries::VectorDestroyed(TRtCustomDoubleVector* vector) {
    // If X and Y share the dying vector, both pointers are cleared, before the base marks the
    // points modified.
    if (FXData == vector)
        FXData = nullptr;
    if (FYData == vector)
        FYData = nullptr;
    TRtSeries::VectorDestroyed(vector);
}

TRtPointSeries::TRtPointSeries(QObject* aOwner)
    : TRtLineSeries(aOwner), PointSymbol(new TRtPointSymbolSettings(this)) {}

int TRtPointSeries::GetSweepNode() const {
    // Searches the upper-cased X expression first, then Y. Within one expression the suffixes are
    // tried in table order, not by where they appear. Returns 0 when neither expression holds any
    // of them.
    static const char* const quantities[] = {".RS", ".X",  ".F",  ".P",  ".Z",  ".Y", ".G",
                                             ".B",  ".RP", ".LS", ".LP", ".CS", ".CP"};
    for (const QString& expression : {XExpression().toUpper(), YExpression().toUpper()}) {
        for (const char* q : quantities) {
            const qsizetype dot = expression.indexOf(QLatin1String(q));
            if (dot < 0)
                continue;
            // The four characters from two before the dot, digits only ("$N12.F" -> 12).
            const QString four = expression.mid(std::max<qsizetype>(0, dot - 2), 4);
            QString digits;
            for (QChar c : four)
                if (c.isDigit())
                    digits += c;
            return digits.toInt();
        }
    }
    return 0;
}

TRtLinearRegression* TRtPointSeries::Regression() const {
    // Only direct children are searched, by the series' own name followed by R; null when there is
    // none.
    const QString name = objectName() + u'R';
    for (QObject* child : children())
        if (auto* regression = qobject_cast<TRtLinearRegression*>(child))
            if (regression->objectName() == name)
                return regression;
    return nullptr;
}
