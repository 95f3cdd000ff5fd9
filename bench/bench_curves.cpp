// The calculated series over growing data: each benchmark reports its complexity fit, so the
// linear (least squares, splines, moving average) and n log n (Fourier) behaviour shows.
// Data: a noisy damped oscillation over ascending X; every calculation runs from scratch.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <memory>
#include <random>

#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtvector.h"

namespace {

// Seed 1 gives the same data on every run. X steps by 0.01, and the decay constant n·0.005 grows
// with n, so every size spans about x/(n·0.005) ≈ 2, an e⁻² decay.
struct TData {
    TRtDoubleVector X, Y;
    explicit TData(int n) {
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0, 0.01);
        for (int i = 0; i < n; ++i) {
            const double x = i * 0.01;
            X.Add(x);
            Y.Add(std::exp(-x / (n * 0.005)) * std::cos(x) + noise(rng));
        }
    }
};

// The data is built once, outside the timed loop. Each iteration times a fresh curve: setup,
// attaching the data, Calculate, and one evaluation at X = 1.0. The data pointers are cleared
// before the curve goes out of scope.
template <class T> void Run(benchmark::State& state, const std::function<void(T&)>& setup) {
    TData data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        T curve;
        setup(curve);
        curve.SetXData(&data.X);
        curve.SetYData(&data.Y);
        curve.Calculate();
        benchmark::DoNotOptimize(curve.GetY(1.0));
        curve.SetXData(nullptr);
        curve.SetYData(nullptr);
    }
    state.SetComplexityN(state.range(0));
}

void Polynomial(benchmark::State& state) {
    Run<TRtPolynomial>(state, [](TRtPolynomial& p) { p.Order = 4; });
}
void Akima(benchmark::State& state) {
    Run<TRtInterpolation>(state, [](TRtInterpolation& i) { i.InterpolationMethod = TRtInterpolation::Akima; });
}
void NaturalSpline(benchmark::State& state) {
    Run<TRtInterpolation>(state, [](TRtInterpolation& i) { i.InterpolationMethod = TRtInterpolation::CubicSpline; });
}
void SmoothingSpline(benchmark::State& state) {
    Run<TRtInterpolation>(state, [](TRtInterpolation& i) {
        i.InterpolationMethod = TRtInterpolation::ApproximativeSpline;
    });
}
void Integral(benchmark::State& state) {
    Run<TRtIntegral>(state, [](TRtIntegral& i) { i.InterpolationMethod = TRtInterpolation::Akima; });
}
// Same setup as FourierOtherLength; the two differ only in the lengths registered below.
void FourierPowerOfTwo(benchmark::State& state) { Run<TRtDiscreteFourier>(state, [](TRtDiscreteFourier&) {}); }
void FourierOtherLength(benchmark::State& state) {
    Run<TRtDiscreteFourier>(state, [](TRtDiscreteFourier&) {});
}
void FittedLine(benchmark::State& state) {
    // A fixed number of simplex iterations, so that the cost per point shows.
    Run<TRtFittedLine>(state, [](TRtFittedLine& f) {
        // Three coefficients A0 to A2, starting from 1, 50 and 1.
        f.Expression = "A0*EXP(-X/A1)*COS(A2*X)";
        f.Order = 3;
        f.Coefficients = "1 50 1";
        f.Iterations = 50;
    });
}

} // namespace

// Sizes 1000, 10000, 100000 and 1000000; Complexity() fits the growth from these.
BENCHMARK(Polynomial)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(Akima)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(NaturalSpline)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(SmoothingSpline)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(Integral)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);
// Multiplier 8 from 2^10 gives 2^10, 2^13, 2^16 and 2^19, so every length is a power of two.
BENCHMARK(FourierPowerOfTwo)->RangeMultiplier(8)->Range(1 << 10, 1 << 19)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);
// Lengths that are not powers of two, measured against an n log n fit.
BENCHMARK(FourierOtherLength)->Arg(1000)->Arg(10007)->Arg(100003)->Arg(1000003)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);
// Sizes 100 to 100000; the fixed iteration count keeps the cost per point comparable.
BENCHMARK(FittedLine)->RangeMultiplier(10)->Range(100, 100000)->Complexity()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // A QCoreApplication exists for the whole run, created before the benchmarks start.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
