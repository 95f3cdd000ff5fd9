// Fits and derived curves drawn by the graph: the curve's pixels where its values lie, the
// Fourier spectrum on its own axes, the legend showing results as points arrive.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include "legendfixture.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtlegend.h"

namespace {
bool IsBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90; }
bool IsGreen(QRgb c) { return qGreen(c) > 110 && qRed(c) < 90 && qBlue(c) < 90; }

// A parabola y = 10 + 0.008 (x - 50)^2 through 0 .. 100 (series in red without a line).
TRtPointSeries* Parabola(TLegendGraph& f) {
    TRtPointSeries* s = f.AddSeries("Data");
    s->Line->Visible = false;
    s->PointSymbol->Visible = false;
    for (int i = 0; i <= 20; ++i) {
        const double x = i * 5;
        s->XData()->Add(x);
        s->YData()->Add(10 + 0.008 * (x - 50) * (x - 50));
    }
    return s;
}

template <class T> T* CurveOf(TRtPointSeries* s, TRtColor color) {
    auto* c = new T(s);
    c->setObjectName(s->objectName() + "F1");
    c->SetXData(s->XData());
    c->SetYData(s->YData());
    c->XAxis = s->XAxis;
    c->YAxis = s->YAxis;
    c->Line->Color = color;
    c->Line->Width = 3;
    return c;
}
} // namespace

TEST(CurveDrawing, PolynomialAndSplineDrawWhereTheirValuesLie) {
    TLegendGraph f;
    f.Graph->SetSize(QSize(400, 300));
    TRtPointSeries* s = Parabola(f);
    auto* p = CurveOf<TRtPolynomial>(s, RtColors::Blue);
    auto* i = CurveOf<TRtInterpolation>(s, 0xFF00A000);
    p->Line->Width = 6;  // the spline lies on top of the polynomial, which shows beside it
    i->Line->Width = 2;
    i->InterpolationMethod = TRtInterpolation::Akima;
    i->CoupleCalculationAndDisplay = false;
    i->DisplayAutoStart = i->DisplayAutoStop = false;
    i->DisplayStart = 60;  // the spline is drawn from 60 on only
    i->DisplayStop = 100;
    const QImage image = f.Render();
    for (double x : {5.0, 27.5, 50.0, 72.5, 95.0}) {
        const double y = 10 + 0.008 * (x - 50) * (x - 50);
        SCOPED_TRACE(x);
        EXPECT_TRUE(PixelNear(image, f.Pixel(x, y), 2, IsBlue));
        EXPECT_EQ(PixelNear(image, f.Pixel(x, y), 2, IsGreen), x > 60);
        // Nothing of the curves away from them.
        EXPECT_FALSE(PixelNear(image, f.Pixel(x, y + 20), 2, IsBlue));
    }
    EXPECT_NEAR(p->Fit.Coefficients[2], 0.008, 1e-12);
}

TEST(CurveDrawing, FourierSpectrumOnItsOwnAxes) {
    TLegendGraph f;
    f.Graph->SetSize(QSize(400, 300));
    TRtPointSeries* s = f.AddSeries("Signal");
    s->Line->Visible = false;
    s->PointSymbol->Visible = false;
    for (int k = 0; k < 64; ++k) {  // 4 periods of a sine of amplitude 40 in 64 samples
        s->XData()->Add(k);
        s->YData()->Add(50 + 40 * std::sin(2 * M_PI * 4 * k / 64));
    }
    auto* frequency = new TRtAxis(f.Graph);
    frequency->setObjectName("AF");
    frequency->SetPosition(TRtAxis::Top);
    auto* amplitude = new TRtAxis(f.Graph);
    amplitude->setObjectName("AA");
    amplitude->SetPosition(TRtAxis::Right);
    amplitude->StartEnd = TRtAxis::Fixed;  // the zero line inside the data area
    amplitude->Start = -10;
    auto* d = CurveOf<TRtDiscreteFourier>(s, RtColors::Blue);
    d->XAxis = frequency;
    d->YAxis = amplitude;
    const QImage image = f.Render();
    // The axes took the spectrum's range: frequencies 0 .. 0.5, amplitudes up to the mean 50.
    EXPECT_LE(frequency->Start, 0);
    EXPECT_GE(frequency->Stop, 0.5);
    EXPECT_GE(amplitude->Stop, 50);
    EXPECT_LT(amplitude->Stop, 100);
    const QPointF peak(frequency->NumberToWorld(4.0 / 64), amplitude->NumberToWorld(40));
    EXPECT_TRUE(PixelNear(image, peak.toPoint(), 2, IsBlue));
    const QPointF flat(frequency->NumberToWorld(0.3), amplitude->NumberToWorld(0));
    EXPECT_TRUE(PixelNear(image, flat.toPoint(), 2, IsBlue));
    EXPECT_FALSE(PixelNear(image, QPointF(frequency->NumberToWorld(0.3), amplitude->NumberToWorld(20)).toPoint(), 2, IsBlue));
}

TEST(CurveDrawing, LegendShowsTheResultsAsPointsArrive) {
    TLegendGraph f;
    f.Graph->SetSize(QSize(500, 300));
    TRtPointSeries* s = f.AddSeries("Data", {{0, 1}, {1, 3}, {2, 5}});
    auto* r = CurveOf<TRtLinearRegression>(s, RtColors::Blue);
    r->Caption = "Line: m=<%Slope;0.00%>±<%DeltaSlope;0.00%> (<%Formula%>)";
    auto* legend = new TRtLegend(f.Graph);
    legend->setObjectName("L");
    legend->SetGraph(f.Graph);
    f.Render();
    ASSERT_EQ(legend->Items().size(), 2);
    EXPECT_EQ(legend->ItemPlainText(1), "Line: m=2.00±0.00 (Y=a+b(X))");
    s->XData()->AddRange({3, 4});
    s->YData()->AddRange({8, 8});
    f.Render();
    EXPECT_EQ(legend->ItemPlainText(1), "Line: m=1.90±0.25 (Y=a+b(X))");
}

TEST(CurveDrawing, AShownCurveAsksForARepaintOnlyWhenPointsArrive) {
    // The polling finds new points by the points a series has drawn; a curve that counted
    // none asked for a repaint on every poll, and so recalculated without end.
    TLegendGraph f;
    f.Graph->SetSize(QSize(300, 200));
    TRtPointSeries* s = Parabola(f);
    CurveOf<TRtPolynomial>(s, RtColors::Blue);
    CurveOf<TRtLinearRegression>(s, RtColors::Black)->setObjectName("S1R");
    CurveOf<TRtDiscreteFourier>(s, RtColors::Black)->setObjectName("S1F2");
    int requests = 0;
    QObject::connect(f.Graph, &TRtGraph2D::RepaintRequested, [&requests] { ++requests; });
    f.Render();
    requests = 0;
    f.Graph->Poll();
    EXPECT_EQ(requests, 0);
    s->XData()->Add(105);
    s->YData()->Add(30);
    f.Graph->Poll();
    EXPECT_EQ(requests, 1);
}
