/*
 * Turns a graph axis's value range into a pixel scale and a list of ticks and labels, for linear,
 * seconds, logarithmic, date-time and rubric scalings, and measures and paints the result. A new
 * range comes from GetNewRanges, SetStartStop, ZoomIn or ZoomToStage. Each passes the raw ends
 * through RoundEnds, which clamps and repairs them, decides FDrawLog, picks LabelPart,
 * MajorTickPart and TickPart, and rounds the ends outward. CalculateTicks then fills the parallel
 * FTicks, FMajor and FGrid vectors and FLabels, which NeededThickness and PaintGr read. The tick
 * parts are counted in units of 10^FRangeExponent for linear scalings, in decades for drawn log
 * scales and in days for date-time, so RoundEnds must run before CalculateTicks.
 */
#include "tavlo/rtaxis.h"

#include <QDate>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTime>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tavlo/numformat.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"

namespace {
// Day counts on the same scale FormatDateTime uses; RoundEnds clamps date-time ends to them both
// before and after end rounding.
const double MinDateTime = -693593.0; // 0001-01-01
const double MaxDateTime = 2958465.99999; // 9999-12-31 23:59:59.999
// NumberToWorld clamps every pixel offset to plus or minus this, so huge values and NaN still give
// bounded coordinates.
const double PixelLimit = 100000.0;

double Pow10(int n) { return std::pow(10.0, n); }

// Banker's rounding, as the platform's Round.
double RoundHalfEven(double v) { return std::nearbyint(v); }

// The colour value is read as 0xAARRGGBB, so the FF at the front of the constructor's colours
// makes them opaque.
QColor ToQColor(TRtColor c) {
    return QColor::fromRgba(c);
}

// Only sets Bold when bold is true; a false bold leaves whatever style the font already has.
void SetFont(TRtFont* font, const QString& name, double size, bool bold, TRtColor color) {
    font->SetName(name);
    font->SetSize(size);
    font->SetFillColor(color);
    if (bold)
        font->SetStyle(TRtFontStyle::Bold);
}
} // namespace

namespace RtAxisMath {
// Gets the decimal exponent from printf's %.6e text, so the value is first rounded to 7
// significant digits: 0.0042 prints as 4.200000e-03 and gives -3, while 9.99999999 prints as
// 1.000000e+01 and gives 1. Zero, infinities and NaN give 0.
int Exponent(double value) {
    if (value == 0 || !std::isfinite(value))
        return 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6e", value);
    const char* e = std::strchr(buf, 'e');
    return e ? std::atoi(e + 1) : 0;
}

// Scales the value to its mantissa, e.g. 4200 becomes 4.2.
double Normalise(double value) { return value / Pow10(Exponent(value)); }

// Rounds up to a multiple of step times 10^exponent: adding 0.499999 before half-even rounding
// acts as a ceiling that leaves exact multiples alone. Example: value 23, step 5, exponent 0 gives
// 4.6 + 0.499999, rounded to 5, so 25; value 20 gives 4.499999, rounded to 4, so 20. A zero step
// returns the value unchanged.
double RoundUp(double value, double step, int exponent) {
    if (step == 0)
        return value;
    const double p = Pow10(exponent);
    return p * step * RoundHalfEven(value / p / step + 0.499999);
}

// Mirror of RoundUp: value 23, step 5, exponent 0 gives 4.6 - 0.499999 = 4.100001, rounded to 4,
// so 20.
double RoundDown(double value, double step, int exponent) {
    if (step == 0)
        return value;
    const double p = Pow10(exponent);
    return p * step * RoundHalfEven(value / p / step - 0.499999);
}

// Counts the mantissa digits at 7 significant digits after dropping the point and trailing zeros:
// 2.5 gives 25, so 2; 0.125 gives 125, so 3. ComputeLabelDigits uses it to know how fine a label
// step's last digit is.
int SignificantDigits(double value) {
    if (value == 0 || !std::isfinite(value))
        return 1;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6e", std::fabs(value));
    // Mantissa digits without trailing zeros.
    std::string m(buf, std::strchr(buf, 'e'));
    m.erase(std::remove(m.begin(), m.end(), '.'), m.end());
    while (m.size() > 1 && m.back() == '0')
        m.pop_back();
    return static_cast<int>(m.size());
}

QString FormatDateTime(const QString& format, double days) {
    if (!std::isfinite(days))
        return QString();
    const double whole = std::floor(days);
    qint64 ms = std::llround((days - whole) * 86400000.0);
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    // Rounding the fraction to milliseconds can reach a whole day, as with 0.9999999999. The carry
    // moves it to the next date, so QTime always gets a time inside the day.
    if (ms >= 86400000) {
        ms -= 86400000;
        date = date.addDays(1);
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    const QLocale locale;
    QString out;
    QChar lastToken;
    auto pad = [](int v, int width) { return QString::number(v).rightJustified(width, u'0'); };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run].toLower() == lower)
            ++run;
        // A quote starts literal text up to the next equal quote, or to the end if there is none.
        // The quotes themselves are not copied.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            out += format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        switch (lower.unicode()) {
        case u'y':
            out += run >= 3 ? pad(date.year(), 4) : pad(date.year() % 100, 2);
            break;
        case u'm':
            // An m run right after an hour token prints minutes, as in "hh:mm". Literal characters
            // between them do not reset lastToken, because the default branch skips its update.
            if (lastToken == u'h') {
                out += run >= 2 ? pad(time.minute(), 2) : QString::number(time.minute());
            } else if (run >= 4) {
                out += locale.monthName(date.month(), QLocale::LongFormat);
            } else if (run == 3) {
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += run == 2 ? pad(date.month(), 2) : QString::number(date.month());
            }
            break;
        case u'd':
            out += run >= 2 ? pad(date.day(), 2) : QString::number(date.day());
            break;
        case u'h':
            out += run >= 2 ? pad(time.hour(), 2) : QString::number(time.hour());
            break;
        case u'n':
            out += run >= 2 ? pad(time.minute(), 2) : QString::number(time.minute());
            break;
        case u's':
            out += run >= 2 ? pad(time.second(), 2) : QString::number(time.second());
            break;
        case u'z':
        case u'f':
            // Milliseconds are padded to three digits and cut to the run length, so "z" prints
            // tenths and "zzz" prints all three digits. Runs longer than three still give three.
            out += pad(time.msec(), 3).left(std::max<qsizetype>(run, 1));
            break;
        default:
            // Any other character run is copied as it stands and leaves lastToken unchanged.
            out += format.mid(i, run);
            i += run;
            continue;
        }
        lastToken = lower;
        i += run;
    }
    return out;
}
} // namespace RtAxisMath

using namespace RtAxisMath;

TRtAxis::TRtAxis(QObject* aOwner)
    : QObject(aOwner), ArrowPoint(new TRtAxisArrowPoint(this)), Font(new TRtFont(this)),
      CaptionFont(new TRtFont(this)), ExtraExponentFont(new TRtFont(this)) {
    // NaN until GetNewRanges finds series data. Comparisons with NaN are false, so RoundEnds' log
    // branch and ScrollLimits ignore these values.
    FValuesStart = FValuesStop = std::nan("");
    ArrowPoint->PointLength = 7;
    ArrowPoint->InnerLength = 5;
    ArrowPoint->PointHeight = 3;
    SetFont(Font, QStringLiteral("Arial"), 8, false, 0xFF00008B); // dark blue
    SetFont(CaptionFont, QStringLiteral("Times New Roman"), 14, true, 0xFF8B0000); // dark red
    SetFont(ExtraExponentFont, QStringLiteral("Arial"), 12, true, 0xFF00008B);
    // The initial range is whatever Start and Stop hold here. GetNewRanges falls back to it when
    // no visible series has a range, and the moving slit measures its window from it.
    FInitialStart = Start;
    FInitialStop = Stop;
    UpdateScale();
    // Changes to the arrow or to any of the three fonts are passed on as the axis's own Changed
    // signal.
    connect(ArrowPoint, &TRtAxisArrowPoint::Changed, this, &TRtAxis::Changed);
    connect(Font, &TRtFont::Changed, this, &TRtAxis::Changed);
    connect(CaptionFont, &TRtFont::Changed, this, &TRtAxis::Changed);
    connect(ExtraExponentFont, &TRtFont::Changed, this, &TRtAxis::Changed);
}

TRtAxis::~TRtAxis() = default;

void TRtAxis::SetPosition(TPosition value) {
    if (FPosition == value)
        return;
    FPosition = value;
    emit Changed();
}

// Null when the parent is not a TRtGraph2D; RelatedSeries then returns an empty list.
TRtGraph2D* TRtAxis::Graph() const { return qobject_cast<TRtGraph2D*>(parent()); }

QList<TRtLineSeries*> TRtAxis::RelatedSeries() const {
    QList<TRtLineSeries*> list;
    TRtGraph2D* graph = Graph();
    if (!graph)
        return list;
    // Collects the related series of every graph in the family, keeping only visible line series
    // that use this axis as X or Y.
    for (TRtGraph2D* g : graph->Family())
        for (TRtSeries* s : g->RelatedSeries())
            if (auto* ls = qobject_cast<TRtLineSeries*>(s))
                if (ls->Visible && (ls->XAxis == this || ls->YAxis == this))
                    list.append(ls);
    return list;
}

// A new pixel length or offset only changes the scale; ticks keep their values until
// CalculateTicks runs again.
void TRtAxis::SetLengthAndOffset(double length, double offset) {
    FLength = length;
    FOffset = offset;
    UpdateScale();
}

void TRtAxis::SetInitialRange(double start, double stop) {
    FInitialStart = start;
    FInitialStop = stop;
}

// For Seconds scaling, values are divided by FSecondsDivisor, which RoundEnds sets to 1, 60, 3600
// or 86400, so labels count minutes, hours or days. Other scalings use 1.
double TRtAxis::ScaleUnit() const { return Scaling == Seconds ? FSecondsDivisor : 1.0; }

// Units per pixel, e.g. Start 0, Stop 100 and length 500 give 0.2. The log branch needs positive
// ends; RoundEnds sets FDrawLog only after making both ends positive.
void TRtAxis::UpdateScale() {
    const double L = AxisLength();
    if (FDrawLog) {
        FLogStart = std::log10(Start);
        FLogStop = std::log10(Stop);
        FUnitsPerPixel = (FLogStop - FLogStart) / L;
    } else {
        FUnitsPerPixel = (Stop - Start) / L;
    }
}

// Linear example: Start 0, Stop 100, FLength 500, value 25 gives 125 pixels. A vertical axis that
// is not twisted turns this into 500 - 125 = 375, so larger values sit nearer the top, and then
// FOffset is added. Non-positive values on a log axis map to -100, and NaN maps to -PixelLimit.
double TRtAxis::NumberToWorld(double value) const {
    const double c = FUnitsPerPixel;
    double p;
    if (FDrawLog)
        p = value > 0 ? (std::log10(value) - FLogStart) / c : -100.0;
    else
        p = (value - Start) / c;
    if (std::isnan(p))
        p = -PixelLimit;
    const bool vertical = !Horizontal();
    if (vertical != Twisted)
        p = FLength - p;
    p = std::clamp(p, -PixelLimit, PixelLimit);
    return p + FOffset;
}

// The inverse of NumberToWorld, without clamping; a drawn log axis returns 10 raised to the log
// position.
double TRtAxis::WorldToNumber(double pixel) const {
    double p = pixel - FOffset;
    const bool vertical = !Horizontal();
    if (vertical != Twisted)
        p = FLength - p;
    if (FDrawLog)
        return std::pow(10.0, FLogStart + p * FUnitsPerPixel);
    return Start + p * FUnitsPerPixel;
}

// Estimated extent of a label across the axis direction: the label's projection.
double TRtAxis::EstimatedExtent(const QString& text) const {
    // Works without a painter: 1.6 times the font size per character across and 2.5 times the size
    // high, projected by RubricsAngle. Example: an 8-point "100" at angle 0 on a horizontal axis
    // gives 38.4.
    const double size = Font->Size();
    const double w = size * text.size() * 1.6;
    const double h = size * 2.5;
    const double a = RubricsAngle * M_PI / 180.0;
    if (Horizontal())
        return std::fabs(w * std::cos(a)) + std::fabs(h * std::sin(a));
    return std::fabs(w * std::sin(a)) + std::fabs(h * std::cos(a));
}

QString TRtAxis::ApplyScaleLabel(double value, QString text) const {
    // The handler may rewrite text through its reference; const_cast lets it receive a non-const
    // axis from this const method.
    if (OnGetScaleLabel)
        OnGetScaleLabel(const_cast<TRtAxis*>(this), value, text);
    return text;
}

// FMaxExponent is the larger exponent of the nonzero ends, or 0 when both ends are zero.
// FDisplayDigits is FMaxExponent minus the exponent of the last digit a label step needs. Example:
// ends 0 and 250, FRangeExponent 2, LabelPart 0.5 (a step of 50) gives 2 + 1 - 2 + 1 - 1 = 1, so
// FormatLabel prints max(0, 1 - 2) = 0 decimals.
void TRtAxis::ComputeLabelDigits(double start, double stop) {
    const int es = start == 0 ? INT_MIN : Exponent(start);
    const int ee = stop == 0 ? INT_MIN : Exponent(stop);
    FMaxExponent = std::max(es, ee);
    if (FMaxExponent == INT_MIN)
        FMaxExponent = 0;
    FDisplayDigits = FMaxExponent + SignificantDigits(LabelPart) - FRangeExponent -
                     Exponent(LabelPart) - 1;
    // Labels switch to a shared ·10^n factor when the largest exponent exceeds that of
    // MaxForExtraExponent and the labels would need no decimals, or when it falls below that of
    // MinForExtraExponent.
    FExtraExponent = (Exponent(MaxForExtraExponent) < FMaxExponent &&
                      FMaxExponent >= FDisplayDigits) ||
                     FMaxExponent < Exponent(MinForExtraExponent);
    FDisplayDigits += std::max(0, ExtraDigits);
    // A positive ExtraDigits adds digits; without the extra exponent it also guarantees at least
    // ExtraDigits decimals.
    if (ExtraDigits > 0 && !FExtraExponent)
        FDisplayDigits = std::max(FDisplayDigits, ExtraDigits + FMaxExponent);
}

QString TRtAxis::FormatLabel(double value) const {
    // Date-time labels use the FDateFormat chosen by AutoTickPartsDateTime. Rubric labels take the
    // list entry at the rounded value, and an index outside the list gives empty text.
    switch (Scaling) {
    case DateTime:
        return RtAxisMath::FormatDateTime(FDateFormat, value);
    case Rubrics: {
        const long i = std::lround(value);
        return (i >= 0 && i < RubricsList.size()) ? RubricsList[static_cast<int>(i)] : QString();
    }
    default:
        break;
    }
    // LogEE labels are the power k as 10\+k text. Other log labels print just enough decimals for
    // negative powers: 0.01 has k = -2 and prints as "0.01".
    if (IsLogScaling() && FDrawLog) {
        const int k = static_cast<int>(std::lround(std::log10(value)));
        if (Scaling == LogEE)
            return QStringLiteral("10\\+%1").arg(k);
        QString t = QString::number(value, 'f', std::max(0, -k));
        return t.replace(u'.', QChar(DecimalSeparator()));
    }
    double v = value / ScaleUnit();
    int decimals;
    // With the extra exponent, the value is shown as a mantissa: 250000 with FMaxExponent 5 and
    // FDisplayDigits 2 prints as "2.50". Decimals are capped at 18.
    if (FExtraExponent) {
        v /= Pow10(FMaxExponent);
        decimals = std::max(0, FDisplayDigits);
    } else {
        decimals = std::max(0, FDisplayDigits - FMaxExponent);
    }
    decimals = std::min(decimals, 18);
    QString t = QString::number(v, 'f', decimals);
    // No "-0".
    bool allZero = true;
    for (QChar c : t)
        if (c.isDigit() && c != u'0')
            allZero = false;
    if (allZero && t.startsWith(u'-'))
        t.remove(0, 1);
    return t.replace(u'.', QChar(DecimalSeparator()));
}

QString TRtAxis::ExtraExponentText() const {
    // A middle dot and 10\+ followed by FMaxExponent; PaintGr draws this text near the last
    // labels.
    return QString::fromUtf8("\u00B710\\+") + QString::number(FMaxExponent);
}

// Tries candidate steps from the LabelParts, MajorParts and MinorParts tables, scaled by e = 10,
// 1, 0.1 and so on for up to 12 decades. k estimates the label count from the normalised range d,
// and needed counts k + 1 label widths plus k gaps of 70 times LabelDistanceFactor. The loop stops
// at the first candidate whose need reaches the axis length and keeps its parts; if none does, the
// last candidate tried stays.
void TRtAxis::AutoTickPartsNormal(double start, double stop, double length) {
    const double range = stop - start;
    FRangeExponent = Exponent(range);
    const double d = range / Pow10(FRangeExponent);
    double e = 10;
    for (int guard = 0; guard < 12; ++guard, e /= 10) {
        bool taken = false;
        for (int i = 0; i < 3; ++i) {
            LabelPart = LabelParts[i] * e;
            MajorTickPart = MajorParts[i] * e;
            TickPart = MinorParts[i] * e;
            ComputeLabelDigits(start, stop);
            const double u = ScaleUnit();
            const double w = std::max(
                EstimatedExtent(ApplyScaleLabel(start * u, FormatLabel(start * u))),
                EstimatedExtent(ApplyScaleLabel(stop * u, FormatLabel(stop * u))));
            const double k = std::trunc(d / LabelPart + 0.5);
            const double needed = (k + 1) * w + k * 70 * LabelDistanceFactor;
            if (length <= needed) {
                taken = true;
                break;
            }
        }
        if (taken)
            break;
    }
}

void TRtAxis::AutoTickPartsLog(double start, double stop, double length) {
    // Log ranges are counted in whole decades, and part is the number of decades per label. It
    // grows from 1 until the labels fit, at 0.51 of a label width and 30 times LabelDistanceFactor
    // per gap. Example: 1 to 1e6, label width 30, factor 1, length 200: part 1 needs 7*15.3 + 180
    // = 287.1, too much; part 2 needs 4*15.3 + 90 = 151.2, which fits.
    const double decades = RoundHalfEven(std::log10(stop) - std::log10(start));
    FRangeExponent = static_cast<int>(decades);
    const double w = std::max(EstimatedExtent(FormatLabel(start)), EstimatedExtent(FormatLabel(stop)));
    double part = 1;
    while (part < 1000) {
        const double k = std::trunc(decades / part + 0.5);
        const double needed = (k + 1) * 0.51 * w + k * 30 * LabelDistanceFactor;
        if (length >= needed)
            break;
        part += 1;
    }
    LabelPart = part;
    // Steps under 3 decades tick every decade, with minor parts of a tenth. Larger steps are
    // rounded to a multiple of 3, so 4 becomes 3 and 5 becomes 6, with minor ticks at a third of
    // that.
    if (part <= 1 || part < 3) {
        MajorTickPart = 1;
        TickPart = 0.1;
    } else {
        LabelPart = 3 * RoundHalfEven(part / 3);
        MajorTickPart = LabelPart;
        TickPart = MajorTickPart / 3;
    }
    if (TickPart < 0.1)
        TickPart = 0.1;
}

namespace {
// A candidate date-time step: spacing of labels, major ticks and minor ticks in region units, plus
// the label format family. Second steps are given in milliseconds and minute steps in seconds,
// matching RegionUnit.
struct TDtStep {
    TRtAxis::TRegion Region;
    double Label, Major, Increment; // region units (months for month and year)
    int Format;                      // 0 ms, 1 s, 2 minute, 3 day+hour, 4 day, 5 long month,
                                     // 6 short month, 7 year
};
// Ordered from finest to coarsest; AutoTickPartsDateTime takes the first step whose labels fit, or
// the last one.
const TDtStep DtSteps[] = {
    {TRtAxis::RegionMillisecond, 5, 5, 1, 0},
    {TRtAxis::RegionMillisecond, 10, 10, 2, 0},
    {TRtAxis::RegionMillisecond, 20, 10, 2, 0},
    {TRtAxis::RegionMillisecond, 50, 50, 10, 0},
    {TRtAxis::RegionMillisecond, 100, 100, 20, 0},
    {TRtAxis::RegionMillisecond, 200, 100, 20, 0},
    {TRtAxis::RegionMillisecond, 500, 500, 100, 0},
    {TRtAxis::RegionSecond, 1000, 500, 100, 1},
    {TRtAxis::RegionSecond, 2000, 1000, 100, 1},
    {TRtAxis::RegionSecond, 5000, 2500, 500, 1},
    {TRtAxis::RegionSecond, 10000, 5000, 1000, 1},
    {TRtAxis::RegionSecond, 20000, 10000, 2000, 1},
    {TRtAxis::RegionSecond, 30000, 10000, 2000, 1},
    {TRtAxis::RegionMinute, 60, 30, 5, 2},
    {TRtAxis::RegionMinute, 120, 60, 10, 2},
    {TRtAxis::RegionMinute, 300, 300, 30, 2},
    {TRtAxis::RegionMinute, 600, 300, 60, 2},
    {TRtAxis::RegionMinute, 900, 300, 60, 2},
    {TRtAxis::RegionMinute, 1800, 900, 300, 2},
    {TRtAxis::RegionMinute, 3600, 900, 300, 2},
    {TRtAxis::RegionMinute, 10800, 3600, 900, 2},
    {TRtAxis::RegionHour, 6, 3, 1, 3},
    {TRtAxis::RegionHour, 12, 6, 1, 3},
    {TRtAxis::RegionHour, 24, 12, 3, 4},
    {TRtAxis::RegionHour, 48, 24, 6, 4},
    {TRtAxis::RegionDay, 1, 7, 1, 4},
    {TRtAxis::RegionDay, 2, 7, 1, 4},
    {TRtAxis::RegionMonth, 1, 1, 1, 5},
    {TRtAxis::RegionMonth, 3, 3, 1, 6},
    {TRtAxis::RegionMonth, 6, 6, 1, 6},
    {TRtAxis::RegionYear, 12, 12, 1, 7},
    {TRtAxis::RegionYear, 24, 12, 3, 7},
    {TRtAxis::RegionYear, 60, 60, 12, 7},
    {TRtAxis::RegionYear, 120, 60, 12, 7},
    {TRtAxis::RegionYear, 240, 120, 24, 7},
    {TRtAxis::RegionYear, 300, 300, 60, 7},
    {TRtAxis::RegionYear, 600, 300, 60, 7},
    {TRtAxis::RegionYear, 1200, 600, 120, 7},
    {TRtAxis::RegionYear, 2400, 1200, 300, 7},
    {TRtAxis::RegionYear, 6000, 3000, 600, 7},
    {TRtAxis::RegionYear, 12000, 6000, 1200, 7},
    {TRtAxis::RegionYear, 24000, 12000, 1200, 7},
};

// Length of one region unit in days (months counted as 30.436875 days).
double RegionUnit(TRtAxis::TRegion region) {
    // Days per region unit. Month and year regions use the average month only to estimate spacing;
    // their ticks fall on calendar month starts through MonthIndex and MonthStart.
    switch (region) {
    case TRtAxis::RegionMillisecond: return 1.0 / 86400000.0;
    case TRtAxis::RegionSecond: return 1.0 / 86400000.0; // steps are given in ms
    case TRtAxis::RegionMinute: return 1.0 / 86400.0;     // steps are given in s
    case TRtAxis::RegionHour: return 1.0 / 24.0;
    case TRtAxis::RegionDay: return 1.0;
    case TRtAxis::RegionMonth:
    case TRtAxis::RegionYear: return 30.436875;
    }
    return 1.0;
}

bool MonthBased(TRtAxis::TRegion r) { return r == TRtAxis::RegionMonth || r == TRtAxis::RegionYear; }

// Month index (year * 12 + month - 1) of a date-time and back.
long MonthIndex(double days) {
    // Example: day 0 is 1899-12-30, which gives 1899*12 + 11 = 22799.
    const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(days)));
    return static_cast<long>(d.year()) * 12 + d.month() - 1;
}
double MonthStart(long index) {
    // Inverse of MonthIndex, at the first of the month: 22799 gives 1899-12-01, which is -29 days.
    const QDate d(static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, 1);
    return static_cast<double>(QDate(1899, 12, 30).daysTo(d));
}
} // namespace

void TRtAxis::AutoTickPartsDateTime(double start, double stop, double length) {
    const double range = stop - start;
    // Shortens DayFormat for tick labels: yyyy becomes yy, dd becomes d and mm becomes m.
    const QString day = [this] {
        QString f = DayFormat;
        f.replace(QStringLiteral("yyyy"), QStringLiteral("yy"), Qt::CaseInsensitive);
        f.replace(QStringLiteral("dd"), QStringLiteral("d"), Qt::CaseInsensitive);
        f.replace(QStringLiteral("mm"), QStringLiteral("m"), Qt::CaseInsensitive);
        return f;
    }();
    // Drops the last "ss" and the separator in front of it, so "hh:nn:ss" becomes "hh:nn". An "ss"
    // at position 0 is kept.
    const QString minute = [this] {
        QString f = MinuteFormat;
        const qsizetype s = f.lastIndexOf(QStringLiteral("ss"), -1, Qt::CaseInsensitive);
        if (s > 0)
            f = f.left(s - 1) + f.mid(s + 2);
        return f;
    }();
    const TDtStep* chosen = &DtSteps[std::size(DtSteps) - 1];
    QString format;
    // Steps that would make 1000 or more labels are skipped. Otherwise b labels, estimated at 0.48
    // of the width of the start date printed in the step's format plus 120 times
    // LabelDistanceFactor per gap, must fit in the length. When no step fits, the loop runs to the
    // end, so format already belongs to the last step, which is the fallback.
    for (const TDtStep& step : DtSteps) {
        switch (step.Format) {
        case 0: format = MillisecondFormat; break;
        case 1: format = SecondFormat; break;
        // Minute labels carry the day too once the range covers more than one day.
        case 2: format = range > 1 ? day + u' ' + minute : minute; break;
        case 3: format = day + u' ' + minute; break;
        case 4: format = day; break;
        case 5: format = LongMonthFormat; break;
        case 6: format = ShortMonthFormat; break;
        default: format = QStringLiteral("yyyy"); break;
        }
        const double stepDays = step.Label * RegionUnit(step.Region);
        const double x = range / stepDays;
        if (x >= 1000)
            continue;
        const double b = std::trunc(x + 0.5);
        const double w = EstimatedExtent(RtAxisMath::FormatDateTime(format, start));
        if (length < (b + 1) * w * 0.48 + b * 120 * LabelDistanceFactor)
            continue;
        chosen = &step;
        break;
    }
    FRegion = chosen->Region;
    FDtLabel = chosen->Label;
    FDtMajor = chosen->Major;
    FDtIncrement = chosen->Increment;
    FDateFormat = format;
    const double unit = RegionUnit(FRegion);
    // The chosen step is converted to days, the unit the date-time tick code and RoundEnd work in.
    LabelPart = FDtLabel * unit;
    MajorTickPart = FDtMajor * unit;
    TickPart = FDtIncrement * unit;
    FRangeExponent = Exponent(range);
}

// Panning never rounds ends. The ZoomToNothing modes round only while not zoomed, and every other
// mode except RndNothing always rounds. TicksNormal moves its first and last ticks inside the
// range when this is false.
bool TRtAxis::EndsRounded() const {
    if (Panning)
        return false;
    switch (EndRounding) {
    case RndNothing: return false;
    case RndToMajorZoomToNothing:
    case RndToMinorZoomToNothing: return !Zoomed();
    default: return true;
    }
}

// Major spacing in axis values: 1 for rubrics, days for date-time, decades for a drawn log scale.
// Otherwise it is the part times 10^FRangeExponent times the seconds unit, e.g. 0.5, exponent 2
// and unit 1 give 50.
double TRtAxis::MajorIncrement() const {
    if (Scaling == DateTime || Scaling == Rubrics)
        return Scaling == Rubrics ? 1 : MajorTickPart;
    if (IsLogScaling() && FDrawLog)
        return MajorTickPart;
    return MajorTickPart * Pow10(FRangeExponent) * ScaleUnit();
}

double TRtAxis::MinorIncrement() const {
    if (Scaling == DateTime || Scaling == Rubrics)
        return Scaling == Rubrics ? 1 : TickPart;
    if (IsLogScaling() && FDrawLog)
        return TickPart;
    return TickPart * Pow10(FRangeExponent) * ScaleUnit();
}

double TRtAxis::RoundEnd(bool up, bool major, double value) const {
    // Rubrics round to whole numbers, with 1e-9 of slack so values that are nearly whole do not
    // move a step.
    if (Scaling == Rubrics)
        return up ? std::ceil(value - 1e-9) : std::floor(value + 1e-9);
    if (IsLogScaling() && FDrawLog) {
        if (value <= 0)
            return value;
        const double lg = std::log10(value);
        // Major log rounding goes to a power of ten at a multiple of the major part: 350 rounded
        // up with part 1 becomes 1000. Minor log rounding goes to a whole multiple of the value's
        // own decade: 350 becomes 400 up or 300 down.
        if (major) {
            const double part = std::max(1.0, MajorTickPart);
            const double k = up ? std::ceil(lg / part - 1e-9) : std::floor(lg / part + 1e-9);
            return Pow10(static_cast<int>(k * part));
        }
        const int k = static_cast<int>(std::floor(lg + 1e-12));
        const double m = value / Pow10(k);
        const double r = up ? std::ceil(m - 1e-9) : std::floor(m + 1e-9);
        return r * Pow10(k);
    }
    if (Scaling == DateTime) {
        // Month-based ends go to month starts whose index is a multiple of the step. Example with
        // a 3-month step and a date inside February: down gives January 1; up moves to March,
        // whose index is 2 above a multiple of 3, and then adds 3 to reach April 1.
        if (MonthBased(FRegion)) {
            const long months = static_cast<long>(major ? FDtMajor : FDtIncrement);
            long idx = MonthIndex(value);
            const double startOfMonth = MonthStart(idx);
            if (up && value > startOfMonth + 1e-9)
                ++idx;
            // The double modulo keeps the remainder non-negative, including for negative month
            // indexes.
            long r = idx - ((idx % months) + months) % months;
            if (up && r < idx)
                r += months;
            return MonthStart(r);
        }
        const double inc = major ? MajorTickPart : TickPart;
        if (inc <= 0)
            return value;
        return inc * (up ? std::ceil(value / inc - 1e-6) : std::floor(value / inc + 1e-6));
    }
    const double u = ScaleUnit();
    const double part = major ? MajorTickPart : TickPart;
    // Linear ends are rounded in seconds-scaled units and scaled back afterwards.
    return (up ? RoundUp(value / u, part, FRangeExponent) : RoundDown(value / u, part, FRangeExponent)) * u;
}

void TRtAxis::RoundEnds(double& start, double& stop) {
    // 1, 2: clamps.
    if (Scaling == DateTime) {
        // The comparisons in step 3 treat NaN ends as reversed, so a missing range becomes 0 to
        // 100, or 1 to 10 on log scalings. Date-time ends are swapped instead.
        start = std::clamp(start, MinDateTime, MaxDateTime);
        stop = std::clamp(stop, MinDateTime, MaxDateTime);
    }
    if (Scaling == Seconds || Scaling == Rubrics) {
        if (start < 0)
            start = 0;
        if (stop < 0)
            stop = 1;
    }
    // 3. Reversed ends.
    if (!(stop >= start) && Scaling != DateTime) {
        if (IsLogScaling()) {
            start = 1;
            stop = 10;
        } else {
            start = 0;
            stop = 100;
        }
    }
    if (Scaling == DateTime && !(stop >= start))
        std::swap(start, stop);
    // 4. Equal ends.
    if (start == stop) {
        if (Scaling == DateTime) {
            stop += 1.0 / 1440.0;
        } else {
            const double e = start == 0 ? 1.0 : Pow10(Exponent(start));
            if (StartEnd == AutoRange)
                start -= e;
            if (StopEnd == AutoRange || StartEnd != AutoRange)
                stop += e;
        }
    }
    // 5. Logarithmic ends.
    FDrawLog = false;
    if (IsLogScaling()) {
        // A non-positive log start becomes the smallest positive data value, taken from
        // FValuesStart or the series, or 0.01 when there is none. A stop at or below the start is
        // set one decade above it.
        if (!(start > 0)) {
            double smallest = std::nan("");
            if (FValuesStart > 0) {
                smallest = FValuesStart;
            } else {
                for (TRtLineSeries* s : RelatedSeries()) {
                    const double v = s->SmallestPositive(s->XAxis == this);
                    if (v > 0 && !(smallest <= v))
                        smallest = v;
                }
            }
            start = smallest > 0 ? smallest : 0.01;
        }
        if (!(stop > 0))
            stop = 1;
        if (stop <= start)
            stop = start * 10;
        // A log scaling is drawn linearly when LogToNormalScalingLevel is nonzero and the range
        // spans no more decades than that. Example: level 1 with 2 to 8 spans 0.6 decades, so
        // FDrawLog is false.
        FDrawLog = !(LogToNormalScalingLevel != 0 &&
                     LogToNormalScalingLevel >= std::log10(stop) - std::log10(start));
    }
    // 6. Tick parts.
    const double length = AxisLength();
    if (Scaling == Seconds) {
        const double larger = std::max(std::fabs(start), std::fabs(stop));
        // Example: ends 0 to 5000 give a divisor of 3600, so labels are in hours.
        FSecondsDivisor = larger >= 86400 ? 86400 : larger >= 3600 ? 3600 : larger >= 60 ? 60 : 1;
    }
    // While panning, the current tick parts stay as they are. Without automatic parts, only
    // FRangeExponent follows the new range.
    if (AutoTickParts && !Panning) {
        if (Scaling == DateTime)
            AutoTickPartsDateTime(start, stop, length);
        else if (IsLogScaling() && FDrawLog)
            AutoTickPartsLog(start, stop, length);
        else if (Scaling == Rubrics) {
            LabelPart = MajorTickPart = TickPart = 1;
            FRangeExponent = 0;
        } else {
            const double u = ScaleUnit();
            AutoTickPartsNormal(start / u, stop / u, length);
        }
    } else if (IsLogScaling() && FDrawLog) {
        FRangeExponent = static_cast<int>(RoundHalfEven(std::log10(stop) - std::log10(start)));
    } else if (Scaling != DateTime) {
        FRangeExponent = Exponent((stop - start) / ScaleUnit());
    }
    // 7. End rounding, outward.
    if (!Panning) {
        int mode = 0; // 0 none, 1 minor, 2 major
        switch (EndRounding) {
        case RndToMajorZoomToMinor: mode = Zoomed() ? 1 : 2; break;
        case RndToMajorZoomToNothing: mode = Zoomed() ? 0 : 2; break;
        case RndToMajor: mode = 2; break;
        case RndToMinorZoomToNothing: mode = Zoomed() ? 0 : 1; break;
        case RndToMinor: mode = 1; break;
        case RndNothing: mode = 0; break;
        }
        if (mode > 0) {
            start = RoundEnd(false, mode == 2, start);
            stop = RoundEnd(true, mode == 2, stop);
        }
    }
    // 8. Clamp, label digits, log parts.
    if (Scaling == DateTime) {
        start = std::clamp(start, MinDateTime, MaxDateTime);
        stop = std::clamp(stop, MinDateTime, MaxDateTime);
    } else if (IsLogScaling() && FDrawLog) {
        if (TickPart < 0.1)
            TickPart = 0.1;
        if (MajorTickPart < 1)
            MajorTickPart = 1;
    } else if (Scaling != Rubrics) {
        const double u = ScaleUnit();
        ComputeLabelDigits(start / u, stop / u);
        if (TickPart < 1e-5)
            TickPart = 0.1;
        MajorTickPart = std::max(MajorTickPart, TickPart);
        LabelPart = std::max(LabelPart, TickPart);
    }
}

// The slave range is the master's range times SlaveSlope plus SlaveOffset: slope 2 and offset 10
// map 0 to 100 onto 10 to 210. The identity mapping copies the master's parts so ticks line up.
// Any other mapping runs RoundEnds on copies with rounding off, only to choose its own parts, and
// keeps the unrounded ends. The caller must ensure MasterAxis is set.
void TRtAxis::SlaveFromMaster() {
    TRtAxis* m = MasterAxis;
    Scaling = m->Scaling;
    double s = m->Start * SlaveSlope + SlaveOffset;
    double e = m->Stop * SlaveSlope + SlaveOffset;
    if (SlaveSlope == 1 && SlaveOffset == 0) {
        LabelPart = m->LabelPart;
        MajorTickPart = m->MajorTickPart;
        TickPart = m->TickPart;
        FRangeExponent = m->FRangeExponent;
        FDrawLog = m->FDrawLog;
        FRegion = m->FRegion;
        FDtLabel = m->FDtLabel;
        FDtMajor = m->FDtMajor;
        FDtIncrement = m->FDtIncrement;
        FDateFormat = m->FDateFormat;
        FSecondsDivisor = m->FSecondsDivisor;
        if (Scaling != DateTime && !(IsLogScaling() && FDrawLog))
            ComputeLabelDigits(s / ScaleUnit(), e / ScaleUnit());
    } else {
        if (e < s)
            std::swap(s, e);
        double rs = s, re = e;
        const TEndRounding saved = EndRounding;
        EndRounding = RndNothing;
        RoundEnds(rs, re);
        EndRounding = saved;
    }
    Start = s;
    Stop = e;
}

void TRtAxis::GetNewRanges() {
    // The data range of the visible series.
    double lo = std::nan(""), hi = std::nan("");
    // Unions the ranges of the visible series. A NaN start fails every comparison, so the first
    // range found is taken as it is.
    for (TRtLineSeries* s : RelatedSeries()) {
        double a, b;
        if (!s->GetRange(s->XAxis == this, a, b))
            continue;
        if (!(lo <= a))
            lo = a;
        if (!(hi >= b))
            hi = b;
    }
    FValuesStart = lo;
    FValuesStop = hi;
    // Slave axes take their range from the master. A zoomed axis keeps its range but still records
    // the data range above.
    if (IsSlaveAxis && MasterAxis && MasterAxis != this) {
        SlaveFromMaster();
        CalculateTicks();
        return;
    }
    if (Zoomed())
        return;
    if (std::isnan(lo) || std::isnan(hi)) {
        lo = FInitialStart;
        hi = FInitialStop;
    }
    double start = Start, stop = Stop;
    // The moving slit is a window of fixed width. Its stop moves forward in whole increments once
    // data passes it. Example: initial 0 to 10, no width or increment set: width 10, increment
    // 10/3; data up to 12 moves the stop to 13.333 and the start to 3.333.
    if (StopEnd == MovingSlit) {
        double width = MovingSlitWidth > 0 ? MovingSlitWidth : FInitialStop - FInitialStart;
        if (!(width > 0))
            width = 1;
        double inc = MovingSlitIncrement;
        if (!(inc > 0) || inc > width)
            inc = width / 3;
        stop = FInitialStart + width;
        if (hi > stop)
            stop += std::ceil((hi - stop) / inc) * inc;
        start = stop - width;
        if (lo > start && FInitialStart > start)
            start = FInitialStart;
    } else {
        // FirstSet ends only widen: the current start or stop is kept unless the data goes beyond
        // it. Any other end mode keeps the current value.
        switch (StartEnd) {
        case AutoRange: start = lo; break;
        case FirstSet: start = std::min(Start, lo); break;
        default: break;
        }
        switch (StopEnd) {
        case AutoRange: stop = hi; break;
        case FirstSet: stop = std::max(Stop, hi); break;
        default: break;
        }
    }
    RoundEnds(start, stop);
    Start = start;
    Stop = stop;
    CalculateTicks();
}

// Takes stop before start. Unlike GetNewRanges, it emits Changed.
void TRtAxis::SetStartStop(double stop, double start) {
    double s = start, e = stop;
    RoundEnds(s, e);
    Start = s;
    Stop = e;
    CalculateTicks();
    emit Changed();
}

void TRtAxis::RangeModified() {
    // The zoom history is cleared before refitting the axis to the data.
    ZoomClearBuffer();
    GetNewRanges();
}

void TRtAxis::Modified() { emit Changed(); }

// The three vectors stay parallel: index i in each describes the same tick.
void TRtAxis::AddTick(double value, bool major, bool grid) {
    FTicks.push_back(value);
    FMajor.push_back(major);
    FGrid.push_back(grid);
}

void TRtAxis::AddLabel(double value, const QString& text) {
    TRtAxisLabel label;
    label.Value = value;
    // OnGetScaleLabel runs here, so it sees every label that any tick routine adds.
    label.Text = ApplyScaleLabel(value, text);
    FLabels.push_back(label);
}

// Works in seconds-scaled units. When the ends are not rounded, the first and last ticks move
// inward to minor multiples. Example: 0 to 100, exponent 2, TickPart 0.1 and LabelPart 0.5 give 11
// ticks 10 apart, with labels at 0, 50 and 100.
void TRtAxis::TicksNormal() {
    const double u = ScaleUnit();
    const double s = Start / u, e = Stop / u;
    const int n = FRangeExponent;
    const double p10 = Pow10(n);
    double first = s, last = e;
    if (!EndsRounded()) {
        first = RoundUp(s, TickPart, n);
        last = RoundDown(e, TickPart, n);
        if (last < first) {
            first = s;
            last = e;
        }
    }
    const double minor = TickPart == 0 ? 1 : TickPart;
    // The tick count is the number of minor steps plus one, at least 2 and at most 100000, spread
    // evenly from first to last.
    double cnt = RoundHalfEven((last - first) / p10 / minor + 1);
    if (!(cnt >= 2))
        cnt = 2;
    cnt = std::min(cnt, 100000.0);
    const double step = (last - first) / (cnt - 1);
    const double tol = 0.6 * step;
    double nextLabel = RoundUp(first, LabelPart, n);
    double nextMajor = RoundUp(first, MajorTickPart, n);
    for (int i = 0; i < static_cast<int>(cnt); ++i) {
        double t = first + i * step;
        bool major = false, grid = false;
        if (std::fabs(t - nextLabel) <= tol) {
            const double labelValue = nextLabel;
            // Snapping to the exact label value removes floating drift such as 49.9999999, so the
            // tick and its label share one position.
            if (std::fabs(t - labelValue) < step * 1e-6)
                t = labelValue;
            AddLabel(t * u, FormatLabel(labelValue * u));
            grid = MajorGridMode == AtLabel;
            nextLabel = RoundUp(t + tol, LabelPart, n);
        }
        if (std::fabs(t - nextMajor) <= tol) {
            major = true;
            grid = grid || MajorGridMode == AtMajorTick;
            // The next major is found from the next tick position, while the next label is found
            // from the current tick plus the tolerance.
            nextMajor = RoundUp(first + (i + 1) * step, MajorTickPart, n);
        }
        AddTick(t * u, major, grid);
    }
}

void TRtAxis::TicksLog() {
    const double ls = std::log10(Start), le = std::log10(Stop);
    const int labelStep = std::max(1, static_cast<int>(std::lround(LabelPart)));
    auto decadeLabel = [&](int k) { return k % labelStep == 0; };
    // Steps larger than a decade give one tick per power of ten whose exponent is divisible by the
    // minor part. Labels go on exponents divisible by the label step.
    if (MajorTickPart > 1.001) {
        const int minor = std::max(1, static_cast<int>(std::lround(TickPart)));
        const int major = std::max(1, static_cast<int>(std::lround(MajorTickPart)));
        for (int k = static_cast<int>(std::ceil(ls - 1e-9)); k <= std::floor(le + 1e-9); ++k) {
            if (k % minor != 0)
                continue;
            const bool isMajor = k % major == 0;
            const bool label = decadeLabel(k);
            const double v = Pow10(k);
            AddTick(v, isMajor, MajorGridMode == AtLabel ? label : isMajor);
            if (label)
                AddLabel(v, FormatLabel(v));
        }
        return;
    }
    // Otherwise every 1 to 9 times 10^k inside the range, with a relative slack of 1e-9, gets a
    // tick. Only 10^k itself is major, and it is labelled when its exponent is divisible by the
    // label step: 1 to 1000 with step 1 labels 1, 10, 100 and 1000.
    for (int k = static_cast<int>(std::floor(ls)); k <= std::ceil(le); ++k) {
        for (int m = 1; m <= 9; ++m) {
            const double v = m * Pow10(k);
            if (v < Start * (1 - 1e-9) || v > Stop * (1 + 1e-9))
                continue;
            const bool isMajor = m == 1;
            const bool label = isMajor && decadeLabel(k);
            AddTick(v, isMajor, MajorGridMode == AtLabel ? label : isMajor);
            if (label)
                AddLabel(v, FormatLabel(v));
        }
    }
}

void TRtAxis::TicksDateTime() {
    // Month indexes count from year 0, so divisibility follows the calendar: a label step of 12
    // labels each January, and a step of 3 labels January, April, July and October. At most 5000
    // months are walked.
    if (MonthBased(FRegion)) {
        const long inc = std::max(1L, static_cast<long>(FDtIncrement));
        const long major = std::max(1L, static_cast<long>(FDtMajor));
        const long label = std::max(1L, static_cast<long>(FDtLabel));
        long idx = MonthIndex(Start);
        if (MonthStart(idx) < Start - 1e-9)
            ++idx;
        for (int guard = 0; guard < 5000; ++idx, ++guard) {
            const double v = MonthStart(idx);
            if (v > Stop + 1e-9)
                break;
            if (idx % inc != 0)
                continue;
            const bool isMajor = idx % major == 0;
            const bool isLabel = idx % label == 0;
            AddTick(v, isMajor, MajorGridMode == AtLabel ? isLabel : isMajor);
            if (isLabel)
                AddLabel(v, FormatLabel(v));
        }
        return;
    }
    const double unit = RegionUnit(FRegion);
    const double inc = FDtIncrement * unit;
    // Ticks fall on whole multiples of the increment counted from day 0. Example: the hour step 6,
    // 3, 1 ticks every hour, majors every 3 hours and labels at 0, 6, 12 and 18 o'clock.
    const long long majorEvery = std::max(1LL, std::llround(FDtMajor / FDtIncrement));
    const long long labelEvery = std::max(1LL, std::llround(FDtLabel / FDtIncrement));
    long long k = static_cast<long long>(std::ceil(Start / inc - 1e-6));
    const long long last = static_cast<long long>(std::floor(Stop / inc + 1e-6));
    // At most 20001 ticks are made; a longer run keeps the last ones.
    if (last - k > 20000)
        k = last - 20000;
    for (; k <= last; ++k) {
        const double v = k * inc;
        const bool isMajor = k % majorEvery == 0;
        const bool isLabel = k % labelEvery == 0;
        AddTick(v, isMajor, MajorGridMode == AtLabel ? isLabel : isMajor);
        if (isLabel)
            AddLabel(v, FormatLabel(v));
    }
}

void TRtAxis::TicksRubrics() {
    const double first = std::ceil(Start - 1e-9);
    const double last = std::floor(Stop + 1e-9);
    // Each whole value gets a major, gridded tick. Entry i's label is centred at i + 0.5, between
    // ticks i and i + 1, and the stop tick gets no label.
    for (double v = first; v <= last && FTicks.size() < 100000; v += 1) {
        AddTick(v, true, true);
        const long i = std::lround(v);
        if (i >= 0 && i < RubricsList.size() && v < Stop)
            AddLabel(v + 0.5, RubricsList[static_cast<int>(i)]);
    }
}

void TRtAxis::CalculateTicks() {
    // The lists are rebuilt from empty, and the scale is refreshed for the current ends before any
    // positions are used.
    FTicks.clear();
    FMajor.clear();
    FGrid.clear();
    FLabels.clear();
    UpdateScale();
    if (Scaling == DateTime)
        TicksDateTime();
    else if (Scaling == Rubrics)
        TicksRubrics();
    else if (IsLogScaling() && FDrawLog)
        TicksLog();
    else
        TicksNormal();
    // OnGetTicks runs after the lists are complete, so it can change them.
    if (OnGetTicks)
        OnGetTicks(this);
}

void TRtAxis::DropLabelAt(double value) {
    // Removes labels within a billionth of the range of value; their ticks stay.
    const double tol = std::fabs(Stop - Start) * 1e-9;
    FLabels.erase(std::remove_if(FLabels.begin(), FLabels.end(),
                                 [&](const TRtAxisLabel& l) { return std::fabs(l.Value - value) <= tol; }),
                  FLabels.end());
}

// ---- zoom buffer -------------------------------------------------------------------------

void TRtAxis::ZoomIn(double stop, double start) {
    // The first zoom saves the current range as stage 0. Stages after the current one are dropped
    // before the new one is added. Example: at stage 1 of A, B, C, zooming gives A, B and the new
    // range, with FStage 2.
    if (FZoomStarts.empty()) {
        FZoomStarts.push_back(Start);
        FZoomStops.push_back(Stop);
        FStage = 0;
    }
    FZoomStarts.resize(static_cast<size_t>(FStage) + 1);
    FZoomStops.resize(static_cast<size_t>(FStage) + 1);
    if (stop < start)
        std::swap(start, stop);
    FStage = static_cast<int>(FZoomStarts.size());
    double s = start, e = stop;
    RoundEnds(s, e);
    Start = s;
    Stop = e;
    FZoomStarts.push_back(Start);
    FZoomStops.push_back(Stop);
    CalculateTicks();
}

void TRtAxis::StoreStage() {
    // Adds the current range as the stage after the current one, dropping any later stages, and
    // makes it current.
    if (FZoomStarts.empty()) {
        FZoomStarts.push_back(Start);
        FZoomStops.push_back(Stop);
        FStage = 0;
        // The panned range becomes a stage of its own.
    }
    FZoomStarts.resize(static_cast<size_t>(FStage) + 1);
    FZoomStops.resize(static_cast<size_t>(FStage) + 1);
    FZoomStarts.push_back(Start);
    FZoomStops.push_back(Stop);
    FStage = static_cast<int>(FZoomStarts.size()) - 1;
}

void TRtAxis::ZoomToStage(int n) {
    if (n < 0 || n >= ZoomBufferSize())
        return;
    // Stage 0 refits the axis to the data through GetNewRanges, which replaces the stored range
    // just loaded. Other stages are rounded again and get new ticks.
    FStage = n;
    Start = FZoomStarts[static_cast<size_t>(n)];
    Stop = FZoomStops[static_cast<size_t>(n)];
    if (n == 0) {
        // Back at the full range: follow the data again.
        GetNewRanges();
        return;
    }
    double s = Start, e = Stop;
    RoundEnds(s, e);
    Start = s;
    Stop = e;
    CalculateTicks();
}

void TRtAxis::ZoomBack() {
    if (FZoomStarts.empty())
        return;
    // Going back from stage 0 wraps to the last stage.
    ZoomToStage(FStage > 0 ? FStage - 1 : ZoomBufferSize() - 1);
}

void TRtAxis::RedoZoom() {
    if (FZoomStarts.empty())
        return;
    // Going forward from the last stage wraps to stage 0.
    ZoomToStage(FStage < ZoomBufferSize() - 1 ? FStage + 1 : 0);
}

void TRtAxis::ZoomClearBuffer() {
    FZoomStarts.clear();
    FZoomStops.clear();
    FStage = 0;
}

void TRtAxis::ScrollLimits(double& low, double& high) const {
    // The scroll span is the union of the current range, the data range and stage 0 of the zoom
    // history. NaN data ends fail the comparisons and are left out.
    low = Start;
    high = Stop;
    if (FValuesStart < low)
        low = FValuesStart;
    if (FValuesStop > high)
        high = FValuesStop;
    if (!FZoomStarts.empty()) {
        low = std::min(low, FZoomStarts[0]);
        high = std::max(high, FZoomStops[0]);
    }
}

// ---- layout and painting ------------------------------------------------------------------

void TRtAxis::MeasureLabels(QPainter& painter) {
    // Each label's extent is the bounding box of its rotated caption: a 40 by 10 label at 90
    // degrees takes 10 across and 40 high.
    FLabelWidth = FLabelHeight = 0;
    for (TRtAxisLabel& l : FLabels) {
        l.Caption.BaseFont = Font;
        l.Caption.Text = l.Text;
        l.Caption.Angle = RubricsAngle;
        l.Caption.Measure(painter, this);
        const double a = RubricsAngle * M_PI / 180.0;
        const double w = std::fabs(l.Caption.FWidth * std::cos(a)) + std::fabs(l.Caption.FHeight * std::sin(a));
        const double h = std::fabs(l.Caption.FWidth * std::sin(a)) + std::fabs(l.Caption.FHeight * std::cos(a));
        FLabelWidth = std::max(FLabelWidth, w);
        FLabelHeight = std::max(FLabelHeight, h);
    }
    FCaptionRec.BaseFont = CaptionFont;
    FCaptionRec.Text = Caption;
    FCaptionRec.Measure(painter, this);
    FExponentRec.BaseFont = ExtraExponentFont;
    FExponentRec.Text = ExtraExponentText();
    FExponentRec.Measure(painter, this);

    // Overhangs of the end labels beyond the axis ends.
    FOverhangBefore = FOverhangAfter = 0;
    if (!NumbersVisible || !Visible)
        return;
    // Overhang is how far half a label reaches past an axis end. A label 30 wide at position 0 of
    // a horizontal axis overhangs the start by 15.
    for (const TRtAxisLabel& l : FLabels) {
        const double half = (Horizontal() ? l.Caption.FWidth : l.Caption.FHeight) / 2;
        const double pos = NumberToWorld(l.Value) - FOffset; // 0..length
        const double before = Horizontal() ? half - pos : half - (FLength - pos);
        const double after = Horizontal() ? half - (FLength - pos) : half - pos;
        // "Before" is the left or top end.
        if (Horizontal()) {
            FOverhangBefore = std::max(FOverhangBefore, before);
            FOverhangAfter = std::max(FOverhangAfter, after);
        } else {
            FOverhangBefore = std::max(FOverhangBefore, half - pos);
            FOverhangAfter = std::max(FOverhangAfter, half - (FLength - pos));
            (void)before;
            (void)after;
        }
    }
}

// The thickness across the axis is the half line width rounded up, plus the border distance and
// major tick length, plus the labels, caption and extra exponent when shown, rounded up. It
// measures the current labels, so CalculateTicks must run first.
double TRtAxis::NeededThickness(QPainter& painter) {
    MeasureLabels(painter);
    double t = std::ceil(AxisThicknes / 2.0) + DistanceToBorder + MajorTickLength;
    if (NumbersVisible && !FLabels.empty())
        t += DistanceAxisLabels + (Horizontal() ? FLabelHeight : FLabelWidth);
    const bool captionVertical = !Horizontal() && !CaptionHorizontalOnVerticalAxis;
    if (CaptionVisible && !Caption.isEmpty())
        t += DistanceNumbersCaption + CaptionDistanceBefore + CaptionDistanceAfter +
             (captionVertical || Horizontal() ? FCaptionRec.FHeight : FCaptionRec.FWidth);
    if (FExtraExponent && NumbersVisible && Scaling != DateTime && !IsLogScaling())
        t += DistanceAxisExtraExponent + (Horizontal() ? FExponentRec.FHeight : FExponentRec.FWidth);
    return std::ceil(t);
}

void TRtAxis::PaintGr(QPainter& painter) {
    if (!Visible)
        return;
    painter.save();
    const bool horizontal = Horizontal();
    // Direction away from the data.
    const double away = (FPosition == Bottom || FPosition == Right) ? 1 : -1;
    const double tickDir = TicksPointToData ? -away : away;
    const double line = FLinePos;
    auto at = [&](double along, double across) {
        return horizontal ? QPointF(along, across) : QPointF(across, along);
    };
    // Ticks.
    for (size_t i = 0; i < FTicks.size(); ++i) {
        const double p = NumberToWorld(FTicks[i]);
        // Ticks more than half a pixel outside the axis are skipped.
        if (p < FOffset - 0.5 || p > FOffset + FLength + 0.5)
            continue;
        const bool major = FMajor[i];
        QPen pen(ToQColor(major ? MajorTickColor : TickColor), major ? MajorTickThicknes : TickThicknes);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        const double len = major ? MajorTickLength : TickLength;
        painter.drawLine(at(p, line), at(p, line + tickDir * len));
    }
    // Axis line with its arrow.
    QPen axisPen(ToQColor(ForeColor), AxisThicknes);
    axisPen.setCapStyle(Qt::FlatCap);
    painter.setPen(axisPen);
    const double a0 = FOffset, a1 = FOffset + FLength;
    painter.drawLine(at(a0, line), at(a1, line));
    if (ArrowPoint->Visible) {
        // The value end: right for horizontal, top for vertical (reversed when twisted).
        const bool atHigh = horizontal != Twisted;
        const double tip = atHigh ? a1 : a0;
        const double dir = atHigh ? 1 : -1;
        QPainterPath arrow;
        arrow.moveTo(at(tip + dir * ArrowPoint->PointLength, line));
        arrow.lineTo(at(tip, line - ArrowPoint->PointHeight));
        arrow.lineTo(at(tip + dir * (ArrowPoint->PointLength - ArrowPoint->InnerLength), line));
        arrow.lineTo(at(tip, line + ArrowPoint->PointHeight));
        arrow.closeSubpath();
        painter.fillPath(arrow, ToQColor(ForeColor));
    }
    // Labels.
    const double labelDist = MajorTickLength + DistanceAxisLabels + std::ceil(AxisThicknes / 2.0);
    double outer = labelDist;
    if (NumbersVisible) {
        for (TRtAxisLabel& l : FLabels) {
            const double p = NumberToWorld(l.Value);
            if (p < FOffset - 1 || p > FOffset + FLength + 1)
                continue;
            const QPointF anchor = at(p, line + away * labelDist);
            l.Caption.X = anchor.x();
            l.Caption.Y = anchor.y();
            switch (FPosition) {
            case Bottom: l.Caption.Align = 1; break;
            case Top: l.Caption.Align = 7; break;
            case Left: l.Caption.Align = 5; break;
            case Right: l.Caption.Align = 3; break;
            }
            l.Caption.Draw(painter);
        }
        if (!FLabels.empty())
            outer += horizontal ? FLabelHeight : FLabelWidth;
        if (FExtraExponent && Scaling != DateTime && !IsLogScaling() && FLabels.size() >= 2) {
            const double p = (NumberToWorld(FLabels[FLabels.size() - 1].Value) +
                              NumberToWorld(FLabels[FLabels.size() - 2].Value)) / 2;
            const QPointF anchor = at(p, line + away * (outer + DistanceAxisExtraExponent));
            FExponentRec.X = anchor.x();
            FExponentRec.Y = anchor.y();
            FExponentRec.Align = FPosition == Bottom ? 1 : FPosition == Top ? 7 : FPosition == Left ? 5 : 3;
            FExponentRec.Draw(painter);
            outer += DistanceAxisExtraExponent + (horizontal ? FExponentRec.FHeight : FExponentRec.FWidth);
        }
    }
    // Caption.
    if (CaptionVisible && !Caption.isEmpty()) {
        // The caption sits beyond the labels and the exponent. It is centred, or placed against
        // one axis end by CaptionAlignment. On vertical axes it is turned 90 degrees unless
        // CaptionHorizontalOnVerticalAxis is set.
        outer += DistanceNumbersCaption + CaptionDistanceBefore;
        double along = (a0 + a1) / 2;
        const bool turned = !horizontal && !CaptionHorizontalOnVerticalAxis;
        const double extent = turned || horizontal ? FCaptionRec.FWidth : FCaptionRec.FHeight;
        if (CaptionAlignment == CaptionLeft)
            along = horizontal ? a0 + extent / 2 : a1 - extent / 2;
        else if (CaptionAlignment == CaptionRight)
            along = horizontal ? a1 - extent / 2 : a0 + extent / 2;
        const QPointF anchor = at(along, line + away * outer);
        FCaptionRec.X = anchor.x();
        FCaptionRec.Y = anchor.y();
        if (turned) {
            FCaptionRec.Angle = 90;
            FCaptionRec.Align = FPosition == Left ? 7 : 1;
        } else {
            FCaptionRec.Angle = 0;
            FCaptionRec.Align = FPosition == Bottom ? 1 : FPosition == Top ? 7 : FPosition == Left ? 5 : 3;
        }
        FCaptionRec.Draw(painter);
    }
    painter.restore();
}

void TRtAxis::SetZoomHistory(std::vector<double> starts, std::vector<double> stops, int stage) {
    // Lists of different length are cut to the shorter one. The stage is clamped into the list,
    // and 0 is used when the list is empty.
    const size_t n = std::min(starts.size(), stops.size());
    starts.resize(n);
    stops.resize(n);
    FZoomStarts = std::move(starts);
    FZoomStops = std::move(stops);
    FStage = n == 0 ? 0 : std::clamp(stage, 0, static_cast<int>(n) - 1);
}
