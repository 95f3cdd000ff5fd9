#pragma once

#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <stdexcept>
#include <vector>

#include "tavlo/inifile.h"
#include "tavlo/rtstyles.h"

class TRtAxis;
class TRtCustomDoubleVector;
class TRtFont;
class TRtGraph2D;
class TRtSeries;
class TRtPointSymbolSettings;

// A value of a stored graph text that cannot be converted; reading stops.
class ERtConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value texts and component paths of stored graph texts.
namespace RtPersist {
// General format, up to 15 significant digits, '.' ("0.5", "1E-5", "NAN").
QString FloatText(double value);
// "E308" (any case) becomes "E300" first; "NAN", "INF", "-INF" are taken; anything else that
// is no number throws ERtConversionError.
double ReadFloatText(const QString& text);
// The same with the process-wide decimal separator.
QString LocaleFloatText(double value);
double ReadLocaleFloatText(const QString& text);
// Decimal, or hexadecimal after "$"; false when the text is neither.
bool ReadIntegerText(const QString& text, qint64& value);
// Carriage returns as "@\r" and back.
QString EncodeCaption(const QString& text);
QString DecodeCaption(const QString& text);

// "Values" of a vector: numbers joined by blanks, "None" when empty; and the reverse, which
// throws ERtConversionError("Error during floating point number extraction").
QString ValuesText(const TRtCustomDoubleVector& vector);
std::vector<double> ReadValuesText(QStringView text);
inline std::vector<double> ReadValuesText(const QString& text) { return ReadValuesText(QStringView(text)); }
// ReadValuesText over the Latin-1 characters of a text, with the same results and errors.
std::vector<double> ReadLatin1ValuesText(QLatin1StringView text);
QString OutliersText(const TRtCustomDoubleVector& vector);
// Throws ERtConversionError("Error during integer extraction").
std::vector<qint64> ReadOutliersText(const QString& text);

// The dot-joined names of the owners and the object; empty when any name is empty.
QString ComponentPath(const QObject* object);
// The first name among the registered roots and the root of the context (exact), each
// further name among the owned objects (any case); null when not found.
QObject* ResolvePath(const QString& path, const QObject* context);
// Top-level objects whose names begin paths (the main window's session).
void RegisterRoot(QObject* root);
void UnregisterRoot(QObject* root);

// Values texts read ahead (long "Values" lines of a graph text read from its Latin-1 bytes):
// while one lives on this thread, ReadValuesText takes the text Text(i) as the i-th of them
// (another text beginning with Mark is no number). The caller makes sure that no stored text
// holds Mark.
class TReadAheadValues {
public:
    static constexpr char16_t Mark = u'\x01';
    explicit TReadAheadValues(std::vector<std::vector<double>> values);
    ~TReadAheadValues();
    TReadAheadValues(const TReadAheadValues&) = delete;
    TReadAheadValues& operator=(const TReadAheadValues&) = delete;
    static QString Text(size_t index);
    // The values of the text after Mark, null for no index of them.
    const std::vector<double>* Find(QStringView index) const;

private:
    std::vector<std::vector<double>> FValues;
    TReadAheadValues* FOuter;
};

// Shift states of the stored texts: 1 shift, 2 alt, 4 control, 8 left, 16 right, 32 middle.
int ShiftState(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
void FromShiftState(int state, Qt::MouseButton& button, Qt::KeyboardModifiers& modifiers);
} // namespace RtPersist

// Writes the keys of one section in order.
class TRtIniWriter {
public:
    TRtIniWriter(TIniFile& ini, const QString& section) : Ini(ini), Section(section) {}
    void Text(const QString& key, const QString& value);
    void Caption(const QString& key, const QString& value);
    void Integer(const QString& key, qint64 value);
    void Bool(const QString& key, bool value);
    void Float(const QString& key, double value);
    void LocaleFloat(const QString& key, double value);
    void Color(const QString& key, TRtColor value, bool allowSystem = false);
    void Reference(const QString& key, const QObject* object);
    // Key groups under a prefix.
    void Line(const QString& prefix, const TRtLineSettings& line);
    void SimpleLine(const QString& prefix, const TRtSimpleLineSettings& line);
    void Gradient(const QString& prefix, const TRtGradientSettings& gradient);
    void Area(const QString& prefix, const TRtAreaSettings& area);
    void Font(const QString& prefix, const TRtFont& font);
    // The published properties of an object from those of base on, in declaration order
    // (see TRtPersistence for the kinds). Keys in skip are left out.
    void Properties(const QObject& object, const QString& prefix, const QMetaObject* from,
                    const QStringList& skip = {});

    TIniFile& Ini;
    QString Section;
};

// Reads the keys of one section; a missing key leaves the value as it is and returns false.
class TRtIniReader {
public:
    TRtIniReader(const TIniFile& ini, const QString& section, const QObject* context)
        : Ini(ini), Section(section), Context(context) {}
    bool Has(const QString& key) const;
    QString Value(const QString& key) const;
    bool Text(const QString& key, QString& value) const;
    bool Caption(const QString& key, QString& value) const;
    template <class T> bool Integer(const QString& key, T& value) const {
        qint64 v = 0;
        if (!IntegerValue(key, v))
            return false;
        value = static_cast<T>(v);
        return true;
    }
    bool IntegerValue(const QString& key, qint64& value) const;
    bool Bool(const QString& key, bool& value) const;
    template <class T> bool Float(const QString& key, T& value) const {
        if (!Has(key))
            return false;
        value = Narrow<T>(RtPersist::ReadFloatText(Value(key)));
        return true;
    }
    template <class T> bool LocaleFloat(const QString& key, T& value) const {
        if (!Has(key))
            return false;
        value = Narrow<T>(RtPersist::ReadLocaleFloatText(Value(key)));
        return true;
    }
    // Single-precision properties take values beyond their range as infinite.
    template <class T> static T Narrow(double v) {
        if constexpr (std::is_same_v<T, float>) {
            if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
                return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(v > 0 ? 1 : -1));
        }
        return static_cast<T>(v);
    }
    bool Color(const QString& key, TRtColor& value) const;
    // The object the path resolves to, null when it resolves to nothing; false when missing.
    bool Reference(const QString& key, QObject*& object) const;
    template <class T> bool Reference(const QString& key, T*& object) const {
        QObject* o = nullptr;
        if (!Reference(key, o))
            return false;
        object = qobject_cast<T*>(o);
        return true;
    }
    void Line(const QString& prefix, TRtLineSettings& line) const;
    void SimpleLine(const QString& prefix, TRtSimpleLineSettings& line) const;
    void Gradient(const QString& prefix, TRtGradientSettings& gradient) const;
    void Area(const QString& prefix, TRtAreaSettings& area) const;
    void Font(const QString& prefix, TRtFont& font) const;
    void Properties(QObject& object, const QString& prefix, const QMetaObject* from,
                    const QStringList& skip = {}) const;

    const TIniFile& Ini;
    QString Section;
    const QObject* Context;
};

// One description of an object's keys serves writing and reading: it names each key once, in
// the order of the text. Reading leaves a value whose key is missing (or, for numbers,
// unreadable) as it is; each call tells whether the key was written or read. A third mode only
// notes the objects the description refers to, by key.
class TRtFields {
public:
    using TReferences = QList<QPair<QString, const QObject*>>;
    explicit TRtFields(TRtIniWriter& writer) : FWriter(&writer) {}
    explicit TRtFields(const TRtIniReader& reader) : FReader(&reader) {}
    explicit TRtFields(TReferences& references) : FReferences(&references) {}
    // Writing or noting: the values are taken, never changed.
    bool Writing() const { return FReader == nullptr; }
    bool Reading() const { return FReader != nullptr; }
    // The text and section (null while noting): for keys kept in sections of their own.
    TIniFile* Ini() const { return FWriter ? &FWriter->Ini : nullptr; }
    const TIniFile* ReadIni() const { return FReader ? &FReader->Ini : nullptr; }
    QString Section() const { return FWriter ? FWriter->Section : FReader ? FReader->Section : QString(); }

    bool Text(const QString& key, QString& value);
    bool Caption(const QString& key, QString& value);
    bool Bool(const QString& key, bool& value);
    template <class T> bool Integer(const QString& key, T& value) {
        if (FWriter)
            FWriter->Integer(key, static_cast<qint64>(value));
        return Writing() || FReader->Integer(key, value);
    }
    template <class T> bool Float(const QString& key, T& value) {
        if (FWriter)
            FWriter->Float(key, static_cast<double>(value));
        return Writing() || FReader->Float(key, value);
    }
    bool Color(const QString& key, TRtColor& value, bool allowSystem = false);
    // Stored as its number; read only from 0 to last.
    template <class TEnum> bool Enum(const QString& key, TEnum& value, int last) {
        if (FWriter)
            FWriter->Integer(key, static_cast<qint64>(value));
        if (Writing())
            return true;
        qint64 v = 0;
        if (!FReader->IntegerValue(key, v) || v < 0 || v > last)
            return false;
        value = static_cast<TEnum>(v);
        return true;
    }
    // The path of another object; read: the object it names, null when none of that class.
    template <class T> bool Reference(const QString& key, T*& object) {
        if (FReader)
            return FReader->Reference(key, object);
        Refer(key, object);
        return true;
    }
    template <class T> bool Reference(const QString& key, QPointer<T>& object) {
        T* o = object.data();
        if (!Reference(key, o))
            return false;
        object = o;
        return true;
    }
    // A key the text carries with a fixed value; reading passes over it.
    void Constant(const QString& key, bool value);
    void Constant(const QString& key, const QString& text);
    void Line(const QString& prefix, TRtLineSettings& line);
    void SimpleLine(const QString& prefix, TRtSimpleLineSettings& line);
    void Gradient(const QString& prefix, TRtGradientSettings& gradient);
    void Area(const QString& prefix, TRtAreaSettings& area);
    void Font(const QString& prefix, TRtFont& font);

private:
    void Refer(const QString& key, const QObject* object);
    TRtIniWriter* FWriter = nullptr;
    const TRtIniReader* FReader = nullptr;
    TReferences* FReferences = nullptr;
};

// The classes of stored graph texts, by name, with the description of their keys. The library
// registers its series, legends and markers; the program may add more with RegisterClass. A
// series is written as the keys of TRtSeries, its point symbols (when a class of its line has
// them), then the keys of each class from TRtSeries down to its own.
class TRtPersistence {
public:
    enum TKind { SeriesKind, LegendKind, MarkerKind };
    struct TClass {
        QString Name;
        TKind Kind = SeriesKind;
        // Creates the object with its owner; empty for a base class that is only described.
        std::function<QObject*(QObject* owner)> Create;
        // The keys the class adds, after "Type" and "Name" (series, markers) or after "Name"
        // (legends). Empty for a legend or marker: the stored published properties in
        // declaration order, named by the class infos "Key.<property>" where the key differs,
        // and written only while the invokable predicate of "StoredWhen.<property>" holds.
        std::function<void(QObject&, TRtFields&)> Describe;
        // The point symbols of a series of the class, if it has any.
        std::function<TRtPointSymbolSettings*(QObject&)> Symbols;
        // Places a new legend or marker on the graph.
        std::function<void(QObject&, TRtGraph2D&)> Attach;
    };
    static void RegisterClass(const TClass& cls);
    // Null when no class of that name (any case) is registered.
    static const TClass* FindClass(const QString& name);
    static const TClass* ClassOf(const QObject& object);

    // The related legends and the markers of a graph that stored texts name.
    static QList<QObject*> RelatedLegends(const TRtGraph2D& graph);
    static QList<QObject*> Markers(const TRtGraph2D& graph);

    // Writing and reading a whole graph (the program passes includeValues true).
    static void WriteGraph(const TRtGraph2D& graph, TIniFile& ini, const QString& section,
                           bool includeValues);
    // Throws ERtConversionError; the objects read so far stay.
    static void ReadGraph(TRtGraph2D& graph, const TIniFile& ini, const QString& section);

    static void WriteVector(const TRtCustomDoubleVector& vector, TIniFile& ini,
                            const QString& section);
    static void ReadVector(TRtCustomDoubleVector& vector, const TIniFile& ini,
                           const QString& section);
    static void WriteAxis(const TRtAxis& axis, TIniFile& ini, const QString& section);
    static void ReadAxis(TRtAxis& axis, const TIniFile& ini, const QString& section,
                         bool withRange);
    // The keys of an axis after "Name": its ranges and zoom history are read only withRange.
    static void DescribeAxis(TRtAxis& axis, TRtFields& fields, bool withRange);
    // The graph's own keys, after its vectors, axes, series, legends and markers.
    static void DescribeGraph(TRtGraph2D& graph, TRtFields& fields);
    static void WriteSeries(const TRtSeries& series, TIniFile& ini, const QString& section);
    static void ReadSeries(TRtSeries& series, const TIniFile& ini, const QString& section);
    // The keys of a series after "Type" and "Name", by the descriptions of its classes.
    static void DescribeSeries(TRtSeries& series, TRtFields& fields);
    static void WriteObject(const QObject& object, TIniFile& ini, const QString& section);
    static void ReadObject(QObject& object, const TIniFile& ini, const QString& section);
};

// Convenience: a graph as its stored text under one section, and back.
QString RtGraphToText(const TRtGraph2D& graph, const QString& section = QStringLiteral("GraphSettings"));
void RtGraphFromText(TRtGraph2D& graph, const QString& text,
                     const QString& section = QStringLiteral("GraphSettings"));
