/*
 * A node keeps its readings in FData, a vector of time-stamped points with three values each, and
 * its methods size, read, write and encode that vector as text. GetData underlies the derived
 * reads: ElapsedDays and its TS, TM, TH and TD scalings measure from the first point, and Imp
 * reads one point as resistance, reactance and frequency and derives the impedance quantities
 * listed for impedance node types. Readings go to text and back through FormatDataString and
 * ParseDataString with the current decimal separator, so both directions must see the same
 * setting.
 */
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"

#include <cmath>
#include <limits>

#include "tavlo/clock.h"
#include "tavlo/componenttext.h"
#include "tavlo/datastring.h"
#include "tavlo/numformat.h"
#include "tavlo/userinteraction.h"

namespace {
// 180/pi, which turns the radians from atan and atan2 into degrees.
constexpr double RadToDeg = 57.29577951308232;
constexpr double TwoPi = 6.283185307179586;
const double NaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TMeasurementNode::TMeasurementNode(QObject* aOwner) : QObject(aOwner) {}

TMeasurementNode::~TMeasurementNode() = default;

// New entries are default-constructed, unlike DataSize, which fills them with the current time and
// NaN. A negative count is ignored.
void TMeasurementNode::SetDataCount(int count) {
    if (count >= 0)
        FData.resize(static_cast<size_t>(count));
}

// An out-of-range index falls back to previous, except that an empty node asked for index 0 or
// below gives a default result.
TMeasurementResult TMeasurementNode::GetData(int aIndex, const TMeasurementResult& previous) const {
    if (FData.empty() && aIndex <= 0)
        return TMeasurementResult{};
    if (aIndex >= 0 && aIndex < DataCount())
        return FData[static_cast<size_t>(aIndex)];
    return previous;
}

// An out-of-range write only shows a message and leaves the data as it was.
void TMeasurementNode::SetData(int aIndex, const TMeasurementResult& aValue) {
    if (aIndex < 0 || aIndex >= DataCount()) {
        UserInteraction().ShowMessage(QStringLiteral("Set fData, out of index:") +
                                      QString::number(aIndex));
        return;
    }
    FData[static_cast<size_t>(aIndex)] = aValue;
}

void TMeasurementNode::AddData(double aTime, double aValue1, double aValue2, double aValue3) {
    FData.push_back({aTime, aValue1, aValue2, aValue3});
}

void TMeasurementNode::ClearData() { FData.clear(); }

void TMeasurementNode::DataSize(int aNewSize) {
    if (aNewSize < 0)
        return;
    const size_t old = FData.size();
    FData.resize(static_cast<size_t>(aNewSize));
    if (static_cast<size_t>(aNewSize) > old) {
        // Padding holds no reading: NaN values (a 0 could not be told from a real 0).
        const double now = Now();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (size_t i = old; i < FData.size(); ++i)
            FData[i] = {now, nan, nan, nan};
    }
}

QString TMeasurementNode::DataString() const {
    return FormatDataString(FData, static_cast<char>(DecimalSeparator()));
}

void TMeasurementNode::SetDataString(const QString& text) {
    FData = ParseDataString(text, DecimalSeparator());
}

void TMeasurementNode::SetDataFromLatin1(QLatin1StringView text) {
    FData = ParseDataString(text, DecimalSeparator());
}

QString TMeasurementNode::AsText() const {
    // One pass over the component text: '*', '"' and '\'' become their escapes.
    static const QString escapes[3] = {QStringLiteral("#\u00A4%&%\u00A4#_001"),
                                       QStringLiteral("#\u00A4%&%\u00A4#_002"),
                                       QStringLiteral("#\u00A4%&%\u00A4#_003")};
    const QByteArray bytes = ComponentToBytes(this);
    QString text;
    // Leaves room for some escapes beyond the plain bytes, since each escape is longer than the
    // single character it replaces.
    text.reserve(bytes.size() + bytes.size() / 8);
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const int e = c == '*' ? 0 : c == '"' ? 1 : c == '\'' ? 2 : -1;
        if (e < 0)
            continue;
        // Copies the run of plain bytes since the last special character in a single append.
        text.append(QLatin1String(bytes.constData() + start, i - start));
        text.append(escapes[e]);
        start = i + 1;
    }
    // Appends the tail after the last special character, or the whole text if there was none.
    text.append(QLatin1String(bytes.constData() + start, bytes.size() - start));
    return text;
}

QString TMeasurementNode::DataFieldCaption(int aField, const QString& aNodeType,
                                           const QString& aAUType) {
    if (aField < 1 || aField > 3)
        return QString();
    // Fields 1 to 3 map to V[0] to V[2]. For an AU node, the AU type selects which action kind's
    // captions are used.
    return QString::fromLatin1(NodeTypeFields(aNodeType, aAUType).V[aField - 1]);
}

double TMeasurementNode::MaxVal(int aFieldID) const {
    // An invalid field or an empty node gives lowest(). A NaN value never wins the comparison, so
    // the padding from DataSize is skipped.
    double result = std::numeric_limits<double>::lowest();
    if (aFieldID < 1 || aFieldID > 3)
        return result;
    for (const TMeasurementResult& p : FData) {
        const double v = aFieldID == 1 ? p.Value1 : aFieldID == 2 ? p.Value2 : p.Value3;
        if (v > result)
            result = v;
    }
    return result;
}

double TMeasurementNode::ElapsedDays(int aIndex) const {
    if (DataCount() < aIndex)
        return NaN;
    const TMeasurementResult first = GetData(0);
    const TMeasurementResult at = GetData(aIndex);
    // The negated tests also reject NaN, so a zero, negative or missing time gives NaN. For
    // example, a first time of 100.0 and a point time of 100.5 give 0.5 days.
    if (!(first.Time > 0) || !(at.Time > 0))
        return NaN;
    return at.Time - first.Time;
}

double TMeasurementNode::TS(int aIndex) const {
    const double d = ElapsedDays(aIndex);
    // -1 marks that no elapsed time could be found.
    return std::isnan(d) ? -1 : d * SecondsPerDay;
}

double TMeasurementNode::TM(int aIndex) const {
    const double d = ElapsedDays(aIndex);
    return std::isnan(d) ? -1 : d * MinutesPerDay;
}

double TMeasurementNode::TH(int aIndex) const {
    const double d = ElapsedDays(aIndex);
    return std::isnan(d) ? -1 : d * HoursPerDay;
}

double TMeasurementNode::TD(int aIndex) const {
    const double d = ElapsedDays(aIndex);
    return std::isnan(d) ? -1 : d;
}

// -1 is kept as the unset marker; otherwise the distance from Now() is scaled by 24*60.
double TMeasurementNode::GetFAM() const { return FAM == -1 ? -1 : (Now() - FAM) * 24 * 60; }

double TMeasurementNode::GetLAM() const { return LAM == -1 ? -1 : (Now() - LAM) * 24 * 60; }

TMeasurementImpResult TMeasurementNode::Imp(int aIndex,
                                            const TMeasurementImpResult& previous) const {
    TMeasurementImpResult r = previous;
    const TMeasurementResult point = GetData(aIndex);
    const double RS = point.Value1;
    const double X = point.Value2;
    const double F = point.Value3;
    // A zero resistance or reactance makes every derived quantity NaN except PA2, which keeps its
    // value from previous.
    if (RS == 0 || X == 0) {
        r.P = r.Z = r.Y = r.G = r.B = r.RP = r.LS = r.LP = r.CS = r.CP = NaN;
        return r;
    }
    // atan keeps P between -90 and 90 degrees, while PA2 from atan2 keeps the quadrant: RS -3 and
    // X 4 give P -53.13 but PA2 126.87. RS 3 and X 4 give Z 5, Y 0.2, G 0.12, B -0.16 and RP about
    // 8.33.
    const double theta = std::atan(X / RS);
    r.P = theta * RadToDeg;
    r.PA2 = std::atan2(X, RS) * RadToDeg;
    r.Z = std::sqrt(RS * RS + X * X);
    r.Y = 1 / r.Z;
    r.G = std::cos(-theta) * r.Y;
    r.B = std::sin(-theta) * r.Y;
    r.RP = 1 / r.G;
    // This is the angular frequency from F; LS, LP, CS and CP all divide by it.
    const double omega = TwoPi * F;
    r.LS = X / omega;
    r.LP = -1 / (r.B * omega);
    r.CS = -1 / (X * omega);
    r.CP = r.B / omega;
    return r;
}
