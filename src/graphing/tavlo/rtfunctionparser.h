#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The variables that library objects offer to caption references. A variable's key is the
// registering component's name prefix followed by the variable name; keys compare
// case-insensitively. Text variables replace a whole reference; numeric variables are
// available to the expressions of references. Used on the main thread only.
class TRtVariableRegistry : public QObject {
    Q_OBJECT
public:
    using TTextGetter = std::function<QString()>;
    using TNumberGetter = std::function<double()>;

    static TRtVariableRegistry& Instance();

    // A later registration under the same key replaces the earlier one. The entries of a
    // component go when it is destroyed or unregistered.
    void RegisterText(const QObject* component, const QString& prefix, const QString& name,
                      TTextGetter getter, const QString& description = QString());
    void RegisterNumber(const QObject* component, const QString& prefix, const QString& name,
                        TNumberGetter getter, const QString& description = QString());
    void Unregister(const QObject* component);

    // The text of the text variable with this key, else of the owner's variable of that name.
    bool FindText(const QString& key, QString& text, const QObject* owner = nullptr) const;
    // A numeric variable: among the owner's by its bare name first, then by key.
    bool FindNumber(const QString& name, const QObject* owner, double& value) const;
    // The keys, upper-cased, of one kind (for pick lists).
    QStringList TextKeys() const;
    QStringList NumberKeys() const;
    // The description given with a key (either kind); empty when none.
    QString Description(const QString& key) const;
    // The keys, upper-cased and sorted, that a component registered (both kinds).
    QStringList KeysOf(const QObject* component) const;

    // Tells the captions that show variables to lay out again.
    void NotifyChanged();

signals:
    void VariablesChanged();

private:
    TRtVariableRegistry() = default;
    struct TEntry {
        const QObject* Component = nullptr;
        QString Name;  // upper-cased bare name
        QString Description;
        TTextGetter Text;
        TNumberGetter Number;
    };
    void Add(const QObject* component, const QString& key, TEntry entry, bool numeric);
    void Watch(const QObject* component);
    QHash<QString, TEntry> FTexts;    // by upper-cased key
    QHash<QString, TEntry> FNumbers;  // by upper-cased key
    QHash<const QObject*, QMetaObject::Connection> FWatched;
};

// The library's formula parser: numbers, + - * / ^, brackets, the constants Pi, e and
// Random, one-argument functions and variables supplied by the caller. An expression is
// compiled once (SetExpression) and evaluated any number of times.
class TRtFunctionParser {
public:
    using TVariableLookup = std::function<bool(const QString& name, double& value)>;

    TRtFunctionParser();
    ~TRtFunctionParser();
    TRtFunctionParser(const TRtFunctionParser&) = delete;
    TRtFunctionParser& operator=(const TRtFunctionParser&) = delete;

    // Variables are looked up when the expression is compiled (they must exist) and on every
    // evaluation (for their current value).
    void SetVariables(TVariableLookup lookup);

    // Compiles; false leaves ErrorMessage set: "No valid expression defined",
    // "Parsing error in function:" CR text, "%u closing brackets missing",
    // "%u opening brackets missing".
    bool SetExpression(const QString& expression);
    QString Expression() const { return FExpression; }
    bool Valid() const { return FValid; }
    QString ErrorMessage() const { return FErrorMessage; }

    // The value of the compiled expression; NaN when there is none.
    double Evaluate() const;

    // The names of the one-argument functions, as written.
    static QStringList FunctionNames();

private:
    struct TOp;
    QString FExpression;
    bool FValid = false;
    QString FErrorMessage;
    TVariableLookup FVariables;
    std::unique_ptr<std::vector<TOp>> FProgram;
};

// The text with every "<%" reference "%>" replaced ("<%<%" gives "<%", "%>%>" gives "%>").
// A reference names a text variable, or is an expression with an optional ";" number
// format, evaluated with the owner's numeric variables. A failing expression is replaced
// by the parser's message.
QString RtReplaceReferences(const QString& text, const QObject* owner = nullptr);
