/*
 * Saves 2D graphs with their axes, series, data vectors, legends and markers as sections of an
 * INI-style text, and reads them back. It also converts single values to and from stored text. One
 * describe function per class drives both directions through TRtFields, which writes each field
 * when writing and reads into the same field when reading, so each key is listed once. A registry
 * maps case-folded class names to factories, describe functions, attach hooks and point-symbol
 * accessors, and the library classes are added on first lookup. WriteGraph stores vectors, axes,
 * series, legends and markers in numbered subsections before the graph's own keys, and ReadGraph
 * reads them back in that order under a loading guard. References are stored as dotted object-name
 * paths, which are resolved against registered roots or the owner chain of the object being read.
 */
#include "tavlo/rtpersist.h"

#include <QMetaProperty>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtcolortable.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtrichcaption.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {

// Stored counts and increments beyond these are damaged texts, not graphs.
constexpr qint64 MaxStoredCount = 1 << 16;

// Joins a prefix and a field name with a dot, e.g. Key("Line", "Color") gives "Line.Color"; the
// settings writers and readers build every nested key this way, so both sides agree on the names.
QString Key(const QString& prefix, const char* name) {
    return prefix + u'.' + QLatin1String(name);
}

// Names a numbered subsection of a graph section, e.g. section "G", kind "Axes" and i 2 give
// "G.Axes(2)"; WriteGraph and ReadGraph must build the same names for a round trip to find its
// sections.
QString SubSection(const QString& section, const char* kind, int i) {
    return section + u'.' + QLatin1String(kind) + u'(' + QString::number(i) + u')';
}

// ResolvePath searches these objects first. QPointer entries turn null when their object is
// destroyed, and RegisterRoot and UnregisterRoot prune those nulls. The function-local static is
// built on first use.
QList<QPointer<QObject>>& Roots() {
    static QList<QPointer<QObject>> roots;
    return roots;
}

// Replaces each "E308" in any letter case with "E300" before a value is parsed; the expression is
// compiled once and shared by all callers.
QString ReplaceE308(QString text) {
    static const QRegularExpression e308(QStringLiteral("E308"),
                                         QRegularExpression::CaseInsensitiveOption);
    return text.replace(e308, QStringLiteral("E300"));
}

// Accepts "NAN", "INF", "+INF" and "-INF" in any case, with blanks around them. It sets value and
// returns true for these; for any other text it returns false and leaves value unchanged.
bool SpecialFloat(QStringView t, double& value) {
    const QString s = t.trimmed().toString().toUpper();
    if (s == u"NAN") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (s == u"INF" || s == u"+INF") {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (s == u"-INF") {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

double ReadFloatWith(const QString& raw, char16_t separator) {
    // The E308 replacement runs before both parsers, but the error message is built from the raw
    // text, so the user sees what was actually stored.
    const QString text = ReplaceE308(raw);
    double value = 0;
    if (SpecialFloat(text, value) || TryTextToFloat(text, separator, value))
        return value;
    throw ERtConversionError(NotAFloatMessage(raw).toStdString());
}

// Only ASCII digits count; ReadOutliersText uses it to find index tokens.
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The series of a graph that stored texts name: related series with a name.
QList<TRtSeries*> NamedSeries(const TRtGraph2D& graph) {
    // Only named series are stored, because each section refers to its series by path and an
    // unnamed series has an empty ComponentPath.
    QList<TRtSeries*> list;
    for (TRtSeries* s : graph.RelatedSeries())
        if (!s->objectName().isEmpty())
            list.append(s);
    return list;
}

void AddVector(QList<const TRtCustomDoubleVector*>& list, const TRtCustomDoubleVector* v) {
    // Collects each stored vector once: null pointers, indexer vectors and unnamed vectors are
    // skipped. The order of first appearance is kept, so the vector subsections follow the order
    // of the series.
    if (v && !qobject_cast<const TRtIndexer*>(v) && !v->objectName().isEmpty() &&
        !list.contains(v))
        list.append(v);
}

// Registry keyed by the case-folded class name, so "TRtLegend" and "trtlegend" reach the same
// entry; inserting under an existing key replaces the earlier entry.
QHash<QString, TRtPersistence::TClass>& Classes() {
    static QHash<QString, TRtPersistence::TClass> classes;
    return classes;
}

bool IsColorProperty(const QMetaProperty& p) {
    // A property counts as a color when its type is TRtColor, or when it is an unsigned int whose
    // name contains "Color"; such values go through RtColorTable text instead of plain integers,
    // in both the writer and the reader.
    const QByteArray type(p.typeName());
    return type == "TRtColor" ||
           ((p.metaType().id() == QMetaType::UInt) && QByteArray(p.name()).contains("Color"));
}

// The key of a property: its name, or the class info "Key.<name>", after the prefix.
QString PropertyKey(const QMetaObject& meta, const QMetaProperty& p, const QString& prefix) {
    // The class info is looked up per property, e.g. a property "Foo" with class info "Key.Foo"
    // set to "Bar" is stored under prefix "Axis" as "Axis.Bar"; without a prefix the bare name is
    // the key.
    const int info = meta.indexOfClassInfo(QByteArray("Key.") + p.name());
    const QString name = info >= 0 ? QString::fromLatin1(meta.classInfo(info).value())
                                   : QString::fromLatin1(p.name());
    return prefix.isEmpty() ? name : prefix + u'.' + name;
}

// Whether the predicate of the class info "StoredWhen.<name>" holds (true without one).
bool StoredNow(const QObject& object, const QMetaProperty& p) {
    // The class info value is taken as the name of an invokable method that returns bool and is
    // called directly on the object. If the call cannot be made, result keeps its initial true and
    // the property is written.
    const QMetaObject& meta = *object.metaObject();
    const int info = meta.indexOfClassInfo(QByteArray("StoredWhen.") + p.name());
    if (info < 0)
        return true;
    bool result = true;
    QMetaObject::invokeMethod(const_cast<QObject*>(&object), meta.classInfo(info).value(),
                              Qt::DirectConnection, Q_RETURN_ARG(bool, result));
    return result;
}

bool IsCaptionKey(const QString& key) {
    // Matches "Caption", any key ending in ".Caption", and any key starting with "Captions[", so
    // rubric captions such as "Captions[3]" take the caption path too.
    return key == u"Caption" || key.endsWith(QLatin1String(".Caption")) ||
           key.startsWith(QLatin1String("Captions["));
}

} // namespace

// ---- value texts ----------------------------------------------------------------------------

namespace RtPersist {

QString FloatText(double value) {
    // Always uses '.' as the decimal separator, matching ReadFloatText. The 40-byte buffer
    // receives the formatted text, and FormatGeneralFloat returns its length.
    char buf[40];
    const int n = FormatGeneralFloat(value, '.', buf);
    return QString::fromLatin1(buf, n);
}

// Pairs with FloatText; throws ERtConversionError on text that is neither a number nor a special
// word.
double ReadFloatText(const QString& text) { return ReadFloatWith(text, u'.'); }

QString LocaleFloatText(double value) {
    // Uses the current DecimalSeparator, narrowed to a char. Properties writes this way only for
    // keys that start with "CaptionBack.", and the reader uses ReadLocaleFloatText for the same
    // keys.
    char buf[40];
    const int n = FormatGeneralFloat(value, static_cast<char>(DecimalSeparator()), buf);
    return QString::fromLatin1(buf, n);
}

double ReadLocaleFloatText(const QString& text) { return ReadFloatWith(text, DecimalSeparator()); }

bool ReadIntegerText(const QString& raw, qint64& value) {
    // Trims the text first. A leading '$' marks hexadecimal, e.g. "$1F" gives 31 and " 42 " gives
    // 42. On failure value is set to 0 and false is returned, so callers pass a temporary when
    // they want to keep their old value.
    const QString text = raw.trimmed();
    bool ok = false;
    if (text.startsWith(u'$'))
        value = static_cast<qint64>(text.mid(1).toLongLong(&ok, 16));
    else
        value = text.toLongLong(&ok, 10);
    return ok;
}

QString EncodeCaption(const QString& text) {
    // Turns each carriage return into the three characters @, backslash, r, so a caption stays on
    // one INI line; DecodeCaption turns them back.
    QString s = text;
    return s.replace(u'\r', QStringLiteral("@\\r"));
}

QString DecodeCaption(const QString& text) {
    // Accepts both the lower-case and the upper-case marker as a carriage return; text without a
    // marker comes back unchanged.
    QString s = text;
    s.replace(QStringLiteral("@\\r"), QStringLiteral("\r"));
    return s.replace(QStringLiteral("@\\R"), QStringLiteral("\r"));
}

QString ValuesText(const TRtCustomDoubleVector& vector) {
    // Writes every value in '.' format, separated by single spaces. An empty vector is written as
    // "None", which ReadValues turns back into an empty list.
    const int n = vector.Count();
    if (n == 0)
        return QStringLiteral("None");
    QByteArray out;
    // Reserves about 12 bytes per value so the buffer seldom grows; longer values still append
    // correctly.
    out.reserve(n * 12);
    char buf[40];
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out.append(' ');
        out.append(buf, FormatGeneralFloat(vector.GetValue(i), '.', buf));
    }
    return QString::fromLatin1(out);
}

namespace {

// The text of a token or a trimmed value for the general readers.
QString AsQString(const char16_t* t, qsizetype n) { return QString(reinterpret_cast<const QChar*>(t), n); }
// This Latin-1 overload lets the one ReadValues template build a QString for both character types.
QString AsQString(const char* t, qsizetype n) { return QString::fromLatin1(t, n); }

// The innermost live TReadAheadValues on this thread, or null. Each instance sets itself here when
// built and restores the previous one when destroyed, so the instances form a per-thread stack.
thread_local TReadAheadValues* ReadAhead = nullptr;

// ReadValuesText over UTF-16 or Latin-1 characters alike.
template <class Char> std::vector<double> ReadValues(const Char* t, const qsizetype n) {
    // Scans tokens left to right. Blanks and unknown characters are skipped, while numbers and the
    // words NAN and INF become values, so "1,2" reads as 1 and 2.
    std::vector<double> values;
    // Converts through the unsigned type, so Latin-1 bytes above 127 do not turn negative before
    // they are compared or passed to QChar::isSpace.
    auto code = [](Char c) { return char16_t(static_cast<std::make_unsigned_t<Char>>(c)); };
    // "None" with blanks (as QChar takes them) around it, in any case.
    qsizetype from = 0, to = n;
    // The trimmed bounds only decide the "None" case; the scan below still starts at 0 and runs to
    // n, skipping blanks itself.
    while (from < to && QChar::isSpace(code(t[from])))
        ++from;
    while (to > from && QChar::isSpace(code(t[to - 1])))
        --to;
    // Exactly four characters after trimming, e.g. "  none " gives an empty list; "None 1" is
    // parsed as numbers and reads as 1.
    if (to - from == 4 &&
        AsQString(t + from, 4).compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        return values;
    // Reading past the end yields '\0', so the look-ahead for a sign, a dot or an exponent never
    // indexes beyond n.
    auto at = [&](qsizetype i) -> char16_t { return i < n ? code(t[i]) : u'\0'; };
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // Uppercases ASCII letters only, which is all the words NAN and INF need.
    auto upper = [](char16_t c) -> char16_t { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    // True when the uppercase letters of w appear at position i in any case; false as soon as the
    // text ends early or a letter differs.
    auto word = [&](qsizetype i, const char* w) {
        for (; *w; ++w, ++i)
            if (i >= n || upper(code(t[i])) != char16_t(*w))
                return false;
        return true;
    };
    const auto fail = [] {
        throw ERtConversionError("Error during floating point number extraction");
    };
    // A guess of one value per eight characters; the vector still grows as needed.
    values.reserve(static_cast<size_t>(n / 8));
    // Tokens shorter than 64 characters are copied here as ASCII for std::from_chars; longer ones
    // go straight to the QString fallback.
    char buffer[64];
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = code(t[i]);
        // Blanks between the numbers first: most characters are digits or blanks.
        if (c == u' ') {
            // Only the space character is skipped here; tabs and other blanks fall through to the
            // "not a number start" branch below, which skips them one by one.
            ++i;
            continue;
        }
        // "nan" in any case gives a quiet NaN and skips three characters; a longer word such as
        // "nano" leaves "o" to be skipped afterwards.
        if ((c == u'N' || c == u'n') && word(i, "NAN")) {
            values.push_back(std::numeric_limits<double>::quiet_NaN());
            i += 3;
            continue;
        }
        // Infinite values are written "INF" and "-INF"; they read back.
        if (((c == u'I' || c == u'i') && word(i, "INF")) || ((c == u'-' || c == u'+') && word(i + 1, "INF"))) {
            // A sign is followed by INF only when word(i + 1, "INF") matched, so a plain sign
            // before a digit goes on to the number branch.
            const bool negative = c == u'-';
            values.push_back(negative ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity());
            // Skips three characters for a bare "INF", or four for "+INF" and "-INF".
            i += c == u'I' || c == u'i' ? 3 : 4;
            continue;
        }
        // A token starts at a digit, a sign or a dot, or at an 'E' followed directly by a digit or
        // sign. So "E5" starts a token and then throws for lack of mantissa digits, while an 'E'
        // at the end of the text is simply skipped.
        const bool e = c == u'E' || c == u'e';
        const bool begins = digit(c) || c == u'+' || c == u'-' || c == u'.' ||
                            (e && (digit(at(i + 1)) || at(i + 1) == u'+' || at(i + 1) == u'-'));
        if (!begins) {
            ++i;
            continue;
        }
        // The mantissa is an optional sign, digits, and an optional dot with more digits. digits
        // counts both parts, so ".5" and "5." read, while a lone "+" or "." throws.
        const qsizetype start = i;
        if (at(i) == u'+' || at(i) == u'-')
            ++i;
        int digits = 0;
        while (digit(at(i))) {
            ++i;
            ++digits;
        }
        if (at(i) == u'.') {
            ++i;
            while (digit(at(i))) {
                ++i;
                ++digits;
            }
        }
        if (digits == 0)
            fail();
        // exponent holds the offset of the 'E' within the token, or -1. An 'E' with no digits
        // after it is left out of the token, e.g. "2E" reads as 2, and the 'E' is then skipped as
        // an unknown character.
        qsizetype exponent = -1;
        if (at(i) == u'E' || at(i) == u'e') {
            qsizetype j = i + 1;
            if (at(j) == u'+' || at(j) == u'-')
                ++j;
            if (digit(at(j))) {
                exponent = i - start;
                while (digit(at(j)))
                    ++j;
                i = j;
            }
        }
        // The token is plain ASCII; an exponent "E308" reads as "E300", as it always did.
        const qsizetype length = i - start;
        double v = 0;
        bool ok = false;
        // Copying narrows each character to char; every character in the token is a sign, a digit,
        // a dot or an E, so nothing is lost.
        if (length < qsizetype(sizeof buffer)) {
            for (qsizetype k = 0; k < length; ++k)
                buffer[k] = static_cast<char>(t[start + k]);
            // Edits the digit at exponent + 3 in place, e.g. "-2e308" becomes "-2e300". A signed
            // exponent such as "E+308" has its sign at exponent + 1 and is left as it is.
            if (exponent >= 0 && exponent + 4 <= length && buffer[exponent + 1] == '3' &&
                buffer[exponent + 2] == '0' && buffer[exponent + 3] == '8')
                buffer[exponent + 3] = '0';
            // std::from_chars rejects a leading '+' but accepts '-', so only the plus is stepped
            // over.
            const char* first = buffer + (buffer[0] == '+' ? 1 : 0);
            const auto r = std::from_chars(first, buffer + length, v);
            // ok requires no range error and the whole token to be used; out-of-range results fail
            // here and are retried by the QString reader below.
            ok = r.ec == std::errc() && r.ptr == buffer + length;
        }
        if (!ok) // long or out of range: the general reader decides
            v = ReplaceE308(AsQString(t + start, length)).toDouble(&ok);
        // A token that neither reader accepts stops the whole list with ERtConversionError; values
        // read so far are discarded.
        if (!ok)
            fail();
        values.push_back(v);
    }
    return values;
}

} // namespace

std::vector<double> ReadValuesText(QStringView text) {
    // While a TReadAheadValues is active, a text that starts with Mark refers to one of its lists,
    // e.g. Mark followed by "3" returns a copy of list 3. An index it does not hold throws instead
    // of being parsed as numbers.
    if (ReadAhead && !text.isEmpty() && text.front() == TReadAheadValues::Mark) {
        if (const std::vector<double>* read = ReadAhead->Find(text.mid(1)))
            return *read;
        throw ERtConversionError("Error during floating point number extraction");
    }
    return ReadValues(text.utf16(), text.size());
}

std::vector<double> ReadLatin1ValuesText(QLatin1StringView text) {
    // Same parser over Latin-1 bytes; the read-ahead mark is not looked for here.
    return ReadValues(text.data(), text.size());
}

TReadAheadValues::TReadAheadValues(std::vector<std::vector<double>> values)
    : FValues(std::move(values)), FOuter(ReadAhead) {
    ReadAhead = this;
}

TReadAheadValues::~TReadAheadValues() { ReadAhead = FOuter; }

// Builds the text that ReadValuesText maps back to list index, e.g. Text(3) is Mark followed by
// "3".
QString TReadAheadValues::Text(size_t index) { return QChar(Mark) + QString::number(index); }

const std::vector<double>* TReadAheadValues::Find(QStringView index) const {
    bool ok = false;
    // Returns null for a non-number or for an index at or beyond the number of lists, which makes
    // ReadValuesText throw.
    const qulonglong i = index.toULongLong(&ok);
    return ok && i < FValues.size() ? &FValues[static_cast<size_t>(i)] : nullptr;
}

QString OutliersText(const TRtCustomDoubleVector& vector) {
    // Lists the index of every value marked as an outlier, separated by spaces, or "None" when
    // there are none.
    QStringList parts;
    for (int i = 0; i < vector.Count(); ++i)
        if (vector.IsOutlier(i))
            parts.append(QString::number(i));
    return parts.isEmpty() ? QStringLiteral("None") : parts.join(u' ');
}

std::vector<qint64> ReadOutliersText(const QString& text) {
    std::vector<qint64> list;
    if (text.trimmed().compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        return list;
    // Tokens are an optional sign followed by digits, and other characters are skipped, e.g. "3,
    // 7" gives 3 and 7. A sign without digits gives a text that toLongLong rejects, so it throws.
    // Negative or too large indices are returned as they are, and ReadVector filters them.
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (!IsDigit(c) && c != u'+' && c != u'-') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
        bool ok = false;
        const qint64 v = text.mid(start, i - start).toLongLong(&ok);
        if (!ok)
            throw ERtConversionError("Error during integer extraction");
        list.push_back(v);
    }
    return list;
}

QString ComponentPath(const QObject* object) {
    // Joins object names from the outermost owner down to the object, e.g. vector "Y" owned by
    // graph "G" in window "Main" gives "Main.G.Y". Any unnamed object in the chain makes the whole
    // path empty, which reads back as no object.
    if (!object)
        return QString();
    QStringList names;
    for (const QObject* o = object; o; o = o->parent()) {
        if (o->objectName().isEmpty())
            return QString();
        names.prepend(o->objectName());
    }
    return names.join(u'.');
}

QObject* ResolvePath(const QString& path, const QObject* context) {
    // Empty paths resolve to null. Otherwise a start object is found for the first names, and the
    // remaining names are walked down its children.
    if (path.isEmpty())
        return nullptr;
    const QStringList names = path.split(u'.');
    QObject* found = nullptr;
    // Registered roots match only the first path element, exactly and case-sensitively; the first
    // root that matches wins.
    for (const QPointer<QObject>& root : Roots())
        if (root && root->objectName() == names.first()) {
            found = root;
            break;
        }
    qsizetype first = 1;
    if (!found && context) {
        // The context's root, or else the outermost owner of the context that the path
        // names: texts of a measurement saved outside the program's window (by a tool, a
        // test) name it first.
        QList<QObject*> chain;
        // The chain is built outermost first, so the outermost owner whose name appears anywhere
        // in the path is taken. The walk goes on after that name, e.g. path "Main.G.Y" with
        // context chain Tool, G, Y finds G at index 1 and then looks for child "Y".
        for (QObject* o = const_cast<QObject*>(context); o; o = o->parent())
            chain.prepend(o);
        for (QObject* o : chain) {
            const qsizetype at = o->objectName().isEmpty() ? -1 : names.indexOf(o->objectName());
            if (at >= 0) {
                found = o;
                first = at + 1;
                break;
            }
        }
    }
    // Children are matched case-insensitively and the first match wins. A name with no matching
    // child makes found null, which ends the loop and returns null.
    for (qsizetype i = first; found && i < names.size(); ++i) {
        QObject* next = nullptr;
        for (QObject* child : found->children())
            if (child->objectName().compare(names[i], Qt::CaseInsensitive) == 0) {
                next = child;
                break;
            }
        found = next;
    }
    return found;
}

void RegisterRoot(QObject* root) {
    // Destroyed roots are pruned before the duplicate check; the same root is never added twice.
    Roots().removeAll(nullptr);
    if (!Roots().contains(root))
        Roots().append(root);
}

void UnregisterRoot(QObject* root) {
    // Removes the root and any destroyed entries; unknown roots are ignored.
    Roots().removeAll(root);
    Roots().removeAll(nullptr);
}

int ShiftState(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // Packs the modifiers and one mouse button into flags: Shift 1, Alt 2, Control 4, left 8,
    // right 16, middle 32. For example, Control with the right button gives 20, and any other
    // button adds nothing.
    int s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= 1;
    if (modifiers & Qt::AltModifier)
        s |= 2;
    if (modifiers & Qt::ControlModifier)
        s |= 4;
    if (button == Qt::LeftButton)
        s |= 8;
    else if (button == Qt::RightButton)
        s |= 16;
    else if (button == Qt::MiddleButton)
        s |= 32;
    return s;
}

void FromShiftState(int state, Qt::MouseButton& button, Qt::KeyboardModifiers& modifiers) {
    // Reverses ShiftState. When several button bits are set, left wins over right and right over
    // middle, e.g. 24 gives the left button. Bits above 32 are ignored.
    modifiers = Qt::NoModifier;
    if (state & 1)
        modifiers |= Qt::ShiftModifier;
    if (state & 2)
        modifiers |= Qt::AltModifier;
    if (state & 4)
        modifiers |= Qt::ControlModifier;
    button = (state & 8)    ? Qt::LeftButton
             : (state & 16) ? Qt::RightButton
             : (state & 32) ? Qt::MiddleButton
                            : Qt::NoButton;
}

} // namespace RtPersist

// ---- writer -----------------------------------------------------------------------------------

void TRtIniWriter::Text(const QString& key, const QString& value) {
    // Values never span lines.
    Ini.WriteString(Section, key, RtPersist::EncodeCaption(value).replace(u'\n', u' '));
}

// Writes captions the same way as Text: carriage returns become the marker and line feeds become
// spaces. Two lines joined by CR LF are therefore read back as the first line, a carriage return,
// a space and the second line.
void TRtIniWriter::Caption(const QString& key, const QString& value) {
    Ini.WriteString(Section, key, RtPersist::EncodeCaption(value).replace(u'\n', u' '));
}

void TRtIniWriter::Integer(const QString& key, qint64 value) {
    // Written in decimal; the reader also accepts '$' hexadecimal.
    Ini.WriteString(Section, key, QString::number(value));
}

void TRtIniWriter::Bool(const QString& key, bool value) {
    // Written as "1" or "0"; TRtIniReader::Bool takes any integer and treats nonzero as true.
    Ini.WriteString(Section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TRtIniWriter::Float(const QString& key, double value) {
    // Written with the '.' separator regardless of the current locale.
    Ini.WriteString(Section, key, RtPersist::FloatText(value));
}

void TRtIniWriter::LocaleFloat(const QString& key, double value) {
    Ini.WriteString(Section, key, RtPersist::LocaleFloatText(value));
}

void TRtIniWriter::Color(const QString& key, TRtColor value, bool allowSystem) {
    // allowSystem is passed on to RtColorTable::ToText, which decides what colour text is written;
    // the reader does not need the flag.
    Ini.WriteString(Section, key, RtColorTable::ToText(value, allowSystem));
}

void TRtIniWriter::Reference(const QString& key, const QObject* object) {
    // An object without a full named path is written as an empty value, which the reader turns
    // into null.
    Ini.WriteString(Section, key, RtPersist::ComponentPath(object));
}

void TRtIniWriter::SimpleLine(const QString& p, const TRtSimpleLineSettings& line) {
    // Writes the keys "<p>.Color", "<p>.Width" and "<p>.DashStyle"; TRtIniReader::SimpleLine reads
    // back the same three keys.
    Color(Key(p, "Color"), line.Color);
    Float(Key(p, "Width"), line.Width);
    Integer(Key(p, "DashStyle"), line.DashStyle);
}

void TRtIniWriter::Line(const QString& p, const TRtLineSettings& line) {
    // Visible comes first, then the three simple-line keys under the same prefix.
    Bool(Key(p, "Visible"), line.Visible);
    SimpleLine(p, line);
}

void TRtIniWriter::Gradient(const QString& p, const TRtGradientSettings& g) {
    // All keys are nested under the prefix, e.g. "BackgroundGradient.FirstColor".
    Bool(Key(p, "Visible"), g.Visible);
    Integer(Key(p, "Style"), g.Style);
    Color(Key(p, "FirstColor"), g.FirstColor);
    Color(Key(p, "MiddleColor"), g.MiddleColor);
    Color(Key(p, "LastColor"), g.LastColor);
    Float(Key(p, "LinearAngle"), g.LinearAngle);
    Float(Key(p, "LinearCenter"), g.LinearCenter);
    Float(Key(p, "RadialCenterX"), g.RadialCenterX);
    Float(Key(p, "RadialCenterY"), g.RadialCenterY);
}

void TRtIniWriter::Area(const QString& p, const TRtAreaSettings& a) {
    // The area's gradient nests one level deeper, e.g. prefix "Area" gives "Area.Gradient.Style".
    Bool(Key(p, "Visible"), a.Visible);
    Color(Key(p, "ForeColor"), a.ForeColor);
    Color(Key(p, "BackColor"), a.BackColor);
    Integer(Key(p, "Style"), a.AreaStyle);
    Gradient(Key(p, "Gradient"), *a.Gradient);
}

void TRtIniWriter::Font(const QString& p, const TRtFont& f) {
    // Style and DrawEffects are stored as the integer values of their flag sets; the reader keeps
    // only the low four bits of each.
    Text(Key(p, "Name"), f.Name());
    Float(Key(p, "Size"), f.Size());
    Integer(Key(p, "Style"), f.Style().toInt());
    Integer(Key(p, "DrawEffects"), f.DrawEffects().toInt());
    Integer(Key(p, "RenderingHint"), static_cast<int>(f.RenderingHint()));
    Color(Key(p, "FillColor"), f.FillColor());
    Gradient(Key(p, "Gradient"), *f.Gradient());
}

void TRtIniWriter::Properties(const QObject& object, const QString& prefix,
                              const QMetaObject* from, const QStringList& skip) {
    // Writes the stored Qt properties of object under prefix. The walk starts with the properties
    // declared by from, or just after QObject's own when from is null, so a caller can leave the
    // properties of base classes to other code.
    const QMetaObject* meta = object.metaObject();
    const int first = from ? from->propertyOffset() : QObject::staticMetaObject.propertyCount();
    for (int i = first; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QString key = PropertyKey(*meta, p, prefix);
        // skip holds full keys, prefix included, and is passed on to nested objects written
        // through Properties. Properties whose StoredWhen predicate returns false are left out.
        if (skip.contains(key) || !p.isStored() || !StoredNow(object, p))
            continue;
        const QVariant v = p.read(&object);
        const QMetaType type = p.metaType();
        // Pointer properties that are not constant are links to other objects and are stored as
        // paths. Constant ones are owned sub-objects and are written inline under the property's
        // key.
        if (type.flags() & QMetaType::PointerToQObject) {
            QObject* o = v.value<QObject*>();
            if (!p.isConstant()) {
                Reference(key, o);
            } else if (auto* line = qobject_cast<TRtLineSettings*>(o)) {
                Line(key, *line);
            } else if (auto* simple = qobject_cast<TRtSimpleLineSettings*>(o)) {
                SimpleLine(key, *simple);
            } else if (auto* g = qobject_cast<TRtGradientSettings*>(o)) {
                Gradient(key, *g);
            } else if (auto* a = qobject_cast<TRtAreaSettings*>(o)) {
                Area(key, *a);
            } else if (auto* f = qobject_cast<TRtFont*>(o)) {
                Font(key, *f);
            } else if (o) {
                // Any other owned object has all its properties after QObject's written, with the
                // property key as prefix, e.g. "Zoom.Auto".
                Properties(*o, key, nullptr, skip);
            }
        } else if (p.isFlagType() || p.isEnumType()) {
            // Enums and flags are written as their int value; a value that does not convert is
            // written as 0.
            QVariant number = v;
            Integer(key, number.convert(QMetaType::fromType<int>()) ? number.toInt() : 0);
        } else if (IsColorProperty(p)) {
            Color(key, v.toUInt());
        } else if (type.id() == QMetaType::Bool) {
            Bool(key, v.toBool());
        } else if (type.id() == QMetaType::Double || type.id() == QMetaType::Float) {
            // Only keys that start with "CaptionBack." use the locale separator, and the reader
            // applies the same test.
            if (key.startsWith(QLatin1String("CaptionBack.")))
                LocaleFloat(key, v.toDouble());
            else
                Float(key, v.toDouble());
        } else if (type.id() == QMetaType::QStringList) {
            // A list is stored as a count plus indexed entries, e.g. "Names.Count", then
            // "Names[0]" and "Names[1]" for two strings.
            const QStringList list = v.toStringList();
            Integer(key + QStringLiteral(".Count"), list.size());
            for (qsizetype j = 0; j < list.size(); ++j)
                Text(key + u'[' + QString::number(j) + u']', list[j]);
        } else if (type.id() == QMetaType::QString) {
            // Caption keys and plain text are written the same way by TRtIniWriter; the split
            // keeps the two kinds of key apart for callers.
            if (IsCaptionKey(key))
                Caption(key, v.toString());
            else
                Text(key, v.toString());
        } else {
            // Every other type is written through toLongLong, so a value that does not convert is
            // written as 0.
            Integer(key, v.toLongLong());
        }
    }
}

// ---- reader -----------------------------------------------------------------------------------

bool TRtIniReader::Has(const QString& key) const { return Ini.ValueExists(Section, key); }

// The raw stored text, without caption decoding; an absent key gives whatever TIniFile::ReadString
// returns for it.
QString TRtIniReader::Value(const QString& key) const { return Ini.ReadString(Section, key); }

bool TRtIniReader::Text(const QString& key, QString& value) const {
    // Returns false and leaves value untouched when the key is absent; a present key is decoded,
    // even when it is empty.
    if (!Has(key))
        return false;
    value = RtPersist::DecodeCaption(Value(key));
    return true;
}

// Captions and texts are decoded alike.
bool TRtIniReader::Caption(const QString& key, QString& value) const { return Text(key, value); }

bool TRtIniReader::IntegerValue(const QString& key, qint64& value) const {
    // A value that is not a number is treated as if the key were missing: false is returned and
    // value keeps its old content.
    if (!Has(key))
        return false;
    qint64 v = 0;
    if (!RtPersist::ReadIntegerText(Value(key), v))
        return false; // as missing
    value = v;
    return true;
}

bool TRtIniReader::Bool(const QString& key, bool& value) const {
    // Any nonzero integer is true, e.g. "$10" reads as true.
    qint64 v = 0;
    if (!IntegerValue(key, v))
        return false;
    value = v != 0;
    return true;
}

bool TRtIniReader::Color(const QString& key, TRtColor& value) const {
    // A present key is always assigned, whatever RtColorTable::FromText makes of its text.
    if (!Has(key))
        return false;
    value = RtColorTable::FromText(Value(key));
    return true;
}

bool TRtIniReader::Reference(const QString& key, QObject*& object) const {
    // A present key always assigns, so an empty or unknown path sets object to null and clears the
    // link, while a missing key keeps it.
    if (!Has(key))
        return false;
    object = RtPersist::ResolvePath(Value(key).trimmed(), Context);
    return true;
}

void TRtIniReader::SimpleLine(const QString& p, TRtSimpleLineSettings& line) const {
    Color(Key(p, "Color"), line.Color);
    // Width falls back to 1 when the key is missing instead of keeping the old width. DashStyle is
    // taken only in the range 0 to DashStyleCustom, and Changed is emitted once after all the
    // fields.
    line.Width = 1;
    Float(Key(p, "Width"), line.Width);
    qint64 dash = 0;
    if (IntegerValue(Key(p, "DashStyle"), dash) && dash >= 0 &&
        dash <= TRtSimpleLineSettings::DashStyleCustom)
        line.DashStyle = static_cast<TRtSimpleLineSettings::TDashStyle>(dash);
    emit line.Changed();
}

void TRtIniReader::Line(const QString& p, TRtLineSettings& line) const {
    Bool(Key(p, "Visible"), line.Visible);
    SimpleLine(p, line);
}

void TRtIniReader::Gradient(const QString& p, TRtGradientSettings& g) const {
    Bool(Key(p, "Visible"), g.Visible);
    qint64 style = 0;
    if (IntegerValue(Key(p, "Style"), style) && style >= 0 && style <= TRtGradientSettings::Elliptical)
        g.Style = static_cast<TRtGradientSettings::TStyle>(style);
    Color(Key(p, "FirstColor"), g.FirstColor);
    Color(Key(p, "MiddleColor"), g.MiddleColor);
    Color(Key(p, "LastColor"), g.LastColor);
    // The angle and centres fall back to 90 and 0.5 when their keys are missing; a stored Style
    // outside 0 to Elliptical is ignored.
    g.LinearAngle = 90;
    g.LinearCenter = g.RadialCenterX = g.RadialCenterY = 0.5f;
    Float(Key(p, "LinearAngle"), g.LinearAngle);
    Float(Key(p, "LinearCenter"), g.LinearCenter);
    Float(Key(p, "RadialCenterX"), g.RadialCenterX);
    Float(Key(p, "RadialCenterY"), g.RadialCenterY);
    emit g.Changed();
}

void TRtIniReader::Area(const QString& p, TRtAreaSettings& a) const {
    Bool(Key(p, "Visible"), a.Visible);
    Color(Key(p, "ForeColor"), a.ForeColor);
    Color(Key(p, "BackColor"), a.BackColor);
    qint64 style = 0;
    // Style is taken only in the range 0 to Total. The nested gradient emits its own Changed
    // before the area emits Changed.
    if (IntegerValue(Key(p, "Style"), style) && style >= 0 && style <= TRtAreaSettings::Total)
        a.AreaStyle = static_cast<TRtAreaSettings::TAreaStyle>(style);
    Gradient(Key(p, "Gradient"), *a.Gradient);
    emit a.Changed();
}

void TRtIniReader::Font(const QString& p, TRtFont& f) const {
    QString name;
    // Only keys that are present are applied, each through the font's setter.
    if (Text(Key(p, "Name"), name))
        f.SetName(name);
    double size = 0;
    if (Float(Key(p, "Size"), size))
        f.SetSize(size);
    int v = 0;
    // Keeps the low four bits, e.g. 19 becomes 3; RenderingHint below is accepted only in the
    // range 0 to 5.
    if (Integer(Key(p, "Style"), v))
        f.SetStyle(TRtFontStyles::fromInt(v & 15));
    if (Integer(Key(p, "DrawEffects"), v))
        f.SetDrawEffects(TRtDrawEffects::fromInt(v & 15));
    if (Integer(Key(p, "RenderingHint"), v) && v >= 0 && v <= 5)
        f.SetRenderingHint(static_cast<TRtRenderingHint>(v));
    TRtColor c = 0;
    if (Color(Key(p, "FillColor"), c))
        f.SetFillColor(c);
    Gradient(Key(p, "Gradient"), *f.Gradient());
}

void TRtIniReader::Properties(QObject& object, const QString& prefix, const QMetaObject* from,
                              const QStringList& skip) const {
    // Mirrors the writer's walk over properties, with the same start, the same keys and the same
    // skip list. StoredWhen predicates are not consulted, so every key that is present is read.
    const QMetaObject* meta = object.metaObject();
    const int first = from ? from->propertyOffset() : QObject::staticMetaObject.propertyCount();
    for (int i = first; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QString key = PropertyKey(*meta, p, prefix);
        if (skip.contains(key) || !p.isStored())
            continue;
        const QMetaType type = p.metaType();
        if (type.flags() & QMetaType::PointerToQObject) {
            if (!p.isConstant()) {
                QObject* o = nullptr;
                // A link is read only when the property is writable. If writing the resolved
                // object is refused, null is written instead.
                if (Reference(key, o) && p.isWritable())
                    p.write(&object, QVariant::fromValue(o)) || p.write(&object, QVariant::fromValue<QObject*>(nullptr));
                continue;
            }
            // Owned sub-objects are read in place, tested in the same order as in the writer so
            // that line settings get their Visible key.
            QObject* o = p.read(&object).value<QObject*>();
            if (auto* line = qobject_cast<TRtLineSettings*>(o))
                Line(key, *line);
            else if (auto* simple = qobject_cast<TRtSimpleLineSettings*>(o))
                SimpleLine(key, *simple);
            else if (auto* g = qobject_cast<TRtGradientSettings*>(o))
                Gradient(key, *g);
            else if (auto* a = qobject_cast<TRtAreaSettings*>(o))
                Area(key, *a);
            else if (auto* f = qobject_cast<TRtFont*>(o))
                Font(key, *f);
            else if (o)
                Properties(*o, key, nullptr, skip);
            continue;
        }
        // Everything below replaces the property's value, so read-only properties are left out.
        if (!p.isWritable())
            continue;
        if (type.id() == QMetaType::QStringList) {
            int count = 0;
            // Without a Count key the list keeps its value. The count is clamped to 0 through
            // MaxStoredCount, and a missing entry becomes an empty string, e.g. Count 2 with only
            // "[0]" stored gives two entries, the second one empty.
            if (!Integer(key + QStringLiteral(".Count"), count))
                continue;
            QStringList list;
            for (int j = 0; j < std::clamp<int>(count, 0, MaxStoredCount); ++j) {
                QString s;
                Text(key + u'[' + QString::number(j) + u']', s);
                list.append(s);
            }
            p.write(&object, list);
            continue;
        }
        if (!Has(key))
            continue;
        QVariant value;
        // Enums, flags and every type not handled by name go through the integer path, matching
        // the writer's toLongLong fallback.
        if (p.isFlagType() || p.isEnumType() || (!IsColorProperty(p) && type.id() != QMetaType::Bool &&
                                                 type.id() != QMetaType::Double &&
                                                 type.id() != QMetaType::Float &&
                                                 type.id() != QMetaType::QString)) {
            qint64 v = 0;
            if (!IntegerValue(key, v))
                continue;
            value = QVariant::fromValue(v);
            // Flags are masked to the bits of their declared keys, e.g. with keys 1 and 4 a stored
            // 7 becomes 5.
            if (p.isFlagType()) {
                // Only the members the set has.
                const QMetaEnum e = p.enumerator();
                int all = 0;
                for (int k = 0; k < e.keyCount(); ++k)
                    all |= e.value(k);
                value = QVariant(static_cast<int>(v) & all);
            } else if (p.isEnumType()) {
                // An enum value must be in int range and declared by the enumeration; otherwise
                // the property keeps its value.
                if (v < INT_MIN || v > INT_MAX || !p.enumerator().valueToKey(static_cast<int>(v)))
                    continue; // no value of the enumeration
                value = QVariant(static_cast<int>(v));
            }
        } else if (IsColorProperty(p)) {
            // A present color key is always written, whatever its text.
            value = QVariant::fromValue(static_cast<uint>(RtColorTable::FromText(Value(key))));
        } else if (type.id() == QMetaType::Bool) {
            bool b = false;
            if (!Bool(key, b))
                continue;
            value = b;
        } else if (type.id() == QMetaType::Double || type.id() == QMetaType::Float) {
            // An unreadable float throws ERtConversionError, which leaves this loop, so the
            // properties after it are not read.
            const double d = key.startsWith(QLatin1String("CaptionBack."))
                                 ? RtPersist::ReadLocaleFloatText(Value(key))
                                 : RtPersist::ReadFloatText(Value(key));
            value = type.id() == QMetaType::Float ? QVariant(Narrow<float>(d)) : QVariant(d);
        } else {
            // Text cannot fail here because Has(key) was checked above.
            QString s;
            Text(key, s);
            value = s;
        }
        // The value must convert to the property's type. Enum and flag values are written as ints
        // even when the conversion fails.
        if (!value.convert(type) && !(p.isEnumType() || p.isFlagType()))
            continue;
        p.write(&object, value);
    }
}

// ---- descriptions -----------------------------------------------------------------------------

bool TRtFields::Text(const QString& key, QString& value) {
    // When writing, the current value is written and true is returned. When reading, the return
    // value says whether the key was found; describe functions pair it with Reading() to apply
    // derived values only after a real read.
    if (FWriter)
        FWriter->Text(key, value);
    return Writing() || FReader->Text(key, value);
}

bool TRtFields::Caption(const QString& key, QString& value) {
    // Follows the same pattern as Text, through the caption methods.
    if (FWriter)
        FWriter->Caption(key, value);
    return Writing() || FReader->Caption(key, value);
}

bool TRtFields::Bool(const QString& key, bool& value) {
    if (FWriter)
        FWriter->Bool(key, value);
    return Writing() || FReader->Bool(key, value);
}

bool TRtFields::Color(const QString& key, TRtColor& value, bool allowSystem) {
    if (FWriter)
        FWriter->Color(key, value, allowSystem);
    return Writing() || FReader->Color(key, value);
}

void TRtFields::Constant(const QString& key, bool value) {
    // Writes a fixed value so that every kind of series has the same keys; reading ignores it.
    if (FWriter)
        FWriter->Bool(key, value);
}

void TRtFields::Constant(const QString& key, const QString& text) {
    if (FWriter)
        FWriter->Text(key, text);
}

void TRtFields::Refer(const QString& key, const QObject* object) {
    // When writing, the path is written. In collecting mode, key and object are recorded;
    // WriteGraph uses these records to find the vectors it must store. A null object is not
    // recorded.
    if (FWriter)
        FWriter->Reference(key, object);
    else if (FReferences && object)
        FReferences->append({key, object});
}

void TRtFields::Line(const QString& prefix, TRtLineSettings& line) {
    // In collecting mode there is neither a writer nor a reader, so settings blocks are skipped.
    if (FWriter)
        FWriter->Line(prefix, line);
    else if (FReader)
        FReader->Line(prefix, line);
}

void TRtFields::SimpleLine(const QString& prefix, TRtSimpleLineSettings& line) {
    if (FWriter)
        FWriter->SimpleLine(prefix, line);
    else if (FReader)
        FReader->SimpleLine(prefix, line);
}

void TRtFields::Gradient(const QString& prefix, TRtGradientSettings& gradient) {
    if (FWriter)
        FWriter->Gradient(prefix, gradient);
    else if (FReader)
        FReader->Gradient(prefix, gradient);
}

void TRtFields::Area(const QString& prefix, TRtAreaSettings& area) {
    if (FWriter)
        FWriter->Area(prefix, area);
    else if (FReader)
        FReader->Area(prefix, area);
}

void TRtFields::Font(const QString& prefix, TRtFont& font) {
    if (FWriter)
        FWriter->Font(prefix, font);
    else if (FReader)
        FReader->Font(prefix, font);
}

// ---- classes ----------------------------------------------------------------------------------


namespace {

template <class T>
TRtPersistence::TClass ClassOfKind(TRtPersistence::TKind kind = TRtPersistence::SeriesKind) {
    TRtPersistence::TClass c;
    // The name comes from the meta-object, so the "Type" key that WriteSeries stores finds this
    // entry again; Create makes a T owned by the given owner.
    c.Name = QLatin1String(T::staticMetaObject.className());
    c.Kind = kind;
    c.Create = [](QObject* owner) -> QObject* { return new T(owner); };
    return c;
}

// No describe function: the keys of such series come from the base-class entries that
// DescribeSeries walks through.
template <class T> TRtPersistence::TClass SeriesClass() { return ClassOfKind<T>(); }

// A legend read for a graph lies on it when it lies on nothing else, and lists its series.
TRtPersistence::TClass LegendClass() {
    TRtPersistence::TClass c = ClassOfKind<TRtLegend>(TRtPersistence::LegendKind);
    // A legend without a parent graph takes this one. If it already shows this graph it is added
    // to the graph's related legends; otherwise SetGraph is called with the graph.
    c.Attach = [](QObject& object, TRtGraph2D& graph) {
        auto& legend = static_cast<TRtLegend&>(object);
        if (!legend.ParentGraph())
            legend.SetParentGraph(&graph);
        if (legend.Graph() == &graph)
            graph.AddRelatedLegend(&legend);
        else
            legend.SetGraph(&graph);
    };
    return c;
}

// A marker read for a graph is one of its child controls.
template <class T> TRtPersistence::TClass MarkerClass() {
    TRtPersistence::TClass c = ClassOfKind<T>(TRtPersistence::MarkerKind);
    // Reparents only when needed, so a marker already owned by the graph is left alone.
    c.Attach = [](QObject& marker, TRtGraph2D& graph) {
        if (marker.parent() != &graph)
            marker.setParent(&graph);
    };
    return c;
}

// The keys every series has (those of line series written as they are for others too).
void DescribeSeriesFrame(TRtSeries& s, TRtFields& io) {
    // Keys in a fixed order for every series. Series that are not line series write constants
    // where a line series has its outlier, update and band keys, so the key order does not depend
    // on the kind of series.
    io.Caption(QStringLiteral("Caption"), s.Caption);
    io.Bool(QStringLiteral("Visible"), s.Visible);
    // When reading, the expressions start empty, so a missing key clears them instead of keeping
    // the old ones.
    QString x = io.Reading() ? QString() : s.XExpression();
    io.Text(QStringLiteral("XExpression"), x);
    QString y = io.Reading() ? QString() : s.YExpression();
    io.Text(QStringLiteral("YExpression"), y);
    // Coefficient settings are reset before reading, so missing keys give 0, false and an empty
    // variable.
    if (io.Reading()) {
        s.SetXExpression(x);
        s.SetYExpression(y);
        s.CoefRange = 0;
        s.CoefExtrapolate = false;
        s.ExpressionVariable.clear();
    }
    io.Integer(QStringLiteral("CoefRange"), s.CoefRange);
    io.Bool(QStringLiteral("CoefExtrapolate"), s.CoefExtrapolate);
    io.Text(QStringLiteral("ExpressionVariable"), s.ExpressionVariable);
    // Only line series carry line, area, data, axis and band settings.
    auto* ls = qobject_cast<TRtLineSeries*>(&s);
    if (ls) {
        io.Bool(QStringLiteral("OutliersVisible"), ls->OutliersVisible);
        io.Bool(QStringLiteral("AutoUpdate"), ls->AutoUpdate);
    } else {
        io.Constant(QStringLiteral("OutliersVisible"), false);
        io.Constant(QStringLiteral("AutoUpdate"), true);
    }
    io.Bool(QStringLiteral("IncludeInLegend"), s.IncludeInLegend);
    io.Integer(QStringLiteral("Layer"), s.Layer);
    if (ls) {
        io.Line(QStringLiteral("Line"), *ls->Line);
        io.Area(QStringLiteral("Area"), *ls->Area);
        // The running index is no stored vector.
        TRtCustomDoubleVector* v = ls->XData();
        // The running indexer is written as an empty reference. When reading, an empty stored path
        // passes null to SetXData.
        if (io.Writing() && qobject_cast<TRtIndexer*>(v))
            v = nullptr;
        // Reference returns true when writing too, so Reading() keeps the setter from running
        // during a write.
        if (io.Reference(QStringLiteral("XData"), v) && io.Reading())
            ls->SetXData(v);
        v = ls->YData();
        if (io.Writing() && qobject_cast<TRtIndexer*>(v))
            v = nullptr;
        if (io.Reference(QStringLiteral("YData"), v) && io.Reading())
            ls->SetYData(v);
        io.Reference(QStringLiteral("XAxis"), ls->XAxis);
        io.Reference(QStringLiteral("YAxis"), ls->YAxis);
    }
    // A series merged with itself is stored as it is, but it reads back as no merge.
    TRtSeries* merge = s.MergeLegendItemWith;
    if (io.Reference(QStringLiteral("MergeLegendItemWith"), merge) && io.Reading())
        s.MergeLegendItemWith = merge == &s ? nullptr : merge;
    if (ls) {
        // A band drawn to the series itself likewise reads back as null.
        TRtLineSeries* band = ls->DrawBandTo;
        if (io.Reference(QStringLiteral("DrawBandTo"), band) && io.Reading())
            ls->DrawBandTo = band == ls ? nullptr : band;
    } else {
        io.Constant(QStringLiteral("DrawBandTo"), QString());
    }
}

void DescribeErrorSeries(TRtPointWithErrorSeries& e, TRtFields& io) {
    // The error indicator line is stored under "ErrorIndicator", e.g. "ErrorIndicator.Width".
    io.Line(QStringLiteral("ErrorIndicator"), *e.ErrorIndicator);
    // The deltas are plain pointers: only vectors that exist are taken.
    io.Reference(QStringLiteral("DeltaXPlus"), e.DeltaXPlus);
    io.Reference(QStringLiteral("DeltaXMinus"), e.DeltaXMinus);
    io.Reference(QStringLiteral("DeltaYPlus"), e.DeltaYPlus);
    io.Reference(QStringLiteral("DeltaYMinus"), e.DeltaYMinus);
}

void DescribeFunctionSeries(TRtFunctionSeries& f, TRtFields& io) {
    io.Reference(QStringLiteral("Weight"), f.Weight);
    io.Bool(QStringLiteral("AutoStart"), f.AutoStart);
    io.Bool(QStringLiteral("AutoStop"), f.AutoStop);
    io.Bool(QStringLiteral("DisplayAutoStart"), f.DisplayAutoStart);
    io.Bool(QStringLiteral("DisplayAutoStop"), f.DisplayAutoStop);
    io.Float(QStringLiteral("CalculationStart"), f.CalculationStart);
    io.Float(QStringLiteral("CalculationStop"), f.CalculationStop);
    io.Float(QStringLiteral("DisplayStart"), f.DisplayStart);
    io.Float(QStringLiteral("DisplayStop"), f.DisplayStop);
    io.Bool(QStringLiteral("CoupleCalculationAndDisplay"), f.CoupleCalculationAndDisplay);
    io.Bool(QStringLiteral("ClipYValues"), f.ClipYValues);
}

void DescribeLinearRegression(TRtLinearRegression& lr, TRtFields& io) {
    // Offset follows only when FixedOffset holds. When reading, FixedOffset is read first, so
    // Offset is read only when the stored text turns it on; otherwise Offset keeps its current
    // value.
    io.Bool(QStringLiteral("FixedOffset"), lr.FixedOffset);
    if (lr.FixedOffset)
        io.Float(QStringLiteral("Offset"), lr.Offset);
}

void DescribePolynomial(TRtPolynomial& p, TRtFields& io) {
    // Stored orders are clamped when read, e.g. 100 becomes 64 and -3 becomes 0.
    io.Integer(QStringLiteral("Order"), p.Order);
    if (io.Reading())
        p.Order = std::clamp(p.Order, 0, 64);
}

void DescribeGeneralLinearLeastSquares(TRtGeneralLinearLeastSquares& g, TRtFields& io) {
    // Clamped like DescribePolynomial's order, before the basis functions are read.
    io.Integer(QStringLiteral("Order"), g.Order);
    if (io.Reading())
        g.Order = std::clamp(g.Order, 0, 64);
    io.Text(QStringLiteral("BasisFunctions"), g.BasisFunctions);
}

void DescribeFittedLine(TRtFittedLine& fl, TRtFields& io) {
    // Iterations and Order are read without clamping.
    io.Bool(QStringLiteral("DoCovariance"), fl.DoCovariance);
    io.Integer(QStringLiteral("Iterations"), fl.Iterations);
    io.Text(QStringLiteral("Expression"), fl.Expression);
    io.Integer(QStringLiteral("Order"), fl.Order);
    // "None" for no coefficients.
    QString coefficients = fl.Coefficients.isEmpty() || io.Reading() ? QStringLiteral("None") : fl.Coefficients;
    io.Text(QStringLiteral("Coefficients"), coefficients);
    if (io.Reading())
        fl.Coefficients = coefficients == u"None" ? QString() : coefficients;
}

void DescribeMovingAverage(TRtMovingAverage& m, TRtFields& io) {
    io.Enum(QStringLiteral("AveragingMethod"), m.AveragingMethod, 2);
    io.Enum(QStringLiteral("AveragingDirection"), m.AveragingDirection, 1);
    io.Enum(QStringLiteral("AveragingRangeMethod"), m.AveragingRangeMethod, 1);
    io.Float(QStringLiteral("N"), m.N);
    io.Float(QStringLiteral("ExponentialFactorForN"), m.ExponentialFactorForN);
}

void DescribeInterpolation(TRtInterpolation& ip, TRtFields& io) {
    io.Enum(QStringLiteral("Method"), ip.InterpolationMethod, 2);
    // Stored as a flag: any nonzero count is written as true and reads back as 1, e.g. 5 is stored
    // as true and read as 1.
    bool smooth = ip.SmoothPoints != 0;
    if (io.Bool(QStringLiteral("SmoothPoints"), smooth) && io.Reading())
        ip.SmoothPoints = smooth ? 1 : 0;
    io.Float(QStringLiteral("SmoothingRange"), ip.SmoothingRange);
    io.Float(QStringLiteral("ElasticityFactor"), ip.ElasticityFactor);
}

void DescribeFourier(TRtDiscreteFourier& d, TRtFields& io) {
    // The phase part uses its own "Phase." keys; its point symbol is handled through the Symbols
    // accessor that FourierClass registers.
    io.Bool(QStringLiteral("Phase.Visible"), d.Phase->Visible);
    io.Reference(QStringLiteral("Phase.YAxis"), d.Phase->YAxis);
    io.Line(QStringLiteral("Phase.Line"), *d.Phase->Line);
}

void DescribePointSymbol(TRtFields& io, TRtPointSymbolSettings& p) {
    // Every key sits under "PointSymbol."; DescribeSeries writes them right after the keys of
    // TRtSeries.
    io.Bool(QStringLiteral("PointSymbol.Visible"), p.Visible);
    io.Float(QStringLiteral("PointSymbol.Size"), p.Size);
    io.Float(QStringLiteral("PointSymbol.BorderLineWidth"), p.BorderLineWidth);
    io.Color(QStringLiteral("PointSymbol.BorderColor"), p.BorderColor);
    io.Color(QStringLiteral("PointSymbol.FillColor"), p.FillColor);
    io.Enum(QStringLiteral("PointSymbol.Symbol"), p.PointSymbol, TRtPointSymbolSettings::Nabla);
}

// A class described by a function of the class itself.
template <class T>
TRtPersistence::TClass Described(TRtPersistence::TClass c, void (*describe)(T&, TRtFields&)) {
    // The cast is used only on objects of T or a subclass, which DescribeSeries ensures by walking
    // the object's own superclass chain.
    c.Describe = [describe](QObject& o, TRtFields& io) { describe(static_cast<T&>(o), io); };
    return c;
}

// A base class that is described but never created by name.
template <class T> TRtPersistence::TClass BaseClass(void (*describe)(T&, TRtFields&)) {
    // No Create is set, so ReadGraph never builds such a class from a stored "Type"; the entry
    // only adds keys for subclasses.
    TRtPersistence::TClass c;
    c.Name = QLatin1String(T::staticMetaObject.className());
    return Described(c, describe);
}

TRtPersistence::TClass PointSeriesClass() {
    TRtPersistence::TClass c = SeriesClass<TRtPointSeries>();
    // Point series take their symbol settings straight from the series.
    c.Symbols = [](QObject& o) { return static_cast<TRtPointSeries&>(o).PointSymbol; };
    return c;
}

TRtPersistence::TClass FourierClass() {
    // The discrete Fourier series has both a describe function and a symbol accessor, which
    // returns the phase's point symbol.
    TRtPersistence::TClass c = Described(SeriesClass<TRtDiscreteFourier>(), DescribeFourier);
    c.Symbols = [](QObject& o) { return static_cast<TRtDiscreteFourier&>(o).Phase->PointSymbol; };
    return c;
}

void RegisterLibraryClasses() {
    // The static initializer runs only once, even with several threads, because of the language
    // rules for local statics; each entry is keyed by its case-folded name.
    static const bool done = [] {
        for (const TRtPersistence::TClass& c :
             {BaseClass<TRtSeries>(DescribeSeriesFrame), BaseClass<TRtFunctionSeries>(DescribeFunctionSeries),
              SeriesClass<TRtLineSeries>(), PointSeriesClass(),
              Described(SeriesClass<TRtPointWithErrorSeries>(), DescribeErrorSeries),
              Described(SeriesClass<TRtLinearRegression>(), DescribeLinearRegression),
              Described(SeriesClass<TRtPolynomial>(), DescribePolynomial),
              Described(SeriesClass<TRtGeneralLinearLeastSquares>(), DescribeGeneralLinearLeastSquares),
              Described(SeriesClass<TRtFittedLine>(), DescribeFittedLine),
              Described(SeriesClass<TRtMovingAverage>(), DescribeMovingAverage),
              Described(SeriesClass<TRtInterpolation>(), DescribeInterpolation), SeriesClass<TRtDifferential>(),
              SeriesClass<TRtIntegral>(), FourierClass(), LegendClass(),
              MarkerClass<TRtHorizontalMarker>(), MarkerClass<TRtVerticalMarker>(),
              MarkerClass<TRtCrossHair>(), MarkerClass<TRtLabelWithArrowMarker>()})
            Classes().insert(c.Name.toCaseFolded(), c);
        return true;
    }();
    (void)done;
}

} // namespace

void TRtPersistence::RegisterClass(const TClass& cls) {
    // Library classes are registered first, so a class of the program with the same name replaces
    // the library entry and is not later overwritten by it.
    RegisterLibraryClasses();
    Classes().insert(cls.Name.toCaseFolded(), cls);
}

const TRtPersistence::TClass* TRtPersistence::FindClass(const QString& name) {
    RegisterLibraryClasses();
    // Trims and case-folds the name, e.g. " TRtLegend " finds the legend entry; an unknown name
    // gives null.
    const auto it = Classes().constFind(name.trimmed().toCaseFolded());
    return it == Classes().constEnd() ? nullptr : &*it;
}

const TRtPersistence::TClass* TRtPersistence::ClassOf(const QObject& object) {
    // Only the exact runtime class is looked up. A subclass without its own entry gets null, so
    // WriteObject and ReadObject fall back to its Qt properties.
    return FindClass(QLatin1String(object.metaObject()->className()));
}

QList<QObject*> TRtPersistence::Markers(const TRtGraph2D& graph) {
    QList<QObject*> list;
    // Copies the graph's markers into a plain QObject list.
    for (TRtMovable* m : graph.Markers())
        list.append(m);
    return list;
}

QList<QObject*> TRtPersistence::RelatedLegends(const TRtGraph2D& graph) {
    // Copies the graph's related legends into a plain QObject list.
    QList<QObject*> list;
    for (TRtLegend* l : graph.RelatedLegends())
        list.append(l);
    return list;
}

// ---- vectors ----------------------------------------------------------------------------------

void TRtPersistence::WriteVector(const TRtCustomDoubleVector& v, TIniFile& ini,
                                 const QString& section) {
    TRtIniWriter w(ini, section);
    // Name holds the full component path, which ReadGraph resolves to find or create the vector;
    // FromDatabase is always written as false.
    w.Reference(QStringLiteral("Name"), &v);
    w.Integer(QStringLiteral("Increment"), v.Increment());
    w.Integer(QStringLiteral("Capacity"), v.Capacity());
    w.Bool(QStringLiteral("FromDatabase"), false);
    // Values and outliers bypass TRtIniWriter::Text, so no caption encoding or line-feed
    // replacement is applied to them.
    ini.WriteString(section, QStringLiteral("Values"), RtPersist::ValuesText(v));
    ini.WriteString(section, QStringLiteral("Outliers"), RtPersist::OutliersText(v));
}

void TRtPersistence::ReadVector(TRtCustomDoubleVector& v, const TIniFile& ini,
                                const QString& section) {
    TRtIniReader r(ini, section, &v);
    // Outliers and values are cleared first, so the section replaces the vector's content instead
    // of adding to it.
    v.ClearOutlieres();
    v.Clear();
    int increment = v.Increment();
    // A missing increment keeps the current one; a stored one is clamped to 0 through
    // MaxStoredCount.
    if (r.Integer(QStringLiteral("Increment"), increment))
        v.SetIncrement(std::clamp<int>(increment, 0, MaxStoredCount));
    int capacity = 0;
    // A missing capacity stays 0, and the clamp below then raises it to the number of values.
    r.Integer(QStringLiteral("Capacity"), capacity);
    bool fromDatabase = false;
    r.Bool(QStringLiteral("FromDatabase"), fromDatabase);
    if (r.Has(QStringLiteral("Values")))
        v.AddRange(RtPersist::ReadValuesText(r.Value(QStringLiteral("Values"))));
    // Indices outside the values are ignored, e.g. "2 99" on 10 values marks only index 2.
    if (r.Has(QStringLiteral("Outliers")))
        for (qint64 i : RtPersist::ReadOutliersText(r.Value(QStringLiteral("Outliers"))))
            if (i >= 0 && i < v.Count())
                v.AddOutlier(static_cast<int>(i));
    // The stored capacity is kept; a damaged value cannot reserve more than a bounded reserve.
    const qint64 reserve = std::max<qint64>(v.Increment(), MaxStoredCount);
    // For example, with 10 values and increment 16 the reserve is 65536, so a stored capacity of
    // 1000000 becomes 65546 and a stored 5 becomes 10.
    v.SetCapacity(static_cast<int>(std::clamp<qint64>(capacity, v.Count(), v.Count() + reserve)));
}

namespace {

void WriteValueList(TIniFile& ini, const QString& section, const std::vector<double>& values) {
    // A zoom list is stored as a whole vector section through a temporary vector; that vector has
    // no name, so its Name key is empty.
    TRtDoubleVector v;
    v.AddRange(values);
    TRtPersistence::WriteVector(v, ini, section);
}

std::vector<double> ReadValueList(const TIniFile& ini, const QString& section) {
    // A missing section or key reads as "None", which gives an empty list; only the Values key is
    // used.
    return RtPersist::ReadValuesText(ini.ReadString(section, QStringLiteral("Values"),
                                                    QStringLiteral("None")));
}

// The caption keys of graphs and axes; extra keys follow "Visible".
template <class TAlign>
void DescribeCaption(TRtFields& io, const QString& p, QString& text, bool& visible, TAlign& alignment,
                     TRtFont& font, float& before, float& after, const std::function<void()>& afterVisible = {}) {
    // The caption text uses the prefix itself as its key, e.g. "Caption", and the rest follow as
    // "Caption.Visible" and so on. afterVisible inserts extra keys right after Visible, which axes
    // use for HorizontalOnVerticalAxis.
    io.Caption(p, text);
    io.Bool(Key(p, "Visible"), visible);
    if (afterVisible)
        afterVisible();
    io.Enum(Key(p, "Alignment"), alignment, 2);
    // The caption colour is the font's fill colour; it is applied only when reading and the key is
    // present.
    TRtColor color = font.FillColor();
    if (io.Color(Key(p, "Color"), color) && io.Reading())
        font.SetFillColor(color);
    io.Float(Key(p, "DistanceBefore"), before);
    io.Float(Key(p, "DistanceAfter"), after);
    io.Font(Key(p, "Font"), font);
}


} // namespace

// ---- axes -------------------------------------------------------------------------------------

void TRtPersistence::WriteAxis(const TRtAxis& a, TIniFile& ini, const QString& s) {
    TRtIniWriter w(ini, s);
    // The name is written before the described keys. Writing always includes the range, whatever
    // withRange says.
    w.Reference(QStringLiteral("Name"), &a);
    TRtFields fields(w);
    DescribeAxis(const_cast<TRtAxis&>(a), fields, true); // writing takes the values only
}

void TRtPersistence::ReadAxis(TRtAxis& a, const TIniFile& ini, const QString& s, bool withRange) {
    // Changed is emitted once, after every key has been applied.
    const TRtIniReader r(ini, s, &a);
    TRtFields fields(r);
    DescribeAxis(a, fields, withRange);
    emit a.Changed();
}

void TRtPersistence::DescribeAxis(TRtAxis& a, TRtFields& io, bool withRange) {
    // Ranges and zoom history are always written; read only with the values.
    withRange = withRange || io.Writing();
    io.Bool(QStringLiteral("Visible"), a.Visible);
    // The position goes through its getter and setter, so the setter runs only when reading.
    TRtAxis::TPosition position = a.Position();
    io.Enum(QStringLiteral("Position"), position, 3);
    if (io.Reading())
        a.SetPosition(position);
    // Bounds are stored as rounded integers, e.g. a left of 10.6 is written as 11. Each key is
    // applied on its own, so a missing key keeps that part of the current bounds.
    QRectF b = a.Bounds;
    long top = std::lround(b.top()), left = std::lround(b.left());
    long width = std::lround(b.width()), height = std::lround(b.height());
    if (io.Integer(QStringLiteral("Top"), top) && io.Reading())
        b.moveTop(static_cast<int>(top));
    if (io.Integer(QStringLiteral("Left"), left) && io.Reading())
        b.moveLeft(static_cast<int>(left));
    io.Bool(QStringLiteral("AutoSize"), a.AutoSize);
    if (io.Integer(QStringLiteral("Width"), width) && io.Reading())
        b.setWidth(static_cast<int>(width));
    if (io.Integer(QStringLiteral("Height"), height) && io.Reading())
        b.setHeight(static_cast<int>(height));
    if (io.Reading())
        a.Bounds = b;
    io.Text(QStringLiteral("Hint"), a.Control.Hint);
    io.Bool(QStringLiteral("ParentShowHint"), a.Control.ParentShowHint);
    io.Bool(QStringLiteral("ShowHint"), a.Control.ShowHint);
    io.Float(QStringLiteral("AxisThicknes"), a.AxisThicknes);
    io.Float(QStringLiteral("MajorTickThicknes"), a.MajorTickThicknes);
    io.Float(QStringLiteral("TickThicknes"), a.TickThicknes);
    io.Float(QStringLiteral("MajorTickLength"), a.MajorTickLength);
    io.Float(QStringLiteral("TickLength"), a.TickLength);
    io.Color(QStringLiteral("AxisColor"), a.ForeColor, true);
    io.Color(QStringLiteral("MajorTickColor"), a.MajorTickColor, true);
    io.Color(QStringLiteral("TickColor"), a.TickColor, true);
    DescribeCaption(io, QStringLiteral("Caption"), a.Caption, a.CaptionVisible, a.CaptionAlignment,
                    *a.CaptionFont, a.CaptionDistanceBefore, a.CaptionDistanceAfter, [&] {
                        io.Bool(QStringLiteral("Caption.HorizontalOnVerticalAxis"),
                                a.CaptionHorizontalOnVerticalAxis);
                    });
    io.Enum(QStringLiteral("Scaling"), a.Scaling, TRtAxis::Rubrics);
    // LogToNormalScalingLevel is reset before reading, so a missing key gives 0.
    if (io.Reading())
        a.LogToNormalScalingLevel = 0;
    io.Float(QStringLiteral("LogToNormalScalingLevel"), a.LogToNormalScalingLevel);
    io.Bool(QStringLiteral("TicksPointToData"), a.TicksPointToData);
    io.Bool(QStringLiteral("Twisted"), a.Twisted);
    io.Bool(QStringLiteral("Numbers.Visible"), a.NumbersVisible);
    TRtColor numbers = a.NumbersColor();
    if (io.Color(QStringLiteral("Numbers.Color"), numbers) && io.Reading())
        a.SetNumbersColor(numbers);
    io.Float(QStringLiteral("RubricsAngle"), a.RubricsAngle);
    io.Float(QStringLiteral("MovingSlit.Width"), a.MovingSlitWidth);
    io.Float(QStringLiteral("MovingSlit.Increment"), a.MovingSlitIncrement);
    io.Integer(QStringLiteral("ExtraDigits"), a.ExtraDigits);
    io.Float(QStringLiteral("MaxForExtraExponent"), a.MaxForExtraExponent);
    io.Float(QStringLiteral("MinForExtraExponent"), a.MinForExtraExponent);
    // Bool returns true when writing, so fixed tick parts are written whenever AutoTickParts is
    // off. When reading they are read only when the key is present and says off.
    const bool autoPartsRead = io.Bool(QStringLiteral("TickParts.Auto"), a.AutoTickParts);
    io.Float(QStringLiteral("LabelDistanceFactor"), a.LabelDistanceFactor);
    for (int i = 0; i < 3; ++i)
        io.Float(QStringLiteral("LabelParts.%1").arg(i), a.LabelParts[i]);
    for (int i = 0; i < 3; ++i)
        io.Float(QStringLiteral("MajorParts.%1").arg(i), a.MajorParts[i]);
    for (int i = 0; i < 3; ++i)
        io.Float(QStringLiteral("MinorParts.%1").arg(i), a.MinorParts[i]);
    // Fixed tick parts only where the text says so.
    if (autoPartsRead && !a.AutoTickParts) {
        io.Float(QStringLiteral("TickParts.Label"), a.LabelPart);
        io.Float(QStringLiteral("TickParts.Major"), a.MajorTickPart);
        io.Float(QStringLiteral("TickParts.Minor"), a.TickPart);
    }
    io.Enum(QStringLiteral("TickParts.MajorGridMode"), a.MajorGridMode, 1);
    io.Font(QStringLiteral("Font"), *a.Font);
    if (withRange) {
        io.Float(QStringLiteral("Ends.Start"), a.Start);
        io.Float(QStringLiteral("Ends.Stop"), a.Stop);
        // Both ends are read first and applied together through SetValuesRange.
        double valuesStart = a.ValuesStart(), valuesStop = a.ValuesStop();
        io.Float(QStringLiteral("Ends.ValuesStart"), valuesStart);
        io.Float(QStringLiteral("Ends.ValuesStop"), valuesStop);
        if (io.Reading())
            a.SetValuesRange(valuesStart, valuesStop);
    }
    io.Enum(QStringLiteral("Ends.Rounding"), a.EndRounding, TRtAxis::RndNothing);
    io.Enum(QStringLiteral("Ends.StartEnd"), a.StartEnd, TRtAxis::MovingSlit);
    io.Enum(QStringLiteral("Ends.StopEnd"), a.StopEnd, TRtAxis::MovingSlit);
    io.Constant(QStringLiteral("Rubrics.FromDatabase"), false);
    // The rubric count is clamped only when reading. Each entry uses a caption key "Captions[i]",
    // and a missing entry becomes an empty string.
    qsizetype rubrics = a.RubricsList.size();
    if (io.Integer(QStringLiteral("Rubrics.Count"), rubrics)) {
        QStringList list;
        const qsizetype count = io.Reading() ? std::clamp<qsizetype>(rubrics, 0, MaxStoredCount) : rubrics;
        for (qsizetype i = 0; i < count; ++i) {
            QString text = io.Reading() ? QString() : a.RubricsList[i];
            io.Caption(QStringLiteral("Captions[%1]").arg(i), text);
            list.append(text);
        }
        if (io.Reading())
            a.RubricsList = list;
    }
    io.Text(QStringLiteral("DateTimeFormat.ShortMonth"), a.ShortMonthFormat);
    io.Text(QStringLiteral("DateTimeFormat.LongMonth"), a.LongMonthFormat);
    io.Text(QStringLiteral("DateTimeFormat.Day"), a.DayFormat);
    io.Text(QStringLiteral("DateTimeFormat.DayAndHour"), a.DayAndHourFormat);
    io.Text(QStringLiteral("DateTimeFormat.Minute"), a.MinuteFormat);
    io.Text(QStringLiteral("DateTimeFormat.Second"), a.SecondFormat);
    io.Text(QStringLiteral("DateTimeFormat.MilliSecond"), a.MillisecondFormat);
    io.Bool(QStringLiteral("SlaveAxis"), a.IsSlaveAxis);
    // An axis that names itself as master reads back as having no master.
    TRtAxis* master = a.MasterAxis.data();
    if (io.Reference(QStringLiteral("MasterAxis"), master) && io.Reading())
        a.MasterAxis = master == &a ? nullptr : master;
    io.Float(QStringLiteral("Slave.Offset"), a.SlaveOffset);
    io.Float(QStringLiteral("Slave.Slope"), a.SlaveSlope);
    io.Bool(QStringLiteral("Arrow.Visible"), a.ArrowPoint->Visible);
    io.Float(QStringLiteral("Arrow.PointLength"), a.ArrowPoint->PointLength);
    io.Float(QStringLiteral("Arrow.InnerLength"), a.ArrowPoint->InnerLength);
    io.Float(QStringLiteral("Arrow.PointHeight"), a.ArrowPoint->PointHeight);
    io.Float(QStringLiteral("Distance.ValuesAxis"), a.DistanceValuesAxis);
    io.Float(QStringLiteral("Distance.AxisLabels"), a.DistanceAxisLabels);
    io.Float(QStringLiteral("Distance.AxisExtraExponent"), a.DistanceAxisExtraExponent);
    // The zoom history: its stage here, its ends in sections of their own.
    bool zoomed = a.Zoomed();
    // Zoom history is written or read only when Zoom is true and ranges are included. Its stage
    // starts at 0 when reading, so a missing "Zoom.Idx" gives stage 0.
    if (io.Bool(QStringLiteral("Zoom"), zoomed) && zoomed && withRange) {
        int stage = io.Reading() ? 0 : a.ZoomStage();
        io.Integer(QStringLiteral("Zoom.Idx"), stage);
        const QString section = io.Section();
        // Ini() is present only when writing and ReadIni() only when reading. The lists sit in
        // sections named after the axis section, e.g. "G.Axes(0).Zoom.Start".
        if (TIniFile* ini = io.Ini()) {
            WriteValueList(*ini, section + QStringLiteral(".Zoom.Start"), a.ZoomStarts());
            WriteValueList(*ini, section + QStringLiteral(".Zoom.Stop"), a.ZoomStops());
        } else if (const TIniFile* read = io.ReadIni()) {
            a.SetZoomHistory(ReadValueList(*read, section + QStringLiteral(".Zoom.Start")),
                             ReadValueList(*read, section + QStringLiteral(".Zoom.Stop")), stage);
        }
    }
}

// ---- series -----------------------------------------------------------------------------------

void TRtPersistence::WriteSeries(const TRtSeries& s, TIniFile& ini, const QString& sec) {
    TRtIniWriter w(ini, sec);
    // Type is the exact runtime class name, which ReadGraph looks up in the registry to create the
    // right kind of series.
    w.Text(QStringLiteral("Type"), QLatin1String(s.metaObject()->className()));
    w.Reference(QStringLiteral("Name"), &s);
    TRtFields fields(w);
    // Writing takes the values only.
    DescribeSeries(const_cast<TRtSeries&>(s), fields);
}

void TRtPersistence::ReadSeries(TRtSeries& s, const TIniFile& ini, const QString& sec) {
    // Reads into an existing series; the caller decides which object matches the section.
    const TRtIniReader r(ini, sec, &s);
    TRtFields fields(r);
    DescribeSeries(s, fields);
}

void TRtPersistence::DescribeSeries(TRtSeries& s, TRtFields& fields) {
    RegisterLibraryClasses();
    // The classes from TRtSeries down to the series' own.
    QList<const TClass*> line;
    // Walks up from the object's own class to TRtSeries and prepends each registered entry, so the
    // base comes first. For a class C deriving from TRtSeries through B, the order is TRtSeries,
    // B, C, with unregistered classes left out.
    for (const QMetaObject* m = s.metaObject(); m; m = m->superClass()) {
        if (const TClass* c = FindClass(QLatin1String(m->className())))
            line.prepend(c);
        if (m == &TRtSeries::staticMetaObject)
            break;
    }
    const TClass* symbols = nullptr;
    // The loop runs from base to derived, so the most derived class with a Symbols accessor wins.
    for (const TClass* c : line)
        if (c->Symbols)
            symbols = c;
    // Entry 0 is the TRtSeries entry registered by the library, so the point-symbol keys always
    // follow the common series keys.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i]->Describe)
            line[i]->Describe(s, fields);
        // The point symbols follow the keys of TRtSeries, whichever class has them.
        if (i == 0 && symbols)
            if (TRtPointSymbolSettings* p = symbols->Symbols(s))
                DescribePointSymbol(fields, *p);
    }
}

// ---- legends and markers ------------------------------------------------------------------------

void TRtPersistence::WriteObject(const QObject& o, TIniFile& ini, const QString& section) {
    // Legends get no Type key, because ReadGraph finds their class from the existing object or the
    // TRtLegend entry; other objects store their class.
    const TClass* c = ClassOf(o);
    TRtIniWriter w(ini, section);
    if (c && c->Kind != LegendKind)
        w.Text(QStringLiteral("Type"), QLatin1String(o.metaObject()->className()));
    w.Reference(QStringLiteral("Name"), &o);
    // Registered classes with a describe function use it; anything else falls back to a walk over
    // its Qt properties.
    if (c && c->Describe) {
        TRtFields fields(w);
        c->Describe(const_cast<QObject&>(o), fields); // writing takes the values only
    } else
        w.Properties(o, QString(), nullptr);
}

void TRtPersistence::ReadObject(QObject& o, const TIniFile& ini, const QString& section) {
    // The same class lookup on the existing object decides between the describe function and the
    // property walk, mirroring WriteObject.
    const TClass* c = ClassOf(o);
    TRtIniReader r(ini, section, &o);
    if (c && c->Describe) {
        TRtFields fields(r);
        c->Describe(o, fields);
    } else
        r.Properties(o, QString(), nullptr);
}

// ---- graphs -----------------------------------------------------------------------------------

void TRtPersistence::WriteGraph(const TRtGraph2D& g, TIniFile& ini, const QString& s,
                                bool includeValues) {
    TRtIniWriter w(ini, s);
    w.Reference(QStringLiteral("Name"), &g);
    // The same list of named series decides both which vectors are stored and which series
    // sections are written.
    const QList<TRtSeries*> series = NamedSeries(g);
    if (includeValues) {
        // The vectors the series refer to: their data first, then the others (error bars,
        // weights), in the order of the series.
        TRtFields::TReferences references;
        // A TRtFields built over a reference list writes nothing; DescribeSeries only records the
        // objects that the series refer to.
        TRtFields noted(references);
        for (TRtSeries* one : series)
            DescribeSeries(*one, noted);
        QList<const TRtCustomDoubleVector*> vectors;
        // Two passes: first the XData and YData references, then the rest. AddVector drops
        // duplicates, so a vector used as data and as a weight is listed once, among the data.
        for (bool data : {true, false})
            for (const auto& [key, object] : std::as_const(references))
                if ((key == u"XData" || key == u"YData") == data)
                    AddVector(vectors, qobject_cast<const TRtCustomDoubleVector*>(object));
        // Vectors.Count is written only with values; ReadGraph takes its presence as the signal to
        // read axis ranges.
        w.Integer(QStringLiteral("Vectors.Count"), vectors.size());
        for (int i = 0; i < vectors.size(); ++i)
            WriteVector(*vectors[i], ini, SubSection(s, "Vectors", i));
    }
    QList<TRtAxis*> axes;
    // Unnamed axes are left out because they could not be resolved back by path.
    for (TRtAxis* a : g.Axes())
        if (!a->objectName().isEmpty())
            axes.append(a);
    w.Integer(QStringLiteral("Axes.Count"), axes.size());
    for (int i = 0; i < axes.size(); ++i)
        WriteAxis(*axes[i], ini, SubSection(s, "Axes", i));
    w.Integer(QStringLiteral("RelatedSeries.Count"), series.size());
    for (int i = 0; i < series.size(); ++i)
        WriteSeries(*series[i], ini, SubSection(s, "RelatedSeries", i));
    QList<QObject*> legends;
    for (QObject* l : RelatedLegends(g))
            if (!l->objectName().isEmpty())
                legends.append(l);
    w.Integer(QStringLiteral("RelatedLegends.Count"), legends.size());
    for (int i = 0; i < legends.size(); ++i)
        WriteObject(*legends[i], ini, SubSection(s, "RelatedLegends", i));
    QList<QObject*> markers;
    for (QObject* m : Markers(g))
        if (!m->objectName().isEmpty())
            markers.append(m);
    w.Integer(QStringLiteral("Markers.Count"), markers.size());
    for (int i = 0; i < markers.size(); ++i)
        WriteObject(*markers[i], ini, SubSection(s, "Markers", i));

    // The graph's own keys come after all subsections, and ReadGraph reads them last in the same
    // way.
    TRtFields fields(w);
    DescribeGraph(const_cast<TRtGraph2D&>(g), fields); // writing takes the values only
}

void TRtPersistence::DescribeGraph(TRtGraph2D& g, TRtFields& io) {
    TRtControlState& c = g.Control;
    io.Bool(QStringLiteral("Visible"), c.Visible);
    io.Integer(QStringLiteral("Anchors"), c.Anchors);
    io.Integer(QStringLiteral("Align"), c.Align);
    io.Integer(QStringLiteral("Top"), c.Top);
    io.Integer(QStringLiteral("Left"), c.Left);
    // Width and height go through the getters and are applied together; when read they are clamped
    // to 0 through 32768, e.g. 50000 becomes 32768.
    int width = g.Width(), height = g.Height();
    io.Integer(QStringLiteral("Width"), width);
    io.Integer(QStringLiteral("Height"), height);
    if (io.Reading())
        g.SetSize(QSize(std::clamp(width, 0, 1 << 15), std::clamp(height, 0, 1 << 15)));
    io.Integer(QStringLiteral("BorderStyle"), c.BorderStyle);
    io.Text(QStringLiteral("Hint"), c.Hint);
    io.Bool(QStringLiteral("ParentShowHint"), c.ParentShowHint);
    io.Bool(QStringLiteral("ShowHint"), c.ShowHint);
    io.Color(QStringLiteral("BackColor"), g.BackColor, true);
    io.Color(QStringLiteral("DataAreaColor"), g.DataAreaColor, true);
    io.Bool(QStringLiteral("ZeroOrigin"), g.ZeroOrigin);
    io.Reference(QStringLiteral("PrimaryXAxis"), g.PrimaryXAxis);
    io.Reference(QStringLiteral("PrimaryYAxis"), g.PrimaryYAxis);
    io.Float(QStringLiteral("DistanceBorderAxisTop"), g.DistanceBorderAxisTop);
    io.Float(QStringLiteral("DistanceBorderAxisBottom"), g.DistanceBorderAxisBottom);
    io.Float(QStringLiteral("DistanceBorderAxisLeft"), g.DistanceBorderAxisLeft);
    io.Float(QStringLiteral("DistanceBorderAxisRight"), g.DistanceBorderAxisRight);
    DescribeCaption(io, QStringLiteral("Caption"), g.Caption, g.CaptionVisible, g.CaptionAlignment,
                    *g.CaptionFont, g.CaptionDistanceBefore, g.CaptionDistanceAfter);
    TRtZoomSettings& z = *g.Zoom;
    io.Bool(QStringLiteral("Zoom.Auto"), z.Auto);
    io.Enum(QStringLiteral("Zoom.BufferType"), z.BufferType, 1);
    io.Bool(QStringLiteral("Zoom.OptimizeSeries"), z.OptimizeSeries);
    io.Bool(QStringLiteral("Zoom.BackOnClickBeside"), z.BackOnClickBeside);
    io.Bool(QStringLiteral("Zoom.BackOnRightBottomLeftTopFrame"), z.BackOnRightBottomLeftTopFrame);
    io.Bool(QStringLiteral("Zoom.ResetOnDoubleClickBeside"), z.ResetOnDoubleClickBeside);
    io.Bool(QStringLiteral("Zoom.ResetOnRightBottomLeftTopFrame"), z.ResetOnRightBottomLeftTopFrame);
    io.Bool(QStringLiteral("Zoom.HScrollbarVisible"), z.HScrollbarVisible);
    io.Bool(QStringLiteral("Zoom.VScrollbarVisible"), z.VScrollbarVisible);
    // Each zoom trigger is stored as one ShiftState integer, e.g. Shift with the left button is 9.
    int state = RtPersist::ShiftState(z.StartZoomButton, z.StartZoomModifiers);
    if (io.Integer(QStringLiteral("Zoom.StartZoom"), state) && io.Reading())
        RtPersist::FromShiftState(state, z.StartZoomButton, z.StartZoomModifiers);
    state = RtPersist::ShiftState(z.StartPanningButton, z.StartPanningModifiers);
    if (io.Integer(QStringLiteral("Zoom.StartPanning"), state) && io.Reading())
        RtPersist::FromShiftState(state, z.StartPanningButton, z.StartPanningModifiers);
    io.Line(QStringLiteral("MajorGridHorizontal"), *g.MajorGridHorizontal);
    io.Line(QStringLiteral("MajorGridVertical"), *g.MajorGridVertical);
    io.Line(QStringLiteral("MinorGridHorizontal"), *g.MinorGridHorizontal);
    io.Line(QStringLiteral("MinorGridVertical"), *g.MinorGridVertical);
    io.Gradient(QStringLiteral("BackgroundGradient"), *g.BackgroundGradient);
    io.Gradient(QStringLiteral("DataAreaGradient"), *g.DataAreaGradient);
    io.Line(QStringLiteral("DataAreaFrame"), *g.DataAreaFrame);
}

namespace {

bool Inside(const QObject& ancestor, const QObject* o) {
    // True also when o is the ancestor itself; false for null.
    for (; o; o = o->parent())
        if (o == &ancestor)
            return true;
    return false;
}

// The last name of a path, and the owner for an object the path names.
QString LastName(const QString& path) { return path.mid(path.lastIndexOf(u'.') + 1); }

QObject* OwnerFor(const QString& path, TRtGraph2D& graph) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // Resolves everything before the last dot, e.g. "Main.G.Y" gives the object at "Main.G". A
    // path without a dot, or an owner that cannot be found, falls back to the graph.
    QObject* owner = dot < 0 ? nullptr : RtPersist::ResolvePath(path.left(dot), &graph);
    // Objects whose owner cannot be found belong to the graph, so that nothing is left
    // without an owner.
    return owner ? owner : &graph;
}

int CountOf(const TRtIniReader& r, const char* key) {
    // A missing or unreadable count gives 0. Counts are clamped, e.g. -5 gives 0 and 100000 gives
    // 65536.
    int n = 0;
    r.Integer(QLatin1String(key), n);
    return std::clamp<int>(n, 0, MaxStoredCount);
}

// The graph stays in its loading state until the reading ends, however it ends.
class TLoading {
public:
    // EndUpdate runs in the destructor, so it also runs when reading throws ERtConversionError
    // part way through.
    explicit TLoading(TRtGraph2D& g) : FGraph(g) { g.BeginUpdate(); }
    ~TLoading() { FGraph.EndUpdate(); }
    TLoading(const TLoading&) = delete;
    TLoading& operator=(const TLoading&) = delete;

private:
    TRtGraph2D& FGraph;
};

} // namespace

void TRtPersistence::ReadGraph(TRtGraph2D& g, const TIniFile& ini, const QString& s) {
    // The reader's context is the graph, so relative paths are resolved through the graph's
    // owners.
    const TRtIniReader r(ini, s, &g);
    // 1. The graph takes the last name of its stored path.
    QString path;
    // Only the last name is taken, e.g. "Main.G" renames the graph to "G"; a path ending in a dot
    // leaves the name unchanged.
    if (r.Text(QStringLiteral("Name"), path) && !LastName(path).isEmpty())
        g.setObjectName(LastName(path));
    // 2. Loading state.
    TLoading loading(g);
    // 3. Vectors.
    // Axis ranges come with the values: a text written with them (even a graph without any
    // vector) carries its ranges and zoom history, a text without them leaves the axes' own.
    const bool withRange = r.Has(QStringLiteral("Vectors.Count"));
    // Vectors come first so that series read later can resolve their data paths. An existing
    // vector at the path is reused; otherwise a new TRtDoubleVector named after the last path
    // element is created under the owner the path names.
    for (int i = 0, n = CountOf(r, "Vectors.Count"); i < n; ++i) {
        const QString sec = SubSection(s, "Vectors", i);
        const QString name = ini.ReadString(sec, QStringLiteral("Name")).trimmed();
        if (name.isEmpty())
            continue;
        auto* v = qobject_cast<TRtCustomDoubleVector*>(RtPersist::ResolvePath(name, &g));
        if (!v) {
            v = new TRtDoubleVector(OwnerFor(name, g));
            v->setObjectName(LastName(name));
        }
        ReadVector(*v, ini, sec);
    }
    // 4. Axes.
    for (int i = 0, n = CountOf(r, "Axes.Count"); i < n; ++i) {
        // Axes are read before series so that the series' axis references and the graph's primary
        // axes resolve.
        const QString sec = SubSection(s, "Axes", i);
        const QString name = ini.ReadString(sec, QStringLiteral("Name")).trimmed();
        if (name.isEmpty())
            continue;
        auto* a = qobject_cast<TRtAxis*>(RtPersist::ResolvePath(name, &g));
        if (!a) {
            a = new TRtAxis(&g);
            a->setObjectName(LastName(name));
        }
        ReadAxis(*a, ini, sec, withRange);
        // UniqueConnection keeps repeated reads from adding duplicate connections.
        QObject::connect(a, &TRtAxis::Changed, &g, &TRtGraph2D::Modified, Qt::UniqueConnection);
    }
    // 5. Series: those the text does not name go.
    QList<QPointer<TRtSeries>> previous;
    // previous holds QPointers, so series deleted while reading, such as replaced ones, show up as
    // null afterwards.
    for (TRtSeries* one : g.RelatedSeries())
        previous.append(one);
    QList<TRtSeries*> read;
    for (int i = 0, n = CountOf(r, "RelatedSeries.Count"); i < n; ++i) {
        const QString sec = SubSection(s, "RelatedSeries", i);
        const QString type = ini.ReadString(sec, QStringLiteral("Type")).trimmed();
        const QString name = ini.ReadString(sec, QStringLiteral("Name")).trimmed();
        if (name.isEmpty())
            continue;
        // Type must name a registered series class with a factory; any other section is skipped
        // whole.
        const TClass* cls = FindClass(type);
        if (!cls || cls->Kind != SeriesKind || !cls->Create)
            continue; // no such series class: the entry is skipped
        QObject* found = RtPersist::ResolvePath(name, &g);
        // An object with the same name but a different class is deleted if it is a series inside
        // this graph. Otherwise it is left alone and a new series is created, e.g. a TRtLineSeries
        // "S" when the text says TRtPolynomial.
        if (found && QLatin1String(found->metaObject()->className()) != type) {
            // Only series of this graph are replaced.
            if (qobject_cast<TRtSeries*>(found) && Inside(g, found))
                delete found;
            found = nullptr;
        }
        auto* series = qobject_cast<TRtSeries*>(found);
        if (!series) {
            series = qobject_cast<TRtSeries*>(cls->Create(OwnerFor(name, g)));
            if (!series)
                continue;
            series->setObjectName(LastName(name));
        }
        // A series related to this graph lies in it.
        if (!Inside(g, series))
            series->setParent(&g);
        // A series is recorded as read before its keys are parsed, so it is kept even if reading
        // them throws.
        read.append(series);
        ReadSeries(*series, ini, sec);
        if (auto* ls = qobject_cast<TRtLineSeries*>(series))
            ls->RangesModified();
    }
    // Series that existed before but that the text does not name are deleted; null QPointers are
    // skipped.
    for (const QPointer<TRtSeries>& old : previous)
        if (old && !read.contains(old.data()))
            delete old.data();
    // Links between series hold only series that are still there.
    const QList<TRtSeries*> related = g.RelatedSeries();
    // Merge and band links that point to series no longer related to the graph are cleared.
    for (TRtSeries* one : related) {
        if (!related.contains(one->MergeLegendItemWith))
            one->MergeLegendItemWith = nullptr;
        if (auto* ls = qobject_cast<TRtLineSeries*>(one); ls && !related.contains(ls->DrawBandTo))
            ls->DrawBandTo = nullptr;
    }
    // 6. Legends.
    g.ClearRelatedLegends();
    // For a legend that does not exist yet, the class always comes from the TRtLegend entry.
    for (int i = 0, n = CountOf(r, "RelatedLegends.Count"); i < n; ++i) {
        const QString sec = SubSection(s, "RelatedLegends", i);
        const QString name = ini.ReadString(sec, QStringLiteral("Name")).trimmed();
        if (name.isEmpty())
            continue;
        QObject* legend = RtPersist::ResolvePath(name, &g);
        const TClass* cls = legend ? ClassOf(*legend) : FindClass(QStringLiteral("TRtLegend"));
        if (!cls || cls->Kind != LegendKind || (!legend && !cls->Create))
            continue; // no legend class is known here
        if (!legend) {
            legend = cls->Create(OwnerFor(name, g));
            legend->setObjectName(LastName(name));
        }
        ReadObject(*legend, ini, sec);
        // Attach runs after the legend's keys have been read.
        if (cls->Attach)
            cls->Attach(*legend, g);
    }
    // 7. Markers: the graph's markers go; the text's markers come.
    for (QObject* m : Markers(g))
        delete m;
    // The old markers are already deleted, so a path resolves to an existing object only when some
    // other object holds that name.
    for (int i = 0, n = CountOf(r, "Markers.Count"); i < n; ++i) {
        const QString sec = SubSection(s, "Markers", i);
        const QString type = ini.ReadString(sec, QStringLiteral("Type")).trimmed();
        const QString name = ini.ReadString(sec, QStringLiteral("Name")).trimmed();
        if (name.isEmpty())
            continue;
        QObject* marker = RtPersist::ResolvePath(name, &g);
        const TClass* cls = marker ? ClassOf(*marker) : FindClass(type);
        if (!cls || cls->Kind != MarkerKind || (!marker && !cls->Create))
            continue; // no such marker class: the entry is skipped
        if (!marker) {
            marker = cls->Create(OwnerFor(name, g));
            marker->setObjectName(LastName(name));
            // New markers are attached before their keys are read, unlike legends.
            if (cls->Attach)
                cls->Attach(*marker, g);
        }
        ReadObject(*marker, ini, sec);
    }
    // 8. The graph's own keys.
    TRtFields fields(r);
    // The graph's own keys come last, so PrimaryXAxis and PrimaryYAxis resolve to the axes read
    // above.
    DescribeGraph(g, fields);
    // 9. The loading state ends with the guard.
}

QString RtGraphToText(const TRtGraph2D& graph, const QString& section) {
    // Writes the graph with its values into a new INI and returns the whole text.
    TIniFile ini;
    TRtPersistence::WriteGraph(graph, ini, section, true);
    return ini.Text();
}

void RtGraphFromText(TRtGraph2D& graph, const QString& text, const QString& section) {
    // The section must be the one the text was written with; otherwise no keys are found and the
    // counts read as 0.
    TIniFile ini;
    ini.SetText(text);
    TRtPersistence::ReadGraph(graph, ini, section);
}
