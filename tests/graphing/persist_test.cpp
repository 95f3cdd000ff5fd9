// Stored graph texts: value texts, the whole text of graphs, axes, series and vectors, and
// the rules for missing, damaged and unknown entries.
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <memory>

#include "tavlo/inifile.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtcolortable.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtpersist.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

// Texts show as text in failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

// Reads a stored text from TAVLO_FIXTURE_DIR/graphs as UTF-8. If the file cannot be opened it
// returns an empty string, which the round-trip tests reject with ASSERT_FALSE(isEmpty()) instead
// of comparing against nothing.
QString Fixture(const QString& name) {
    QFile f(QStringLiteral(TAVLO_FIXTURE_DIR "/graphs/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The owners of a graph in the program: FormMain.MCOL.<measurement>.<graph list>.
struct TTree {
    // Root is held by value, so every object hung below it through QObject parenting, graphs
    // included, is destroyed with the TTree.
    QObject Root;
    // The graph-list object; each graph made by Graph() is its child, so ComponentPath gives
    // FormMain.MCOL.MEAS.GL.<graph name>.
    QObject* List;
    TTree() {
        Root.setObjectName(QStringLiteral("FormMain"));
        auto* mcol = new QObject(&Root);
        mcol->setObjectName(QStringLiteral("MCOL"));
        auto* m = new QObject(mcol);
        m->setObjectName(QStringLiteral("MEAS"));
        List = new QObject(m);
        List->setObjectName(QStringLiteral("GL"));
    }
    // Creates a graph owned by List; the Qt tree deletes it, so callers never do.
    TRtGraph2D* Graph(const QString& name) {
        auto* g = new TRtGraph2D(List);
        g->setObjectName(name);
        return g;
    }
};

// Writes the whole graph into a fresh TIniFile under section "GraphSettings" and returns the
// file's full text, which the round-trip tests compare byte for byte.
QString Write(const TRtGraph2D& g) {
    TIniFile ini;
    TRtPersistence::WriteGraph(g, ini, QStringLiteral("GraphSettings"), true);
    return ini.Text();
}

// Reads from the same section name Write uses, so a text produced by Write can be read back and
// written again for comparison.
void Read(TRtGraph2D& g, const QString& text) {
    TIniFile ini;
    ini.SetText(text);
    TRtPersistence::ReadGraph(g, ini, QStringLiteral("GraphSettings"));
}

// The vector is owned by owner, so it dies with the graph; values are appended in the given order.
TRtDoubleVector* Vector(QObject* owner, const char* name, std::vector<double> values) {
    auto* v = new TRtDoubleVector(owner);
    v->setObjectName(QLatin1String(name));
    v->AddRange(values);
    return v;
}

// The first graph of the fixture: a log Y axis with zoom history and rubrics on X, a point
// series with its regression line, an error series, captions with two lines, colours named
// and hexadecimal, NaN values and the largest double.
void BuildFirst(TRtGraph2D& g) {
    // The carriage return is written as "@\r" (a literal backslash and r), as the last check of
    // TwoCoupledGraphsRoundTrip asserts.
    g.Caption = QStringLiteral("Conductivity\rsample 7");
    g.CaptionVisible = true;
    g.BackColor = RtColors::White;
    // This value has no entry in the colour table, so, as the Colours test shows, it is written in
    // hexadecimal as "$12345678".
    g.DataAreaColor = 0x12345678;
    g.SetSize(QSize(640, 480));
    g.MajorGridHorizontal->Visible = true;
    // Creates the primary axes that the next two lines take pointers to.
    g.EnsurePrimaryAxes();
    TRtAxis* x = g.PrimaryXAxis;
    TRtAxis* y = g.PrimaryYAxis;
    x->Scaling = TRtAxis::Rubrics;
    // The second rubric holds a line break; after reading it is checked through
    // RubricsList.value(1).
    x->RubricsList = QStringList{QStringLiteral("first"), QStringLiteral("second\rline")};
    // With automatic tick parts off, the tick part keys are written (see EdgeCases).
    x->AutoTickParts = false;
    x->LabelPart = 2;
    y->Scaling = TRtAxis::Log;
    y->Caption = QStringLiteral("R / Ohm");
    y->ForeColor = 0xFF00FFFF;
    y->Start = 1E-5;
    y->Stop = 1.5E20;
    // Zoom starts, zoom stops and the current stage; after reading, ZoomStage() is 1 and
    // ZoomStops()[1] is 1000.
    y->SetZoomHistory({1E-5, 0.001}, {1.5E20, 1000}, 1);
    // The NaN in the last X value must survive the round trip; it is checked with isnan on
    // GetValue(3).
    auto* xs = Vector(&g, "VX", {1, 2, 3, std::nan("")});
    // DBL_MAX is written as 1.79769313486232E308 and reads back as 1.79769313486232E300;
    // 41192.4583333333 checks a fifteen-digit value.
    auto* ys = Vector(&g, "VY", {0.5, DBL_MAX, 41192.4583333333, 7});
    // Marks index 2 as an outlier; IsOutlier(2) is checked after reading.
    ys->AddOutlier(2);
    auto* p = new TRtPointSeries(&g);
    p->setObjectName(QStringLiteral("S_P"));
    p->Caption = QStringLiteral("R\rlive");
    p->SetXExpression(QStringLiteral("$N1.T"));
    p->SetYExpression(QStringLiteral("$N1.V1"));
    p->ExpressionVariable = QStringLiteral("$S1");
    p->CoefRange = 10;
    p->SetXData(xs);
    p->SetYData(ys);
    p->XAxis = x;
    p->YAxis = y;
    p->PointSymbol->FillColor = 0xFFFF00FF;
    // The regression is a child of the point series, not of the graph; after reading,
    // p->Regression() must find it again.
    auto* r = new TRtLinearRegression(p);
    r->setObjectName(QStringLiteral("S_PR"));
    r->SetXData(xs);
    r->SetYData(ys);
    r->XAxis = x;
    r->YAxis = y;
    r->FixedOffset = true;
    r->Offset = 0.25;
    r->Layer = 1;
    auto* e = new TRtPointWithErrorSeries(&g);
    e->setObjectName(QStringLiteral("S_E"));
    e->Layer = 2;
    e->SetXData(xs);
    // An empty Y vector, written as "None" as EdgeCases checks.
    e->SetYData(Vector(&g, "VE", {}));
    e->DeltaYPlus = Vector(&g, "DYP", {0.1, 0.2});
    e->XAxis = x;
    e->YAxis = y;
}

// The second graph shares the first one's X axis and has a Y axis of its own.
void BuildSecond(TRtGraph2D& g, TRtAxis* sharedX) {
    g.Caption = QStringLiteral("Temperature");
    // The X axis belongs to the first graph; sharing it makes the second graph report IsCoupled()
    // after reading.
    g.PrimaryXAxis = sharedX;
    auto* y = new TRtAxis(&g);
    y->setObjectName(QStringLiteral("YAxis2"));
    y->SetPosition(TRtAxis::Left);
    g.PrimaryYAxis = y;
    auto* s = new TRtLineSeries(&g);
    s->setObjectName(QStringLiteral("S_T"));
    // An index generator as X data writes an empty XData key (see EdgeCases).
    s->SetXData(new TRtIndexer(&g));
    s->SetYData(Vector(&g, "VT", {20, 25.5}));
    s->XAxis = sharedX;
    s->YAxis = y;
}

} // namespace

// Float texts use an upper-case E with no plus sign or leading exponent zeros, and at most fifteen
// significant digits, so DBL_MAX becomes 1.79769313486232E308.
TEST(GraphValueTexts, FloatsIntegersAndCaptions) {
    const struct {
        double Value;
        const char* Text;
    } floats[] = {{0.5, "0.5"},       {41192.4583333333, "41192.4583333333"},
                  {1E-5, "1E-5"},     {1.5E20, "1.5E20"},
                  {DBL_MAX, "1.79769313486232E308"}, {-2, "-2"}};
    for (const auto& c : floats) {
        EXPECT_EQ(RtPersist::FloatText(c.Value), QLatin1String(c.Text)) << c.Text;
        // Reading DBL_MAX's text back is skipped because that text reads as the E300 value
        // expected two lines below.
        if (c.Value != DBL_MAX) {
            EXPECT_EQ(RtPersist::ReadFloatText(QLatin1String(c.Text)), c.Value) << c.Text;
        }
    }
    // A lower-case e is accepted, and an exponent of 308 reads as 300.
    EXPECT_EQ(RtPersist::ReadFloatText(QStringLiteral("1.79769313486232e308")), 1.79769313486232E300);
    EXPECT_TRUE(std::isnan(RtPersist::ReadFloatText(QStringLiteral("NAN"))));
    // A comma is no decimal separator, so the reading is the same in every locale.
    EXPECT_THROW(RtPersist::ReadFloatText(QStringLiteral("1,5")), ERtConversionError);
    EXPECT_THROW(RtPersist::ReadFloatText(QStringLiteral("abc")), ERtConversionError);

    qint64 v = 0;
    // A leading "$" marks hexadecimal, so "$1F" gives 31.
    EXPECT_TRUE(RtPersist::ReadIntegerText(QStringLiteral("$1F"), v));
    EXPECT_EQ(v, 31);
    EXPECT_TRUE(RtPersist::ReadIntegerText(QStringLiteral("-12"), v));
    EXPECT_EQ(v, -12);
    // Trailing characters make the reader return false rather than throw.
    EXPECT_FALSE(RtPersist::ReadIntegerText(QStringLiteral("1x"), v));

    // Only the carriage return is encoded; a line feed passes through unchanged.
    EXPECT_EQ(RtPersist::EncodeCaption(QStringLiteral("a\rb\nc")), QStringLiteral("a@\\rb\nc"));
    // Both "@\r" and "@\R" decode to a carriage return.
    EXPECT_EQ(RtPersist::DecodeCaption(QStringLiteral("a@\\rb@\\Rc")), QStringLiteral("a\rb\rc"));
}

// Each case checks both directions. The System flag picks system colour names for the same value,
// so 0xFFFFFFFF gives "White" without it and "ControlLightLight" with it; a value without a name
// falls back to "$" and eight hex digits.
TEST(GraphValueTexts, Colours) {
    const struct {
        TRtColor Color;
        bool System;
        const char* Text;
    } cases[] = {{0xFF00FFFF, false, "Aqua"},          {0xFFFF00FF, false, "Magenta"},
                 {0x12345678, false, "$12345678"},     {0xFFFFFFFF, false, "White"},
                 {0xFFFFFFFF, true, "ControlLightLight"}, {0xFF000000, true, "ActiveCaptionText"},
                 {0x00FFFFFF, true, "Transparent"},    {0xFF8FBC8B, false, "DarkSeaGreen"},
                 {0x00000039, true, "$00000039"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RtColorTable::ToText(c.Color, c.System), QLatin1String(c.Text)) << c.Text;
        EXPECT_EQ(RtColorTable::FromText(QLatin1String(c.Text)), c.Color) << c.Text;
    }
    // Colour names are matched without regard to case.
    EXPECT_EQ(RtColorTable::FromText(QStringLiteral("aqua")), 0xFF00FFFFu);
    // An unknown name gives 0 instead of an error.
    EXPECT_EQ(RtColorTable::FromText(QStringLiteral("no colour")), 0u);
}

// Traced: 1, 2.5, nan and -300 are read, "x" is skipped, ";" separates, then 4, ".5" as 0.5, "7e"
// as 7, and E308 as E300, giving the eight values checked below.
TEST(GraphValueTexts, ValueAndOutlierLists) {
    const std::vector<double> got =
        RtPersist::ReadValuesText(QStringLiteral("1 2.5 nan -3E2 x;4 .5 7e 1.79769313486232E308"));
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2.5);
    EXPECT_TRUE(std::isnan(got[2]));
    EXPECT_EQ(got[3], -300);
    EXPECT_EQ(got[4], 4);
    EXPECT_EQ(got[5], 0.5);
    EXPECT_EQ(got[6], 7);
    EXPECT_EQ(got[7], 1.79769313486232E300);
    // "None", the text written for an empty vector, reads as no values.
    EXPECT_TRUE(RtPersist::ReadValuesText(QStringLiteral("None")).empty());
    // A lone sign, a sign followed by a dot, and an exponent without digits before it all throw;
    // ADD_FAILURE records a case that does not throw.
    for (const char* bad : {"1 - 2", "1 +.", "E5"}) {
        try {
            RtPersist::ReadValuesText(QLatin1String(bad));
            ADD_FAILURE() << bad;
        } catch (const ERtConversionError& e) {
            EXPECT_STREQ(e.what(), "Error during floating point number extraction");
        }
    }
    // The outlier reader skips "x" like the values reader, but a lone "-" throws with the integer
    // message.
    EXPECT_EQ(RtPersist::ReadOutliersText(QStringLiteral("1 x 3")), (std::vector<qint64>{1, 3}));
    try {
        RtPersist::ReadOutliersText(QStringLiteral("2 -"));
        ADD_FAILURE();
    } catch (const ERtConversionError& e) {
        EXPECT_STREQ(e.what(), "Error during integer extraction");
    }
}

// Three cases: a stored capacity of at least the count is kept (256); one below the count is
// raised to the count (5); an absurd one is capped at count plus 65536, here 65541. Writing then
// reports the capacity actually in use.
TEST(GraphValueTexts, VectorKeepsItsStoredCapacityWithinABound) {
    // Capacity as stored, below the count, and damaged beyond any sane reserve.
    const struct { int stored; int count; int expected; } cases[] = {
        {256, 5, 256}, {3, 5, 5}, {2000000000, 5, 5 + (1 << 16)}};
    for (const auto& c : cases) {
        TIniFile ini;
        // The values are count copies of "1", e.g. "1 1 1 1 1" for a count of 5.
        ini.SetText(QStringLiteral("[V]\nName=V\nIncrement=128\nCapacity=%1\nValues=%2\n")
                        .arg(c.stored)
                        .arg(QStringLiteral("1 ").repeated(c.count).trimmed()));
        TRtDoubleVector v;
        TRtPersistence::ReadVector(v, ini, QStringLiteral("V"));
        EXPECT_EQ(v.Count(), c.count);
        EXPECT_EQ(v.Capacity(), c.expected) << c.stored;
        TIniFile out;
        TRtPersistence::WriteVector(v, out, QStringLiteral("V"));
        EXPECT_EQ(out.ReadString(QStringLiteral("V"), QStringLiteral("Capacity")),
                  QString::number(c.expected));
    }
}

// ComponentPath joins object names from the window down, separated by dots.
TEST(GraphValueTexts, ComponentPaths) {
    TTree tree;
    TRtGraph2D* g = tree.Graph(QStringLiteral("GRAPH"));
    g->EnsurePrimaryAxes();
    EXPECT_EQ(RtPersist::ComponentPath(g->PrimaryXAxis),
              QStringLiteral("FormMain.MCOL.MEAS.GL.GRAPH.XAxis1"));
    // Every name after the first compares without regard to case.
    EXPECT_EQ(RtPersist::ResolvePath(QStringLiteral("FormMain.mcol.meas.gl.graph.xaxis1"), g),
              g->PrimaryXAxis.data());
    // The first name compares exactly; unknown names resolve to nothing.
    EXPECT_EQ(RtPersist::ResolvePath(QStringLiteral("formmain"), g), nullptr);
    // A text saved from a measurement outside the window begins with the measurement.
    EXPECT_EQ(RtPersist::ResolvePath(QStringLiteral("MEAS.GL.GRAPH.XAxis1"), g),
              g->PrimaryXAxis.data());
    // A name with no matching child resolves to null rather than to the last object found.
    EXPECT_EQ(RtPersist::ResolvePath(QStringLiteral("FormMain.MCOL.NONE"), g), nullptr);
    EXPECT_EQ(RtPersist::ResolvePath(QString(), g), nullptr);
    // Blanking one owner's name empties the whole path instead of leaving a gap in it.
    tree.List->setObjectName(QString());
    EXPECT_EQ(RtPersist::ComponentPath(g), QString());
}

// Two graphs made in code write exactly the hand-written texts, and the texts read into
// fresh graphs write back byte for byte.
TEST(GraphText, TwoCoupledGraphsRoundTrip) {
    // When the variable is set, the stored texts are first regenerated from the graphs built in
    // code, so the comparisons below match them; otherwise the stored texts are the reference.
    if (qEnvironmentVariableIsSet("TAVLO_WRITE_GRAPH_FIXTURES")) {
        TTree tree;
        TRtGraph2D* g1 = tree.Graph(QStringLiteral("G1"));
        BuildFirst(*g1);
        TRtGraph2D* g2 = tree.Graph(QStringLiteral("G2"));
        BuildSecond(*g2, g1->PrimaryXAxis);
        for (auto [g, n] : {std::pair{g1, "first.ini"}, std::pair{g2, "second.ini"}}) {
            QFile f(QStringLiteral(TAVLO_FIXTURE_DIR "/graphs/") + QLatin1String(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Write(*g).toUtf8());
        }
    }
    const QString first = Fixture(QStringLiteral("first.ini"));
    const QString second = Fixture(QStringLiteral("second.ini"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    {
        TTree tree;
        TRtGraph2D* g1 = tree.Graph(QStringLiteral("G1"));
        BuildFirst(*g1);
        TRtGraph2D* g2 = tree.Graph(QStringLiteral("G2"));
        BuildSecond(*g2, g1->PrimaryXAxis);
        EXPECT_EQ(Write(*g1), first);
        EXPECT_EQ(Write(*g2), second);
    }
    TTree tree;
    // The graphs start with other names so that the reading is seen to rename them, e.g. OLD1 to
    // G1.
    TRtGraph2D* g1 = tree.Graph(QStringLiteral("OLD1"));
    TRtGraph2D* g2 = tree.Graph(QStringLiteral("OLD2"));
    Read(*g1, first);
    Read(*g2, second);
    EXPECT_EQ(g1->objectName(), QStringLiteral("G1"));
    // The largest double comes back as 1.79769313486232E300; everything else is unchanged.
    ASSERT_EQ(first.count(QStringLiteral("1.79769313486232E308")), 1);
    EXPECT_EQ(Write(*g1), QString(first).replace(QStringLiteral("E308"), QStringLiteral("E300")));
    EXPECT_EQ(Write(*g2), second);
    // The objects are real: coupled axis, regression owned by its point series, data.
    EXPECT_EQ(g2->PrimaryXAxis.data(), g1->PrimaryXAxis.data());
    EXPECT_TRUE(g2->IsCoupled());
    // Searching direct children only checks that the point series is owned by the graph itself.
    auto* p = g1->findChild<TRtPointSeries*>(QStringLiteral("S_P"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->Regression(), nullptr);
    EXPECT_TRUE(p->Regression()->FixedOffset);
    EXPECT_EQ(p->Caption, QStringLiteral("R\rlive"));
    EXPECT_EQ(p->Count(), 4);
    // Index 1 held DBL_MAX when written.
    EXPECT_EQ(p->YData()->GetValue(1), 1.79769313486232E300);
    EXPECT_TRUE(std::isnan(p->XData()->GetValue(3)));
    EXPECT_TRUE(p->YData()->IsOutlier(2));
    EXPECT_EQ(g1->PrimaryYAxis->ZoomStage(), 1);
    EXPECT_EQ(g1->PrimaryYAxis->ZoomStops()[1], 1000);
    EXPECT_EQ(g1->PrimaryXAxis->RubricsList.value(1), QStringLiteral("second\rline"));
    auto* e = g1->findChild<TRtPointWithErrorSeries*>(QStringLiteral("S_E"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->DeltaYPlus, nullptr);
    EXPECT_EQ(e->DeltaYPlus->GetValue(1), 0.2);
    EXPECT_EQ(g1->Caption, QStringLiteral("Conductivity\rsample 7"));
    // The stored text uses CRLF line ends and the encoded caption.
    EXPECT_TRUE(first.contains(QStringLiteral("\r\nCaption=Conductivity@\\rsample 7\r\n")));
}

TEST(GraphText, EdgeCases) {
    TTree tree;
    TRtGraph2D* g = tree.Graph(QStringLiteral("G"));
    g->EnsurePrimaryAxes();
    auto* s = new TRtLineSeries(g);
    s->setObjectName(QStringLiteral("S_I"));
    s->SetXData(new TRtIndexer(g));
    s->SetYData(Vector(g, "V", {}));
    TIniFile ini;
    TRtPersistence::WriteGraph(*g, ini, QStringLiteral("S"), true);
    // Index generator: empty XData; an empty vector: "None".
    EXPECT_EQ(ini.ReadString(QStringLiteral("S.RelatedSeries(0)"), QStringLiteral("XData"), QStringLiteral("?")), QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("S.Vectors(0)"), QStringLiteral("Values")), QStringLiteral("None"));
    // Automatic tick parts write no tick part keys; fixed ones write all three.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("S.Axes(0)"), QStringLiteral("TickParts.Label")));
    g->PrimaryXAxis->AutoTickParts = false;
    g->PrimaryXAxis->TickPart = 0.25;
    TIniFile fixed;
    TRtPersistence::WriteGraph(*g, fixed, QStringLiteral("S"), true);
    EXPECT_EQ(fixed.ReadString(QStringLiteral("S.Axes(0)"), QStringLiteral("TickParts.Minor")), QStringLiteral("0.25"));

    // A series whose Type differs from the existing object's class replaces it.
    fixed.WriteString(QStringLiteral("S.RelatedSeries(0)"), QStringLiteral("Type"), QStringLiteral("TRtPointSeries"));
    TRtPersistence::ReadGraph(*g, fixed, QStringLiteral("S"));
    ASSERT_EQ(g->Series().size(), 1);
    EXPECT_STREQ(g->Series().first()->metaObject()->className(), "TRtPointSeries");
    EXPECT_EQ(g->Series().first()->objectName(), QStringLiteral("S_I"));
    EXPECT_TRUE(g->PrimaryXAxis->AutoTickParts == false && g->PrimaryXAxis->TickPart == 0.25);

    // Without Vectors.Count the axis ranges stay; an unknown series class is skipped.
    g->PrimaryXAxis->Start = -7;
    fixed.DeleteKey(QStringLiteral("S"), QStringLiteral("Vectors.Count"));
    fixed.WriteString(QStringLiteral("S.Axes(0)"), QStringLiteral("Ends.Start"), QStringLiteral("3"));
    fixed.WriteString(QStringLiteral("S.RelatedSeries(0)"), QStringLiteral("Type"), QStringLiteral("TRtNoSuchSeries"));
    TRtPersistence::ReadGraph(*g, fixed, QStringLiteral("S"));
    EXPECT_EQ(g->PrimaryXAxis->Start, -7);
    EXPECT_TRUE(g->Series().isEmpty());

    // With the values included (even none), ranges and zoom history are read.
    fixed.WriteString(QStringLiteral("S"), QStringLiteral("Vectors.Count"), QStringLiteral("0"));
    fixed.WriteString(QStringLiteral("S.Axes(0)"), QStringLiteral("Zoom"), QStringLiteral("1"));
    // The zoom stage is given in the "$" hexadecimal form and reads as 1.
    fixed.WriteString(QStringLiteral("S.Axes(0)"), QStringLiteral("Zoom.Idx"), QStringLiteral("$1"));
    fixed.WriteString(QStringLiteral("S.Axes(0).Zoom.Start"), QStringLiteral("Values"), QStringLiteral("0 2"));
    fixed.WriteString(QStringLiteral("S.Axes(0).Zoom.Stop"), QStringLiteral("Values"), QStringLiteral("10 4"));
    TRtPersistence::ReadGraph(*g, fixed, QStringLiteral("S"));
    EXPECT_EQ(g->PrimaryXAxis->Start, 3);
    EXPECT_EQ(g->PrimaryXAxis->ZoomStage(), 1);
    EXPECT_EQ(g->PrimaryXAxis->ZoomStarts(), (std::vector<double>{0, 2}));

    // A float that is no number stops the reading with the conversion error.
    fixed.WriteString(QStringLiteral("S"), QStringLiteral("DistanceBorderAxisTop"), QStringLiteral("wide"));
    EXPECT_THROW(TRtPersistence::ReadGraph(*g, fixed, QStringLiteral("S")), ERtConversionError);
    EXPECT_FALSE(g->Updating());

    // A text without sub-sections: no objects of its own, keys missing keep their values.
    TRtGraph2D* h = tree.Graph(QStringLiteral("H"));
    h->Caption = QStringLiteral("kept");
    h->EnsurePrimaryAxes();
    TIniFile bare;
    bare.SetText(QStringLiteral("[GraphSettings]\r\nName=FormMain.MCOL.MEAS.GL.H\r\nZeroOrigin=1\r\n"));
    TRtPersistence::ReadGraph(*h, bare, QStringLiteral("GraphSettings"));
    EXPECT_EQ(h->Caption, QStringLiteral("kept"));
    EXPECT_TRUE(h->ZeroOrigin);
    EXPECT_EQ(h->Axes().size(), 2);
}

namespace {

// A graph with a floating legend, a legend beside an axis, and one marker of each class.
void BuildObjects(TRtGraph2D& g) {
    g.EnsurePrimaryAxes();
    auto* s = new TRtPointSeries(&g);
    s->setObjectName(QStringLiteral("S_P"));
    s->SetXData(Vector(&g, "VX", {1, 2}));
    s->SetYData(Vector(&g, "VY", {3, 4}));
    s->XAxis = g.PrimaryXAxis;
    s->YAxis = g.PrimaryYAxis;
    auto* floating = new TRtLegend(&g);
    floating->setObjectName(QStringLiteral("LegendFree"));
    // Only a free-floating legend writes Top and Left (see
    // LegendPositionsWriteTopAndLeftOnlyWhenFloating).
    floating->SetPosition(TRtLegend::FreeFloating);
    floating->SetTop(40);
    floating->SetLeft(55);
    // Without automatic size the width and height are stored; with it, no Width key is written.
    floating->AutoSize = false;
    floating->SetWidth(120);
    floating->SetHeight(60);
    floating->Caption = QStringLiteral("Series\rof run 3");
    floating->BackColor = 0x80FFFFFF;
    // Items are ordered by series object name.
    floating->ItemsOrderList = QStringList{QStringLiteral("S_P")};
    auto* side = new TRtLegend(&g);
    side->setObjectName(QStringLiteral("LegendSide"));
    side->SetPosition(TRtLegend::RightTopOfAxis);
    auto* h = new TRtHorizontalMarker(&g);
    h->setObjectName(QStringLiteral("MH"));
    h->SetYAxis(g.PrimaryYAxis);
    h->SetY(3.5);
    h->Caption = QStringLiteral("limit");
    // A float field is written as "12.5" under the key CaptionBack.SpaceToBorder.
    h->CaptionBackSpaceToBorder = 12.5f;
    auto* v = new TRtVerticalMarker(&g);
    v->setObjectName(QStringLiteral("MV"));
    v->SetXAxis(g.PrimaryXAxis);
    v->SetX(1.25);
    // After reading, the vertical marker must snap to the series named S_P in the new graph.
    v->SetSnappedSeries(s);
    auto* c = new TRtCrossHair(&g);
    c->setObjectName(QStringLiteral("MC"));
    c->SetXAxis(g.PrimaryXAxis);
    c->SetYAxis(g.PrimaryYAxis);
    c->SetX(1.5);
    c->SetY(3.25);
    c->CaptionPosition = RtText::BottomRight;
    auto* l = new TRtLabelWithArrowMarker(&g);
    l->setObjectName(QStringLiteral("ML"));
    l->SetXAxis(g.PrimaryXAxis);
    l->SetYAxis(g.PrimaryYAxis);
    l->SetX(2);
    l->SetY(4);
    l->SetArrowDeltaX(-30);
    l->SetArrowDeltaY(25);
    l->SetBentLength(7);
    l->SetDraggingOptions(TRtLabelWithArrowMarker::TDraggingOptions(TRtLabelWithArrowMarker::Hotspot |
                                                                    TRtLabelWithArrowMarker::CaptionGrip));
    l->StartMovingKeys = TRtShiftStateFlag::Left | TRtShiftStateFlag::Ctrl;
}

} // namespace

// Building the same graph must write the stored text. Reading the text into a graph that already
// has a marker must drop that marker and write the text back unchanged.
TEST(GraphText, LegendsAndMarkersRoundTrip) {
    if (qEnvironmentVariableIsSet("TAVLO_WRITE_GRAPH_FIXTURES")) {
        TTree tree;
        TRtGraph2D* g = tree.Graph(QStringLiteral("G3"));
        BuildObjects(*g);
        QFile f(QStringLiteral(TAVLO_FIXTURE_DIR "/graphs/objects.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Write(*g).toUtf8());
    }
    const QString text = Fixture(QStringLiteral("objects.ini"));
    ASSERT_FALSE(text.isEmpty());
    {
        TTree tree;
        TRtGraph2D* g = tree.Graph(QStringLiteral("G3"));
        BuildObjects(*g);
        EXPECT_EQ(Write(*g), text);
    }
    TTree tree;
    TRtGraph2D* g = tree.Graph(QStringLiteral("OLD"));
    // Markers the graph had before are replaced by those of the text.
    auto* stale = new TRtVerticalMarker(g);
    stale->setObjectName(QStringLiteral("STALE"));
    Read(*g, text);
    EXPECT_EQ(Write(*g), text);
    EXPECT_EQ(g->findChild<QObject*>(QStringLiteral("STALE")), nullptr);
    // Legends come back in the order written, so index 0 is the floating one.
    ASSERT_EQ(g->RelatedLegends().size(), 2);
    TRtLegend* floating = g->RelatedLegends()[0];
    EXPECT_EQ(floating->Position(), TRtLegend::FreeFloating);
    EXPECT_EQ(floating->Top(), 40);
    EXPECT_EQ(floating->Caption, QStringLiteral("Series\rof run 3"));
    EXPECT_EQ(floating->ParentGraph(), g);
    EXPECT_EQ(floating->Graph(), g);
    // The markers come back in creation order: horizontal, vertical, cross hair, then label with
    // arrow, as the casts below rely on.
    const QList<TRtMovable*> markers = g->Markers();
    ASSERT_EQ(markers.size(), 4);
    EXPECT_STREQ(markers[3]->metaObject()->className(), "TRtLabelWithArrowMarker");
    auto* l = static_cast<TRtLabelWithArrowMarker*>(markers[3]);
    EXPECT_EQ(l->ArrowDeltaX(), -30);
    EXPECT_EQ(l->BentLength(), 7);
    EXPECT_EQ(int(l->GetDraggingOptions()), 9);
    EXPECT_EQ(l->XAxis(), g->PrimaryXAxis.data());
    EXPECT_EQ(static_cast<TRtVerticalMarker*>(markers[1])->SnappedSeries(),
              g->findChild<TRtSeries*>(QStringLiteral("S_P")));
    EXPECT_EQ(static_cast<TRtCrossHair*>(markers[2])->CaptionPosition, RtText::BottomRight);

    // The keys of each kind: marker caption positions, locale floats, the set of keys.
    TIniFile ini;
    ini.SetText(text);
    const QString markerSection = QStringLiteral("GraphSettings.Markers(%1)");
    // The horizontal marker writes Caption.Position, the cross hair writes it exactly once, and
    // the label marker writes none.
    EXPECT_TRUE(ini.ValueExists(markerSection.arg(0), QStringLiteral("Caption.Position")));
    EXPECT_EQ(ini.Keys(markerSection.arg(2)).count(QStringLiteral("Caption.Position")), 1);
    EXPECT_FALSE(ini.ValueExists(markerSection.arg(3), QStringLiteral("Caption.Position")));
    EXPECT_EQ(ini.ReadString(markerSection.arg(3), QStringLiteral("StartMovingKeys")), QStringLiteral("12"));
    EXPECT_EQ(ini.ReadString(markerSection.arg(0), QStringLiteral("CaptionBack.SpaceToBorder")),
              QStringLiteral("12.5"));
    // Each marker section begins with the keys Type, Name and Visible, in that order.
    EXPECT_EQ(ini.Keys(markerSection.arg(3)).mid(0, 3),
              (QStringList{QStringLiteral("Type"), QStringLiteral("Name"), QStringLiteral("Visible")}));
}

TEST(GraphText, LegendPositionsWriteTopAndLeftOnlyWhenFloating) {
    // The loop steps through every integer from BottomCenterOfGraph to FreeFloating, treating the
    // positions as one contiguous range. Each is written, its keys are checked, and it is read
    // into another graph.
    for (int position = TRtLegend::BottomCenterOfGraph; position <= TRtLegend::FreeFloating; ++position) {
        TTree tree;
        TRtGraph2D* g = tree.Graph(QStringLiteral("G"));
        auto* legend = new TRtLegend(g);
        legend->setObjectName(QStringLiteral("L"));
        legend->SetPosition(static_cast<TRtLegend::TPosition>(position));
        TIniFile ini;
        TRtPersistence::WriteGraph(*g, ini, QStringLiteral("S"), true);
        const QStringList keys = ini.Keys(QStringLiteral("S.RelatedLegends(0)"));
        const bool floating = position == TRtLegend::FreeFloating;
        EXPECT_EQ(keys.contains(QStringLiteral("Top")), floating) << position;
        EXPECT_EQ(keys.contains(QStringLiteral("Left")), floating) << position;
        EXPECT_FALSE(keys.contains(QStringLiteral("Width"))) << position; // automatic size
        // The first five legend keys keep a fixed order whatever the position.
        EXPECT_EQ(keys.mid(0, 5), (QStringList{"Name", "Parent", "Visible", "Graph", "Position"}));
        // The position is stored as its integer value.
        EXPECT_EQ(ini.ReadString(QStringLiteral("S.RelatedLegends(0)"), QStringLiteral("Position")),
                  QString::number(position));
        TTree other;
        TRtGraph2D* back = other.Graph(QStringLiteral("X"));
        TRtPersistence::ReadGraph(*back, ini, QStringLiteral("S"));
        ASSERT_EQ(back->RelatedLegends().size(), 1);
        EXPECT_EQ(back->RelatedLegends()[0]->Position(), position);
    }
}

// The cases check that a sign and a trailing dot are allowed, "2e" reads as 2, INF and NaN are
// accepted in any case, "NAN5" gives NaN and then 5, commas and non-ASCII characters separate
// values, exponents of 308 read as 300, and "None" with surrounding spaces or an empty text gives
// no values.
TEST(GraphValueTexts, ValueListToleranceRules) {
    const double inf = std::numeric_limits<double>::infinity();
    struct TCase {
        const char16_t* Text;
        std::vector<double> Values;
    } cases[] = {
        {u"+5 5. -.25 0.1 1e+5 1E-3 2e", {5, 5, -0.25, 0.1, 1e5, 1e-3, 2}},
        {u"-INF +INF inf Nan NAN5", {-inf, inf, inf, NAN, NAN, 5}},
        {u"1,5;7\t8\r\n9 \u00e4 10 \u20ac11", {1, 5, 7, 8, 9, 10, 11}},
        {u"1e308 -2.5E308", {1e300, -2.5e300}}, // "E308" has always read as "E300"
        {u"1234567890123456789012345678901234567890123456789012345678901234567890.5",
         {1234567890123456789012345678901234567890123456789012345678901234567890.5}},
        {u"  None  ", {}},
        {u"", {}},
    };
    for (const TCase& c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        const std::vector<double> got = RtPersist::ReadValuesText(text);
        ASSERT_EQ(got.size(), c.Values.size()) << text.toStdString();
        for (size_t i = 0; i < got.size(); ++i) {
            // NaN never equals itself, so it is checked with isnan.
            if (std::isnan(c.Values[i]))
                EXPECT_TRUE(std::isnan(got[i])) << text.toStdString() << " #" << i;
            else
                EXPECT_EQ(got[i], c.Values[i]) << text.toStdString() << " #" << i;
        }
    }
    // Numbers beyond the range of doubles are as the general number reader takes them.
    for (const auto& [token, as] :
         {std::pair{"1e400", "1e400"}, std::pair{"-1e400", "-1e400"}, std::pair{"1e-400", "1e-400"},
          std::pair{"4.9e-324", "4.9e-324"}, std::pair{"2.2250738585072014e-308", "2.2250738585072014e-308"},
          std::pair{"3e3081", "3e3001"}}) {
        bool ok = false;
        const double expected = QString::fromLatin1(as).toDouble(&ok);
        if (!ok) {
            EXPECT_THROW(RtPersist::ReadValuesText(QLatin1String(token)), ERtConversionError) << token;
            continue;
        }
        const std::vector<double> got = RtPersist::ReadValuesText(QLatin1String(token));
        ASSERT_EQ(got.size(), 1u) << token;
        EXPECT_EQ(got[0], expected) << token;
    }
    // A doubled sign, a trailing lone sign, a lone dot, and exponents without a mantissa all
    // throw.
    for (const char* bad : {"--5", "5 -", ".", "+.e5", "e+5"}) {
        EXPECT_THROW(RtPersist::ReadValuesText(QLatin1String(bad)), ERtConversionError) << bad;
    }
}

namespace {
// A values reader's outcome: the values' bits, or the error.
template <class F> std::string ValuesOutcome(F read) {
    try {
        const std::vector<double> values = read();
        return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 8))
            .toHex()
            .toStdString();
    } catch (const ERtConversionError& e) {
        return std::string("error: ") + e.what();
    }
}
} // namespace

TEST(GraphValueTexts, Latin1ReaderReadsAsTheTextReader) {
    const std::string longDigits(80, '7');
    // The texts include bytes above 0x7F, a no-break space, NEL, an embedded NUL kept by the
    // explicit length, and an 80-digit mantissa.
    const std::vector<std::string> texts{
        "1 2.5 nan -3E2 x;4 .5 7e 1.79769313486232E308", "None", "1 - 2", "1 +.", "E5",
        "+5 5. -.25 0.1 1e+5 1E-3 2e", "-INF +INF inf Nan NAN5", "1,5;7\t8\r\n9 \xE4 10 \x80" "11",
        "1e308 -2.5E308 1e3081 7e-308", longDigits + ".5", longDigits + "e-90", "  None  ", "",
        "\xA0None\x85", "none", "NONE\t", "N one", "None 5", "1\xA0" "2\xFF" "3", "1e400", "-1e400",
        "1e-400", "4.9e-324", "2.2250738585072014e-308", "3e3081", "--5", "5 -", ".", "+.e5",
        "e+5", "E-3", "1..2", "1e", "1e+", "0x10", "++1", "+-1", "-Infinity", "nan(1)", "-0 0 +0",
        "\"1\" '2'", std::string("1\0" "2", 3), "0.1 0.2 0.30000000000000004 1E-5 46000.000069444446",
    };
    for (const std::string& text : texts) {
        // fromLatin1 maps each byte to the code point of the same value, so both readers see the
        // same characters.
        const QString utf16 = QString::fromLatin1(text.data(), qsizetype(text.size()));
        EXPECT_EQ(ValuesOutcome([&] {
                      return RtPersist::ReadLatin1ValuesText(QLatin1StringView(text.data(), qsizetype(text.size())));
                  }),
                  ValuesOutcome([&] { return RtPersist::ReadValuesText(utf16); }))
            << text;
    }
}

// While a TReadAheadValues scope lives, a value text made by Text(n) stands for the scope's list
// at index n. Here Text(1) reads as {2.5, NaN}, and Text(2) has no list and throws. After the
// scope ends, the same text reads as the single value 1.
TEST(GraphValueTexts, ReadAheadValuesStandForTheirText) {
    TRtDoubleVector v;
    TIniFile ini;
    ini.SetText(QStringLiteral("[V]\r\nValues=") + RtPersist::TReadAheadValues::Text(1) +
                QStringLiteral("\r\n[W]\r\nValues=") + RtPersist::TReadAheadValues::Text(2) + "\r\n");
    {
        // The scope lasts only to the end of this block; index 1 is the second list.
        const RtPersist::TReadAheadValues scope(std::vector<std::vector<double>>{{1}, {2.5, NAN}});
        TRtPersistence::ReadVector(v, ini, QStringLiteral("V"));
        ASSERT_EQ(v.Count(), 2);
        EXPECT_EQ(v.GetValue(0), 2.5);
        EXPECT_TRUE(std::isnan(v.GetValue(1)));
        // A text that names none of them is no number at all.
        EXPECT_THROW(TRtPersistence::ReadVector(v, ini, QStringLiteral("W")), ERtConversionError);
    }
    // Without a scope the text is read as it is: the control character is no number.
    TRtPersistence::ReadVector(v, ini, QStringLiteral("V"));
    // Outside the scope the stored text is read as ordinary values and gives the single value 1.
    ASSERT_EQ(v.Count(), 1);
    EXPECT_EQ(v.GetValue(0), 1);
}
