#include "tavlo/datastring.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <limits>

#include "tavlo/numformat.h"

QString FormatDataString(const std::vector<TMeasurementResult>& points, char separator) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(points.size()) * 64);
    char buf[40];
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            out.append('!');
        const TMeasurementResult& p = points[i];
        out.append(buf, FormatGeneralFloat(p.Time, separator, buf));
        out.append('/');
        out.append(buf, FormatGeneralFloat(p.Value1, separator, buf));
        out.append('/');
        out.append(buf, FormatGeneralFloat(p.Value2, separator, buf));
        out.append('/');
        out.append(buf, FormatGeneralFloat(p.Value3, separator, buf));
    }
    return QString::fromLatin1(out);
}

namespace {

// A run of characters of the text being split: UTF-16 or Latin-1.
template <class CharT> struct TField {
    const CharT* Data = nullptr;
    qsizetype Size = 0;
    char16_t operator[](qsizetype i) const {
        return static_cast<char16_t>(static_cast<std::make_unsigned_t<CharT>>(Data[i]));
    }
    QString ToString() const {
        if constexpr (sizeof(CharT) == 1)
            return QString::fromLatin1(Data, Size);
        else
            return QString(reinterpret_cast<const QChar*>(Data), Size);
    }
};

template <class CharT, class F>
void SplitDelimited(const CharT* text, qsizetype size, char16_t delimiter, F&& onField) {
    using U = std::make_unsigned_t<CharT>;
    auto ch = [](const CharT* at) { return static_cast<char16_t>(static_cast<U>(*at)); };
    const CharT* p = text;
    const CharT* end = p + size;
    // The text ends at a NUL character, as the platform's rule reads it.
    if constexpr (sizeof(CharT) == 1) {
        // An empty field has no characters at all (a null pointer).
        if (const void* nul = size > 0 ? std::memchr(p, 0, static_cast<size_t>(size)) : nullptr)
            end = static_cast<const CharT*>(nul);
    } else {
        for (const CharT* q = p; q < end; ++q) {
            if (*q == 0) {
                end = q;
                break;
            }
        }
    }
    auto blank = [&](const CharT* at) { return at < end && ch(at) >= 1 && ch(at) <= u' '; };
    while (blank(p))
        ++p;
    std::basic_string<CharT> quoted;
    while (p < end) {
        if (ch(p) == u'"') {
            // A quoted field; doubled quotes inside stand for one.
            quoted.clear();
            ++p;
            while (p < end) {
                if (ch(p) == u'"') {
                    if (p + 1 < end && ch(p + 1) == u'"') {
                        quoted.push_back(*p);
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                quoted.push_back(*p);
                ++p;
            }
            // Text after the closing quote up to the next delimiter or blank is dropped.
            while (p < end && ch(p) > u' ' && ch(p) != delimiter)
                ++p;
            onField(TField<CharT>{quoted.data(), static_cast<qsizetype>(quoted.size())});
        } else {
            const CharT* start = p;
            while (p < end && ch(p) > u' ' && ch(p) != delimiter)
                ++p;
            onField(TField<CharT>{start, p - start});
        }
        while (blank(p))
            ++p;
        if (p < end && ch(p) == delimiter) {
            if (p + 1 >= end)
                onField(TField<CharT>{});
            do
                ++p;
            while (blank(p));
        }
    }
}
} // namespace

void SplitDelimitedText(QStringView text, char16_t delimiter,
                        const std::function<void(QStringView field)>& onField) {
    SplitDelimited(reinterpret_cast<const char16_t*>(text.data()), text.size(), delimiter,
                   [&](TField<char16_t> f) {
                       onField(QStringView(f.Data, f.Size));
                   });
}

namespace {

// One field as a number: either decimal mark is taken (both have been made the system's).
template <class CharT> bool FieldToDouble(TField<CharT> field, char16_t separator, double& value) {
    const qsizetype n = field.Size;
    auto is = [&](const char* word) {
        for (qsizetype i = 0; i < n; ++i)
            if (field[i] != static_cast<char16_t>(word[i]))
                return false;
        return true;
    };
    if (n == 3 && is("NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Infinities are what the writer produces for them; read them back.
    if (n == 3 && is("INF")) {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (n == 4 && is("-INF")) {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (n == 0 || n > 64)
        return n > 64 && TryTextToFloat(field.ToString(), separator, value);
    char buf[72];
    int len = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = field[i];
        char a;
        if (c == separator || (separator == u'.' && c == u',') ||
            (separator == u',' && c == u'.'))
            a = '.';
        else if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E')
            a = static_cast<char>(c);
        else
            return false;
        buf[len++] = a;
    }
    // Grammar: [sign] digits [. digits] [e [sign] digits], at least one mantissa digit.
    int i = 0;
    bool negative = false;
    if (buf[i] == '+' || buf[i] == '-') {
        negative = buf[i] == '-';
        ++i;
    }
    const int mantissaStart = i;
    int digits = 0;
    while (i < len && buf[i] >= '0' && buf[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < len && buf[i] == '.') {
        ++i;
        while (i < len && buf[i] >= '0' && buf[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < len && (buf[i] == 'e' || buf[i] == 'E')) {
        ++i;
        if (i < len && (buf[i] == '+' || buf[i] == '-'))
            ++i;
        int expDigits = 0;
        while (i < len && buf[i] >= '0' && buf[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != len)
        return false;
    double v = 0;
    const auto res = std::from_chars(buf + mantissaStart, buf + len, v);
    if (res.ec == std::errc::result_out_of_range) {
        buf[len] = 0;
        v = std::strtod(buf + mantissaStart, nullptr);
    } else if (res.ec != std::errc() || res.ptr != buf + len) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

} // namespace

namespace {

template <class CharT>
std::vector<TMeasurementResult> ParseData(const CharT* text, qsizetype size, char16_t separator) {
    std::vector<TMeasurementResult> points;
    points.reserve(static_cast<size_t>(size / 40 + 1));
    SplitDelimited(text, size, u'!', [&](TField<CharT> pointText) {
        double fields[4];
        int count = 0;
        SplitDelimited(pointText.Data, pointText.Size, u'/', [&](TField<CharT> field) {
            if (count >= 4)
                return; // further fields are not read
            double v = 0;
            if (!FieldToDouble(field, separator, v))
                throw EDataStringError(NotAFloatMessage(field.ToString()).toStdString());
            fields[count++] = v;
        });
        if (count < 4)
            throw EDataStringError(
                QStringLiteral("List index out of bounds (%1)").arg(count).toStdString());
        points.push_back({fields[0], fields[1], fields[2], fields[3]});
    });
    return points;
}

// One field of the plain form the writer produces ("NAN", "INF", "-INF" or a number with '.' or
// ',' as its decimal mark) ending at the delimiter at *end; false for anything else.
bool PlainFieldToDouble(const char* p, const char* end, double& value) {
    const qsizetype n = end - p;
    if (n > 64)
        return false; // the general reader's rule for long fields applies
    if (n == 3 && std::memcmp(p, "NAN", 3) == 0) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (n == 3 && std::memcmp(p, "INF", 3) == 0) {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (n == 4 && std::memcmp(p, "-INF", 4) == 0) {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars reads a sign and words itself; the field's own grammar allows neither here.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.' || *p == ','))
        return false;
    // A comma decimal mark (the writer's on such systems) is read as '.'.
    char copy[64];
    if (std::memchr(p, ',', static_cast<size_t>(end - p))) {
        const qsizetype size = end - p;
        for (qsizetype i = 0; i < size; ++i)
            copy[i] = p[i] == ',' ? '.' : p[i];
        p = copy;
        end = copy + size;
    }
    double v = 0;
    const auto res = std::from_chars(p, end, v);
    if (res.ec != std::errc() || res.ptr != end)
        return false;
    value = negative ? -v : v;
    return true;
}

// Points of the plain form ("t/v1/v2/v3!t/v1/v2/v3", nothing else between) read straight from
// the text; returns where the plain form ends, from where the general reader goes on.
const char* ReadPlainPoints(const char* p, const char* end, std::vector<TMeasurementResult>& points) {
    while (p < end) {
        const char* point = p;
        double fields[4];
        const char* q = p;
        for (int count = 0; count < 4; ++count) {
            q = p;
            while (q < end && *q != '/' && *q != '!' && *q != '"' && static_cast<unsigned char>(*q) > ' ')
                ++q;
            // Fields but the last end at '/', the last at '!' or the end of the text.
            const bool delimited = count == 3 ? (q == end || *q == '!') : (q < end && *q == '/');
            if (!delimited || !PlainFieldToDouble(p, q, fields[count]))
                return point;
            p = q + (q < end ? 1 : 0);
        }
        // A '!' that ends the text or is followed by blanks is left to the general reader.
        if (q < end && (p == end || static_cast<unsigned char>(*p) <= ' '))
            return point;
        points.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return p;
}

std::vector<TMeasurementResult> ParseLatin1Data(const char* text, qsizetype size, char16_t separator) {
    const char* end = text + size;
    // The text ends at a NUL character, as the platform's rule reads it.
    if (const void* nul = size > 0 ? std::memchr(text, 0, static_cast<size_t>(size)) : nullptr)
        end = static_cast<const char*>(nul);
    std::vector<TMeasurementResult> points;
    const char* rest = text;
    // The general reader takes both '.' and ',' as the decimal mark with either of them as the
    // separator, and neither with any other.
    if (separator == u'.' || separator == u',') {
        points.reserve(static_cast<size_t>(size / 40 + 1));
        rest = ReadPlainPoints(text, end, points);
    }
    if (rest < end) {
        std::vector<TMeasurementResult> more = ParseData(rest, end - rest, separator);
        points.insert(points.end(), more.begin(), more.end());
    }
    return points;
}

} // namespace

std::vector<TMeasurementResult> ParseDataString(QStringView text, char16_t separator) {
    return ParseData(reinterpret_cast<const char16_t*>(text.data()), text.size(), separator);
}

std::vector<TMeasurementResult> ParseDataString(QLatin1StringView text, char16_t separator) {
    return ParseLatin1Data(text.data(), text.size(), separator);
}
