// The compiled series expressions against substituting the values as text and parsing that.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "tavlo/compiledexpression.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "tavlo/variables.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

TMeasurementNode* AddNode(TMeasurement& m, const QString& type, const QString& auType = QString()) {
    auto* node = new TMeasurementNode;
    node->setObjectName(QStringLiteral("N%1").arg(++m.NodeIDCounter));
    node->NodeType = type;
    node->AUType = auType;
    node->Active = true;
    m.AddNode(node);
    return node;
}

// Values whose text form (15 significant digits) is not the double itself, tiny and huge ones,
// a failed reading (NaN), an infinite one, zeros of both signs.
const double Values[] = {1.0 / 3,       2.0 / 3 * 1e-7, 123456.78901234567, 0.1 + 0.2,
                         NaN,           -0.0,           9.8765432109876543e22, 5e-324,
                         1e-310,        0.0,            -2.718281828459045, std::nextafter(1.0, 2.0),
                         1.7976931348623157e308, 7.0,   -1e-5,          std::numeric_limits<double>::infinity()};
constexpr int Points = static_cast<int>(std::size(Values));

// N1 a four-wire node with every value above, N2 an impedance node, N3 a furnace node with
// fewer points, N4 an auxiliary furnace node without points.
std::unique_ptr<TMeasurement> Fixture() {
    auto m = std::make_unique<TMeasurement>();
    TMeasurementNode* n1 = AddNode(*m, QStringLiteral("M4"));
    TMeasurementNode* n2 = AddNode(*m, QStringLiteral("IC"));
    TMeasurementNode* n3 = AddNode(*m, QStringLiteral("ET"));
    AddNode(*m, QStringLiteral("AU"), QStringLiteral("Furnace"));
    for (int i = 0; i < Points; ++i) {
        const double t = 46000.0 + i * 0.0123456789;
        n1->AddData(t, Values[i], Values[(i + 5) % Points], 1.0 / (i + 7));
        n2->AddData(t, 100.0 + i / 7.0, -50.0 - i / 3.0, 1000.0 * (i + 1) / 3.0);
        if (i < Points / 2)
            n3->AddData(t, 850.0 + i / 9.0, 851.0 / 7.0, 40.0 / 3.0);
    }
    return m;
}

enum class TKind { Value, Skipped, Text };

struct TOutcome {
    TKind Kind;
    double Value;
};

// What the text path makes of the expression at I: the value, a skipped point ("NAN" in the
// text) or a failure.
TOutcome ByText(const TMeasurement& m, int I, const QString& expression) {
    const QString text = SubstituteVariables(m, nullptr, I, expression);
    if (text.contains(QLatin1String("NAN"), Qt::CaseInsensitive))
        return {TKind::Skipped, NaN};
    const TEvaluationResult r = EvaluateSubstitutedText(m, text);
    return r.Success ? TOutcome{TKind::Value, r.Value} : TOutcome{TKind::Text, NaN};
}

// The compiled form at I; Text where it leaves the point to the text path.
TOutcome Compiled(const TMeasurement& m, TCompiledExpression& c, int I) {
    switch (c.Load(I)) {
    case TCompiledExpression::TState::Missing:
        return {TKind::Skipped, NaN};
    case TCompiledExpression::TState::Text:
        return {TKind::Text, NaN};
    case TCompiledExpression::TState::Ready:
        break;
    }
    double v = 0;
    return c.Evaluate(m.StartTime(), v) ? TOutcome{TKind::Value, v} : TOutcome{TKind::Text, NaN};
}

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every answer of the compiled form is the text path's, bit for bit; returns how many points it
// answered itself.
int ExpectSameAsText(const TMeasurement& m, const QString& expression) {
    auto c = TCompiledExpression::Compile(m, expression, "Test");
    if (!c)
        return 0;
    int answered = 0;
    for (int I = 0; I < Points + 2; ++I) {
        const TOutcome compiled = Compiled(m, *c, I);
        if (compiled.Kind == TKind::Text)
            continue;
        ++answered;
        const TOutcome text = ByText(m, I, expression);
        EXPECT_EQ(static_cast<int>(compiled.Kind), static_cast<int>(text.Kind))
            << expression.toStdString() << " at " << I;
        if (compiled.Kind == TKind::Value) {
            EXPECT_EQ(Bits(compiled.Value), Bits(text.Value))
                << expression.toStdString() << " at " << I << ": " << compiled.Value << " vs "
                << text.Value;
        }
    }
    return answered;
}

TEST(CompiledExpression, EqualsTheTextPathBitForBit) {
    const auto m = Fixture();
    const struct {
        const char* Expression;
        bool Compiles;
    } cases[] = {
        {"$N1.V1", true},
        {"$n1.v1*3+$N2.V1", true},                 // case as typed, two nodes
        {"$N1.TI", true},
        {"$N1.TM", true},
        {"$N1.TH-$N1.TS/3600", true},
        {"$N1.M4", true},                          // the type's own variable
        {"$N1.V2/$N1.V1", true},                   // division by zero, NaN partners
        {"1/$N1.V1", true},
        {"sqrt($N1.V1)", true},                    // negative values fail
        {"ln(abs($N1.V1))", true},
        {"2^$N1.V1", true},
        {"-$N1.V1^2", true},
        {"$N1.V1*$N1.V1*$N1.V1", true},
        {"max($N1.V1,$N2.X)", true},
        {"if($N1.V1>0.5,$N1.V1,-$N1.V1)", true},
        {"[$N1.V1]+{$N2.V1}", true},
        {"$N1.ISNAN1+$N1.DF3", true},
        {"$N1.MAX1+$N1.V1", true},
        {"$N2.G*1E6+$N2.Z", true},                 // impedance values of an IC node
        {"$N2.RS/$N2.X/$N2.F", true},
        {"$N3.ET-$N3.WSP+$N3.OP", true},           // N3 has fewer points: the text decides
        {"$N4.AF1+1", true},                       // an empty node reads 0 at index 0
        {"$N1.V10", false},                        // "(value)0": the text reports it
        {"1/3+PI", true},                          // constants only
        {"tt2($N1.TI)", true},                     // elapsed time from the start
        {"$N1.V1+", false},                        // syntax error: the text reports it
        {"$N9.V1+1", false},                       // no such node
        {"$N1.MAX1+$N1.MAX2", false},              // the second MAX stays unreplaced
        {"$N1.V1*$I", false},                      // the index
        {"$N1.V1+$TIME", false},
        {"$N1.V1+random(0)", false},
        {"isnan($N1.V1)", false},                  // "NAN" in the text skips every point
        {"$S1.YAV+$N1.V1", false},
        {"LAST(GT,N1,V1,5,0)+$N1.V1", false},
    };
    int answered = 0;
    for (const auto& c : cases) {
        const QString expression = QString::fromLatin1(c.Expression);
        EXPECT_EQ(TCompiledExpression::Compile(*m, expression, "Test") != nullptr, c.Compiles)
            << c.Expression;
        answered += ExpectSameAsText(*m, expression);
    }
    // Most points are the compiled form's own, including skipped ones.
    EXPECT_GT(answered, 250);
}

// Random expressions of node variables, numbers, operators and functions.
QString RandomExpression(std::mt19937& rng, int depth) {
    static const char* leaves[] = {"$N1.V1", "$N1.V2", "$N1.TM", "$N2.G",  "$N2.Z",  "$N2.V3",
                                   "$N3.ET", "$N1.TI", "$N4.AM1", "2",     "0.1",    "1E-3",
                                   "PI",     "$N1.ISNAN1", "3.75", "$N2.LP", "$N1.DF1", "$n2.pa2"};
    static const char* operators[] = {"+", "-", "*", "/", "^", ">", "<", "=", "&", "|"};
    static const char* functions[] = {"sqrt", "ln", "exp", "sin", "abs", "trunc", "sqr", "atan"};
    std::uniform_int_distribution<int> kind(0, depth <= 0 ? 0 : 4);
    switch (kind(rng)) {
    case 0:
        return QLatin1String(leaves[std::uniform_int_distribution<int>(0, std::size(leaves) - 1)(rng)]);
    case 1:
    case 2:
        return RandomExpression(rng, depth - 1) +
               QLatin1String(operators[std::uniform_int_distribution<int>(0, std::size(operators) - 1)(rng)]) +
               RandomExpression(rng, depth - 1);
    case 3:
        return QLatin1String(functions[std::uniform_int_distribution<int>(0, std::size(functions) - 1)(rng)]) +
               u'(' + RandomExpression(rng, depth - 1) + u')';
    default:
        return QStringLiteral("-(") + RandomExpression(rng, depth - 1) + u')';
    }
}

TEST(CompiledExpression, RandomExpressionsEqualTheTextPath) {
    const auto m = Fixture();
    std::mt19937 rng(29);
    int answered = 0;
    for (int round = 0; round < 1500; ++round)
        answered += ExpectSameAsText(*m, RandomExpression(rng, 4));
    EXPECT_GT(answered, 10000);
}

// The X and Y vectors a series gets, point by point, from the text path alone.
struct TSeriesData {
    std::vector<double> X;
    std::vector<double> Y;
};

TSeriesData ReferenceFill(const TMeasurement& m, const QString& x, const QString& y, int last) {
    TSeriesData d;
    for (int I = 0; I <= last; ++I) {
        const QString xt = SubstituteVariables(m, nullptr, I, x);
        const QString yt = SubstituteVariables(m, nullptr, I, y);
        if (xt.contains(QLatin1String("NAN"), Qt::CaseInsensitive) ||
            yt.contains(QLatin1String("NAN"), Qt::CaseInsensitive))
            continue;
        const TEvaluationResult rx = EvaluateSubstitutedText(m, xt);
        const TEvaluationResult ry = EvaluateSubstitutedText(m, yt);
        if (rx.Success)
            d.X.push_back(rx.Value);
        if (ry.Success)
            d.Y.push_back(ry.Value);
        if (!rx.Success || !ry.Success)
            break; // the series' expressions are no longer valid
    }
    return d;
}

std::vector<std::uint64_t> BitsOf(const std::vector<double>& v) {
    std::vector<std::uint64_t> bits;
    for (double d : v)
        bits.push_back(Bits(d));
    return bits;
}

std::vector<std::uint64_t> BitsOf(const TRtCustomDoubleVector* v) {
    std::vector<std::uint64_t> bits;
    for (int i = 0; i < v->Count(); ++i)
        bits.push_back(Bits(v->GetValue(i)));
    return bits;
}

TEST(CompiledExpression, SeriesFollowRenamedNodesAndChangedExpressions) {
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    const auto m = Fixture();
    TRtPointSeries* s = AddSerie(*AddGraph(*m));
    auto expectFill = [&](const char* what) {
        ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*s)) << what;
        const TSeriesData d = ReferenceFill(*m, s->XExpression(), s->YExpression(), m->MaxIndexNonIS());
        EXPECT_EQ(BitsOf(s->XData()), BitsOf(d.X)) << what;
        EXPECT_EQ(BitsOf(s->YData()), BitsOf(d.Y)) << what;
        EXPECT_GT(s->XData()->Count(), 0) << what;
    };
    s->SetXExpression(QStringLiteral("$N1.TM"));
    s->SetYExpression(QStringLiteral("$N1.V1*3"));
    expectFill("first fill");
    s->SetYExpression(QStringLiteral("$N2.Z/7"));
    expectFill("another expression");
    // N1 and N2 swap names: the same text now reads the other node.
    m->Node(0)->setObjectName(QStringLiteral("N9"));
    m->Node(1)->setObjectName(QStringLiteral("N1"));
    m->Node(0)->setObjectName(QStringLiteral("N2"));
    s->SetYExpression(QStringLiteral("$N1.V1*3"));
    expectFill("renamed nodes");
    // A type change takes the type's variables away.
    s->SetXExpression(QStringLiteral("$N2.TM"));
    s->SetYExpression(QStringLiteral("$N2.M4+$N1.V2"));
    expectFill("the four-wire node under its new name");
    m->Node(0)->NodeType = QStringLiteral("M2");
    EXPECT_FALSE(GraphFeed(*m).RebuildSeries(*s)); // ".M4" is no longer a variable of N2
}

// A failed point is reported as the text path always reported it.
TEST(CompiledExpression, FailuresAreLoggedWithTheSubstitutedText) {
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    const auto m = Fixture();
    TRtPointSeries* s = AddSerie(*AddGraph(*m));
    s->Caption = QStringLiteral("Inverse");
    s->SetXExpression(QStringLiteral("$N1.TI"));
    s->SetYExpression(QStringLiteral("1/($N1.V1-7)"));
    TLogCapture log;
    ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*s));
    // Index 13 holds 7: the first fault.
    EXPECT_TRUE(log.Contains(QStringLiteral("Y expression failed :Floating point division by zero")));
    EXPECT_TRUE(log.Contains(QStringLiteral("Y expression        :1/((7)-7)")));
    EXPECT_TRUE(log.Contains(QStringLiteral("Serie index         :13")));
    EXPECT_TRUE(log.Contains(QStringLiteral("Serie name          :Inverse")));
    const TSeriesData d = ReferenceFill(*m, s->XExpression(), s->YExpression(), m->MaxIndexNonIS());
    EXPECT_EQ(BitsOf(s->XData()), BitsOf(d.X));
    EXPECT_EQ(BitsOf(s->YData()), BitsOf(d.Y));
    EXPECT_FALSE(s->ExpressionsValid);
}

} // namespace
