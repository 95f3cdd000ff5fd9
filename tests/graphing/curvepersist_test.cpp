// Fits and derived curves in stored graph texts: every kind written, read back into a fresh
// graph and calculated again to the same results; a hand-written section read.
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "tavlo/inifile.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtpersist.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

// Google Test finds PrintTo through argument-dependent lookup, so it is declared in Qt's
// namespace, next to QString; a failed QString comparison then prints the text instead of raw
// bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

// The owners of a graph in the program: FormMain.MCOL.<measurement>.<graph list>.
struct TTree {
    // The root is a member, so destroying the tree destroys the whole QObject chain below it,
    // including every graph made by Graph().
    QObject Root;
    QObject* List;
    TTree() {
        Root.setObjectName(QStringLiteral("FormMain"));
        auto* mcol = new QObject(&Root);
        mcol->setObjectName(QStringLiteral("MCOL"));
        auto* m = new QObject(mcol);
        m->setObjectName(QStringLiteral("MEAS"));
        // These object names make up the dotted path the stored text uses, e.g.
        // Name=FormMain.MCOL.MEAS.GL.G.S_P.S_PF4 for a curve of graph G.
        List = new QObject(m);
        List->setObjectName(QStringLiteral("GL"));
    }
    // The graph is a child of List, so the tree owns it. Its primary axes are set up at once
    // because Series assigns g.PrimaryXAxis and g.PrimaryYAxis to the point series.
    TRtGraph2D* Graph(const QString& name) {
        auto* g = new TRtGraph2D(List);
        g->setObjectName(name);
        g->EnsurePrimaryAxes();
        return g;
    }
};

// Writes the graph into a fresh TIniFile under the section GraphSettings and returns the whole
// text. The tests compare these texts for exact equality, so writing an unchanged graph must
// always give the same text.
QString Write(const TRtGraph2D& g) {
    TIniFile ini;
    TRtPersistence::WriteGraph(g, ini, QStringLiteral("GraphSettings"), true);
    return ini.Text();
}

// This is the counterpart of Write and must use the same section name, or the reader finds nothing
// to read.
void Read(TRtGraph2D& g, const QString& text) {
    TIniFile ini;
    ini.SetText(text);
    TRtPersistence::ReadGraph(g, ini, QStringLiteral("GraphSettings"));
}

// A point series S_P of a graph with 40 points of a damped oscillation.
TRtPointSeries* Series(TRtGraph2D& g) {
    // The series and both vectors are children of the graph, so the written text holds them as the
    // graph's own series and vectors.
    auto* s = new TRtPointSeries(&g);
    s->setObjectName(QStringLiteral("S_P"));
    auto* x = new TRtDoubleVector(&g);
    x->setObjectName(QStringLiteral("VX"));
    auto* y = new TRtDoubleVector(&g);
    y->setObjectName(QStringLiteral("VY"));
    // The loop gives x = 0, 0.25, ..., 9.75. At i = 0, x = 0 and y = 2 + 1 + 0 = 3; from there the
    // wave decays toward 2, with a small ripple of amplitude 0.02.
    for (int i = 0; i < 40; ++i) {
        x->Add(i * 0.25);
        y->Add(2 + std::exp(-i * 0.05) * std::cos(i * 0.7) + 0.02 * std::sin(i * 5.1));
    }
    s->SetXData(x);
    s->SetYData(y);
    s->XAxis = g.PrimaryXAxis;
    s->YAxis = g.PrimaryYAxis;
    return s;
}

// The curve is a child of the point series, so its stored name runs through S_P. It shares that
// series' vectors and axes. Its caption keeps a reference such as <%A0;0.00%> unexpanded in the
// text.
template <class T> T* Curve(TRtPointSeries& s, const char* name) {
    auto* c = new T(&s);
    c->setObjectName(QString::fromLatin1(name));
    c->SetXData(s.XData());
    c->SetYData(s.YData());
    c->XAxis = s.XAxis;
    c->YAxis = s.YAxis;
    c->Caption = QStringLiteral("%1 <%A0;0.00%>").arg(QLatin1String(name));
    c->Line->Color = 0xFF123456;
    c->Line->Width = 2;
    return c;
}

// One curve of every kind, each with settings other than its defaults.
void AddOneOfEach(TRtGraph2D& g, TRtPointSeries& s) {
    auto* lr = Curve<TRtLinearRegression>(s, "S_PF1");
    lr->FixedOffset = true;
    lr->Offset = 2.5;
    // Weighted by a vector of its own, which the text keeps with the values.
    auto* w = new TRtDoubleVector(&g);
    // Weights cycle through i % 3: i = 0, 1, 2, 3 give 1, 2, 3, 1.
    w->setObjectName(QStringLiteral("VW"));
    for (int i = 0; i < s.Count(); ++i)
        w->Add(1 + i % 3);
    lr->Weight = w;
    Curve<TRtPolynomial>(s, "S_PF2")->Order = 4;
    auto* gl = Curve<TRtGeneralLinearLeastSquares>(s, "S_PF3");
    gl->BasisFunctions = QStringLiteral("1; COS(0.7*X); SIN(0.7*X)");
    auto* fl = Curve<TRtFittedLine>(s, "S_PF4");
    fl->Expression = QStringLiteral("A0+A1*EXP(-A2*X)*COS(A3*X)");
    fl->Order = 4;
    fl->Coefficients = QStringLiteral("2 1 0.2 0.68");
    fl->Iterations = 3000;
    fl->DoCovariance = true;
    auto* ma = Curve<TRtMovingAverage>(s, "S_PF5");
    ma->AveragingMethod = TRtMovingAverage::LinearWeighted;
    ma->AveragingDirection = TRtMovingAverage::UpAndDownwards;
    ma->N = 4;
    auto* ip = Curve<TRtInterpolation>(s, "S_PF6");
    ip->InterpolationMethod = TRtInterpolation::ApproximativeSpline;
    ip->ElasticityFactor = 0.8;
    auto* df = Curve<TRtDifferential>(s, "S_PF7");
    df->InterpolationMethod = TRtInterpolation::CubicSpline;
    df->SmoothPoints = 1;
    df->SmoothingRange = 0.6;
    df->AutoStart = false;
    df->CalculationStart = 1.5;
    auto* in = Curve<TRtIntegral>(s, "S_PF8");
    in->InterpolationMethod = TRtInterpolation::Akima;
    auto* ft = Curve<TRtDiscreteFourier>(s, "S_PF9");
    // The transform draws on its own top axis for frequency and a right axis for phase. The stored
    // text names the phase axis by its full path, and the read-back test checks both axis names.
    auto* top = new TRtAxis(&g);
    top->setObjectName(QStringLiteral("A_FREQ"));
    top->SetPosition(TRtAxis::Top);
    auto* phase = new TRtAxis(&g);
    phase->setObjectName(QStringLiteral("A_PHASE"));
    phase->SetPosition(TRtAxis::Right);
    ft->XAxis = top;
    ft->Phase->YAxis = phase;
    ft->Phase->Visible = true;
    // The fixture list expects this colour to be written as Phase.Line.Color=Lime.
    ft->Phase->Line->Color = 0xFF00FF00;
    ft->Phase->PointSymbol->Size = 5;
}

// The results of every calculated series of the graph, by name, after calculating them.
QMap<QString, QList<TRtFunctionSeries::TResult>> Results(TRtGraph2D& g) {
    // A QMap keeps its keys sorted by name, so the before and after maps compare key by key,
    // whatever order RelatedSeries returns. Point series are not function series and are left out.
    QMap<QString, QList<TRtFunctionSeries::TResult>> map;
    for (TRtSeries* s : g.RelatedSeries())
        if (auto* f = qobject_cast<TRtFunctionSeries*>(s)) {
            // Calculate runs before Results, so the map always holds freshly computed values.
            f->Calculate();
            map.insert(f->objectName(), f->Results());
        }
    return map;
}

} // namespace

TEST(CurveText, EveryKindRoundTrips) {
    TTree a;
    TRtGraph2D* g = a.Graph(QStringLiteral("G"));
    TRtPointSeries* s = Series(*g);
    AddOneOfEach(*g, *s);
    const auto before = Results(*g);
    // A Count above zero shows that each curve that reports a count really calculated, before its
    // text is stored.
    for (auto it = before.begin(); it != before.end(); ++it)
        for (const auto& r : *it)
            if (r.Name == u"Count") {
                EXPECT_GT(r.Value, 0) << it.key().toStdString();
            }
    const QString text = Write(*g);
    // Byte for byte the text this program has always written for these curves.
    const QString fixture = QStringLiteral(TAVLO_FIXTURE_DIR "/graphs/curves.ini");
    // With the variable set, the fixture is rewritten first. The comparison below then reads back
    // what was just written.
    if (qEnvironmentVariableIsSet("TAVLO_WRITE_GRAPH_FIXTURES")) {
        QFile f(fixture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QFile stored(fixture);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(text, QString::fromUtf8(stored.readAll()));
    // The keys of each kind, spelled as stored (one line each).
    for (const char* line :
         {"Type=TRtFittedLine", "Expression=A0+A1*EXP(-A2*X)*COS(A3*X)", "Coefficients=2 1 0.2 0.68",
          "Iterations=3000", "DoCovariance=1", "Type=TRtGeneralLinearLeastSquares",
          "BasisFunctions=1; COS(0.7*X); SIN(0.7*X)", "Type=TRtPolynomial", "Order=4", "FixedOffset=1",
          "Offset=2.5", "AveragingMethod=1", "AveragingDirection=1", "N=4", "Method=2", "ElasticityFactor=0.8",
          "SmoothPoints=1", "SmoothingRange=0.6", "CalculationStart=1.5", "Type=TRtDiscreteFourier",
          "Phase.Visible=1", "Phase.YAxis=FormMain.MCOL.MEAS.GL.G.A_PHASE", "Phase.Line.Color=Lime",
          "PointSymbol.Size=5", "Name=FormMain.MCOL.MEAS.GL.G.S_P.S_PF4", "Caption=S_PF4 <%A0;0.00%>"})
        EXPECT_TRUE(text.contains(QStringLiteral("\r\n") + QLatin1String(line) + QStringLiteral("\r\n"))) << line;

    // The second graph starts with another name. Writing it after reading still gives exactly the
    // first text, so nothing of the name OTHER appears in it.
    TTree b;
    TRtGraph2D* h = b.Graph(QStringLiteral("OTHER"));
    Read(*h, text);
    EXPECT_EQ(Write(*h), text);
    // FindDirectChildrenOnly requires that reading recreates S_P directly under the graph.
    auto* t = h->findChild<TRtPointSeries*>(QStringLiteral("S_P"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(t, nullptr);
    auto* fl = t->findChild<TRtFittedLine*>(QStringLiteral("S_PF4"));
    ASSERT_NE(fl, nullptr);
    // The names stored in the text must resolve to the very vector object the point series holds.
    // Here the pointers are compared.
    EXPECT_EQ(fl->XData(), t->XData());
    auto* ft = t->findChild<TRtDiscreteFourier*>(QStringLiteral("S_PF9"));
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->Phase->YAxis->objectName(), QStringLiteral("A_PHASE"));
    EXPECT_EQ(ft->XAxis->objectName(), QStringLiteral("A_FREQ"));
    const auto after = Results(*h);
    // Equal key lists mean that reading recreated exactly the same set of calculated series.
    ASSERT_EQ(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto& x = *it;
        const auto& y = after[it.key()];
        ASSERT_EQ(x.size(), y.size());
        for (int i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].Name, y[i].Name);
            if (x[i].Name == u"IterationsUsed")  // the data differ in the 16th digit
                continue;
            if (std::isnan(x[i].Value)) {
                EXPECT_TRUE(std::isnan(y[i].Value)) << x[i].Name.toStdString();
            } else {
                // The values are stored with 15 digits: the results agree as closely.
                EXPECT_NEAR(y[i].Value, x[i].Value, 1e-7 * (1 + std::fabs(x[i].Value))) << x[i].Name.toStdString();
            }
        }
    }
}

TEST(CurveText, HandWrittenFittedLine) {
    // A section as another writer may give it: no Coefficients (reads as "None": every start
    // value 1), the keys in another case.
    TTree tree;
    TRtGraph2D* g = tree.Graph(QStringLiteral("G"));
    const QString text = QStringLiteral(
        "[GraphSettings]\r\nName=FormMain.MCOL.MEAS.GL.G\r\nVectors.Count=2\r\nAxes.Count=0\r\n"
        "RelatedSeries.Count=2\r\nRelatedLegends.Count=0\r\nMarkers.Count=0\r\n\r\n"
        "[GraphSettings.Vectors(0)]\r\nName=FormMain.MCOL.MEAS.GL.G.VX\r\nValues=0 1 2 3 4 5\r\n\r\n"
        "[GraphSettings.Vectors(1)]\r\nName=FormMain.MCOL.MEAS.GL.G.VY\r\nValues=1 3 5 7 9 11\r\n\r\n"
        "[GraphSettings.RelatedSeries(0)]\r\nType=TRtPointSeries\r\nName=FormMain.MCOL.MEAS.GL.G.S_P\r\n"
        "XData=FormMain.MCOL.MEAS.GL.G.VX\r\nYData=FormMain.MCOL.MEAS.GL.G.VY\r\n\r\n"
        "[GraphSettings.RelatedSeries(1)]\r\nType=TRtFittedLine\r\nName=FormMain.MCOL.MEAS.GL.G.S_P.S_PF1\r\n"
        "xdata=FormMain.MCOL.MEAS.GL.G.VX\r\nYDATA=FormMain.MCOL.MEAS.GL.G.VY\r\nAutoStart=1\r\nAutoStop=1\r\n"
        "DoCovariance=1\r\nITERATIONS=500\r\nExpression=A0+A1*X\r\nOrder=2\r\n\r\n");
    // The reader is expected to match the keys xdata, YDATA and ITERATIONS to their usual
    // spellings.
    Read(*g, text);
    auto* fl = g->findChild<TRtFittedLine*>(QStringLiteral("S_PF1"));
    ASSERT_NE(fl, nullptr);
    EXPECT_EQ(fl->Iterations, 500);
    EXPECT_TRUE(fl->Coefficients.isEmpty());
    // With Order 2 and no Coefficients, each of the two start values is 1.
    EXPECT_EQ(fl->StartValues(), (std::vector<double>{1, 1}));
    fl->Calculate();
    // The vectors hold y = 1 + 2x at x = 0 to 5, so A0+A1*X fits A0 = 1 and A1 = 2.
    EXPECT_NEAR(fl->Fitted[0], 1, 1e-7);
    EXPECT_NEAR(fl->Fitted[1], 2, 1e-7);
    // An empty Coefficients string is written as the word None.
    EXPECT_TRUE(Write(*g).contains(QStringLiteral("\r\nCoefficients=None\r\n")));
}

TEST(CurveText, FourierOfTheGraphKeepsItsPhaseToItself) {
    // A transform owned by the graph itself: its phase is no series of the graph, so it is not
    // stored as one, and reading a text does not remove it.
    TTree tree;
    TRtGraph2D* g = tree.Graph(QStringLiteral("G"));
    TRtPointSeries* s = Series(*g);
    // The transform is a child of the graph itself, not of the point series.
    auto* f = new TRtDiscreteFourier(g);
    f->setObjectName(QStringLiteral("S_F"));
    f->SetXData(s->XData());
    f->SetYData(s->YData());
    f->XAxis = g->PrimaryXAxis;
    f->YAxis = g->PrimaryYAxis;
    f->Phase->Visible = true;
    f->Phase->YAxis = g->PrimaryYAxis;
    // The two series are S_P and S_F; the visible phase series is not counted among them.
    EXPECT_EQ(g->RelatedSeries().size(), 2);
    f->Calculate();
    const QString text = Write(*g);
    // Only S_P and S_F get a Type key, so the phase is not written as a series of its own.
    EXPECT_EQ(text.count(QStringLiteral("\r\nType=")), 2);
    // The text is read twice to show that repeated reads keep the same transform object, f, rather
    // than adding or replacing one.
    Read(*g, text);
    Read(*g, text);
    ASSERT_EQ(g->findChild<TRtDiscreteFourier*>(QStringLiteral("S_F")), f);
    EXPECT_TRUE(f->Phase->Visible);
    f->Calculate();
    // 40 points give 40 / 2 + 1 = 21 frequencies for the phase series.
    EXPECT_EQ(f->Phase->XData()->Count(), 21);
    // After both reads and a fresh calculation, the graph writes the same text as before.
    EXPECT_EQ(Write(*g), text);
}
