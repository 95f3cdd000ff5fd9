// The series variables of expressions: $S2.YAV, $S1.LRB, ...
#include <QString>

#include <limits>
#include <optional>
#include <vector>

#include "tavlo/graphfeed.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/numformat.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {

// Replaces series references in expression text, such as $S2.YAV, with the value of that series
// statistic or regression result, written in parentheses with a dot as the decimal mark.
// SubstituteSeries collects the series found for the ids 1 up to the measurement's SerieIDCounter.
// It then checks each '$' for a series name followed by a suffix from SerieSuffixes, and
// SerieValue computes the value for that suffix. Regression results are recalculated first when
// the regression's points have changed. A reference that cannot be resolved stays in the text
// unchanged.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The parentheses keep a negative value as one operand: -2 becomes (-2), so 3-$S1.Y turns into
// 3-(-2).
QString Paren(double v) { return u'(' + FloatToStrDot(v) + u')'; }

bool MatchesAt(const QString& text, qsizetype at, QStringView what) {
    // The length is checked first, so a match near the end of the text cannot read past it; the
    // comparison ignores case.
    return at + what.size() <= text.size() &&
           QStringView(text).mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// LRA through LRK must stay contiguous, because IsRegressionVar tests the range between them. LRR,
// LRMI and LRMA lie outside it and are computed from the series itself.
enum class TSerieVar { C, XS, XAV, XMI, XMA, YS, YAV, YMI, YMA, YP, Y, LRR, LRA, LRB, LRC, LRD,
                       LRE, LRF, LRG, LRH, LRI, LRJ, LRK, LRMI, LRMA };

struct TSerieSuffix {
    const char16_t* Text;
    TSerieVar Var;
};

// The first matching suffix wins, so longer suffixes must come before their prefixes: ".YP" and
// the other ".Y…" suffixes are listed before ".Y", or ".Y" would claim them.
const TSerieSuffix SerieSuffixes[] = {
    {u".C", TSerieVar::C},     {u".XS", TSerieVar::XS},   {u".XAV", TSerieVar::XAV},
    {u".XMI", TSerieVar::XMI}, {u".XMA", TSerieVar::XMA}, {u".YS", TSerieVar::YS},
    {u".YAV", TSerieVar::YAV}, {u".YMI", TSerieVar::YMI}, {u".YMA", TSerieVar::YMA},
    {u".YP", TSerieVar::YP},   {u".Y", TSerieVar::Y},     {u".LRR", TSerieVar::LRR},
    {u".LRA", TSerieVar::LRA}, {u".LRB", TSerieVar::LRB}, {u".LRC", TSerieVar::LRC},
    {u".LRD", TSerieVar::LRD}, {u".LRE", TSerieVar::LRE}, {u".LRF", TSerieVar::LRF},
    {u".LRG", TSerieVar::LRG}, {u".LRH", TSerieVar::LRH}, {u".LRI", TSerieVar::LRI},
    {u".LRJ", TSerieVar::LRJ}, {u".LRK", TSerieVar::LRK}, {u".LRMI", TSerieVar::LRMI},
    {u".LRMA", TSerieVar::LRMA},
};

bool IsRegressionVar(TSerieVar v) { return v >= TSerieVar::LRA && v <= TSerieVar::LRK; }

// NaN values are no measurement: the average is over the values that are numbers.
double Average(const TRtCustomDoubleVector* v) {
    // A missing vector, or one with no valid values, gives NaN rather than a division by zero.
    return v && v->GetValidCount() > 0 ? v->GetSum() / v->GetValidCount() : NaN;
}

// The value of a series variable; nothing when the series has no regression to read.
std::optional<QString> SerieValue(TRtPointSeries& s, TSerieVar var, int I) {
    const TRtCustomDoubleVector* x = s.XData();
    const TRtCustomDoubleVector* y = s.YData();
    auto stat = [](const TRtCustomDoubleVector* v, double (TRtCustomDoubleVector::*f)() const) {
        return v ? (v->*f)() : NaN;
    };
    if (IsRegressionVar(var)) {
        TRtLinearRegression* r = s.Regression();
        if (!r)
            return std::nullopt;
        // Recalculating only when the points have changed avoids a full fit for every reference.
        if (r->PointsModified() && r->XData() && r->YData())
            r->Calculate();
        switch (var) {
        case TSerieVar::LRA: return Paren(r->Offset);
        case TSerieVar::LRB: return Paren(r->Slope);
        case TSerieVar::LRC: return Paren(r->DeltaOffset);
        case TSerieVar::LRD: return Paren(r->DeltaSlope);
        case TSerieVar::LRE: return Paren(r->AverageX);
        case TSerieVar::LRF: return Paren(r->AverageY);
        case TSerieVar::LRG: return Paren(r->VarianceX);
        case TSerieVar::LRH: return Paren(r->VarianceY);
        case TSerieVar::LRI: return Paren(r->Probability);
        case TSerieVar::LRJ: return Paren(r->Correlation);
        // Only LRK reaches the default branch here, because IsRegressionVar limits var to LRA
        // through LRK.
        default: return Paren(r->SumOfResiduals);
        }
    }
    switch (var) {
    case TSerieVar::C: return Paren(s.ValidCount());
    case TSerieVar::XS: return Paren(stat(x, &TRtCustomDoubleVector::GetSum));
    case TSerieVar::XAV: return Paren(Average(x));
    case TSerieVar::XMI: return Paren(stat(x, &TRtCustomDoubleVector::GetMinimum));
    case TSerieVar::XMA: return Paren(stat(x, &TRtCustomDoubleVector::GetMaximum));
    case TSerieVar::YS: return Paren(stat(y, &TRtCustomDoubleVector::GetSum));
    case TSerieVar::YAV: return Paren(Average(y));
    case TSerieVar::YMI: return Paren(stat(y, &TRtCustomDoubleVector::GetMinimum));
    case TSerieVar::YMA: return Paren(stat(y, &TRtCustomDoubleVector::GetMaximum));
    case TSerieVar::YP: return I < 2 ? QStringLiteral("(0)") : Paren(y ? y->GetValue(I - 1) : NaN);
    case TSerieVar::Y: return Paren(y ? y->GetValue(I) : NaN);
    case TSerieVar::LRR: return Paren(s.CoefRange);
    // The window runs from I - CoefRange to I: with I 10 and CoefRange 3, it covers 7 to 10.
    case TSerieVar::LRMI: return Paren(y ? y->MinimumR(I - s.CoefRange, I) : NaN);
    case TSerieVar::LRMA: return Paren(y ? y->MaximumR(I - s.CoefRange, I) : NaN);
    default: return std::nullopt;
    }
}

} // namespace

void TGraphFeed::SubstituteSeries(QString& text, int I) const {
    LogLine(QStringLiteral("Replacing Serie and Regression related variables"));
    struct TEntry {
        QString Name; // "S" + k
        TRtPointSeries* Series;
    };
    std::vector<TEntry> entries;
    for (int k = 1; k <= FM.SerieIDCounter; ++k) {
        const QString variable = QStringLiteral("$S%1").arg(k);
        if (TRtPointSeries* s = FindSerie(variable))
            entries.push_back({variable.mid(1), s});
    }
    // Without any series, the text is returned unchanged.
    if (entries.empty())
        return;
    QString out;
    // pos marks the end of the text already copied to out; unreplaced parts are copied lazily,
    // when a replacement is made or at the end.
    qsizetype pos = 0;
    for (qsizetype at = text.indexOf(u'$'); at >= 0; at = text.indexOf(u'$', at + 1)) {
        for (const TEntry& e : entries) {
            if (!MatchesAt(text, at + 1, e.Name))
                continue;
            const qsizetype suffixAt = at + 1 + e.Name.size();
            // Requiring '.' right after the name keeps $S1 from matching inside $S12.
            if (suffixAt >= text.size() || text.at(suffixAt) != u'.')
                continue;
            bool claimed = false;
            for (const TSerieSuffix& s : SerieSuffixes) {
                const QStringView suffix(s.Text);
                if (!MatchesAt(text, suffixAt, suffix))
                    continue;
                claimed = true;
                // Without a value (no regression), the reference is left in the text, but it still
                // claims this '$', so no other series is tried.
                if (const std::optional<QString> value = SerieValue(*e.Series, s.Var, I)) {
                    out += QStringView(text).mid(pos, at - pos);
                    out += *value;
                    pos = suffixAt + suffix.size();
                }
                break;
            }
            if (claimed)
                break;
        }
    }
    out += QStringView(text).mid(pos);
    text = out;
}
