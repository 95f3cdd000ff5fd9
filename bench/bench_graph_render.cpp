// Graph painting with many points: ours against QCustomPlot (when built with it), both into an
// 800 x 600 image with anti-aliasing (ours: smoothing HighQuality; QCustomPlot: every element
// anti-aliased, its adaptive sampling on as by default, data handed over sorted by X).
//
// Styles: a 1-pixel red line; blue circles of 6 pixels with a black border, no line; and the
// program's default point series: a 4-pixel solid line (flat caps, round joins) with white
// circles of 8 pixels outside (a 3.5-pixel radius stroked with a black 1-pixel pen) on top.
// QCustomPlot gets the same pen and its circle of size 7, which is the same circle drawn the
// same way. Its adaptive sampling draws far fewer symbols than there are distinct pixels
// (a sparser picture than ours, which keeps every symbol not within a pixel of the last one);
// the case "EverySymbol" turns it off and draws every point, the picture ours matches.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <complex>
#include <malloc.h>
#include <memory>
#include <random>
#include <vector>

#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtseriesdraw.h"
#include "tavlo/rtstyles.h"
#include "tavlo/rtvector.h"

#ifdef TAVLO_HAVE_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

namespace {
const QSize ImageSize(800, 600);

struct TData {
    std::vector<double> X, Y;
};

TData RandomWalk(int n) {
    TData d;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> step(0, 1);
    double y = 0;
    for (int i = 0; i < n; ++i) {
        y += step(rng);
        d.X.push_back(i);
        d.Y.push_back(y);
    }
    return d;
}

TData Scatter(int n) {
    TData d;
    std::mt19937_64 rng(11);
    std::normal_distribution<double> v(0, 1);
    for (int i = 0; i < n; ++i) {
        d.X.push_back(v(rng));
        d.Y.push_back(v(rng));
    }
    return d;
}

// An RC element's impedance over a logarithmic frequency sweep, with noise: a semicircle
// walked from right to left, X not monotonic.
TData Nyquist(int n) {
    TData d;
    std::mt19937_64 rng(13);
    std::normal_distribution<double> noise(0, 0.3);
    const double R = 1000, C = 1e-6;
    for (int i = 0; i < n; ++i) {
        const double f = std::pow(10.0, -1 + 7.0 * i / n);
        const std::complex<double> z = R / (1.0 + std::complex<double>(0, 2 * M_PI * f * R * C));
        d.X.push_back(z.real() + noise(rng));
        d.Y.push_back(-z.imag() + noise(rng));
    }
    return d;
}

// Our graph with one series on its primary axes.
struct TOurs {
    TRtGraph2D Graph;
    TRtDoubleVector* X;
    TRtDoubleVector* Y;
    TRtLineSeries* Series;
    QImage Image{ImageSize, QImage::Format_ARGB32_Premultiplied};

    enum TStyle { Line, Symbols, DefaultPoints, HalfTransparentPoints };

    TOurs(const TData& d, bool symbols) : TOurs(d, symbols ? Symbols : Line) {}
    TOurs(const TData& d, TStyle style) {
        Graph.SetSize(ImageSize);
        Graph.SmoothingMode = TRtGraph2D::HighQuality;
        Graph.EnsurePrimaryAxes();
        X = new TRtDoubleVector(&Graph);
        Y = new TRtDoubleVector(&Graph);
        X->AddRange(d.X);
        Y->AddRange(d.Y);
        if (style == Symbols) {
            auto* p = new TRtPointSeries(&Graph);
            p->PointSymbol->Size = 6;
            p->PointSymbol->PointSymbol = TRtPointSymbolSettings::Circle;
            p->Line->Visible = false;
            Series = p;
        } else if (style == DefaultPoints || style == HalfTransparentPoints) {
            // As a new series of the program is made.
            auto* p = new TRtPointSeries(&Graph);
            p->Line->DashStyle = TRtSimpleLineSettings::DashStyleSolid;
            p->Line->Width = 4;
            p->Line->Color = 0xFFC03020u;
            p->PointSymbol->PointSymbol = TRtPointSymbolSettings::Circle;
            p->PointSymbol->Visible = true;
            p->PointSymbol->Size = 8;
            p->PointSymbol->BorderLineWidth = 1;
            p->PointSymbol->FillColor = style == DefaultPoints ? RtColors::White : 0x80FFFFFFu;
            p->PointSymbol->BorderColor = RtColors::Black;
            Series = p;
        } else {
            Series = new TRtLineSeries(&Graph);
            Series->Line->Width = 1;
        }
        Series->SetXData(X);
        Series->SetYData(Y);
        Series->XAxis = Graph.PrimaryXAxis;
        Series->YAxis = Graph.PrimaryYAxis;
    }
    void Paint() {
        Image.fill(Qt::white);
        QPainter p(&Image);
        Graph.Paint(p);
    }
    // From scratch: ranges, ticks, screen points, paint.
    void PaintFromScratch() {
        Series->Invalidate();
        Series->RangesModified();
        Graph.Modified();
        Paint();
    }
};

void Ours(benchmark::State& state, const TData& d, bool symbols) {
    TOurs g(d, symbols);
    for (auto _ : state) {
        g.PaintFromScratch();
        benchmark::DoNotOptimize(g.Image.constBits());
    }
    state.counters["screen_points"] = static_cast<double>(g.Series->ScreenPoints().size());
}

void BM_GraphLine1e6Full(benchmark::State& state) { Ours(state, RandomWalk(1000000), false); }

// The default point series (4-pixel line and symbols) over a random walk of 10^6 points.
void BM_GraphDefaultPoints1e6(benchmark::State& state) {
    TOurs g(RandomWalk(1000000), TOurs::DefaultPoints);
    for (auto _ : state) {
        g.PaintFromScratch();
        benchmark::DoNotOptimize(g.Image.constBits());
    }
    state.counters["screen_points"] = static_cast<double>(g.Series->ScreenPoints().size());
}
// The same with the whole line stroked, also where opaque symbols cover it.
void BM_GraphDefaultPoints1e6WholeLine(benchmark::State& state) {
    TOurs g(RandomWalk(1000000), TOurs::DefaultPoints);
    RtSetSkipLineUnderSymbols(false);
    for (auto _ : state) {
        g.PaintFromScratch();
        benchmark::DoNotOptimize(g.Image.constBits());
    }
    RtSetSkipLineUnderSymbols(true);
}
// The default style with a half-transparent symbol fill: the line is cut out under the symbols.
void BM_GraphHalfTransparentPoints(benchmark::State& state) {
    TOurs g(RandomWalk(static_cast<int>(state.range(0))), TOurs::HalfTransparentPoints);
    for (auto _ : state) {
        g.PaintFromScratch();
        benchmark::DoNotOptimize(g.Image.constBits());
    }
    state.counters["screen_points"] = static_cast<double>(g.Series->ScreenPoints().size());
}
void BM_GraphScatter2e5(benchmark::State& state) { Ours(state, Scatter(200000), true); }
void BM_GraphNyquist2e5(benchmark::State& state) { Ours(state, Nyquist(200000), false); }

void BM_GraphLine1e6Append(benchmark::State& state) {
    const TData d = RandomWalk(1000000);
    TOurs g(d, false);
    g.Paint();
    double x = d.X.back(), y = d.Y.back();
    std::mt19937_64 rng(3);
    std::normal_distribution<double> step(0, 1);
    for (auto _ : state) {
        x += 1;
        y += step(rng);
        g.X->Add(x);
        g.Y->Add(y);
        g.Paint();
        benchmark::DoNotOptimize(g.Image.constBits());
    }
}

// Heap taken by a series of 10^6 points with its two vectors, painted once, against the
// 16 MB of its values.
void BM_GraphSeriesMemory1e6(benchmark::State& state) {
    const TData d = RandomWalk(1000000);
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto g = std::make_unique<TOurs>(d, false);
        g->Paint();
        const size_t after = mallinfo2().uordblks;
        const double values = 2.0 * 1000000 * sizeof(double);
        state.counters["bytes"] = static_cast<double>(after - before);
        state.counters["ratio_to_values"] = static_cast<double>(after - before) / values;
    }
}

#ifdef TAVLO_HAVE_QCUSTOMPLOT
struct TQcp {
    QCustomPlot Plot;
    QImage Image{ImageSize, QImage::Format_ARGB32_Premultiplied};
    QCPGraph* Graph = nullptr;
    QCPCurve* Curve = nullptr;

    TQcp(const TData& d, bool symbols, bool curve, bool defaultPoints = false) {
        Plot.resize(ImageSize);
        Plot.setAntialiasedElements(QCP::aeAll);
        QVector<double> x(d.X.begin(), d.X.end()), y(d.Y.begin(), d.Y.end());
        if (defaultPoints) {
            Graph = Plot.addGraph();
            Graph->setData(x, y, true); // a time series: X ascends
            QPen pen(QColor(0xC0, 0x30, 0x20), 4);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::RoundJoin);
            Graph->setPen(pen);
            Graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1), Qt::white, 7));
        } else if (curve) {
            Curve = new QCPCurve(Plot.xAxis, Plot.yAxis);
            Curve->setData(x, y);
            Curve->setPen(QPen(Qt::red, 1));
        } else {
            Graph = Plot.addGraph();
            // Scattered X is sorted by QCustomPlot itself; "already sorted" would be untrue.
            Graph->setData(x, y, !symbols);
            Graph->setPen(QPen(Qt::red, 1));
            if (symbols) {
                Graph->setLineStyle(QCPGraph::lsNone);
                Graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::black, Qt::blue, 6));
            }
        }
    }
    void Paint() {
        Image.fill(Qt::white);
        QCPPainter painter(&Image);
        Plot.toPainter(&painter, ImageSize.width(), ImageSize.height());
    }
};

void Qcp(benchmark::State& state, const TData& d, bool symbols, bool curve) {
    TQcp q(d, symbols, curve);
    for (auto _ : state) {
        q.Plot.rescaleAxes();
        q.Paint();
        benchmark::DoNotOptimize(q.Image.constBits());
    }
}

void BM_QCustomPlotLine1e6Full(benchmark::State& state) { Qcp(state, RandomWalk(1000000), false, false); }

void BM_QCustomPlotDefaultPoints1e6(benchmark::State& state) {
    TQcp q(RandomWalk(1000000), false, false, true);
    for (auto _ : state) {
        q.Plot.rescaleAxes();
        q.Paint();
        benchmark::DoNotOptimize(q.Image.constBits());
    }
}
// Adaptive sampling off: every point's symbol and the line through every point.
void BM_QCustomPlotDefaultPoints1e6EverySymbol(benchmark::State& state) {
    TQcp q(RandomWalk(1000000), false, false, true);
    q.Graph->setAdaptiveSampling(false);
    for (auto _ : state) {
        q.Plot.rescaleAxes();
        q.Paint();
        benchmark::DoNotOptimize(q.Image.constBits());
    }
}
void BM_QCustomPlotScatter2e5(benchmark::State& state) { Qcp(state, Scatter(200000), true, false); }
void BM_QCustomPlotNyquist2e5(benchmark::State& state) { Qcp(state, Nyquist(200000), false, true); }

void BM_QCustomPlotLine1e6Append(benchmark::State& state) {
    const TData d = RandomWalk(1000000);
    TQcp q(d, false, false);
    q.Plot.rescaleAxes();
    q.Paint();
    double x = d.X.back(), y = d.Y.back();
    std::mt19937_64 rng(3);
    std::normal_distribution<double> step(0, 1);
    for (auto _ : state) {
        x += 1;
        y += step(rng);
        q.Graph->addData(x, y);
        q.Plot.rescaleAxes();
        q.Paint();
        benchmark::DoNotOptimize(q.Image.constBits());
    }
}
#endif
} // namespace

BENCHMARK(BM_GraphLine1e6Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphLine1e6Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphDefaultPoints1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphDefaultPoints1e6WholeLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphHalfTransparentPoints)->Arg(3000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphScatter2e5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphNyquist2e5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphSeriesMemory1e6)->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef TAVLO_HAVE_QCUSTOMPLOT
BENCHMARK(BM_QCustomPlotLine1e6Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCustomPlotLine1e6Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCustomPlotDefaultPoints1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCustomPlotDefaultPoints1e6EverySymbol)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QCustomPlotScatter2e5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCustomPlotNyquist2e5)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
