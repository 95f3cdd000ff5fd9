// The graphs of a measurement file: written at save, read into fresh graphs at load, and
// an unreadable graph text that keeps the file from being overwritten.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

#include "tavlo/componentlist.h"
#include "tavlo/componenttext.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

// Texts show as text in failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

// Names the root "FormMain" and the open list "MCOL" because the saved series paths start with
// "FormMain.MCOL.", so these names end up in the text the first test compares.
class MeasurementGraphs : public ::testing::Test {
protected:
    MeasurementGraphs() {
        root.setObjectName("FormMain");
        open.setObjectName("MCOL");
    }
    // Every test gets its own scope around the recording UI, so Messages() holds only that test's
    // reports. Members are destroyed in reverse order, so the scope goes before the ui it was
    // given, and open goes before root.
    void SetUp() override { scope = std::make_unique<TUserInteractionScope>(ui); }
    TRecordingUserInteraction ui;
    std::unique_ptr<TUserInteractionScope> scope;
    QObject root;
    // Measurements are added to this list, and LoadMeasurement is given it as the list to load
    // into.
    TComponentObjectList open{&root, "TMeasurement"};
};

// A graph with a point series over two named vectors and the series' regression line.
TRtGraph2D* AddGraph(TMeasurement& m, const QString& caption, const std::vector<double>& ys) {
    // The graph's parent is the measurement's graph list, so deleting the measurement also deletes
    // the graph. The random 20-character name is what the first test expects loading to replace.
    auto* g = new TRtGraph2D(m.Graphs);
    g->setObjectName(RandomName(20));
    g->Caption = caption;
    g->EnsurePrimaryAxes();
    // The vectors are direct children of the graph. After loading, the first test checks that
    // YData's parent is the rebuilt graph.
    auto* xs = new TRtDoubleVector(g);
    xs->setObjectName("VX");
    auto* yv = new TRtDoubleVector(g);
    yv->setObjectName("VY");
    // X counts 0..n-1 and Y takes the given values, so {4, 5} gives the points (0,4) and (1,5).
    // That is where the second graph's Count of 2 and its GetValue(1) of 5 come from.
    for (size_t i = 0; i < ys.size(); ++i) {
        xs->Add(double(i));
        yv->Add(ys[i]);
    }
    auto* p = new TRtPointSeries(g);
    p->setObjectName("S_ONE");
    // These expressions are written out and compared again after loading.
    p->SetXExpression("$N1.T");
    p->SetYExpression("$N1.V1");
    p->SetXData(xs);
    p->SetYData(yv);
    p->XAxis = g->PrimaryXAxis;
    p->YAxis = g->PrimaryYAxis;
    // The regression is a child of the point series and uses the same two vectors. After loading,
    // its YData must again be the series' own vector.
    auto* r = new TRtLinearRegression(p);
    r->setObjectName("S_ONER");
    r->SetXData(xs);
    r->SetYData(yv);
    return g;
}

// Only direct children named S_ONE count, and findChild returns nullptr when there is none. For
// that reason the callers ASSERT on the result before using it.
TRtPointSeries* PointSeries(QObject* graph) {
    return graph->findChild<TRtPointSeries*>("S_ONE", Qt::FindDirectChildrenOnly);
}

} // namespace

TEST_F(MeasurementGraphs, SavedGraphsLoadAsFreshGraphs) {
    TTestFolder dir;
    auto* m = new TMeasurement;
    open.Add(m);
    m->SetCaption("Two graphs");
    AddGraph(*m, "First 'one'", {1, 2, 3});
    AddGraph(*m, "Second", {4, 5});
    // The names are recorded before saving for two uses: to show that loaded graphs get new names,
    // and to swap them back into the re-saved text.
    const QStringList oldNames{m->Graphs->Items()[0]->objectName(),
                               m->Graphs->Items()[1]->objectName()};
    ASSERT_TRUE(m->Save(dir.Path("two.mea")));
    // Two texts joined by "!", single quotes swapped for double ones, paths from FormMain.
    EXPECT_EQ(m->GraphsAsString.count("[GraphSettings]"), 2);
    EXPECT_EQ(m->GraphsAsString.count(u'!'), 1);
    // The loaded caption is "First 'one'" again (checked below), so loading turns the double
    // quotes back into single ones.
    EXPECT_FALSE(m->GraphsAsString.contains(u'\''));
    EXPECT_TRUE(m->GraphsAsString.contains("Caption=First \"one\"\r\n"));
    // The path has five parts: root, list, measurement, graph list, graph, followed by the series
    // name and a CRLF line end.
    EXPECT_TRUE(m->GraphsAsString.contains("Name=FormMain.MCOL." + m->objectName() + "." +
                                           m->GraphsListName + "." + oldNames[0] + ".S_ONE\r\n"));
    const QString stored = m->GraphsAsString;

    // A sibling list of MCOL under FormMain exists during the load. Even so, everything must come
    // back under the graphs the saved paths name.
    TComponentObjectList other(&root, "TMeasurement");
    other.setObjectName("OTHER");
    // The original graphs go away with the measurement, so whatever the load produces has to be
    // built from the file.
    delete m;
    TMeasurement* back = LoadMeasurement(dir.Path("two.mea"), &open);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
    ASSERT_EQ(back->Graphs->Count(), 2);
    const QRegularExpression randomName("^[A-Z]{20}$");
    for (int i = 0; i < 2; ++i) {
        auto* g = back->Graphs->Item<TRtGraph2D>(i);
        EXPECT_TRUE(randomName.match(g->objectName()).hasMatch());
        EXPECT_NE(g->objectName(), oldNames[i]);
        // 57 is the value that the re-saved text writes as $00000039, one for each graph.
        EXPECT_EQ(g->DataAreaColor, 57u);
        // Each rebuilt graph refers back to the measurement that loaded it.
        EXPECT_EQ(g->Context.data(), back);
        TRtPointSeries* p = PointSeries(g);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->ExpressionsChanged);
        EXPECT_EQ(p->XExpression(), "$N1.T");
        ASSERT_NE(p->Regression(), nullptr);
        // The regression line is rebuilt on the same Y vector as its series, not on a copy.
        EXPECT_EQ(p->Regression()->YData(), p->YData());
        // The vectors were created under the graph the path named.
        EXPECT_EQ(p->YData()->parent(), g);
    }
    EXPECT_EQ(back->Graphs->Item<TRtGraph2D>(0)->Caption, "First 'one'");
    EXPECT_EQ(PointSeries(back->Graphs->Item<TRtGraph2D>(1))->Count(), 2);
    EXPECT_EQ(PointSeries(back->Graphs->Item<TRtGraph2D>(1))->YData()->GetValue(1), 5);
    // Saved again, the text differs only by the new names and the transparent data area
    // that loading gives every graph.
    back->MakeGraphsAsString();
    QString again = back->GraphsAsString;
    // The test undoes the two expected differences: the data area colour and the new names. After
    // that, the text must match the first save byte for byte.
    EXPECT_EQ(again.count("DataAreaColor=$00000039\r\n"), 2);
    again.replace("DataAreaColor=$00000039", "DataAreaColor=Transparent");
    for (int i = 0; i < 2; ++i)
        again.replace(back->Graphs->Items()[i]->objectName(), oldNames[i]);
    EXPECT_EQ(again.toStdString(), stored.toStdString());
}

// Where no feed is installed a measurement keeps the graphs' text as it was read; a feed
// attached later reads the graphs from that text.
TEST_F(MeasurementGraphs, WithoutAFeedTheGraphsTextIsKeptAsRead) {
    TTestFolder dir;
    auto* m = new TMeasurement;
    open.Add(m);
    AddGraph(*m, "Kept", {1, 2, 3});
    ASSERT_TRUE(m->Save(dir.Path("kept.mea")));
    const QString stored = m->GraphsAsString;
    delete m;
    // The static hook is cleared only around the load. It is restored before the ASSERT, so a
    // failed check cannot leave it null for later tests.
    const auto make = TMeasurement::MakeGraphs;
    TMeasurement::MakeGraphs = nullptr;
    TMeasurement* back = LoadMeasurement(dir.Path("kept.mea"), &open);
    TMeasurement::MakeGraphs = make;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Graphs->Count(), 0);
    ASSERT_TRUE(back->Save(dir.Path("again.mea")));
    // With no graphs built, saving writes out the text exactly as it was read.
    EXPECT_EQ(back->GraphsAsString.ToString().toStdString(), stored.toStdString());
    // GraphFeed builds the graph from the kept text, giving the 3 points of {1, 2, 3}.
    GraphFeed(*back);
    ASSERT_EQ(back->Graphs->Count(), 1);
    EXPECT_EQ(PointSeries(back->Graphs->Items()[0])->Count(), 3);
    delete back;
    // With the hook back in place, the file saved from the kept text loads with its graph, and
    // Y[2] is 3.
    TMeasurement* fed = LoadMeasurement(dir.Path("again.mea"), &open);
    ASSERT_NE(fed, nullptr);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
    ASSERT_EQ(fed->Graphs->Count(), 1);
    EXPECT_EQ(PointSeries(fed->Graphs->Items()[0])->YData()->GetValue(2), 3);
}

TEST_F(MeasurementGraphs, UnreadableGraphIsReportedAndTheFileIsKept) {
    TTestFolder dir;
    TMeasurement m;
    m.SetCaption("Damaged");
    // The text holds three graphs separated by "!". The first reads fine, the second has a
    // non-numeric DistanceBorderAxisTop, and the third has a non-numeric slave slope in an axis
    // section.
    m.GraphsAsString =
        "[GraphSettings]\r\nName=A.B\r\nCaption=good\r\n!"
        "[GraphSettings]\r\nName=A.C\r\nRelatedSeries.Count=1\r\nDistanceBorderAxisTop=wide\r\n\r\n"
        "[GraphSettings.RelatedSeries(0)]\r\nType=TRtPointSeries\r\nName=A.C.S\r\n!"
        "[GraphSettings]\r\nName=A.D\r\nAxes.Count=1\r\n\r\n"
        "[GraphSettings.Axes(0)]\r\nName=A.D.X\r\nSlave.Slope=1x\r\n";
    // The damaged text is written straight to a file. Its bytes are kept to show that loading
    // leaves the file untouched.
    ASSERT_TRUE(SaveComponentToFile(&m, dir.Path("damaged.mea")));
    const QByteArray before = dir.Read("damaged.mea");
    TMeasurement* loaded = LoadMeasurement(dir.Path("damaged.mea"), &open);
    ASSERT_NE(loaded, nullptr);
    // Each unreadable graph is reported; the readable one stays.
    ASSERT_EQ(ui.Messages().size(), 2);
    EXPECT_TRUE(ui.Messages()[0].startsWith(
        "Loading graphs from the measurement file failed. The file may be corrupt, or is "
        "incompatible (newer?) version than the Tavlo trying to open it."));
    // The report quotes the offending value.
    EXPECT_TRUE(ui.Messages()[0].contains("wide"));
    // The flag records that some graphs were dropped, while the readable graph is kept.
    EXPECT_TRUE(loaded->GraphsIncomplete);
    ASSERT_EQ(loaded->Graphs->Count(), 1);
    EXPECT_EQ(loaded->Graphs->Item<TRtGraph2D>(0)->Caption, "good");
    // No save can overwrite the file with fewer graphs: it has no location any more.
    EXPECT_TRUE(loaded->FileLocation.isEmpty());
    EXPECT_EQ(dir.Read("damaged.mea"), before);
}

// Every case must load without setting GraphsIncomplete or producing any message. Only an empty
// text yields no graph: a bare section, a text without a GraphSettings section, and an empty Name
// each still make one graph.
TEST_F(MeasurementGraphs, GraphTextEdgeCases) {
    const struct {
        const char* Text;
        int Graphs;
    } cases[] = {
        {"", 0},                                              // no graphs
        {"[GraphSettings]\r\n", 1},                           // a graph without keys
        {"[Other]\r\nX=1\r\n", 1},                            // no graph section: defaults
        {"[GraphSettings]\r\nName=\r\n![GraphSettings]\r\nName=X.Y\r\n", 2},
    };
    for (const auto& c : cases) {
        TMeasurement m;
        m.GraphsAsString = c.Text;
        // The text is parsed directly, without a file or a measurement list.
        m.RetrieveGraphsFromDataString();
        EXPECT_EQ(m.Graphs->Count(), c.Graphs) << c.Text;
        EXPECT_FALSE(m.GraphsIncomplete) << c.Text;
    }
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(MeasurementGraphs, LabelMarkerClicksGoToTheWindow) {
    TMeasurement m;
    m.GraphsAsString = "[GraphSettings]\r\nName=M.G\r\nMarkers.Count=2\r\n\r\n"
                       "[GraphSettings.Markers(0)]\r\nType=TRtLabelWithArrowMarker\r\nName=M.G.L\r\n\r\n"
                       "[GraphSettings.Markers(1)]\r\nType=TRtVerticalMarker\r\nName=M.G.V\r\n";
    QList<TRtLabelWithArrowMarker*> clicked;
    // The lambda refers to the local list, so the hook is reset at the end of the test.
    TGraphFeed::OnLabelMarkerClick = [&](TRtLabelWithArrowMarker* marker) { clicked << marker; };
    m.RetrieveGraphsFromDataString();
    ASSERT_EQ(m.Graphs->Count(), 1);
    const QList<TRtMovable*> markers = m.Graphs->Item<TRtGraph2D>(0)->Markers();
    ASSERT_EQ(markers.size(), 2);
    // Only the label-with-arrow marker gets a handler; the vertical marker's OnClick stays empty.
    ASSERT_TRUE(markers[0]->OnClick);
    // Calling the handler passes the marker through to TGraphFeed::OnLabelMarkerClick.
    markers[0]->OnClick(markers[0]);
    EXPECT_EQ(clicked, (QList<TRtLabelWithArrowMarker*>{static_cast<TRtLabelWithArrowMarker*>(markers[0])}));
    EXPECT_FALSE(markers[1]->OnClick);
    TGraphFeed::OnLabelMarkerClick = nullptr;
}
