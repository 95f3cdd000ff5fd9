// Creation defaults of graphs, series, regression lines and axes; caption plain texts.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "tavlo/graphcreation.h"
#include "tavlo/measurement.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {

// True when name begins with prefix and the rest is exactly twenty uppercase ASCII letters. With
// the default empty prefix the whole name must be those twenty letters, so a series name such as
// "S_" followed by twenty letters passes only when "S_" is given as the prefix.
bool IsRandomName(const QString& name, const QString& prefix = QString()) {
    // Static, so the pattern is built once for all calls. The ^ and $ anchors reject a tail of 19
    // or 21 letters, or one with digits or lower case.
    static const QRegularExpression letters(QStringLiteral("^[A-Z]{20}$"));
    return name.startsWith(prefix) && letters.match(name.mid(prefix.size())).hasMatch();
}

// Checks the shared font defaults: Arial, an empty style set and black fill. SCOPED_TRACE adds
// what to any failure, which tells apart the several fonts one test checks through this helper.
void ExpectBlackArial(const TRtFont& font, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(font.Name(), "Arial");
    EXPECT_EQ(font.Style(), RtText::TRtFontStyles());
    EXPECT_EQ(font.FillColor(), RtColors::Black);
}

// Each test gets a fresh TMeasurement, initialized in SetUp before the test body adds graphs,
// series or axes to it.
class Creation : public ::testing::Test {
protected:
    void SetUp() override { m.Initialize(); }
    TMeasurement m;
};

} // namespace

// Graph captions count within their measurement in the order of adding: the first AddGraph gives
// "Graph 1", the second "Graph 2". Object names are random twenty-letter names and differ between
// graphs.
TEST_F(Creation, GraphsAreNumberedInTheirMeasurementAndStyledForTheScreen) {
    TRtGraph2D* first = AddGraph(m);
    TRtGraph2D* second = AddGraph(m);
    ASSERT_EQ(m.Graphs->Count(), 2);
    EXPECT_EQ(m.Graphs->GetItem(0), first);
    EXPECT_EQ(first->Caption, "Graph 1");
    EXPECT_EQ(second->Caption, "Graph 2");
    EXPECT_EQ(MeasurementOfGraph(*second), &m);
    EXPECT_TRUE(IsRandomName(first->objectName()));
    EXPECT_NE(first->objectName(), second->objectName());

    const TRtGraph2D& g = *second;
    EXPECT_TRUE(g.CaptionVisible);
    ExpectBlackArial(*g.CaptionFont, "title");
    EXPECT_EQ(g.CaptionFont->Size(), 12);
    ASSERT_TRUE(g.PrimaryXAxis && g.PrimaryYAxis);
    EXPECT_EQ(g.PrimaryXAxis->Position(), TRtAxis::Bottom);
    EXPECT_EQ(g.PrimaryYAxis->Position(), TRtAxis::Left);
    // Both primary axes are expected to share the same screen defaults: ticks pointing into the
    // data, zero tick length, zero distance between values and axis, and black Arial for caption
    // and values.
    for (const TRtAxis* a : {g.PrimaryXAxis.data(), g.PrimaryYAxis.data()}) {
        EXPECT_TRUE(a->TicksPointToData);
        EXPECT_EQ(a->DistanceValuesAxis, 0);
        EXPECT_EQ(a->TickLength, 0);
        ExpectBlackArial(*a->CaptionFont, "axis caption");
        ExpectBlackArial(*a->Font, "axis values");
    }
    EXPECT_TRUE(g.DataAreaFrame->Visible);
    EXPECT_EQ(g.DataAreaFrame->Width, 1);
    EXPECT_EQ(g.DataAreaColor, 0xFFFFFFFFu);
    EXPECT_FALSE(g.DataAreaGradient->Visible);
    for (const TRtLineSettings* grid : {g.MajorGridHorizontal, g.MajorGridVertical}) {
        EXPECT_TRUE(grid->Visible);
        EXPECT_EQ(grid->Color, RtColors::Black);
        EXPECT_EQ(grid->Width, 1);
    }
    EXPECT_FALSE(g.MinorGridHorizontal->Visible);

    // The legend exists as soon as the graph does. It is a Qt child of the graph, points back to
    // it through Graph(), and is listed in the graph's RelatedLegends.
    TRtLegend* legend = LegendOf(g);
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->parent(), &g);
    EXPECT_EQ(legend->Graph(), &g);
    EXPECT_TRUE(g.RelatedLegends().contains(legend));
    EXPECT_TRUE(IsRandomName(legend->objectName()));
    EXPECT_TRUE(legend->IsVisible());
    EXPECT_EQ(legend->Rows, 1);
    EXPECT_EQ(legend->Columns, 1);
    EXPECT_EQ(legend->ItemsOrder, TRtLegend::ByColumn);
    // A new legend floats freely at (58, 32). The graph-handling test expects automatic placement
    // to move it away from exactly this point.
    EXPECT_TRUE(legend->IsFreeFloating());
    EXPECT_EQ(legend->Left(), 58);
    EXPECT_EQ(legend->Top(), 32);
    EXPECT_FALSE(legend->BackgroundGradient->Visible);
    EXPECT_EQ(legend->DistanceToBorder, 16);
    EXPECT_EQ(legend->Frame->Width, 1);
    EXPECT_EQ(legend->Frame->Color, 0xCC000000u);
    EXPECT_EQ(legend->BackColor, RtColors::White);
    EXPECT_FALSE(legend->BorderRaised);
}

// Both axes are fixed to 0..100, so a pixel a quarter across the drawing area maps to x = 25. A
// pixel a quarter down maps to y = 100 - 25 = 75, because the Y values grow upward while pixels
// grow downward.
TEST_F(Creation, MarkersPointAtTheClickedPixelInTheSeriesAxes) {
    TRtGraph2D* g = AddGraph(m);
    TRtPointSeries* s = AddSerie(*g);
    for (TRtAxis* a : {g->PrimaryXAxis.data(), g->PrimaryYAxis.data()}) {
        a->StartEnd = a->StopEnd = TRtAxis::Fixed;
        a->Start = 0;
        a->Stop = 100;
    }
    // Calculate runs before DrawingArea is read and the marker is placed, so the fixed ranges are
    // in force when the pixel is converted.
    g->Calculate();
    const QRectF area = g->DrawingArea();
    const QPointF pixel(area.left() + 0.25 * area.width(), area.top() + 0.25 * area.height());
    TRtLabelWithArrowMarker* marker = AddMarker(*s, pixel);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->parent(), g);
    EXPECT_TRUE(IsRandomName(marker->objectName()));
    EXPECT_EQ(marker->XAxis(), g->PrimaryXAxis);
    EXPECT_EQ(marker->YAxis(), g->PrimaryYAxis);
    // A tolerance of 0.5 units, half a percent of the 0..100 range, absorbs rounding of the pixel
    // position.
    EXPECT_NEAR(marker->X(), 25, 0.5);
    EXPECT_NEAR(marker->Y(), 75, 0.5);
    EXPECT_EQ(marker->Caption, "Select and alter at the right tab");
    EXPECT_EQ(marker->Font->Size(), 10);
    // The hint's lines are separated by \r characters.
    EXPECT_EQ(marker->Hint, "Drag to any place\rAlter arrow angle and broken length with hovered grips\r"
                            "Alter caption position with hovered grip");
    EXPECT_TRUE(marker->ShowHint);
    EXPECT_EQ(g->Markers(), QList<TRtMovable*>{marker});
}

// Series numbers come from the measurement's SerieIDCounter, which all of its graphs share. With
// the counter at 4, the series on g1 becomes "Serie 5" and $S5, the one on g2 becomes "Serie 6"
// and $S6, and the counter ends at 6.
TEST_F(Creation, SeriesCountOnTheMeasurementAcrossGraphsAndCarryTheirRegressionLine) {
    TRtGraph2D* g1 = AddGraph(m);
    TRtGraph2D* g2 = AddGraph(m);
    m.SerieIDCounter = 4;
    TRtPointSeries* a = AddSerie(*g1);
    TRtPointSeries* b = AddSerie(*g2);
    EXPECT_EQ(m.SerieIDCounter, 6);
    EXPECT_EQ(a->Caption, "Serie 5");
    EXPECT_EQ(a->ExpressionVariable, "$S5");
    EXPECT_EQ(b->Caption, "Serie 6");
    EXPECT_EQ(b->ExpressionVariable, "$S6");
    EXPECT_EQ(a->parent(), g1);
    EXPECT_TRUE(IsRandomName(a->objectName(), "S_"));

    // Each series gets two distinct data vectors. They are children of the graph, not of the
    // series, and carry their own random names.
    ASSERT_TRUE(a->XData() && a->YData());
    EXPECT_NE(a->XData(), a->YData());
    EXPECT_EQ(a->XData()->parent(), g1);
    EXPECT_EQ(a->YData()->parent(), g1);
    EXPECT_TRUE(IsRandomName(a->XData()->objectName()));
    EXPECT_TRUE(IsRandomName(a->YData()->objectName()));
    EXPECT_EQ(a->XAxis, g1->PrimaryXAxis);
    EXPECT_EQ(a->YAxis, g1->PrimaryYAxis);
    EXPECT_EQ(a->Line->DashStyle, TRtSimpleLineSettings::DashStyleSolid);
    EXPECT_EQ(a->Line->Width, 4);
    // Only the alpha byte is checked here, because the colour channels are drawn at random (see
    // the next test).
    EXPECT_EQ(a->Line->Color >> 24, 0xFFu);
    EXPECT_TRUE(a->Line->Visible);
    EXPECT_EQ(a->PointSymbol->PointSymbol, TRtPointSymbolSettings::Circle);
    EXPECT_TRUE(a->PointSymbol->Visible);
    EXPECT_EQ(a->PointSymbol->Size, 8);
    EXPECT_EQ(a->PointSymbol->BorderLineWidth, 1);
    EXPECT_EQ(a->PointSymbol->FillColor, RtColors::White);
    EXPECT_EQ(a->PointSymbol->BorderColor, RtColors::Black);

    // The regression line is a child of its series and is named after the series' object name with
    // "R" appended. It shares the series' data vectors and axes, has its own black, 1-wide solid
    // line, and starts hidden.
    TRtLinearRegression* r = a->Regression();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->objectName(), a->objectName() + "R");
    EXPECT_EQ(r->parent(), a);
    EXPECT_EQ(r->Caption, "LR: Serie 5");
    EXPECT_EQ(r->Line->Color, RtColors::Black);
    EXPECT_EQ(r->Line->Width, 1);
    EXPECT_EQ(r->Line->DashStyle, TRtSimpleLineSettings::DashStyleSolid);
    EXPECT_TRUE(r->IncludeInLegend);
    EXPECT_EQ(r->XData(), a->XData());
    EXPECT_EQ(r->YData(), a->YData());
    EXPECT_EQ(r->XAxis, a->XAxis);
    EXPECT_EQ(r->YAxis, a->YAxis);
    EXPECT_FALSE(r->CoupleCalculationAndDisplay);
    EXPECT_TRUE(r->AutoStart && r->AutoStop && r->DisplayAutoStart && r->DisplayAutoStop);
    EXPECT_TRUE(r->AutoUpdate);
    EXPECT_FALSE(r->Visible);
    // The graph's own series list holds only the point series.
    EXPECT_EQ(g1->Series(), QList<TRtSeries*>{a});
}

// Twelve series on one graph. Every line colour must be fully opaque, with each of its three low
// bytes below 255. At least two distinct colours must appear among the twelve.
TEST_F(Creation, LineColoursAreDrawnAtRandomWithinTheRange) {
    TRtGraph2D* g = AddGraph(m);
    QSet<TRtColor> colours;
    for (int i = 0; i < 12; ++i) {
        const TRtColor c = AddSerie(*g)->Line->Color;
        EXPECT_EQ(c >> 24, 0xFFu);
        for (int shift : {0, 8, 16})
            EXPECT_LT((c >> shift) & 0xFF, 255u);
        colours.insert(c);
    }
    EXPECT_GT(colours.size(), 1);
}

// The points (i, 2i + 1) for i = 0..4 are (0,1), (1,3), (2,5), (3,7) and (4,9). They lie exactly
// on y = 2x + 1, so the least-squares fit must give slope 2 and offset 1. The test makes the line
// visible before Calculate runs.
TEST_F(Creation, TheRegressionLineFitsTheSeriesData) {
    TRtGraph2D* g = AddGraph(m);
    TRtPointSeries* s = AddSerie(*g);
    for (int i = 0; i < 5; ++i) {
        s->XData()->Add(i);
        s->YData()->Add(2 * i + 1);
    }
    s->Regression()->Visible = true;
    g->Calculate();
    TRtLinearRegression* r = s->Regression();
    EXPECT_DOUBLE_EQ(r->Slope, 2);
    EXPECT_DOUBLE_EQ(r->Offset, 1);
    EXPECT_EQ(s->Count(), 5);
}

// New axes go to the right and are numbered by the graph's axis count. With the two primary axes
// present, the first added axis is "Axis: 3" and the second "Axis: 4", leaving four axes. Their
// object names carry the "A_" prefix.
TEST_F(Creation, AddedAxesStandAtTheRightAndAreNumberedByTheAxisCount) {
    TRtGraph2D* g = AddGraph(m);
    TRtAxis* a = AddAxis(*g);
    TRtAxis* b = AddAxis(*g);
    EXPECT_EQ(a->parent(), g);
    EXPECT_TRUE(IsRandomName(a->objectName(), "A_"));
    EXPECT_EQ(a->Position(), TRtAxis::Right);
    EXPECT_EQ(a->Caption, "Axis: 3");
    EXPECT_EQ(b->Caption, "Axis: 4");
    EXPECT_EQ(a->CaptionColor(), RtColors::Black);
    EXPECT_EQ(a->Font->FillColor(), RtColors::Black);
    EXPECT_TRUE(a->TicksPointToData);
    EXPECT_EQ(g->Axes().size(), 4);
}

TEST(CaptionText, MarkupIsRemovedAsTheCaptionDrawsIt) {
    const struct {
        const char* caption;
        const char* plain;
        const char* withoutStyle;
    } cases[] = {
        {"Plain", "Plain", "Plain"},
        {"Exam\\bple\\b H\\-2\\-0", "Example H20", "Example H20"},
        {"\\i\\uR\\o\\+2\\+", "R2", "R2"},
        {"\\c[A=255, R=255, G=0, B=0]red\\c[] \\f[Courier]mono\\f[]", "red mono",
         "\\c[A=255, R=255, G=0, B=0]red\\c[] \\f[Courier]mono\\f[]"},
        {"a\\\\b", "a\\b", "a\\\\b"},
        {"50\\%", "50%", "50\\%"},
        {"open \\c[A=1", "open A=1", "open \\c[A=1"},
        {"end\\", "end", "end\\"},
    };
    // The trace names the caption under test, since the table holds many cases in one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(PlainCaption(QString::fromUtf8(c.caption)), QString::fromUtf8(c.plain));
        EXPECT_EQ(CaptionWithoutStyleCodes(QString::fromUtf8(c.caption)), QString::fromUtf8(c.withoutStyle));
    }
}
