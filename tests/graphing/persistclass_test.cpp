// A series class of the program's own joins the stored graph texts by registering its class
// with the description of the keys it adds; nothing else in the persistence code knows it.
#include <gtest/gtest.h>

#include "tavlo/inifile.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtpersist.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

// A point series that also remembers a threshold and a caption of it.
class TThresholdSeries : public TRtPointSeries {
    Q_OBJECT
public:
    using TRtPointSeries::TRtPointSeries;
    double Threshold = 0;
    QString ThresholdCaption;
    bool Marked = false;
};

namespace {

void RegisterThresholdSeries() {
    TRtPersistence::TClass c;
    c.Name = QStringLiteral("TThresholdSeries");
    c.Create = [](QObject* owner) -> QObject* { return new TThresholdSeries(owner); };
    c.Describe = [](QObject& o, TRtFields& io) {
        auto& t = static_cast<TThresholdSeries&>(o);
        io.Float(QStringLiteral("Threshold"), t.Threshold);
        io.Bool(QStringLiteral("Marked"), t.Marked);
        if (t.Marked)
            io.Caption(QStringLiteral("ThresholdCaption"), t.ThresholdCaption);
    };
    TRtPersistence::RegisterClass(c);
}

QString Write(const TRtGraph2D& g) {
    TIniFile ini;
    TRtPersistence::WriteGraph(g, ini, QStringLiteral("GraphSettings"), true);
    return ini.Text();
}

} // namespace

TEST(GraphClasses, ANewSeriesClassAddsOnlyItsOwnDescription) {
    RegisterThresholdSeries();
    QObject root;
    root.setObjectName(QStringLiteral("FormMain"));
    auto* g = new TRtGraph2D(&root);
    g->setObjectName(QStringLiteral("G"));
    g->EnsurePrimaryAxes();
    auto* s = new TThresholdSeries(g);
    s->setObjectName(QStringLiteral("S_T"));
    auto* x = new TRtDoubleVector(g);
    x->setObjectName(QStringLiteral("VX"));
    auto* y = new TRtDoubleVector(g);
    y->setObjectName(QStringLiteral("VY"));
    for (int i = 0; i < 5; ++i) {
        x->Add(i);
        y->Add(i * i);
    }
    s->SetXData(x);
    s->SetYData(y);
    s->XAxis = g->PrimaryXAxis;
    s->YAxis = g->PrimaryYAxis;
    s->PointSymbol->Size = 7;
    s->Threshold = 2.5;
    s->Marked = true;
    s->ThresholdCaption = QStringLiteral("limit\rhigh");
    const QString text = Write(*g);

    // Its keys follow everything a point series writes, in the order of its description.
    const qsizetype symbol = text.indexOf(QStringLiteral("\r\nPointSymbol.Symbol="));
    const qsizetype threshold = text.indexOf(QStringLiteral("\r\nThreshold=2.5\r\nMarked=1\r\n"
                                                            "ThresholdCaption=limit@\\rhigh\r\n"));
    ASSERT_GT(symbol, 0) << text.toStdString();
    EXPECT_GT(threshold, symbol) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nType=TThresholdSeries\r\n")));
    // Its data are stored with the graph as any series' are.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nVectors.Count=2\r\n")));

    // Read into another graph, the class is created by its name with every key.
    QObject other;
    other.setObjectName(QStringLiteral("FormMain"));
    auto* h = new TRtGraph2D(&other);
    h->EnsurePrimaryAxes();
    TIniFile ini;
    ini.SetText(text);
    TRtPersistence::ReadGraph(*h, ini, QStringLiteral("GraphSettings"));
    auto* t = h->findChild<TThresholdSeries*>(QStringLiteral("S_T"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Threshold, 2.5);
    EXPECT_TRUE(t->Marked);
    EXPECT_EQ(t->ThresholdCaption, QStringLiteral("limit\rhigh"));
    EXPECT_EQ(t->PointSymbol->Size, 7);
    ASSERT_EQ(t->Count(), 5);
    EXPECT_EQ(t->YData()->GetValue(4), 16);
    EXPECT_EQ(Write(*h), text);
}

#include "persistclass_test.moc"
