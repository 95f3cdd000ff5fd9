/*
 * Converts QObject components to and from a line-based text form: an object header with name and
 * class, one "Name = value" line per published stored property, and a closing end. Classes are
 * found in a registry keyed by class name and guarded by one mutex. The registry also keeps a
 * lazily built default instance per class, so zero and empty values are left out only when a new
 * component would hold them too. Writing goes through WriteObject and the number and string
 * formatters. Reading goes through TTextReader, which parses UTF-16 text or raw bytes; for a
 * writable byte buffer it can decode chosen string properties over the buffer itself, splitting
 * very long strings into blocks decoded in parallel.
 */
#include "tavlo/componenttext.h"

#include <QFile>
#include <QHash>
#include <QMetaProperty>
#include <QRandomGenerator>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <algorithm>
#include <map>
#include <type_traits>
#include <mutex>
#include <string_view>
#include <thread>
#include <atomic>
#include <bit>
#include <exception>

#include "tavlo/ansi.h"
#include "tavlo/atomicfile.h"
#include "tavlo/numformat.h"
#include "tavlo/parallel.h"

namespace {

// One registered class: its meta-object, the factory that builds instances, and a lazily built
// instance whose property values count as the defaults when writing.
struct TClassEntry {
    const QMetaObject* Meta = nullptr;
    TComponentFactory Factory;
    std::unique_ptr<QObject> Defaults; // a new instance, for the stored-value rule
};

// Guards every access to the registry map, including the lazy creation of default instances.
std::mutex GRegistryMutex;
// The map is a function-local static, so it is constructed on first use; keys are class names as
// QMetaObject::className gives them.
std::map<QString, TClassEntry>& Registry() {
    static std::map<QString, TClassEntry> registry;
    return registry;
}

// Builds the default instance with the factory (parent nullptr) on first request, while holding
// the lock. A class never registered gives nullptr, which the IsDefault helpers treat as "every
// zero and empty value is a default".
const QObject* DefaultInstance(const QMetaObject& meta) {
    std::lock_guard lock(GRegistryMutex);
    auto it = Registry().find(QString::fromLatin1(meta.className()));
    if (it == Registry().end())
        return nullptr;
    if (!it->second.Defaults)
        it->second.Defaults.reset(it->second.Factory(nullptr));
    return it->second.Defaults.get();
}

const char* const CRLF = "\r\n";
// Longest run of characters a written string keeps on one line; longer strings are split into
// chunks of this many characters.
constexpr int LineLength = 64;

void AppendIndent(QByteArray& out, int indent) { out.append(indent, ' '); }

// Printable ASCII other than the quote goes inside quotes; everything else is a #code.
inline bool InRun(char16_t c) { return c >= 32 && c != u'\'' && c <= 127; }

// Example: It's becomes 'It'#39's': "It" is a run, the quote is written as its code 39, and "s"
// opens a new run. A run of k characters costs k+2 bytes and a code at most 6, so n*6+2 bytes
// always suffice. The buffer is grown once to that bound and then cut back to what was written.
void AppendRuns(QByteArray& out, const char16_t* p, qsizetype n) {
    // At most 6 output bytes per character ("#65535"), plus quotes.
    const qsizetype at = out.size();
    out.resize(at + n * 6 + 2);
    char* const begin = out.data() + at;
    char* dst = begin;
    qsizetype i = 0;
    while (i < n) {
        if (InRun(p[i])) {
            *dst++ = '\'';
            while (i < n && InRun(p[i]))
                *dst++ = static_cast<char>(p[i++]);
            *dst++ = '\'';
        } else {
            *dst++ = '#';
            const auto res = std::to_chars(dst, dst + 5, static_cast<unsigned>(p[i]));
            dst = res.ptr;
            ++i;
        }
    }
    out.resize(at + (dst - begin));
}

// Builds the fixed text of a value with 16 significant digits and 18 decimals from the
// digit string and decimal exponent of its rounded form.
QByteArray FixedFromDigits(bool negative, const char* digits, int ndigits, int exp10) {
    // value = 0.d1d2...dn * 10^(exp10+1)
    QByteArray out;
    if (negative)
        out.append('-');
    // Digits before the point; zero or less means the value is below 1 and the integer part is a
    // single 0. Example: 1.5 arrives as digits 1500000000000000 with exp10 0, giving intDigits 1
    // and the text 1.500000000000000000.
    const int intDigits = exp10 + 1;
    if (intDigits <= 0) {
        out.append('0');
    } else {
        for (int i = 0; i < intDigits; ++i)
            out.append(i < ndigits ? digits[i] : '0');
    }
    out.append('.');
    for (int d = 0; d < 18; ++d) {
        // For a value below 1, idx starts negative and gives leading zeros: 0.001234 has exp10 -3,
        // so the first two decimals are 0 and the digits begin at the third. Places past the last
        // digit are padded with 0.
        const int idx = intDigits + d; // index into digits of this decimal place
        out.append(idx >= 0 && idx < ndigits ? digits[idx] : '0');
    }
    return out;
}

} // namespace

// A later registration under the same class name overwrites Meta and Factory of the existing
// entry.
void RegisterComponentClass(const QMetaObject& meta, TComponentFactory factory) {
    std::lock_guard lock(GRegistryMutex);
    TClassEntry& entry = Registry()[QString::fromLatin1(meta.className())];
    entry.Meta = &meta;
    entry.Factory = std::move(factory);
}

// Exact, case-sensitive match against registered class names.
bool IsComponentClassRegistered(const QString& className) {
    std::lock_guard lock(GRegistryMutex);
    return Registry().count(className) != 0;
}

// Starts past QObject's own properties, so objectName is never among them; the name travels in the
// object header instead.
QList<QMetaProperty> PublishedProperties(const QMetaObject& meta) {
    QList<QMetaProperty> props;
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i)
        props.append(meta.property(i));
    return props;
}

// First published property whose name matches ignoring case; an invalid QMetaProperty if none
// does, which callers test with isValid.
QMetaProperty FindPublishedProperty(const QMetaObject& meta, QStringView name) {
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        if (name.compare(QLatin1String(prop.name()), Qt::CaseInsensitive) == 0)
            return prop;
    }
    return {};
}

// Fixed text with 18 decimals when that text reads back to the same 16-digit value, exponent form
// otherwise. NaN and the infinities get the words Apply accepts; both zeros give the fixed zero
// text.
QByteArray FormatComponentDouble(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0.000000000000000000";
    // 16 significant digits.
    char sci[40];
    const auto res =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 15);
    const QByteArray text(sci, res.ptr - sci); // "-d.ddddddddddddddde+XX"
    const bool negative = text.startsWith('-');
    const qsizetype ePos = text.indexOf('e');
    const int exp10 = text.mid(ePos + 1).toInt();
    char digits[20];
    int nd = 0;
    // The digits without sign and point. Example: -123.25 is formatted as -1.232500000000000e+02,
    // giving digits 1232500000000000 and exp10 2, and so the fixed text -123.250000000000000000.
    for (qsizetype i = negative ? 1 : 0; i < ePos; ++i)
        if (text.at(i) != '.')
            digits[nd++] = text.at(i);
    // From exp10 16 on, the fixed form would need more integer digits than there are. Otherwise
    // the fixed text is kept only if it parses to the same double as the rounded scientific text,
    // which refuses a fixed text whose cut-off digits change the value. Example: 1e-30 would be
    // all zeros, so it comes out as 1E-30.
    if (exp10 < 16) {
        const QByteArray fixed = FixedFromDigits(negative, digits, nd, exp10);
        double back = 0;
        std::from_chars(fixed.constData(), fixed.constData() + fixed.size(), back);
        double rounded = 0;
        std::from_chars(text.constData(), text.constData() + text.size(), rounded);
        if (back == rounded)
            return fixed;
    }
    // Too large or too small for the fixed form without losing digits: exponent form,
    // which readers of the format accept.
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;
    QByteArray out;
    if (negative)
        out.append('-');
    out.append(digits[0]);
    if (nd > 1) {
        out.append('.');
        out.append(digits + 1, nd - 1);
    }
    out.append('E');
    out.append(QByteArray::number(exp10));
    return out;
}

// The text of FormatGeneralFloat with '.' as point, followed by the s suffix that ReadNumber
// accepts on a number.
QByteArray FormatComponentSingle(float value) {
    char buf[40];
    const int n = FormatGeneralFloat(static_cast<double>(value), '.', buf);
    QByteArray out(buf, n);
    out.append('s');
    return out;
}

// Strings of up to LineLength characters stay on the property line. Longer ones start on the next
// line and take one line per chunk, indented two past the property, each line but the last ending
// in " +". Example: 150 characters give lines of 64, 64 and 22. An empty string is written as ''.
void AppendComponentString(QByteArray& out, QStringView text, int propertyIndent) {
    const qsizetype n = text.size();
    const auto* p = reinterpret_cast<const char16_t*>(text.data());
    if (n == 0) {
        out.append("''");
        return;
    }
    if (n <= LineLength) {
        AppendRuns(out, p, n);
        return;
    }
    out.reserve(out.size() + n + n / 2 + 64);
    for (qsizetype pos = 0; pos < n; pos += LineLength) {
        out.append(CRLF);
        AppendIndent(out, propertyIndent + 2);
        AppendRuns(out, p + pos, std::min<qsizetype>(LineLength, n - pos));
        if (pos + LineLength < n)
            out.append(" +");
    }
}

namespace {

// The first quote or line break at or after p (end if none), a word of eight bytes at a time.
const char* FindRunEnd(const char* p, const char* end) {
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    // The high bit of each byte of x equal to c; exact for the lowest such byte.
    auto bytesOf = [](quint64 x, unsigned char c) {
        // y has a zero byte exactly where x holds c. Subtracting 1 from every byte sets the high
        // bit of a zero byte, and ~y drops bytes whose high bit was already set. A borrow can only
        // flag bytes above a true hit, so the lowest flagged byte is always right.
        const quint64 y = x ^ (ones * c);
        return (y - ones) & ~y & highs;
    };
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        const quint64 hits = bytesOf(word, '\'') | bytesOf(word, '\n') | bytesOf(word, '\r');
        if (hits) {
            // On little-endian the lowest set bit belongs to the first byte in memory, and its bit
            // position shifted by 3 is that byte's index. On big-endian the byte loop rescans this
            // word from its start.
            if constexpr (std::endian::native == std::endian::little)
                return p + (std::countr_zero(hits) >> 3);
            break; // the byte loop finds it
        }
    }
    while (p < end && *p != '\'' && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// With no default instance (class not registered), an empty string counts as default and is left
// out.
bool IsDefaultEmpty(const QObject* defaults, const QMetaProperty& prop) {
    return !defaults || prop.read(defaults).toString().isEmpty();
}

bool IsDefaultZero(const QObject* defaults, const QMetaProperty& prop) {
    return !defaults || prop.read(defaults).toDouble() == 0;
}

// Writes a header, the property lines and end, each line ending in CRLF and indented by indent
// spaces; child objects are not written. Only stored, readable Bool, Int, Double, Float and
// QString properties are written: Bool and Int always, the others unless zero or empty where the
// class default is too.
void WriteObject(QByteArray& out, const QObject* c, int indent) {
    const QMetaObject& meta = *c->metaObject();
    const QObject* defaults = DefaultInstance(meta);
    AppendIndent(out, indent);
    out.append("object ");
    const QString name = c->objectName();
    if (!name.isEmpty()) {
        out.append(name.toLatin1());
        out.append(": ");
    }
    out.append(meta.className());
    out.append(CRLF);
    const int propIndent = indent + 2;
    for (const QMetaProperty& prop : PublishedProperties(meta)) {
        if (!prop.isStored() || !prop.isReadable())
            continue;
        const QVariant value = prop.read(c);
        QByteArray text;
        bool isString = false;
        switch (prop.metaType().id()) {
        case QMetaType::Bool:
            // Apply matches these words ignoring case.
            text = value.toBool() ? "True" : "False";
            break;
        case QMetaType::Int:
            text = QByteArray::number(value.toInt());
            break;
        case QMetaType::Double: {
            const double d = value.toDouble();
            // A zero is left out only where a new component holds zero too, so that
            // reading the text back gives the same value.
            if (d == 0 && IsDefaultZero(defaults, prop))
                continue;
            text = FormatComponentDouble(d);
            break;
        }
        case QMetaType::Float: {
            const float f = value.toFloat();
            if (f == 0 && IsDefaultZero(defaults, prop))
                continue;
            text = FormatComponentSingle(f);
            break;
        }
        case QMetaType::QString:
            if (value.toString().isEmpty() && IsDefaultEmpty(defaults, prop))
                continue;
            isString = true;
            break;
        default:
            continue; // not a stored kind of value
        }
        AppendIndent(out, propIndent);
        out.append(prop.name());
        out.append(" = ");
        // String text is built only here, since a long string writes its own line breaks straight
        // into out.
        if (isString) {
            const QString s = value.toString();
            AppendComponentString(out, s, propIndent);
        } else {
            out.append(text);
        }
        out.append(CRLF);
    }
    AppendIndent(out, indent);
    out.append("end");
    out.append(CRLF);
}

// ---- reading ----

enum class TValueKind { String, Integer, Float, Ident, Other };

// One parsed property value; Kind says which field holds it, and Other marks a bracketed value
// that was skipped.
struct TValue {
    TValueKind Kind = TValueKind::Other;
    QString Text;      // String and Ident
    qint64 Integer = 0;
    double Float = 0;
    char Suffix = 0;   // 's', 'd', 'c' after a float
};

// Reads from UTF-16 text or from plain ASCII bytes (a file as it is on disk).
template <class CharT> class TTextReader {
public:
    // The text is referenced, not copied, so it must outlive the reader; P starts at 0 and Line at
    // 1.
    TTextReader(const CharT* data, qsizetype size) : D(data), N(size) {}

    // The factory is copied out under the registry lock and called after the lock is released. A
    // Fail while reading the body destroys the half-read object through the unique_ptr.
    std::unique_ptr<QObject> ReadNew() {
        const THeader h = ReadHeader();
        TComponentFactory factory;
        {
            std::lock_guard lock(GRegistryMutex);
            auto it = Registry().find(h.ClassName);
            if (it == Registry().end())
                Fail(QStringLiteral("Class %1 not found").arg(h.ClassName));
            factory = it->second.Factory;
        }
        std::unique_ptr<QObject> obj(factory(nullptr));
        // The header name, possibly empty, becomes the objectName; a Name property in the body
        // overrides it.
        obj->setObjectName(h.Name);
        ReadBody(obj.get());
        ReadTrailer();
        return obj;
    }

    // String properties handed over as Latin-1 text decoded in place; the text read is the
    // writable buffer data (bytes only).
    void HandOver(char* data, const std::vector<TLatin1Property>* properties, qsizetype parallelFrom) {
        Mutable = data;
        Held = properties;
        ParallelFrom = parallelFrom;
    }

    // The header's class name must equal the object's exactly, case included; an unnamed header
    // keeps the object's current name.
    void ReadInto(QObject* obj) {
        const THeader h = ReadHeader();
        if (h.ClassName != QLatin1String(obj->metaObject()->className()))
            Fail(QStringLiteral("Class %1 expected, found %2")
                     .arg(QLatin1String(obj->metaObject()->className()), h.ClassName));
        if (!h.Name.isEmpty())
            obj->setObjectName(h.Name);
        ReadBody(obj);
        ReadTrailer();
    }

private:
    struct THeader {
        QString Name;
        QString ClassName;
    };

    const CharT* D;
    qsizetype N;
    char* Mutable = nullptr;
    const std::vector<TLatin1Property>* Held = nullptr;
    // Strings read in place that begin this far or farther from the end of the text are
    // decoded a block of lines at a time in parallel (never when negative).
    qsizetype ParallelFrom = -1;
    // A block of such a string: it ends where the next block begins (at N).
    bool Block = false;

    // Goes through the unsigned type so that a byte of 0x80 or above becomes its Latin-1 code
    // rather than a negative value.
    char16_t C(qsizetype i) const { return static_cast<char16_t>(static_cast<std::make_unsigned_t<CharT>>(D[i])); }
    QString Str(qsizetype start, qsizetype len) const {
        if constexpr (sizeof(CharT) == 1)
            return QString::fromLatin1(D + start, len);
        else
            return QString(reinterpret_cast<const QChar*>(D + start), len);
    }
    void AppendRange(QString& out, qsizetype start, qsizetype len) const {
        if constexpr (sizeof(CharT) == 1)
            out.append(QLatin1String(D + start, len));
        else
            out.append(QStringView(D + start, len));
    }
    // Line counts the line breaks passed by SkipBlanks and SkipBracketed and prefixes every error
    // message.
    qsizetype P = 0;
    int Line = 1;

    [[noreturn]] void Fail(const QString& what) const {
        throw EReadError(QStringLiteral("Line %1: %2").arg(Line).arg(what).toStdString());
    }

    bool AtEnd() const { return P >= N; }
    // Returns 0 past the end, which matches no token, so lookahead needs no separate bounds check.
    char16_t Ch() const { return P < N ? C(P) : 0; }

    // The character code after '#': decimal, or hexadecimal after '$'.
    unsigned CharacterCode() {
        ++P;
        unsigned code = 0;
        int digits = 0;
        // Example: #39 and #$27 both give 39. Each digit is checked as soon as it is added, so a
        // code above 65535 fails before it can overflow; a # with no digits fails too.
        if (Ch() == u'$') {
            ++P;
            while (P < N) {
                const char16_t c = C(P);
                int v;
                if (c >= u'0' && c <= u'9')
                    v = c - u'0';
                else if (c >= u'a' && c <= u'f')
                    v = c - u'a' + 10;
                else if (c >= u'A' && c <= u'F')
                    v = c - u'A' + 10;
                else
                    break;
                code = code * 16 + static_cast<unsigned>(v);
                ++digits;
                ++P;
                if (code > 0xFFFF)
                    Fail(QStringLiteral("Character code out of range"));
            }
        } else {
            while (P < N && C(P) >= u'0' && C(P) <= u'9') {
                code = code * 10 + static_cast<unsigned>(C(P) - u'0');
                ++digits;
                ++P;
                if (code > 0xFFFF)
                    Fail(QStringLiteral("Character code out of range"));
            }
        }
        if (digits == 0)
            Fail(QStringLiteral("Character code expected after '#'"));
        return code;
    }

    // After a part of a string: true at the next part ("+", or a continuation line without
    // it: no property line starts with ' or #); otherwise nothing is consumed.
    bool StringContinues() {
        // P and Line are saved so that a non-continuation leaves the position exactly where the
        // string part ended.
        const qsizetype save = P;
        const int saveLine = Line;
        SkipBlanks();
        if (Ch() == u'+') {
            ++P;
            SkipBlanks();
            // In a block reader, reaching the block's end after '+' means the next part lies in
            // the next block.
            if (Block && AtEnd())
                return true;
            if (Ch() != u'\'' && Ch() != u'#')
                Fail(QStringLiteral("String expected after '+'"));
            return true;
        }
        // A line that starts with a quote or # continues the string even without '+'; property
        // lines start with an identifier, so this never swallows the next property.
        if (Ch() == u'\'' || Ch() == u'#' || (Block && AtEnd()))
            return true;
        P = save;
        Line = saveLine;
        return false;
    }

    // Also skips CR and the byte-order mark 0xFEFF, which only a UTF-16 reader can see; only LF
    // advances Line.
    void SkipBlanks() {
        while (P < N) {
            const char16_t c = C(P);
            if (c == u'\n') {
                ++Line;
            } else if (c != u' ' && c != u'\t' && c != u'\r' && c != 0xFEFF) {
                break;
            }
            ++P;
        }
    }

    // Blanks on the current line only.
    void SkipLineBlanks() {
        while (P < N && (C(P) == u' ' || C(P) == u'\t'))
            ++P;
    }

    static bool IsIdentStart(char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    }
    static bool IsIdentChar(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }

    // With dotted set, a dot followed by an identifier start joins the name, so Font.Name reads as
    // one identifier; a trailing dot is left unread.
    QString ReadIdent(bool dotted = false) {
        SkipBlanks();
        if (!IsIdentStart(Ch()))
            Fail(QStringLiteral("Identifier expected"));
        const qsizetype start = P;
        while (IsIdentChar(Ch()) || (dotted && Ch() == u'.' && P + 1 < N &&
                                     IsIdentStart(C(P + 1))))
            ++P;
        return Str(start, P - start);
    }

    void Expect(char16_t c) {
        SkipBlanks();
        if (Ch() != c)
            Fail(QStringLiteral("'%1' expected").arg(QChar(c)));
        ++P;
    }

    // Accepts object, inherited or inline in any case, then "Name: Class" or just "Class".
    // Example: object Form1: TForm gives Name Form1 and ClassName TForm. The colon and any
    // bracketed index must be on the header line, and the index must close there.
    THeader ReadHeader() {
        SkipBlanks();
        const QString keyword = ReadIdent();
        if (keyword.compare(QLatin1String("object"), Qt::CaseInsensitive) != 0 &&
            keyword.compare(QLatin1String("inherited"), Qt::CaseInsensitive) != 0 &&
            keyword.compare(QLatin1String("inline"), Qt::CaseInsensitive) != 0)
            Fail(QStringLiteral("'object' expected"));
        THeader h;
        const QString first = ReadIdent();
        SkipLineBlanks();
        if (Ch() == u':') {
            ++P;
            h.Name = first;
            h.ClassName = ReadIdent();
        } else {
            h.ClassName = first;
        }
        SkipLineBlanks();
        if (Ch() == u'[') { // position index of inherited forms
            while (!AtEnd() && Ch() != u']' && Ch() != u'\n')
                ++P;
            Expect(u']');
        }
        return h;
    }

    // Reads "Ident = value" lines until end in any case; running out of text first fails. A nested
    // object header is refused, with P and Line put back so the error names the header's line.
    void ReadBody(QObject* obj) {
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                Fail(QStringLiteral("'end' expected"));
            const qsizetype save = P;
            const int saveLine = Line;
            const QString ident = ReadIdent(true);
            if (ident.compare(QLatin1String("end"), Qt::CaseInsensitive) == 0)
                return;
            if (ident.compare(QLatin1String("object"), Qt::CaseInsensitive) == 0 ||
                ident.compare(QLatin1String("inherited"), Qt::CaseInsensitive) == 0 ||
                ident.compare(QLatin1String("inline"), Qt::CaseInsensitive) == 0) {
                P = save;
                Line = saveLine;
                Fail(QStringLiteral("Nested objects are not supported in %1")
                         .arg(QLatin1String(obj->metaObject()->className())));
            }
            Expect(u'=');
            // Byte readers decode a held string property straight into the buffer and give Take a
            // view of the decoded bytes, bypassing ReadValue and Apply. A non-string value of a
            // held name goes the usual way.
            if constexpr (sizeof(CharT) == 1) {
                if (const TLatin1Property* held = HeldProperty(obj, ident)) {
                    SkipBlanks();
                    if (Ch() == u'\'' || Ch() == u'#') {
                        const qsizetype start = P;
                        const qsizetype size = ReadStringInPlace();
                        held->Take(obj, QLatin1StringView(Mutable + start, size));
                        continue;
                    }
                }
            }
            const TValue value = ReadValue();
            Apply(obj, ident, value);
        }
    }

    // The first held entry matching the name (ignoring case) decides: it is returned only if the
    // object has a published, writable QString property of that name, otherwise nullptr without
    // looking further.
    const TLatin1Property* HeldProperty(const QObject* obj, const QString& ident) const {
        if (!Held)
            return nullptr;
        for (const TLatin1Property& held : *Held)
            if (ident.compare(QLatin1StringView(held.Name), Qt::CaseInsensitive) == 0) {
                const QMetaProperty prop = FindPublishedProperty(*obj->metaObject(), ident);
                return prop.isValid() && prop.isWritable() &&
                               prop.metaType().id() == QMetaType::QString
                           ? &held
                           : nullptr;
            }
        return nullptr;
    }

    // ReadString, writing the text over the string's own characters; returns its length.
    // Codes above 255 are refused (the text would not be Latin-1).
    qsizetype ReadStringInPlace() {
        if constexpr (sizeof(CharT) == 1) {
            // Only strings starting at least ParallelFrom characters before the end of the text
            // are read in blocks; a negative ParallelFrom turns block reading off.
            if (ParallelFrom >= 0 && N - P >= ParallelFrom)
                return ReadLongStringInPlace();
        }
        return DecodeInPlace();
    }

    // The string from P decoded over its own characters; a block stops at its end.
    qsizetype DecodeInPlace() {
        // out starts at the opening quote or #. Every part consumes more bytes than it writes: an
        // opening quote writes nothing, a doubled quote writes one for two, a #code one for at
        // least two. So writes stay behind the read position and never touch unread text; memmove
        // is needed because the ranges can overlap.
        char* const out = Mutable + P;
        qsizetype w = 0;
        for (;;) {
            while (Ch() == u'\'' || Ch() == u'#') {
                if (Ch() == u'\'') {
                    ++P;
                    for (;;) {
                        const qsizetype start = P;
                        // A run is copied whole up to its quote; a line break inside a run ends
                        // the search and is reported as unterminated.
                        P = FindRunEnd(D + P, D + N) - D;
                        std::memmove(out + w, Mutable + start, static_cast<size_t>(P - start));
                        w += P - start;
                        if (AtEnd() || C(P) != u'\'')
                            Fail(QStringLiteral("Unterminated string"));
                        ++P;
                        if (Ch() == u'\'') { // doubled quote inside a run
                            out[w++] = '\'';
                            ++P;
                            continue;
                        }
                        break;
                    }
                    continue;
                }
                const unsigned code = CharacterCode();
                // The output holds one byte per character, so codes above 255 cannot be stored.
                if (code > 0xFF)
                    Fail(QStringLiteral("Character code %1 is not Latin-1").arg(code));
                out[w++] = static_cast<char>(code);
            }
            if (StringContinues()) {
                if (Block && AtEnd())
                    return w;
                continue;
            }
            return w;
        }
    }

    // DecodeInPlace of a long string in blocks of whole lines, decoded in parallel and then
    // joined. A line break never lies inside a quoted run, so each block starts at the first
    // part of a line. The blocks must meet where the reader goes on from one part to the
    // next and the last one must end the string; otherwise (the text is not as written) the
    // text is refused, since blocks may have been decoded beyond its end.
    qsizetype ReadLongStringInPlace() {
        const std::string_view all(D, static_cast<size_t>(N));
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        // The first part after the line break at or after from, before end; -1 for none.
        auto partAfter = [&](size_t from, size_t end) -> qsizetype {
            // Example: with parts on every line, this returns the position of the quote or # that
            // opens the line after the first LF at or after from. Blank lines and one leading '+'
            // are passed over; any other character gives -1.
            size_t i = all.find('\n', from);
            if (i == std::string_view::npos || i >= end)
                return -1;
            while (i < end && blank(all[i]))
                ++i;
            if (i < end && all[i] == '+')
                for (++i; i < end && blank(all[i]);)
                    ++i;
            return i < end && (all[i] == '\'' || all[i] == '#') ? static_cast<qsizetype>(i) : -1;
        };
        // Where the string ends at the latest: the first line that does not go on with a part.
        // The lines are looked at in parallel, a section each, and after that line no more.
        constexpr int sections = 16;
        std::atomic<size_t> end{static_cast<size_t>(N)};
        ParallelFor(sections, [&](int k) {
            // Each of 16 sections scans the line breaks in its share of the text after P. A line
            // whose first character past spaces, tabs and CR is not a quote, #, '+' or another
            // break is past the string. The compare-exchange loop lowers end only to a smaller
            // position, so once all sections finish, end is the earliest such line start, or N if
            // none.
            const auto from = static_cast<size_t>(P + (N - P) * k / sections);
            const auto to = static_cast<size_t>(P + (N - P) * (k + 1) / sections);
            for (size_t i = all.find('\n', from); i < to && i < end; i = all.find('\n', i)) {
                size_t j = i + 1;
                while (j < all.size() && (all[j] == ' ' || all[j] == '\t' || all[j] == '\r'))
                    ++j;
                if (j < all.size() && all[j] != '\n' && all[j] != '\'' && all[j] != '#' && all[j] != '+') {
                    for (size_t seen = end; j < seen && !end.compare_exchange_weak(seen, j);) {
                    }
                    // Later lines in this section lie farther on, so the section stops at its
                    // first hit.
                    return;
                }
                i = j;
            }
        });
        const size_t stringEnd = end;
        // Twice the hardware threads, at least 1 (hardware_concurrency may report 0) and at most
        // 16 blocks.
        const int count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) * 2, 1, 16);
        std::vector<qsizetype> starts{P};
        for (int k = 1; k < count; ++k) {
            // Block k starts at the first part after the point k/count of the way from P to
            // stringEnd. Example: P 1000, stringEnd 9000, count 4 gives search points 3000, 5000
            // and 7000. A point that finds no part, or none past the previous start, adds no
            // block.
            const auto from = static_cast<size_t>(P + (static_cast<qsizetype>(stringEnd) - P) * k / count);
            const qsizetype at = partAfter(std::max(from, static_cast<size_t>(starts.back())), stringEnd);
            if (at > starts.back())
                starts.push_back(at);
        }
        if (starts.size() < 2)
            return DecodeInPlace();
        struct TBlock {
            qsizetype Size = 0;
            qsizetype End = 0;
            int Lines = 0;
            bool Ended = false;
            std::exception_ptr Error;
        };
        std::vector<TBlock> blocks(starts.size());
        ParallelFor(static_cast<int>(starts.size()), [&](int k) {
            const auto b = static_cast<size_t>(k);
            const bool last = b + 1 == starts.size();
            // Each block reader sees the text only up to the next block's start and stops there in
            // block mode; the last one sees the whole text and stops where the string ends. Blocks
            // write only inside their own range, so threads never write the same bytes. Line
            // starts at 0, so Lines counts only this block's breaks.
            TTextReader reader(D, last ? N : starts[b + 1]);
            reader.Mutable = Mutable;
            reader.Block = !last;
            reader.P = starts[b];
            reader.Line = 0;
            try {
                blocks[b].Size = reader.DecodeInPlace();
                blocks[b].End = reader.P;
                // For a block other than the last, stopping short of its end means the string
                // ended inside it, so the blocks after it decoded text beyond the string; the
                // check below then refuses the text.
                blocks[b].Ended = last || !reader.AtEnd();
                blocks[b].Lines = reader.Line;
            } catch (...) {
                blocks[b].Error = std::current_exception();
            }
        });
        // Errors are rethrown in block order, so the earliest failing block's error is reported.
        for (const TBlock& b : blocks)
            if (b.Error)
                std::rethrow_exception(b.Error);
        for (size_t b = 0; b + 1 < blocks.size(); ++b)
            if (blocks[b].Ended)
                Fail(QStringLiteral("A string ends where it was taken to go on"));
        // Joined behind the first block.
        char* const out = Mutable + P;
        qsizetype w = blocks[0].Size;
        for (size_t b = 1; b < blocks.size(); ++b) {
            std::memmove(out + w, Mutable + starts[b], static_cast<size_t>(blocks[b].Size));
            w += blocks[b].Size;
        }
        for (const TBlock& b : blocks)
            Line += b.Lines;
        P = blocks.back().End;
        return w;
    }

    void ReadTrailer() {
        // Node texts are joined with '*'; a separator left after the final end is ignored.
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                return;
            // NUL characters after the final end are skipped as well.
            if (Ch() == u'*' || Ch() == 0) {
                ++P;
                continue;
            }
            Fail(QStringLiteral("Text after the final 'end'"));
        }
    }

    // A run may not cross a line break, and a doubled quote inside it gives one quote. Example:
    // 'a''b' gives a'b. A #code goes in as one UTF-16 unit.
    void ReadStringPart(QString& out) {
        if (Ch() == u'\'') {
            ++P;
            for (;;) {
                const qsizetype start = P;
                while (P < N && C(P) != u'\'' && C(P) != u'\n' && C(P) != u'\r')
                    ++P;
                AppendRange(out, start, P - start);
                if (AtEnd() || C(P) != u'\'')
                    Fail(QStringLiteral("Unterminated string"));
                ++P;
                if (Ch() == u'\'') { // doubled quote inside a run
                    out.append(u'\'');
                    ++P;
                    continue;
                }
                return;
            }
        }
        const unsigned code = CharacterCode();
        out.append(QChar(static_cast<char16_t>(code)));
    }

    void ReadString(TValue& v) {
        v.Kind = TValueKind::String;
        for (;;) {
            while (Ch() == u'\'' || Ch() == u'#')
                ReadStringPart(v.Text);
            if (StringContinues())
                continue;
            return;
        }
    }

    // An optional sign, then either $ with hex digits (always an Integer) or a decimal with
    // optional fraction and exponent. A trailing s, d or c in any case makes the value a Float and
    // is stored lowercased in Suffix. A letter, digit or underscore right after the number fails,
    // so 12px is refused.
    void ReadNumber(TValue& v) {
        const qsizetype start = P;
        if (Ch() == u'-' || Ch() == u'+')
            ++P;
        if (Ch() == u'$') { // hexadecimal integer
            ++P;
            const qsizetype hexStart = P;
            // The mask keeps isxdigit's argument in range, and the C(P) < 128 test refuses
            // characters that only matched after masking.
            while (P < N && std::isxdigit(static_cast<int>(C(P) & 0x7F)) &&
                   C(P) < 128)
                ++P;
            bool ok = false;
            // No hex digits, or a value beyond qint64, leaves ok false and fails; the sign is
            // applied afterwards.
            v.Integer = Str(hexStart, P - hexStart).toLongLong(&ok, 16);
            if (!ok)
                Fail(QStringLiteral("Invalid number"));
            if (C(start) == u'-')
                v.Integer = -v.Integer;
            v.Kind = TValueKind::Integer;
            return;
        }
        bool isFloat = false;
        while (P < N && C(P) >= u'0' && C(P) <= u'9')
            ++P;
        if (Ch() == u'.') {
            isFloat = true;
            ++P;
            while (P < N && C(P) >= u'0' && C(P) <= u'9')
                ++P;
        }
        if (Ch() == u'e' || Ch() == u'E') {
            isFloat = true;
            ++P;
            if (Ch() == u'-' || Ch() == u'+')
                ++P;
            while (P < N && C(P) >= u'0' && C(P) <= u'9')
                ++P;
        }
        const QString number = Str(start, P - start);
        const char16_t suffix = Ch();
        if (suffix == u's' || suffix == u'S' || suffix == u'd' || suffix == u'D' ||
            suffix == u'c' || suffix == u'C') {
            v.Suffix = static_cast<char>(QChar(suffix).toLower().unicode());
            isFloat = true;
            ++P;
        }
        if (IsIdentChar(Ch()))
            Fail(QStringLiteral("Invalid number"));
        // An integer too large for qint64 does not fail here but falls through and is read as a
        // float; twenty nines, for example, become a Float.
        if (!isFloat) {
            bool ok = false;
            v.Integer = number.toLongLong(&ok);
            if (ok) {
                v.Kind = TValueKind::Integer;
                return;
            }
        }
        double d = 0;
        if (!TryTextToFloat(number, u'.', d))
            Fail(QStringLiteral("Invalid number %1").arg(number));
        v.Kind = TValueKind::Float;
        v.Float = d;
    }

    // Counts nested open and close characters until the depth returns to 0. Quoted runs are read
    // through ReadStringPart so brackets inside them do not count. The value keeps kind Other,
    // which Apply refuses for each type it writes.
    void SkipBracketed(char16_t open, char16_t close) {
        int depth = 0;
        do {
            const char16_t c = Ch();
            if (AtEnd())
                Fail(QStringLiteral("'%1' expected").arg(QChar(close)));
            if (c == u'\n')
                ++Line;
            if (c == u'\'') {
                QString ignored;
                ReadStringPart(ignored);
                continue;
            }
            if (c == open)
                ++depth;
            else if (c == close)
                --depth;
            ++P;
        } while (depth > 0);
    }

    // The first character picks the kind: quote or # a string; a digit, $, '.', or a sign before
    // one of these a number; '-' before an identifier start an Ident such as -INF; an identifier
    // start a dotted Ident; [ ( { or < a skipped bracketed value.
    TValue ReadValue() {
        SkipBlanks();
        TValue v;
        const char16_t c = Ch();
        if (c == u'\'' || c == u'#') {
            ReadString(v);
        } else if ((c >= u'0' && c <= u'9') || c == u'$' || c == u'.' ||
                   ((c == u'-' || c == u'+') && P + 1 < N &&
                    ((C(P + 1) >= u'0' && C(P + 1) <= u'9') || C(P + 1) == u'.' ||
                     C(P + 1) == u'$'))) {
            ReadNumber(v);
        } else if (c == u'-' && P + 1 < N && IsIdentStart(C(P + 1))) {
            ++P;
            v.Kind = TValueKind::Ident;
            v.Text = QStringLiteral("-") + ReadIdent();
        } else if (IsIdentStart(c)) {
            v.Kind = TValueKind::Ident;
            v.Text = ReadIdent(true);
        } else if (c == u'[') {
            SkipBracketed(u'[', u']');
        } else if (c == u'(') {
            SkipBracketed(u'(', u')');
        } else if (c == u'{') {
            SkipBracketed(u'{', u'}');
        } else if (c == u'<') {
            SkipBracketed(u'<', u'>');
        } else {
            Fail(QStringLiteral("Property value expected"));
        }
        return v;
    }

    [[noreturn]] void FailProperty(const QObject* obj, const QString& prop, const QString& why) {
        Fail(QStringLiteral("Error reading %1.%2: %3")
                 .arg(QLatin1String(obj->metaObject()->className()), prop, why));
    }

    // Name is handled first and sets objectName, since objectName is not a published property.
    // Other names are looked up ignoring case, and each type accepts only matching kinds, failing
    // with "Invalid property value" otherwise.
    void Apply(QObject* obj, const QString& name, const TValue& v) {
        if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
            if (v.Kind != TValueKind::String)
                FailProperty(obj, name, QStringLiteral("Invalid property value"));
            obj->setObjectName(v.Text);
            return;
        }
        const QMetaProperty prop = FindPublishedProperty(*obj->metaObject(), name);
        if (!prop.isValid() || !prop.isWritable())
            FailProperty(obj, name, QStringLiteral("Property %1 does not exist").arg(name));
        QVariant value;
        switch (prop.metaType().id()) {
        case QMetaType::QString:
            if (v.Kind != TValueKind::String)
                FailProperty(obj, name, QStringLiteral("Invalid property value"));
            value = v.Text;
            break;
        case QMetaType::Bool:
            if (v.Kind == TValueKind::Ident &&
                v.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                value = true;
            else if (v.Kind == TValueKind::Ident &&
                     v.Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                value = false;
            else
                FailProperty(obj, name, QStringLiteral("Invalid property value"));
            break;
        case QMetaType::Int:
            // Integers outside the 32-bit range fail rather than wrap.
            if (v.Kind != TValueKind::Integer || v.Integer < INT32_MIN || v.Integer > INT32_MAX)
                FailProperty(obj, name, QStringLiteral("Invalid property value"));
            value = static_cast<int>(v.Integer);
            break;
        case QMetaType::Double:
        // Takes integers, floats and the words NAN, INF and -INF in any case; a Float property
        // gets the value narrowed to float.
        case QMetaType::Float: {
            double d = 0;
            if (v.Kind == TValueKind::Integer) {
                d = static_cast<double>(v.Integer);
            } else if (v.Kind == TValueKind::Float) {
                d = v.Float;
            } else if (v.Kind == TValueKind::Ident && v.Text.compare(QLatin1String("NAN"),
                                                                     Qt::CaseInsensitive) == 0) {
                d = std::numeric_limits<double>::quiet_NaN();
            } else if (v.Kind == TValueKind::Ident &&
                       v.Text.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0) {
                d = std::numeric_limits<double>::infinity();
            } else if (v.Kind == TValueKind::Ident &&
                       v.Text.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0) {
                d = -std::numeric_limits<double>::infinity();
            } else {
                FailProperty(obj, name, QStringLiteral("Invalid property value"));
            }
            if (prop.metaType().id() == QMetaType::Float)
                value = static_cast<float>(d);
            else
                value = d;
            break;
        }
        default:
            FailProperty(obj, name, QStringLiteral("Unsupported property type"));
        }
        // A false write fails. An EReadError, including the one FailProperty throws for that false
        // write, passes through unchanged, while other standard exceptions from the write are
        // rethrown as an EReadError naming the property.
        try {
            if (!prop.write(obj, value))
                FailProperty(obj, name, QStringLiteral("Invalid property value"));
        } catch (const EReadError&) {
            throw;
        } catch (const std::exception& e) {
            FailProperty(obj, name, QString::fromStdString(e.what()));
        }
    }
};

} // namespace

QByteArray ComponentToBytes(const QObject* component) {
    QByteArray out;
    WriteObject(out, component, 0);
    return out;
}

QString ComponentToText(const QObject* component) {
    return QString::fromLatin1(ComponentToBytes(component));
}

std::unique_ptr<QObject> TextToComponent(QStringView text) {
    TTextReader<char16_t> reader(reinterpret_cast<const char16_t*>(text.data()), text.size());
    return reader.ReadNew();
}

void ReadComponentInto(QStringView text, QObject* component) {
    TTextReader<char16_t> reader(reinterpret_cast<const char16_t*>(text.data()), text.size());
    reader.ReadInto(component);
}

// Strings of the listed properties are decoded over the buffer and given to each property's Take,
// so the call changes the buffer's content. Strings starting at least parallelFrom bytes before
// the end are decoded in parallel blocks; a negative value reads every string in one pass.
std::unique_ptr<QObject> ReadComponentInPlace(char* text, qsizetype size,
                                              const std::vector<TLatin1Property>& properties,
                                              qsizetype parallelFrom) {
    TTextReader<char> reader(text, size);
    reader.HandOver(text, &properties, parallelFrom);
    return reader.ReadNew();
}

bool SaveComponentToFile(const QObject* component, const QString& path, QString* error) {
    return WriteFileAtomically(path, ComponentToBytes(component), error);
}

// A UTF-8 byte-order mark selects UTF-8 decoding of the rest; pure ASCII is read as Latin-1; any
// other bytes are passed to FromWindows1252.
QString DecodeTextFile(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    return ascii ? QString::fromLatin1(bytes) : FromWindows1252(bytes);
}

// Open failures throw EReadError carrying the path and the device's error text.
std::unique_ptr<QObject> LoadComponentFromFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("Cannot open file %1: %2")
                             .arg(path, f.errorString())
                             .toStdString());
    const QByteArray bytes = f.readAll();
    // Files written by the program are plain ASCII: read the bytes as they are.
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The byte reader parses all-ASCII files directly without building a QString; it has no held
    // properties, so every string goes through Apply. Files with a byte-order mark or other high
    // bytes go through DecodeTextFile and the UTF-16 reader.
    if (ascii) {
        TTextReader<char> reader(bytes.constData(), bytes.size());
        return reader.ReadNew();
    }
    return TextToComponent(DecodeTextFile(bytes));
}

// Properties dest lacks or cannot write are passed over, and the result of each write is not
// checked.
void CopyProperties(const QObject* source, QObject* dest) {
    const QMetaObject& destMeta = *dest->metaObject();
    for (const QMetaProperty& prop : PublishedProperties(*source->metaObject())) {
        const QString name = QLatin1String(prop.name());
        if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("DataString"), Qt::CaseInsensitive) == 0)
            continue;
        const QMetaProperty target = FindPublishedProperty(destMeta, name);
        if (!target.isValid() || !target.isWritable())
            continue;
        target.write(dest, prop.read(source));
    }
}

// n of zero or less gives an empty string; otherwise n capital letters A to Z, each from
// bounded(26) of the global generator.
QString RandomName(int n) {
    QString name(n > 0 ? n : 0, Qt::Uninitialized);
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < n; ++i)
        name[i] = QChar(static_cast<char16_t>(u'A' + rng->bounded(26)));
    return name;
}
