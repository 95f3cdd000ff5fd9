/*
 * Exercises the expression parser and the placeholder expansion built on it. SetExpression parses
 * text and reports failure through its return value, Valid and ErrorMessage; Evaluate computes the
 * value and gives NaN after a failed parse; SetVariables installs a name lookup that is consulted
 * each time the expression is evaluated. The caption test drives the process-wide variable
 * registry and RtReplaceReferences, which expands each <%...%> either as registered text or as a
 * numeric expression with an optional format after a semicolon. The last test checks that very
 * deep nesting is refused with the usual parse message while moderate nesting still evaluates.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QSet>

#include <cmath>

#include "tavlo/numformat.h"
#include "tavlo/rtfunctionparser.h"

namespace {
// Each call uses a fresh parser, so no case sees an earlier expression. The lookup is installed
// before the expression because a name the lookup does not know fails to parse, as the x+1 case in
// Messages shows. A failed parse is recorded but not fatal, and Evaluate then returns NaN.
double Eval(const QString& text, TRtFunctionParser::TVariableLookup variables = {}) {
    TRtFunctionParser parser;
    parser.SetVariables(std::move(variables));
    EXPECT_TRUE(parser.SetExpression(text)) << parser.ErrorMessage().toStdString();
    return parser.Evaluate();
}
} // namespace

TEST(RtFunctionParser, ValuesOfExpressions) {
    struct TCase {
        const char* Text;
        double Value;
    };
    // The cases fix these conventions. In -2^2 = -4, unary minus binds looser than ^. In 2^3^2 =
    // 2^9 = 512, ^ groups from the right. Function and constant names ignore case (PI, sqr).
    // Round(2.5) = 2 but Round(3.5) = 4, so halves go to the even neighbour. Int truncates toward
    // zero (-2.75 gives -2) while Floor goes down (-1.2 gives -2). Frac keeps the sign (-2.75
    // gives -0.75).
    const TCase cases[] = {
        {"1+2*3", 7},           {"(1+2)*3", 9},          {"10/4-1", 1.5},
        {"-2^2", -4},           {"2^-1", 0.5},           {"2^3^2", 512},
        {"- -3", 3},            {"1.5e3", 1500},         {".5+1E-1", 0.6},
        {"Pi", M_PI},           {"e", M_E},              {"PI*2", 2 * M_PI},
        {"Abs(-3)", 3},         {"ArcCos(1)", 0},        {"ArcCosh(1)", 0},
        {"ArcSin(1)", M_PI / 2}, {"ArcSinh(0)", 0},      {"ArcTan(1)*4", M_PI},
        {"ArcTanh(0)", 0},      {"Ceil(1.2)", 2},        {"Cos(Pi)", -1},
        {"Cosh(0)", 1},         {"Cotan(Pi/4)", 1},      {"DegToRad(180)", M_PI},
        {"Exp(0)", 1},          {"Floor(-1.2)", -2},     {"Frac(-2.75)", -0.75},
        {"Int(-2.75)", -2},     {"Ln(e)", 1},            {"Lg10(100)", 2},
        {"Lg(1000)", 3},        {"Lg2(8)", 3},           {"RadToDeg(Pi)", 180},
        {"Round(2.5)", 2},      {"Round(3.5)", 4},       {"Round(-2.6)", -3},
        {"Sin(Pi/2)", 1},       {"Sinh(0)", 0},          {"Sqrt(16)", 4},
        {"sqr(3)", 9},          {"Tan(0)", 0},           {"Tanh(0)", 0},
        {" sqrt ( sqr(3) + sqr (4) ) ", 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Absolute tolerance of 1e-12, so results built from Pi need not be bit-exact.
        EXPECT_NEAR(Eval(c.Text), c.Value, 1e-12);
    }
    // A domain error or a division by zero is not a parse error: Evaluate returns NaN or infinity.
    EXPECT_TRUE(std::isnan(Eval("Sqrt(-1)")));
    EXPECT_TRUE(std::isinf(Eval("1/0")));
}

TEST(RtFunctionParser, RandomIsNewOnEveryEvaluation) {
    TRtFunctionParser parser;
    ASSERT_TRUE(parser.SetExpression("Random"));
    QSet<double> seen;
    for (int i = 0; i < 20; ++i) {
        const double value = parser.Evaluate();
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 1);
        seen.insert(value);
    }
    // At least two distinct values among twenty draws, all in [0,1), shows that Random is drawn at
    // each Evaluate and is not fixed when the expression is set.
    EXPECT_GT(seen.size(), 1);
}

TEST(RtFunctionParser, Messages) {
    struct TCase {
        const char* Text;
        const char* Message;
    };
    // An empty or blank text gets its own message. Unbalanced brackets report how many are
    // missing. Every other failure repeats the whole input after a \r. A comma is not a decimal
    // point in expressions, even where the display uses one.
    const TCase cases[] = {
        {"", "No valid expression defined"},
        {"   ", "No valid expression defined"},
        {"(1+2", "1 closing brackets missing"},
        {"Sqrt((1", "2 closing brackets missing"},
        {"1+2))", "2 opening brackets missing"},
        {"1+", "Parsing error in function:\r1+"},
        {")1+2(", "Parsing error in function:\r)1+2("},
        {"Foo(1)", "Parsing error in function:\rFoo(1)"},
        {"x+1", "Parsing error in function:\rx+1"},
        {"2 3", "Parsing error in function:\r2 3"},
        {"Sin()", "Parsing error in function:\rSin()"},
        {"1,5", "Parsing error in function:\r1,5"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TRtFunctionParser parser;
        EXPECT_FALSE(parser.SetExpression(c.Text));
        EXPECT_FALSE(parser.Valid());
        EXPECT_EQ(parser.ErrorMessage(), QString::fromUtf8(c.Message));
        // After a failed SetExpression, Evaluate yields NaN, not a value from an earlier
        // expression.
        EXPECT_TRUE(std::isnan(parser.Evaluate()));
    }
    // A valid expression after a failing one clears the message.
    TRtFunctionParser parser;
    EXPECT_FALSE(parser.SetExpression("(1"));
    EXPECT_TRUE(parser.SetExpression("1"));
    EXPECT_TRUE(parser.ErrorMessage().isEmpty());
}

TEST(RtFunctionParser, VariablesAreReadOnEveryEvaluation) {
    double x = 3;
    TRtFunctionParser parser;
    // The lookup answers false for every name except x, compared without case, so both X and x in
    // the expression resolve.
    parser.SetVariables([&x](const QString& name, double& value) {
        if (name.compare("x", Qt::CaseInsensitive) != 0)
            return false;
        value = x;
        return true;
    });
    ASSERT_TRUE(parser.SetExpression("X*2 + sqr(x)"));
    // With x = 3 the result is 3*2 + 9 = 15. After x becomes 1 it is 2 + 1 = 3, so the lookup runs
    // on each Evaluate and its value is not stored when the expression is set.
    EXPECT_EQ(parser.Evaluate(), 15);
    x = 1;
    EXPECT_EQ(parser.Evaluate(), 3);
}

TEST(CaptionReferences, TextAndNumericVariables) {
    // The registry is a single shared instance, so this test deletes its owner object at the end
    // to leave no variables for other tests.
    TRtVariableRegistry& registry = TRtVariableRegistry::Instance();
    int notified = 0;
    QObject::connect(&registry, &TRtVariableRegistry::VariablesChanged, [&notified] { ++notified; });
    auto* series = new QObject;
    QString name = "Furnace";
    // Keys are the prefix joined to the name, here S_Ref1.Name. The getter captures name by
    // reference, so the change to Oven further down shows in later replacements.
    registry.RegisterText(series, "S_Ref1.", "Name", [&name] { return name; });
    registry.RegisterText(series, "S_Ref1.", "Title", [] { return QString("T of <%s_ref1.name%>"); });
    registry.RegisterText(series, "S_Ref1.", "Loop", [] { return QString("<%S_REF1.LOOP%>"); });
    registry.RegisterNumber(series, "S_Ref1.", "Count", [] { return 5.0; });
    // Four registrations are expected to raise VariablesChanged at least four times.
    EXPECT_GE(notified, 4);

    EXPECT_EQ(RtReplaceReferences("<%S_REF1.name%> runs"), "Furnace runs");
    name = "Oven";
    // Spaces inside the brackets and any letter case still find the key.
    EXPECT_EQ(RtReplaceReferences("<% s_ref1.Name %>"), "Oven");
    EXPECT_EQ(RtReplaceReferences("<%S_Ref1.Title%>"), "T of Oven");  // references in a variable's text
    EXPECT_EQ(RtReplaceReferences("<%S_Ref1.Loop%>"), "<%S_REF1.LOOP%>");  // a cycle ends
    // Numbers: by key from anywhere, by bare name in the owner's context.
    EXPECT_EQ(RtReplaceReferences("<%S_Ref1.Count*2%>"), "10");
    // With the owner as context the bare name Count resolves: 5/4 = 1.25, and the format 0.000
    // after the semicolon gives 1.250.
    EXPECT_EQ(RtReplaceReferences("<%Count/4;0.000%>", series), "1.250");
    // Without the owner's context the bare name fails, and the parser's message replaces the
    // placeholder.
    EXPECT_EQ(RtReplaceReferences("<%Count%>"), "Parsing error in function:\rCount");
    {
        // The scope switches the decimal separator to a comma for its lifetime: 5/4 shows as 1,25
        // and 1/8 = 0.125 with format 0.00 shows as 0,13.
        TDecimalSeparatorScope comma(u',');
        EXPECT_EQ(RtReplaceReferences("<%Count/4%> <%1/8;0.00%>", series), "1,25 0,13");
    }
    EXPECT_EQ(RtReplaceReferences("<%(1%>"), "1 closing brackets missing");
    // A doubled opener leaves the literal text <% b %> in the output instead of evaluating b.
    EXPECT_EQ(RtReplaceReferences("a <%<% b %>%> c"), "a <% b %> c");
    // An opener without a closer is left as written.
    EXPECT_EQ(RtReplaceReferences("open <%1+1"), "open <%1+1");
    EXPECT_EQ(RtReplaceReferences("no references"), "no references");

    const int before = notified;
    // Deleting the owner removes its variables and raises the notification. The key then fails
    // both inside expressions and in FindText.
    delete series;  // its variables go with it
    EXPECT_GT(notified, before);
    EXPECT_EQ(RtReplaceReferences("<%S_Ref1.Name%>"), "Parsing error in function:\rS_Ref1.Name");
    QString text;
    EXPECT_FALSE(registry.FindText("S_REF1.NAME", text));
}

TEST(RtFunctionParser, DeepNestingIsRefusedNotRunOffTheStack) {
    TRtFunctionParser parser;
    const QString fine = QString(200, u'(') + "2" + QString(200, u')');
    ASSERT_TRUE(parser.SetExpression(fine));
    EXPECT_EQ(parser.Evaluate(), 2);
    // 200 bracket levels parse and evaluate. 100000 levels are refused, and the message repeats
    // the whole input.
    const QString deep = QString(100000, u'(') + "2" + QString(100000, u')');
    EXPECT_FALSE(parser.SetExpression(deep));
    EXPECT_EQ(parser.ErrorMessage(), "Parsing error in function:\r" + deep);
    EXPECT_FALSE(parser.SetExpression(QString(100000, u'-') + "1"));
    // One hundred minus signs is an even count, so -...-1 evaluates to 1.
    EXPECT_TRUE(parser.SetExpression(QString(100, u'-') + "1"));
    EXPECT_EQ(parser.Evaluate(), 1);
}
