/*
 * Holds three parts that work together. The first is a process-wide registry of named text and
 * number variables. QObjects contribute them under keys formed from an upper-cased prefix and
 * name, and they are dropped when the object is destroyed. The second is a small expression
 * compiler. It turns a formula into a postfix program run on a value stack and finds variables
 * through a lookup callback, both when compiling and when evaluating. The third replaces <%...%>
 * references in text. A reference becomes a registered text, which is itself expanded to a limited
 * depth, or else the formatted value of an expression over registered numbers.
 */
#include "tavlo/rtfunctionparser.h"

#include <QRandomGenerator>

#include <cmath>

#include "tavlo/formatfloat.h"
#include "tavlo/numformat.h"

// ---------------------------------------------------------------------------------------
// TRtVariableRegistry

TRtVariableRegistry& TRtVariableRegistry::Instance() {
    // The object is never deleted, so the reference stays valid even while other static objects
    // are being destroyed.
    static TRtVariableRegistry* registry = new TRtVariableRegistry;  // lives to the end
    return *registry;
}

void TRtVariableRegistry::Watch(const QObject* component) {
    // Each component gets one destroyed connection, however many variables it registers.
    if (!component || FWatched.contains(component))
        return;
    // Unregister uses the pointer only to compare it, never to dereference it, so calling it from
    // destroyed is sound.
    FWatched.insert(component, connect(component, &QObject::destroyed, this,
                                       [this, component] { Unregister(component); }));
}

void TRtVariableRegistry::Add(const QObject* component, const QString& key, TEntry entry,
                              bool numeric) {
    Watch(component);
    (numeric ? FNumbers : FTexts).insert(key.toUpper(), std::move(entry));
    emit VariablesChanged();
}

void TRtVariableRegistry::RegisterText(const QObject* component, const QString& prefix,
                                       const QString& name, TTextGetter getter,
                                       const QString& description) {
    TEntry entry;
    entry.Component = component;
    // Name holds only the upper-cased bare name, without the prefix, for lookups scoped to an
    // owner. Prefix "P" and name "x" give key "PX" and Name "X".
    entry.Name = name.toUpper();
    entry.Description = description;
    entry.Text = std::move(getter);
    Add(component, prefix + name, std::move(entry), false);
}

void TRtVariableRegistry::RegisterNumber(const QObject* component, const QString& prefix,
                                         const QString& name, TNumberGetter getter,
                                         const QString& description) {
    TEntry entry;
    entry.Component = component;
    entry.Name = name.toUpper();
    entry.Description = description;
    entry.Number = std::move(getter);
    Add(component, prefix + name, std::move(entry), true);
}

void TRtVariableRegistry::Unregister(const QObject* component) {
    // erase returns the next iterator, so no entry is skipped. The result reports whether anything
    // was removed, so the signal fires only on a real change.
    auto drop = [component](QHash<QString, TEntry>& table) {
        bool any = false;
        for (auto it = table.begin(); it != table.end();) {
            if (it->Component == component) {
                it = table.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    };
    const bool texts = drop(FTexts);
    const bool numbers = drop(FNumbers);
    // The connection is dropped here, so an explicit Unregister is not followed by a second one
    // when the object is destroyed.
    auto watched = FWatched.find(component);
    if (watched != FWatched.end()) {
        disconnect(*watched);
        FWatched.erase(watched);
    }
    if (texts || numbers)
        emit VariablesChanged();
}

// The full key, trimmed and upper-cased, is tried first. Only if it fails is the owner's own entry
// with that bare name searched for; FindNumber uses the opposite order.
bool TRtVariableRegistry::FindText(const QString& key, QString& text, const QObject* owner) const {
    const QString upper = key.trimmed().toUpper();
    auto found = FTexts.constFind(upper);
    if (found != FTexts.constEnd() && found->Text) {
        text = found->Text();
        return true;
    }
    // This fallback is a linear scan over all text entries.
    if (owner)
        for (const TEntry& entry : FTexts)
            if (entry.Component == owner && entry.Name == upper && entry.Text) {
                text = entry.Text();
                return true;
            }
    return false;
}

// The owner's bare name is tried first, so a formula inside a component sees its own variables
// before any global key with the same text. The name is not trimmed here.
bool TRtVariableRegistry::FindNumber(const QString& name, const QObject* owner, double& value) const {
    const QString upper = name.toUpper();
    if (owner) {
        for (const TEntry& entry : FNumbers) {
            if (entry.Component == owner && entry.Name == upper && entry.Number) {
                value = entry.Number();
                return true;
            }
        }
    }
    auto found = FNumbers.constFind(upper);
    if (found == FNumbers.constEnd() || !found->Number)
        return false;
    value = found->Number();
    return true;
}

QStringList TRtVariableRegistry::TextKeys() const {
    QStringList keys = FTexts.keys();
    keys.sort();
    return keys;
}

QStringList TRtVariableRegistry::NumberKeys() const {
    QStringList keys = FNumbers.keys();
    keys.sort();
    return keys;
}

// Texts are searched before numbers, and a key found in neither gives an empty string.
QString TRtVariableRegistry::Description(const QString& key) const {
    const QString upper = key.trimmed().toUpper();
    auto text = FTexts.constFind(upper);
    if (text != FTexts.constEnd())
        return text->Description;
    auto number = FNumbers.constFind(upper);
    return number != FNumbers.constEnd() ? number->Description : QString();
}

QStringList TRtVariableRegistry::KeysOf(const QObject* component) const {
    QStringList keys;
    // Keys come from both tables and are sorted together, so a key registered as both text and
    // number appears twice.
    for (const QHash<QString, TEntry>* table : {&FTexts, &FNumbers})
        for (auto it = table->constBegin(); it != table->constEnd(); ++it)
            if (it->Component == component)
                keys.append(it.key());
    keys.sort();
    return keys;
}

void TRtVariableRegistry::NotifyChanged() { emit VariablesChanged(); }

// ---------------------------------------------------------------------------------------
// TRtFunctionParser

namespace {

using TFunction = double (*)(double);

struct TFunctionEntry {
    const char* Name;
    TFunction Function;
};

// At x = 0 this divides by zero and gives infinity rather than raising an error.
double Cotan(double x) { return 1 / std::tan(x); }
double DegToRad(double x) { return x * M_PI / 180; }
double RadToDeg(double x) { return x * 180 / M_PI; }
// The fractional part keeps the sign of x: Frac(-1.25) is -0.25.
double Frac(double x) { return x - std::trunc(x); }
double Sqr(double x) { return x * x; }
// Under that rounding mode, ties go to the even neighbour: Round(2.5) is 2 and Round(3.5) is 4.
double RoundHalfEven(double x) { return std::nearbyint(x); }  // default rounding mode
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Acosh(double x) { return std::acosh(x); }
double Asin(double x) { return std::asin(x); }
double Asinh(double x) { return std::asinh(x); }
double Atan(double x) { return std::atan(x); }
double Atanh(double x) { return std::atanh(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Cosh(double x) { return std::cosh(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Trunc(double x) { return std::trunc(x); }
double Ln(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Log2(double x) { return std::log2(x); }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Tanh(double x) { return std::tanh(x); }

// Names are matched whole and without regard to case, so "Sqr" never matches "Sqrt". Lg and Lg10
// are both base-10 logarithms, and Int truncates toward zero. The order here is also the order
// FunctionNames returns.
const TFunctionEntry kFunctions[] = {
    {"Abs", Abs},           {"ArcCos", Acos},     {"ArcCosh", Acosh},   {"ArcSin", Asin},
    {"ArcSinh", Asinh},     {"ArcTan", Atan},     {"ArcTanh", Atanh},   {"Ceil", Ceil},
    {"Cos", Cos},           {"Cosh", Cosh},       {"Cotan", Cotan},     {"DegToRad", DegToRad},
    {"Exp", Exp},           {"Floor", Floor},     {"Frac", Frac},       {"Int", Trunc},
    {"Ln", Ln},             {"Lg10", Log10},      {"Lg", Log10},        {"Lg2", Log2},
    {"RadToDeg", RadToDeg}, {"Round", RoundHalfEven}, {"Sin", Sin},     {"Sinh", Sinh},
    {"Sqrt", Sqrt},         {"Sqr", Sqr},         {"Tan", Tan},         {"Tanh", Tanh},
};

// Returns null for an unknown name, and Name then fails the whole compile.
TFunction FindFunction(const QString& name) {
    for (const TFunctionEntry& entry : kFunctions)
        if (name.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            return entry.Function;
    return nullptr;
}

} // namespace

// One instruction of the compiled expression, run on a value stack.
struct TRtFunctionParser::TOp {
    // Number, Random and Variable push one value. Function and Negate replace the top value, and
    // the remaining kinds pop two values and push one.
    enum TKind { Number, Random, Variable, Function, Negate, Add, Subtract, Multiply, Divide, Power };
    TKind Kind = Number;
    double Value = 0;
    TFunction Call = nullptr;
    // Value is used only by Number, Call only by Function and Name only by Variable.
    QString Name;
};

namespace {

// Recursive descent over the expression, emitting postfix instructions:
//   sum     = product { ("+" | "-") product }
//   product = unary { ("*" | "/") unary }
//   unary   = ("+" | "-") unary | power
//   power   = primary [ "^" unary ]
//   primary = number | name "(" sum ")" | name | "(" sum ")"
template <typename TOp>
class TCompiler {
public:
    TCompiler(const QString& text, const TRtFunctionParser::TVariableLookup& variables,
              std::vector<TOp>& program)
        : FText(text), FVariables(variables), FProgram(program) {}

    // A compile fails unless the whole text is consumed, so "1 2" or "2e" is rejected at the
    // leftover text.
    bool Compile() {
        if (!Sum())
            return false;
        SkipBlanks();
        return FAt == FText.size();
    }

private:
    const QString& FText;
    const TRtFunctionParser::TVariableLookup& FVariables;
    std::vector<TOp>& FProgram;
    qsizetype FAt = 0;
    int FDepth = 0;  // nesting of brackets, signs and powers

    // Deeper nesting than any formula needs is refused rather than run off the stack.
    static constexpr int kMaxDepth = 256;
    // The counter rises on entry and falls on every return path. Only Unary uses it, and each
    // bracket, sign or exponent passes through Unary, so each of them counts.
    struct TNest {
        int& Depth;
        explicit TNest(int& depth) : Depth(++depth) {}
        ~TNest() { --Depth; }
        bool TooDeep() const { return Depth > kMaxDepth; }
    };

    void SkipBlanks() {
        while (FAt < FText.size() && FText[FAt].isSpace())
            ++FAt;
    }
    // Take skips blanks before it looks, and it consumes the character only when it matches.
    bool Take(QChar c) {
        SkipBlanks();
        if (FAt < FText.size() && FText[FAt] == c) {
            ++FAt;
            return true;
        }
        return false;
    }
    void Emit(typename TOp::TKind kind) {
        TOp op;
        op.Kind = kind;
        FProgram.push_back(op);
    }

    // The loop makes + and - left-associative: "8-3-2" becomes 8 3 Subtract 2 Subtract, which is
    // 3.
    bool Sum() {
        if (!Product())
            return false;
        for (;;) {
            if (Take(u'+')) {
                if (!Product())
                    return false;
                Emit(TOp::Add);
            } else if (Take(u'-')) {
                if (!Product())
                    return false;
                Emit(TOp::Subtract);
            } else {
                return true;
            }
        }
    }
    bool Product() {
        if (!Unary())
            return false;
        for (;;) {
            if (Take(u'*')) {
                if (!Unary())
                    return false;
                Emit(TOp::Multiply);
            } else if (Take(u'/')) {
                if (!Unary())
                    return false;
                Emit(TOp::Divide);
            } else {
                return true;
            }
        }
    }
    bool Unary() {
        const TNest nest(FDepth);
        if (nest.TooDeep())
            return false;
        // "--x" emits x Negate Negate, and a unary plus emits nothing.
        if (Take(u'-')) {
            if (!Unary())
                return false;
            Emit(TOp::Negate);
            return true;
        }
        if (Take(u'+'))
            return Unary();
        return Power();
    }
    // The exponent is parsed with Unary, so 2^3^2 is 2^(3^2) = 512 and 2^-1 is allowed. Because
    // Unary wraps Power, -2^2 is -(2^2) = -4.
    bool Power() {
        if (!Primary())
            return false;
        if (Take(u'^')) {
            if (!Unary())
                return false;
            Emit(TOp::Power);
        }
        return true;
    }
    bool Primary() {
        SkipBlanks();
        if (FAt >= FText.size())
            return false;
        const QChar c = FText[FAt];
        // SetExpression has already checked that brackets balance in number, but only this Take
        // checks that they pair up in position.
        if (c == u'(') {
            ++FAt;
            return Sum() && Take(u')');
        }
        if (c.isDigit() || c == u'.')
            return Number();
        if (c.isLetter() || c == u'_' || c == u'$')
            return Name();
        return false;
    }
    // At least one digit is needed either before or after the point, so "." alone fails. An
    // exponent is taken only when a digit follows the e and its optional sign: "2E3" is 2000, but
    // in "2e" the e is left over.
    bool Number() {
        const qsizetype start = FAt;
        auto digits = [this] {
            const qsizetype from = FAt;
            while (FAt < FText.size() && FText[FAt].isDigit())
                ++FAt;
            return FAt - from;
        };
        qsizetype count = digits();
        if (FAt < FText.size() && FText[FAt] == u'.') {
            ++FAt;
            count += digits();
        }
        if (count == 0)
            return false;
        if (FAt < FText.size() && (FText[FAt] == u'e' || FText[FAt] == u'E')) {
            qsizetype at = FAt + 1;
            if (at < FText.size() && (FText[at] == u'+' || FText[at] == u'-'))
                ++at;
            if (at < FText.size() && FText[at].isDigit()) {
                FAt = at;
                digits();
            }
        }
        bool ok = false;
        TOp op;
        op.Kind = TOp::Number;
        op.Value = FText.mid(start, FAt - start).toDouble(&ok);
        if (!ok)
            return false;
        FProgram.push_back(op);
        return true;
    }
    bool Name() {
        const qsizetype start = FAt;
        // Names may contain '.', '_' and '$', so a dotted key such as "P.X" is read as one name.
        while (FAt < FText.size() &&
               (FText[FAt].isLetterOrNumber() || FText[FAt] == u'_' || FText[FAt] == u'$' ||
                FText[FAt] == u'.'))
            ++FAt;
        const QString name = FText.mid(start, FAt - start);
        SkipBlanks();
        // Blanks are allowed between a name and its '('. A name followed by '(' must be a known
        // function; no variable can be called.
        if (FAt < FText.size() && FText[FAt] == u'(') {
            const TFunction function = FindFunction(name);
            if (!function)
                return false;
            ++FAt;
            if (!Sum() || !Take(u')'))
                return false;
            TOp op;
            op.Kind = TOp::Function;
            op.Call = function;
            FProgram.push_back(op);
            return true;
        }
        TOp op;
        // Pi, e and Random are checked, in any case, before variables are looked up, so a variable
        // called E can never be reached.
        if (name.compare(u"Pi", Qt::CaseInsensitive) == 0) {
            op.Kind = TOp::Number;
            op.Value = M_PI;
        } else if (name.compare(u"e", Qt::CaseInsensitive) == 0) {
            op.Kind = TOp::Number;
            op.Value = M_E;
        } else if (name.compare(u"Random", Qt::CaseInsensitive) == 0) {
            op.Kind = TOp::Random;
        } else {
            double value = 0;
            // At compile time the lookup only confirms that the variable exists. Its value is
            // fetched again on every Evaluate.
            if (!FVariables || !FVariables(name, value))
                return false;
            op.Kind = TOp::Variable;
            op.Name = name;
        }
        FProgram.push_back(op);
        return true;
    }
};

} // namespace

TRtFunctionParser::TRtFunctionParser() : FProgram(std::make_unique<std::vector<TOp>>()) {}
TRtFunctionParser::~TRtFunctionParser() = default;

void TRtFunctionParser::SetVariables(TVariableLookup lookup) { FVariables = std::move(lookup); }

// Every call resets the program and FValid first, so a failed call always leaves the parser
// invalid and Evaluate returning NaN.
bool TRtFunctionParser::SetExpression(const QString& expression) {
    FExpression = expression;
    FValid = false;
    FErrorMessage.clear();
    FProgram->clear();
    if (expression.trimmed().isEmpty()) {
        FErrorMessage = QStringLiteral("No valid expression defined");
        return false;
    }
    // Brackets are only counted here: "((x)" reports "1 closing brackets missing". ")x(" passes
    // this check and fails in the compiler instead.
    const qsizetype opening = expression.count(u'(');
    const qsizetype closing = expression.count(u')');
    if (opening > closing) {
        FErrorMessage = QStringLiteral("%1 closing brackets missing").arg(opening - closing);
        return false;
    }
    if (closing > opening) {
        FErrorMessage = QStringLiteral("%1 opening brackets missing").arg(closing - opening);
        return false;
    }
    TCompiler<TOp> compiler(expression, FVariables, *FProgram);
    if (!compiler.Compile()) {
        FProgram->clear();
        FErrorMessage = QStringLiteral("Parsing error in function:") + u'\r' + expression;
        return false;
    }
    FValid = true;
    return true;
}

double TRtFunctionParser::Evaluate() const {
    if (!FValid)
        return std::nan("");
    // The stack can never be deeper than the number of instructions, so reserving that many values
    // means it never reallocates.
    std::vector<double> stack;
    stack.reserve(FProgram->size());
    auto pop = [&stack] {
        const double value = stack.back();
        stack.pop_back();
        return value;
    };
    for (const TOp& op : *FProgram) {
        switch (op.Kind) {
        case TOp::Number:
            stack.push_back(op.Value);
            break;
        case TOp::Random:
            stack.push_back(QRandomGenerator::global()->generateDouble());
            break;
        case TOp::Variable: {
            double value = std::nan("");
            if (!FVariables || !FVariables(op.Name, value))
                value = std::nan("");  // the variable went away since compiling
            stack.push_back(value);
            break;
        }
        case TOp::Function:
            // The compiler emits a Function only after its argument, so the stack always has a top
            // value here.
            stack.back() = op.Call(stack.back());
            break;
        case TOp::Negate:
            stack.back() = -stack.back();
            break;
        // Every binary kind comes here: the right operand is popped and the left one is updated in
        // place.
        default: {
            const double right = pop();
            double& left = stack.back();
            switch (op.Kind) {
            case TOp::Add: left += right; break;
            case TOp::Subtract: left -= right; break;
            case TOp::Multiply: left *= right; break;
            case TOp::Divide: left /= right; break;
            case TOp::Power: left = std::pow(left, right); break;
            default: break;
            }
        }
        }
    }
    // A well-formed program leaves exactly one value on the stack.
    return stack.empty() ? std::nan("") : stack.back();
}

QStringList TRtFunctionParser::FunctionNames() {
    QStringList names;
    for (const TFunctionEntry& entry : kFunctions)
        names << QLatin1String(entry.Name);
    return names;
}

// ---------------------------------------------------------------------------------------
// References

namespace {

constexpr int kMaxReferenceDepth = 8;  // text variables that refer to each other stop here

QString ReplaceReferences(const QString& text, const QObject* owner, int depth);

// A registered text wins, and any references inside it are expanded again until the depth limit,
// where the text is returned unexpanded. Otherwise the reference is split at its first ';' into an
// expression and a format: "X*2;0.00" gives expression "X*2" and format "0.00".
QString ResolveReference(const QString& reference, const QObject* owner, int depth) {
    const TRtVariableRegistry& registry = TRtVariableRegistry::Instance();
    QString text;
    if (registry.FindText(reference, text, owner))
        return depth < kMaxReferenceDepth ? ReplaceReferences(text, owner, depth + 1) : text;
    const qsizetype semicolon = reference.indexOf(u';');
    const QString expression = semicolon < 0 ? reference : reference.left(semicolon);
    const QString format = semicolon < 0 ? QString() : reference.mid(semicolon + 1).trimmed();
    TRtFunctionParser parser;
    parser.SetVariables([owner, &registry](const QString& name, double& value) {
        return registry.FindNumber(name, owner, value);
    });
    // A parse error is returned as the replacement text, so it shows up in place of the reference.
    if (!parser.SetExpression(expression))
        return parser.ErrorMessage();
    const double value = parser.Evaluate();
    return format.isEmpty() ? FloatToStr(value) : FormatFloat(format, value, QChar(DecimalSeparator()));
}

QString ReplaceReferences(const QString& text, const QObject* owner, int depth) {
    // Text with neither marker is returned as it is, without being copied character by character.
    if (!text.contains(u"<%") && !text.contains(u"%>"))
        return text;
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype at = 0;
    while (at < n) {
        const QStringView rest = QStringView(text).mid(at);
        // A doubled marker escapes itself: "a<%<%b" becomes "a<%b" and "%>%>" becomes "%>".
        if (rest.startsWith(u"<%<%") || rest.startsWith(u"%>%>")) {
            result += rest.left(2);
            at += 4;
        } else if (rest.startsWith(u"<%")) {
            // The first "%>" after the opening marker closes the reference, so references do not
            // nest inside one another.
            const qsizetype close = text.indexOf(u"%>", at + 2);
            if (close < 0) {  // an open reference stays as text
                result += rest;
                break;
            }
            result += ResolveReference(text.mid(at + 2, close - at - 2), owner, depth);
            at = close + 2;
        } else {
            result += text[at];
            ++at;
        }
    }
    return result;
}

} // namespace

// Top-level expansion starts at depth 0, so a chain of text references is expanded at most eight
// levels deep.
QString RtReplaceReferences(const QString& text, const QObject* owner) {
    return ReplaceReferences(text, owner, 0);
}
