/*
 * Checks TRtPointSeries: the point count taken from two vectors, flags for modified points and
 * changed expressions, the sweep node read from the expressions, the regression it finds by name,
 * its style defaults, and how NaN points are left out of ranges, counts and regressions.
 */
#include <gtest/gtest.h>

#include <QVariant>

#include <cmath>

#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

TEST(PointSeries, CountIsTheShorterVector) {
    TRtGraph2D graph;
    auto* x = new TRtDoubleVector(&graph);
    auto* y = new TRtDoubleVector(&graph);
    auto* s = new TRtPointSeries(&graph);
    EXPECT_EQ(s->Count(), 0);
    s->SetXData(x);
    s->SetYData(y);
    for (int i = 0; i < 10; ++i)
        x->Add(i);
    for (int i = 0; i < 8; ++i)
        y->Add(i);
    // Count follows the shorter vector, 8 of 10 and 8.
    EXPECT_EQ(s->Count(), 8);
    EXPECT_EQ(s->Graph(), &graph);
    EXPECT_EQ(graph.Series(), QList<TRtSeries*>{s});
    // Adding data sets PointsModified, and clearing Y sets it again after it was reset.
    EXPECT_TRUE(s->PointsModified());
    s->ClearPointsModified();
    y->Clear();
    EXPECT_TRUE(s->PointsModified());
    EXPECT_EQ(s->Count(), 0);
}

TEST(PointSeries, ChangedExpressionsNeedValidation) {
    TRtPointSeries s;
    s.ExpressionsTested = s.ExpressionsValid = true;
    // A new expression text resets both validation flags and raises ExpressionsChanged.
    s.SetYExpression("$N1.V1");
    EXPECT_FALSE(s.ExpressionsTested);
    EXPECT_FALSE(s.ExpressionsValid);
    EXPECT_TRUE(s.ExpressionsChanged);
    s.ExpressionsTested = s.ExpressionsValid = true;
    s.ExpressionsChanged = false;
    s.SetYExpression("$N1.V1"); // the same text changes nothing
    EXPECT_TRUE(s.ExpressionsValid);
    EXPECT_FALSE(s.ExpressionsChanged);
    s.setProperty("XExpression", QStringLiteral("$N1.TM"));
    EXPECT_TRUE(s.ExpressionsChanged);
}

TEST(PointSeries, SweepNode) {
    const struct {
        const char* x;
        const char* y;
        int node;
    } cases[] = {
        {"$N5.F*2", "", 5},     {"", "$N12.Z", 12},   {"$n3.rs", "$N4.F", 3},
        {"$N1.TM", "$N7.CP", 7}, {"$N1.V1", "$N2.V2", 0}, {"", "", 0},
    };
    // Each row fixes the node for one pairing, including a lowercase $n and pairs that give 0.
    for (const auto& c : cases) {
        TRtPointSeries s;
        s.SetXExpression(c.x);
        s.SetYExpression(c.y);
        EXPECT_EQ(s.GetSweepNode(), c.node) << c.x << " / " << c.y;
    }
}

TEST(PointSeries, OwnsItsRegressionByName) {
    TRtGraph2D graph;
    auto* s = new TRtPointSeries(&graph);
    s->setObjectName("S_ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(s->Regression(), nullptr);
    auto* other = new TRtLinearRegression(s);
    other->setObjectName("Other");
    auto* r = new TRtLinearRegression(s);
    r->setObjectName("S_ABCDEFGHIJKLMNOPQRSTR");
    // Only the child named as the series plus "R" counts as its regression.
    EXPECT_EQ(s->Regression(), r);
    // A regression is not one of the graph's own series.
    EXPECT_EQ(graph.Series().size(), 1);
}

TEST(PointSeries, StyleDefaults) {
    TRtPointSeries s;
    EXPECT_TRUE(s.Line->Visible);
    EXPECT_EQ(s.Line->Color, RtColors::Red);
    EXPECT_EQ(s.Line->DashStyle, TRtSimpleLineSettings::DashStyleSolid);
    EXPECT_FALSE(s.Area->Visible);
    EXPECT_EQ(s.Area->ForeColor, RtColors::LightGray);
    EXPECT_EQ(s.Area->BackColor, RtColors::DarkGray);
    // The enumerator values are pinned as numbers.
    EXPECT_EQ(static_cast<int>(TRtAreaSettings::SolidDiamond), 52);
    EXPECT_EQ(static_cast<int>(TRtAreaSettings::Total), 53);
    EXPECT_TRUE(s.PointSymbol->Visible);
    EXPECT_EQ(s.PointSymbol->FillColor, RtColors::Blue);
    EXPECT_EQ(static_cast<int>(TRtPointSymbolSettings::Nabla), 9);
    EXPECT_EQ(s.Area->Gradient->MiddleColor, 0xFFB0B0B0u);
    EXPECT_EQ(s.Area->Gradient->LinearAngle, 90.0f);
    // A change through the property system tells the owner.
    int changes = 0;
    QObject::connect(s.Line, &TRtSimpleLineSettings::Changed, [&] { ++changes; });
    // A write through the property system emits Changed exactly once.
    s.Line->setProperty("Width", 4.0f);
    EXPECT_EQ(s.Line->Width, 4.0f);
    EXPECT_EQ(changes, 1);
}

TEST(PointSeries, APointWithANaNIsNoPointOfRangesCountsOrRegressions) {
    const double nan = std::nan("");
    TRtGraph2D graph;
    auto* x = new TRtDoubleVector(&graph);
    auto* y = new TRtDoubleVector(&graph);
    auto* s = new TRtPointSeries(&graph);
    s->SetXData(x);
    s->SetYData(y);
    // A padding point (X known, no reading) and a point with no X among the measured ones.
    x->AddRange({-1, 1, 2, 3, nan});
    y->AddRange({nan, 298, 299, 300, 0});
    EXPECT_EQ(s->Count(), 5);
    // Count keeps the NaN points, ValidCount does not.
    EXPECT_EQ(s->ValidCount(), 3);
    double low = 0, high = 0;
    ASSERT_TRUE(s->GetRange(true, low, high));
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 3);
    ASSERT_TRUE(s->GetRange(false, low, high));
    EXPECT_EQ(low, 298);
    EXPECT_EQ(high, 300);
    EXPECT_FALSE(s->PointVisible(0));
    EXPECT_FALSE(s->PointVisible(4));
    TRtLinearRegression r;
    r.SetXData(x);
    r.SetYData(y);
    r.Calculate();
    // Only (1,298), (2,299) and (3,300) are fitted, giving y = 297 + x.
    EXPECT_DOUBLE_EQ(r.Slope, 1);
    EXPECT_DOUBLE_EQ(r.Offset, 297);
}
