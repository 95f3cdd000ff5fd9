// Fits and derived curves drawn by the graph: the curve's pixels where its values lie, the
// Fourier spectrum on its own axes, the legend showing results as points arrive.
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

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

TEST(CurveDrawing, ALongFitOverAddedPointsWaitsAndThenRefits) {
    // A fitted line over many points takes long: a point arriving right after it keeps the last
    // fit for ten times the fit's processor time, and the graph is asked to repaint when the
    // refit is due; small fits always refit at once.
    TRtGraph2D graph;
    auto* x = new TRtDoubleVector(&graph);
    auto* y = new TRtDoubleVector(&graph);
    constexpr int points = 10000;
    for (int i = 0; i < points; ++i) {
        x->Add(i * 0.01);
        y->Add(3 + 0.5 * i * 0.01 + 0.1 * std::sin(i * 0.37));
    }
    auto* fit = new TRtFittedLine(&graph);
    fit->SetXData(x);
    fit->SetYData(y);
    fit->Expression = "A0+A1*X";
    fit->Order = 2;
    fit->Coefficients = "1 1";
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const double began = cpuMs();
    fit->Calculate();
    const double firstFit = cpuMs() - began;
    ASSERT_EQ(fit->Count, points);
    ASSERT_TRUE(fit->Converged);
    if (firstFit < 80)
        GTEST_SKIP() << "the fit took only " << firstFit << " ms here";
    int repaints = 0;
    QObject::connect(&graph, &TRtGraph2D::RepaintRequested, [&repaints] { ++repaints; });
    x->Add(points * 0.01);
    y->Add(3 + 0.5 * points * 0.01);
    fit->Calculate();
    EXPECT_EQ(fit->Count, points); // the last fit stays for now
    EXPECT_NEAR(fit->Fitted[1], 0.5, 1e-3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return repaints > 0; }, 120000));
    fit->Calculate();
    EXPECT_EQ(fit->Count, points + 1);
    EXPECT_TRUE(fit->Converged);
}
