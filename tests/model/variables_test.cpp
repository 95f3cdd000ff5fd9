/*
 * Checks variable substitution against a measurement, on a fixture file and on measurements built
 * in code. Covered are index variables, per-node point values, series statistics, LAST windows and
 * expression evaluation. A reference implementation does plain search and replace, variable by
 * variable, and a randomized test compares the real substitution with it. Every test goes through
 * SubstituteVariables or EvaluateExpressionAt, and each one builds its own measurement.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <random>

#include "tavlo/clock.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "tavlo/variables.h"
#include "testutil.h"

namespace {

// Loads the shared four-node fixture under a recording user interaction scope with AskActive off,
// so loading never waits on a prompt.
std::unique_ptr<TMeasurement> LoadFixture() {
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    TLoadOptions options;
    options.AskActive = false;
    std::unique_ptr<TMeasurement> m(LoadMeasurement(FixturePath("variables.mea"), nullptr, options));
    EXPECT_TRUE(m);
    EXPECT_EQ(m->NodeCount(), 4);
    return m;
}

// Wraps SubstituteVariables with nullptr as the second argument so the table-driven cases stay
// short.
QString Sub(const TMeasurement& m, int I, const char* text) {
    return SubstituteVariables(m, nullptr, I, QString::fromLatin1(text));
}

// The substitution as plain search and replace, name by name, to check the fast one against.
QString Reference(const TMeasurement& m, int I, QString text) {
    // Numbers use FloatToStrDot, which gives a point even on comma systems, and node values are
    // wrapped in parentheses.
    auto num = [](double v) { return FloatToStrDot(v); };
    auto par = [&](double v) { return "(" + num(v) + ")"; };
    // Powers run from longest to shortest, so "$I12" is replaced before "$I1" can consume its
    // prefix.
    const int powers[] = {12, 9, 6, 5, 4, 3, 2, 1};
    // Decimal forms go first so that "$I.3" is not read as "$I" followed by ".3"; for I=7, "$I.3"
    // becomes 7/10^3 = 0.007.
    for (int p : powers)
        text.replace(QStringLiteral("$I.%1").arg(p), num(I / std::pow(10.0, p)), Qt::CaseInsensitive);
    for (int p : powers) {
        long double f = I * std::pow(10.0L, p);
        text.replace(QStringLiteral("$I%1").arg(p), QString::number(static_cast<qint64>(f)),
                     Qt::CaseInsensitive);
    }
    // The bare "$I" goes last, after every longer form has been consumed.
    text.replace("$I", QString::number(I), Qt::CaseInsensitive);
    for (int k = 0; k < m.NodeCount(); ++k) {
        const TMeasurementNode* n = m.Node(k);
        const QString v = "$" + n->objectName();
        // An empty node at index 0 or below gives a default result, an index inside the data gives
        // that point, and an index past the end gives all NaN.
        TMeasurementResult p = n->DataCount() == 0 && I <= 0 ? TMeasurementResult{}
                               : I < n->DataCount() ? n->GetData(I)
                                                    : TMeasurementResult{NAN, NAN, NAN, NAN};
        // Replacement ignores case, so "$n1.v1" matches "$N1.V1".
        auto rep = [&](const char* suffix, const QString& value) {
            text.replace(v + QLatin1String(suffix), value, Qt::CaseInsensitive);
        };
        // Order matters where one suffix starts another: "$N1.V10" becomes "(2.5)0" because only
        // ".V1" exists.
        rep(".DF1", par(p.Value1)); rep(".DF2", par(p.Value2)); rep(".DF3", par(p.Value3));
        rep(".V1", par(p.Value1)); rep(".V2", par(p.Value2)); rep(".V3", par(p.Value3));
        rep(".TI", par(p.Time)); rep(".TS", par(n->TS(I))); rep(".TM", par(n->TM(I)));
        rep(".TH", par(n->TH(I))); rep(".TD", par(n->TD(I)));
        rep(".ISNAN1", std::isnan(p.Value1) ? "(1)" : "(0)");
        rep(".FAM", n->FAM > 0 ? par(n->GetFAM()) : "(0)");
        if (n->NodeType == "IS")
            rep(".SF", n->SweepFinished ? "(1)" : "(0)");
        // Past the last point, the variables below stay in the text; at I=5 "$N1.M2" is left as it
        // is.
        if (!(I < n->DataCount() || (I == 0 && n->DataCount() == 0)))
            continue;
        // Only one of the MAX variables is replaced per node, the first present in the order MAX1,
        // MAX2, MAX3; the others stay in the text.
        if (text.contains(v + ".MAX1", Qt::CaseInsensitive)) rep(".MAX1", par(n->MaxVal(1)));
        else if (text.contains(v + ".MAX2", Qt::CaseInsensitive)) rep(".MAX2", par(n->MaxVal(2)));
        else rep(".MAX3", par(n->MaxVal(3)));
        const TMeasurementImpResult z = n->Imp(I);
        // Impedance and raw sweep variables apply only to IS and IC nodes.
        if (n->NodeType == "IS" || n->NodeType == "IC") {
            rep(".RS", par(p.Value1)); rep(".X", par(p.Value2)); rep(".F", par(p.Value3));
            rep(".PA2", par(z.PA2)); rep(".P", par(z.P)); rep(".Z", par(z.Z)); rep(".Y", par(z.Y));
            rep(".G", par(z.G)); rep(".B", par(z.B)); rep(".RP", par(z.RP)); rep(".LS", par(z.LS));
            rep(".LP", par(z.LP)); rep(".CS", par(z.CS)); rep(".CP", par(z.CP));
        }
        if (n->NodeType == "M2") rep(".M2", par(p.Value1));
        if (n->NodeType == "ET") { rep(".ET", par(p.Value1)); rep(".WSP", par(p.Value2)); rep(".OP", par(p.Value3)); }
        if (n->NodeType == "AU" && n->AUType == "Furnace") { rep(".AF1", par(p.Value1)); rep(".AF2", par(p.Value2)); }
        // ".AM1" is replaced for every node type.
        rep(".AM1", par(p.Value1));
    }
    return text;
}

} // namespace

// Index variables need no nodes, so an empty measurement is used with I=7.
TEST(Variables, IndexVariables) {
    TMeasurement empty;
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"$I", "7"},         {"$I3", "7000"},      {"$I.3", "0.007"},
        {"$I12", "7000000000000"}, {"$I9", "7000000000"}, {"$i2+$I.12", "700+7E-12"},
        {"$I.1*$I1", "0.7*70"}, {"2*$I", "2*7"},    {"no variables", "no variables"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sub(empty, 7, c.text), QString::fromLatin1(c.result)) << c.text;
    // Exact beyond 64 bits of the platform's integers.
    EXPECT_EQ(Sub(empty, 2000000000, "$I12"), "2000000000000000000000");
    // "$TIME" must match the current time within one second, expressed as a fraction of a day.
    const double t = Sub(empty, 0, "$TIME").toDouble();
    EXPECT_NEAR(t, Now(), 1.0 / SecondsPerDay);
}

// Each case gives the index, the text and the expected text after substitution.
TEST(Variables, NodeValues) {
    const auto m = LoadFixture();
    const struct {
        int I;
        const char* text;
        const char* result;
    } cases[] = {
        {0, "$n1.v1*2", "(2.5)*2"},
        {1, "$N1.DF2", "(NAN)"},
        {1, "$N1.ISNAN1+$N1.V3", "(0)+(0)"},
        {2, "$N1.ISNAN1", "(1)"},
        {0, "$N1.M2", "(2.5)"},
        {0, "$N1.FAM", "(0)"},              // never ran
        {0, "$N2.OX", "$N2.OX"},            // not an OX node
        {0, "$N1.MAX1+$N1.MAX2", "(2.75)+$N1.MAX2"},
        {0, "$N1.MAX2+$N1.MAX3", "(0)+$N1.MAX3"},
        {0, "$N2.SF", "(1)"},
        {0, "$N1.SF", "$N1.SF"},            // only sweep nodes
        {1, "$N2.RS/$N2.X/$N2.F", "(200)/(-50)/(100)"},
        {0, "$N2.P", "(-45)"},
        {0, "$N2.PV", "(-45)V"},            // .P is replaced where it matches
        {0, "$N3.ET-$N3.WSP+$N3.OP", "(850)-(851)+(40)"},
        {0, "$N4.AF1/$N4.AF2+$N4.AM1", "(900)/(5)+(900)"},
        {0, "$N12.V1+$N1.V10", "$N12.V1+(2.5)0"},
        {1, "$N$I.V1", "(2.75)"},           // the index first, then the node
        {5, "$N1.V1+$N1.TS+$N1.M2", "(NAN)+(-1)+$N1.M2"}, // beyond the points
        {5, "$N4.V1", "(NAN)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sub(*m, c.I, c.text), QString::fromLatin1(c.result)) << c.text << " at " << c.I;
    // The parentheses are stripped to read the number inside.
    EXPECT_NEAR(Sub(*m, 1, "$N1.TS").mid(1).chopped(1).toDouble(), 864, 1e-6);
    EXPECT_GT(Sub(*m, 0, "$N1.LAM").mid(1).chopped(1).toDouble(), 1e6); // never ran: large
    EXPECT_EQ(Sub(*m, 0, "$N2.Z").left(11), "(141.421356");
}

TEST(Variables, NumbersUseAPointOnACommaSystem) {
    const auto m = LoadFixture();
    // Under a comma decimal separator, substituted numbers must still use a point, and "$I.1" at
    // index 3 gives "0.3".
    TDecimalSeparatorScope comma(u',');
    EXPECT_EQ(Sub(*m, 0, "$N1.V1+$I.1"), "(2.5)+0");
    EXPECT_EQ(Sub(*m, 3, "$I.1"), "0.3");
}

// Random concatenations of whole variables and fragments create boundary cases, such as "$N"
// followed by "$I" followed by ".V1".
TEST(Variables, TheFastSubstitutionEqualsNameByNameReplacement) {
    const auto m = LoadFixture();
    const char* tokens[] = {
        "$N1.V1", "$n1.v10", "$N1.PV", "$N2.PV", "$N2.PA2", "$N2.P", "$N2.X", "$N2.XS",
        "$N1.MAX2", "$N1.MAX1", "$N2.MAX3", "$N3.ET", "$N3.WSP", "$N3.OP", "$N4.AF1",
        "$N4.AF2", "$N4.AM1", "$N1.AM1", "$I", "$I1", "$I12", "$I.1", "$I.12", "$N$I.V1",
        "$N1", "$", "+", "*", "(", ")", "2", ".", "$N12.V1", "$N2.SF", "$N1.SF", "$N2.RS",
        "$N2.F", "$N2.FAM", "$N1.TS", "$N1.TI", "$N1.ISNAN1", "$N3.FLS", "$N2.CP", "$N2.Y",
        "$N1.DF3", "$N$I", ".V1", "$N2.LP", "$N2.B", "$N1.M2", "$N2.M2", "$N3.MAX1",
    };
    // A fixed seed makes every failing text reproducible.
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(tokens)) - 1);
    std::uniform_int_distribution<int> length(1, 8);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        for (int k = length(rng); k > 0; --k)
            text += QLatin1String(tokens[pick(rng)]);
        // Index 5 lies past the fixture's points, which exercises the NaN and skip paths.
        for (int I : {0, 1, 2, 5}) {
            // The check stops at the first mismatch and prints the text and index.
            ASSERT_EQ(SubstituteVariables(*m, nullptr, I, text), Reference(*m, I, text))
                << text.toStdString() << " at " << I;
        }
    }
}

// Every variable a node type's record names is replaced for a node of that type, and only for it.
TEST(Variables, EveryVariableOfTheNodeTypeRecordsIsReplacedForItsTypeOnly) {
    // Types without action kinds check their Variables and VariablesAtAnyIndex with an empty
    // AUType, and each action kind checks its own variables with its AUType.
    for (const TNodeType& type : NodeTypeRecords()) {
        QList<std::pair<QString, QList<TNodeVariable>>> kinds; // AUType and its variables
        if (type.ActionKinds.isEmpty())
            kinds.append({QString(), type.Variables + type.VariablesAtAnyIndex});
        for (const TActionKind& kind : type.ActionKinds)
            kinds.append({QLatin1String(kind.AUType), kind.Variables});
        for (const auto& [auType, variables] : kinds) {
            for (const TNodeVariable& v : variables) {
                const QString text = QStringLiteral("$N1") + QLatin1String(v.Suffix);
                // Each suffix is tried on a node of the record's type, where no "$" may remain,
                // and on a TI node, where it must stay.
                for (const char* other : {type.Code, "TI"}) {
                    TMeasurement m;
                    auto* n = new TMeasurementNode;
                    n->setObjectName("N1");
                    n->NodeType = QLatin1String(other);
                    n->AUType = auType;
                    // One point at the current time, so index 0 has data.
                    n->AddData(Now(), 100, -20, 1000);
                    m.AddNode(n);
                    const bool own = other == type.Code;
                    EXPECT_EQ(Sub(m, 0, text.toLatin1().constData()).contains(u'$'), !own)
                        << type.Code << "/" << auType.toStdString() << " " << v.Suffix << " on " << other;
                }
            }
        }
    }
}

TEST(Variables, LastWindow) {
    TMeasurement m;
    auto* n = new TMeasurementNode;
    n->setObjectName("N1");
    const double now = Now();
    for (int i = 0; i < 20; ++i) // one point every 1.5 minutes, the last one now
        n->AddData(now - (19 - i) * 1.5 / MinutesPerDay, 100 + i, 5, 0);
    m.AddNode(n);
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"LAST(GT,N1,1,10,113)", " 1 "},   // the last 10 minutes hold 113 .. 119
        {"LAST(GT,N1,1,10,114)", " 0 "},
        {"LAST(GT,N1,1,30,100)", " 1 "},
        {"LAST(GT,N1,1,30,101)", " 0 "},
        {"LAST(lt,n1,2,10,5)", " 1 "},
        {"LAST(LT,N1,1,5,118)", " 0 "},
        {"LAST(LT,N1,1,5,119.5)", " 1 "},
        {"LAST(GT,N1,4,10,100)", "## Error in LAST-function ##"},
        {"LAST(GT,N9,1,10,100)", "## Error in LAST-function ##"},
        {"LAST(GT,N1,1,10)", "## Error in LAST-function ##"},
        {"2*LAST(GT,N1,1,10,100)+LAST(LT,N1,1,10,0)", "2* 1 + 0 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sub(m, 0, c.text), QString::fromLatin1(c.result)) << c.text;
    QString res;
    // LAST can be called directly; it returns true and writes the padded result.
    EXPECT_TRUE(m.LAST("LAST(GT,N1,1,10,100)", res));
    EXPECT_EQ(res, " 1 ");
    // Without nodes LAST stays in the text.
    TMeasurement none;
    // With no nodes, the LAST call is left in the text unchanged.
    EXPECT_EQ(Sub(none, 0, "LAST(GT,N1,1,10,100)"), "LAST(GT,N1,1,10,100)");
}

TEST(Variables, SeriesStatisticsAndRegression) {
    TMeasurement m;
    // The points lie on y = 1 + 2x, which gives count 4, x sum 6, x mean 1.5, y sum 16 and y mean
    // 4.
    m.SerieIDCounter = 2;
    auto* graph = new TRtGraph2D;
    m.Graphs->Add(graph);
    auto* x = new TRtDoubleVector(graph);
    auto* y = new TRtDoubleVector(graph);
    auto* s = new TRtPointSeries(graph);
    s->setObjectName("S_A");
    s->ExpressionVariable = "$S1";
    s->SetXData(x);
    s->SetYData(y);
    s->CoefRange = 2;
    // The regression shares the series' vectors, so new points also feed it.
    auto* r = new TRtLinearRegression(s);
    r->setObjectName("S_AR");
    r->SetXData(x);
    r->SetYData(y);
    x->AddRange({0, 1, 2, 3});
    y->AddRange({1, 3, 5, 7});
    // The series is found by its ExpressionVariable, and an unknown name returns nullptr.
    EXPECT_EQ(m.FindSerie("$S1"), s);
    EXPECT_EQ(m.FindSerie("$S2"), nullptr);
    const struct {
        int I;
        const char* text;
        const char* result;
    } cases[] = {
        {0, "$S1.C", "(4)"},        {0, "$S1.XS+$S1.XAV", "(6)+(1.5)"},
        {0, "$S1.YMI/$S1.YMA", "(1)/(7)"}, {0, "$S1.YS", "(16)"}, {0, "$S1.YAV", "(4)"},
        {1, "$S1.YP", "(0)"},       {2, "$S1.YP+$S1.Y", "(3)+(5)"}, {9, "$S1.Y", "(NAN)"},
        {0, "$S1.LRR", "(2)"},      {0, "$S1.LRA+$S1.LRB", "(1)+(2)"},
        {0, "$S1.LRI", "(1)"},      {3, "$S1.LRMI/$S1.LRMA", "(3)/(7)"},
        {0, "$S2.C", "$S2.C"},      // no such series
        {0, "$s1.c", "$s1.c"},      // "$S" must be in the text
        {0, "$s1.c+$S", "(4)+$S"},
    };
    // Lowercase references are replaced only when an uppercase "$S" appears somewhere in the text.
    for (const auto& c : cases)
        EXPECT_EQ(Sub(m, c.I, c.text), QString::fromLatin1(c.result)) << c.text;
    // The regression follows new points.
    x->Add(4);
    // Adding the point (4, 19) takes the points off the line, so the slope LRB no longer reads 2.
    y->Add(19);
    EXPECT_NE(Sub(m, 0, "$S1.LRB"), "(2)");
}

TEST(Variables, EvaluateAtAnIndex) {
    const auto m = LoadFixture();
    // The message shows the substituted expression and the value.
    TEvaluationResult r = EvaluateExpressionAt(*m, 0, "$N1.V1*2");
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.Value, 5);
    EXPECT_EQ(r.Message, "Evaluated '(2.5)*2' to: 5");

    // An empty expression fails with NaN rather than being evaluated.
    r = EvaluateExpressionAt(*m, 0, "");
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(std::isnan(r.Value));
    EXPECT_EQ(r.Message, "Empty expression evaluated as NaN");

    // A division by zero is reported with the exception class, its message and the substituted
    // expression, each on its own CRLF-separated line.
    r = EvaluateExpressionAt(*m, 0, "1/($N1.V3)");
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(std::isnan(r.Value));
    EXPECT_EQ(r.Message, "*** ***\r\n  Exception class name\r\n    EZeroDivide\r\n  Exception "
                         "message\r\n    Floating point division by zero\r\n  Expression\r\n    1/((0))");

    // An unknown node is not substituted, so the parser fails on the raw "$N9.V1" text.
    r = EvaluateExpressionAt(*m, 0, "$N9.V1+1");
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(r.Message.contains("    EbcParserError\r\n"));
    EXPECT_TRUE(r.Message.endsWith("  Expression\r\n    $N9.V1+1"));

    // The measurement's start time drives the elapsed-time functions.
    TDecimalSeparatorScope comma(u',');
    r = EvaluateExpressionAt(*m, 0, "$N1.V1/4");
    // The substituted text keeps its point, while the reported value uses the system's comma.
    EXPECT_EQ(r.Message, "Evaluated '(2.5)/4' to: 0,625");
}
