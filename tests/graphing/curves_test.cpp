// The calculated series against reference values computed independently. Where a value comes
// from another tool, the test says which; the data are written out in full so that the
// reference can be computed again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <complex>
#include <memory>
#include <random>

#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionparser.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtsimplex.h"
#include "tavlo/rtvector.h"

namespace {

// A data set and the curves computed from it. The vectors outlive the curves.
struct TData {
    TRtDoubleVector X, Y;
    TData(const std::vector<double>& xs, const std::vector<double>& ys) {
        X.AddRange(xs);
        Y.AddRange(ys);
    }
    template <class T> std::unique_ptr<T> Curve() {
        auto curve = std::make_unique<T>();
        curve->SetXData(&X);
        curve->SetYData(&Y);
        return curve;
    }
};

std::vector<double> Range(int n, double step, double from = 0) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + i * step);
    return v;
}

void ExpectRelative(double actual, double expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

// A noisy quadratic: y = 1.5 - 0.8 x + 0.05 x^2 plus normal noise (sd 0.05), x = 0 .. 20.
const std::vector<double> kQuadY{1.4802,  0.7632,  0.1304,  -0.4986, -0.8616, -1.2372, -1.4609,
                                 -1.6364, -1.6419, -1.6969, -1.4112, -1.1899, -0.93,   -0.417,
                                 0.1222,  0.6627,  1.5298,  2.3207,  3.2875,  4.3199,  5.4786};

} // namespace

// ---- polynomial and general linear least squares ------------------------------------------

TEST(Polynomial, NoisyQuadraticMatchesLeastSquares) {
    // Reference: numpy 1.24, lstsq on the Vandermonde matrix (polyfit gives the same to 1e-14);
    // errors sqrt(diag((V^T V)^-1) * SR / (n - 3)).
    TData d(Range(21, 1), kQuadY);
    auto p = d.Curve<TRtPolynomial>();
    p->Order = 2;
    p->Calculate();
    ASSERT_EQ(p->Fit.Coefficients.size(), 3u);
    const double c[] = {1.4927541501976567, -0.7925159038901578, 0.04954498350619607};
    const double e[] = {0.024521085824690654, 0.005681852716267261, 0.0002742798143342594};
    for (int k = 0; k < 3; ++k) {
        ExpectRelative(p->Fit.Coefficients[k], c[k], 1e-10, "coefficient");
        ExpectRelative(p->Fit.Errors[k], e[k], 1e-8, "error");
    }
    ExpectRelative(p->Fit.SumOfResiduals, 0.030376735650390636, 1e-8, "residuals");
    ExpectRelative(p->Fit.Probability, 0.9996443012520866, 1e-12, "R^2");
    EXPECT_EQ(p->Fit.Count, 21);
    EXPECT_NEAR(p->GetY(10), c[0] + 10 * c[1] + 100 * c[2], 1e-10);
    EXPECT_EQ(p->GetFormula(), "Y=a0+a1*X+a2*X^2");
    EXPECT_TRUE(p->LastError().isEmpty());
}

TEST(Polynomial, DistantXKeepsTheCurve) {
    // The same data 10^4 further right: a well-conditioned fit draws the same curve there.
    TData near(Range(21, 1), kQuadY), far(Range(21, 1, 10000), kQuadY);
    auto a = near.Curve<TRtPolynomial>();
    auto b = far.Curve<TRtPolynomial>();
    a->Order = b->Order = 3;
    a->Calculate();
    b->Calculate();
    for (double x : {0.0, 3.3, 10.0, 17.5, 20.0})
        EXPECT_NEAR(b->GetY(x + 10000), a->GetY(x), 1e-7) << x;
}

TEST(GeneralLinearLeastSquares, SineBasisMatchesLeastSquares) {
    // y = 2 + 3 sin x - cos x plus noise (sd 0.05); reference numpy 1.24 lstsq with the basis
    // [1, sin x, cos x] and its covariance scaled by SR / (n - 3).
    const std::vector<double> y{1.0017, 1.8413, 2.6219, 3.2877, 3.9692, 4.5053, 4.9502, 5.1274, 5.1814,
                                4.87,   4.6749, 4.0645, 3.4474, 2.6627, 1.8652, 1.129,  0.4245, -0.249,
                                -0.7294, -1.0012, -1.204, -1.1646, -0.8055, -0.4196, 0.1056};
    TData d(Range(25, 0.25), y);
    auto g = d.Curve<TRtGeneralLinearLeastSquares>();
    g->BasisFunctions = "1; SIN(X); COS(X)";
    g->Calculate();
    ASSERT_TRUE(g->LastError().isEmpty()) << g->LastError().toStdString();
    EXPECT_EQ(g->Order, 2);
    const double c[] = {1.9986772293966912, 3.008827586336938, -1.0107210906821096};
    const double e[] = {0.009332871646271165, 0.013164460354197797, 0.013232804289908081};
    for (int k = 0; k < 3; ++k) {
        ExpectRelative(g->Fit.Coefficients[k], c[k], 1e-10, "coefficient");
        ExpectRelative(g->Fit.Errors[k], e[k], 1e-8, "error");
    }
    ExpectRelative(g->Fit.SumOfResiduals, 0.0479036415457902, 1e-8, "residuals");
    EXPECT_EQ(g->GetFormula(), "Y=a0*(1)+a1*(SIN(X))+a2*(COS(X))");

    // The same basis given by the event.
    auto h = d.Curve<TRtGeneralLinearLeastSquares>();
    h->Order = 2;
    h->BasisFunction = [](double x, std::vector<double>& v) { v = {1, std::sin(x), std::cos(x)}; };
    h->Calculate();
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(h->Fit.Coefficients[k], c[k], 1e-10);
    EXPECT_NEAR(h->GetY(1.3), g->GetY(1.3), 1e-12);
}

// ---- the simplex fit ----------------------------------------------------------------------

TEST(Simplex, FindsTheMinimumOfRosenbrocksValley) {
    // f = 100 (y - x^2)^2 + (1 - x)^2 from (-1.2, 1), the textbook test: minimum 0 at (1, 1).
    TRtSimplex simplex;
    simplex.MaxIterations = 5000;
    int iterations = 0, corners = 0;
    simplex.OnIteration = [&iterations](int i) { iterations = i; };
    simplex.OnNewCorner = [&corners](const std::vector<double>&, double) { ++corners; };
    const auto result = simplex.Minimize(
        [](const std::vector<double>& p) { return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2); },
        {-1.2, 1});
    EXPECT_TRUE(result.Converged);
    EXPECT_NEAR(result.Best[0], 1, 1e-6);
    EXPECT_NEAR(result.Best[1], 1, 1e-6);
    EXPECT_LT(result.Value, 1e-12);
    EXPECT_EQ(iterations, result.Iterations);
    EXPECT_GT(corners, 10);
}

TEST(FittedLine, ExponentialDecayWithinItsErrors) {
    // y = 5 exp(-x / 12) + 0.4 plus noise (sd 0.03). Reference: scipy 1.10 curve_fit from
    // (1, 10, 0) with xtol = ftol = gtol = 1e-15; errors sqrt(diag(pcov)).
    const std::vector<double> y{5.4,    4.6414, 3.9744, 3.4059, 2.9534, 2.5432, 2.2412, 1.9972, 1.7032, 1.497,
                                1.3591, 1.2101, 1.0798, 0.9449, 0.884,  0.8313, 0.7071, 0.6804, 0.5919, 0.572,
                                0.5231, 0.5439, 0.4898, 0.5163, 0.4963, 0.4719, 0.3901, 0.4394, 0.4456, 0.4432};
    TData d(Range(30, 2), y);
    auto f = d.Curve<TRtFittedLine>();
    f->Expression = "A0*EXP(-X/A1)+A2";
    f->Order = 3;
    f->Coefficients = "1 10 0";
    f->DoCovariance = true;
    int iterations = 0;
    f->OnIteration = [&iterations](TRtFittedLine*, int i) { iterations = i; };
    f->Calculate();
    ASSERT_TRUE(f->LastError().isEmpty()) << f->LastError().toStdString();
    EXPECT_TRUE(f->Converged);
    EXPECT_EQ(iterations, f->IterationsUsed);
    const double a[] = {5.0157757400449805, 12.082858718355697, 0.3775623734541191};
    const double e[] = {0.01780393854203446, 0.09912217533724715, 0.009056172643323628};
    const double truth[] = {5, 12, 0.4};
    for (int k = 0; k < 3; ++k) {
        ExpectRelative(f->Fitted[k], a[k], 1e-6, "coefficient");
        ExpectRelative(f->Errors[k], e[k], 1e-4, "error");
        EXPECT_LT(std::fabs(f->Fitted[k] - truth[k]), 3 * f->Errors[k]) << k;
    }
    ExpectRelative(f->SumOfResiduals, 0.01698042718440242, 1e-9, "residuals");
    EXPECT_NEAR(f->GetY(10), a[0] * std::exp(-10 / a[1]) + a[2], 1e-5);
    EXPECT_EQ(f->GetFormula(), "Y=A0*EXP(-X/A1)+A2");
    // The start values stay what the user gave.
    EXPECT_EQ(f->Coefficients, "1 10 0");
}

TEST(FittedLine, AddedPointsRefitFromTheLastResult) {
    // The decay of ExponentialDecay, as its points arrive: the refit after a new point starts
    // from the last fit and takes fewer iterations (the restart that confirms a minimum costs
    // as much as ever), and ends where a fresh fit ends. The runs are deterministic.
    std::vector<double> xs = Range(30, 2), ys;
    for (double x : xs)
        ys.push_back(5 * std::exp(-x / 12) + 0.4 + 0.03 * std::sin(7 * x));
    TData d(std::vector<double>(xs.begin(), xs.end() - 1), std::vector<double>(ys.begin(), ys.end() - 1));
    auto f = d.Curve<TRtFittedLine>();
    f->Expression = "A0*EXP(-X/A1)+A2";
    f->Order = 3;
    f->Coefficients = "1 10 0";
    f->Calculate();
    const int cold = f->IterationsUsed;
    d.X.Add(xs.back());
    d.Y.Add(ys.back());
    f->Calculate();
    // A slow machine (or a sanitizer) can make the first fit long enough for the refit to wait
    // its turn (ten times the fit's processor time): it comes once that has passed.
    for (int i = 0; i < 600 && f->Count != static_cast<int>(xs.size()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f->Calculate();
    }
    ASSERT_EQ(f->Count, static_cast<int>(xs.size()));
    EXPECT_TRUE(f->Converged);
    EXPECT_LT(f->IterationsUsed * 4, cold * 3) << cold;
    TData all(xs, ys);
    auto fresh = all.Curve<TRtFittedLine>();
    fresh->Expression = f->Expression;
    fresh->Order = 3;
    fresh->Coefficients = f->Coefficients;
    fresh->Calculate();
    for (int k = 0; k < 3; ++k)
        ExpectRelative(f->Fitted[k], fresh->Fitted[k], 1e-6, "coefficient");
    // Other settings start from the start values again.
    f->Iterations = 999;
    f->Calculate();
    EXPECT_GT(f->IterationsUsed * 4, cold * 3);
}

TEST(FittedLine, ArrheniusLawWithinItsErrors) {
    // sigma = 1000 exp(-0.45 eV / (k T)) with 2 % noise, T = 300 .. 800 K. Reference: scipy
    // 1.10 curve_fit from (500, 0.4), xtol = ftol = gtol = 1e-15.
    const std::vector<double> s{2.671990e-05, 1.041540e-04, 3.248640e-04, 8.814207e-04, 2.184580e-03,
                                4.536207e-03, 9.118833e-03, 1.710361e-02, 2.878066e-02, 4.777699e-02,
                                7.542295e-02, 1.138622e-01, 1.619545e-01, 2.355161e-01, 3.330948e-01,
                                4.231528e-01, 5.855226e-01, 7.462722e-01, 9.343838e-01, 1.232293e+00,
                                1.484895e+00};
    TData d(Range(21, 25, 300), s);
    auto f = d.Curve<TRtFittedLine>();
    f->Expression = "A0*EXP(-A1/(8.617333262E-5*X))";
    f->Order = 2;
    f->Coefficients = "500 0.4";
    f->Iterations = 5000;
    f->DoCovariance = true;
    f->Calculate();
    ASSERT_TRUE(f->LastError().isEmpty()) << f->LastError().toStdString();
    const double a[] = {1141.5145274139397, 0.45775067000923464};
    const double e[] = {73.0125427457747, 0.004183093224676544};
    const double truth[] = {1000, 0.45};
    for (int k = 0; k < 2; ++k) {
        ExpectRelative(f->Fitted[k], a[k], 1e-6, "coefficient");
        ExpectRelative(f->Errors[k], e[k], 1e-4, "error");
        EXPECT_LT(std::fabs(f->Fitted[k] - truth[k]), 3 * f->Errors[k]) << k;
    }
    ExpectRelative(f->SumOfResiduals, 0.0018036965658560975, 1e-8, "residuals");
}

TEST(FittedLine, CoefficientsWithoutCovarianceHaveNoErrors) {
    TData d(Range(10, 1), Range(10, 2, 1));  // y = 1 + 2x
    auto f = d.Curve<TRtFittedLine>();
    f->Expression = "A0+A1*X";
    f->Order = 2;
    f->Calculate();
    EXPECT_NEAR(f->Fitted[0], 1, 1e-7);
    EXPECT_NEAR(f->Fitted[1], 2, 1e-7);
    EXPECT_TRUE(std::isnan(f->Errors[0]));
    EXPECT_TRUE(std::isnan(f->Result("DeltaA1")));
    EXPECT_NEAR(f->Result("A1"), 2, 1e-7);
}

// ---- interpolation, differential, integral -------------------------------------------------

namespace {
// Points on which Akima's interpolation and the spline differ visibly (a flat run, then a rise).
const std::vector<double> kKnotX{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5, 12.0};
const std::vector<double> kKnotY{10, 10, 10, 10, 10, 10, 10.5, 15, 50, 60, 85, 90};
const std::vector<double> kAt{0.5, 2.7, 5.5, 6.3, 7.25, 8.5, 9.9, 11.1};
} // namespace

TEST(Interpolation, AkimaAndCubicSplineThroughKnownPoints) {
    // Reference: scipy 1.10 Akima1DInterpolator and CubicSpline(bc_type='natural'), values,
    // first derivatives and (spline) integrals from 0.
    struct TCase {
        TRtInterpolation::TInterpolationMethod Method;
        std::vector<double> Value, Slope;
    };
    const TCase cases[] = {
        {TRtInterpolation::Akima,
         {10.0, 10.0, 10.179435483870968, 11.006449388209122, 21.014205533864235, 55.01705985572236,
          75.62608695652175, 89.88},
         {0.0, 0.0, 0.6088709677419355, 2.8362402669632907, 36.48119781196846, 7.791967245077013,
          17.942028985507246, 4.400000000000004}},
        {TRtInterpolation::CubicSpline,
         {9.998896429018725, 9.987454605084864, 10.692639030308092, 9.606271215769576, 22.619813727177654,
          57.11990970477331, 74.58822897244868, 89.85270841102053},
         {-0.0007357139875167435, 0.012153995073776624, 1.102621133654059, -2.369806188276269,
          35.83701507267276, 6.427679615751744, 19.63857087159907, 3.72954283486397}},
    };
    const double splineIntegral[] = {4.999678125130461, 26.99574308529683, 55.083361130093124, 63.471217035245985,
                                     75.65324600615013, 130.5443047219783, 219.60165840157427, 320.41121045771706};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Method);
        TData d(kKnotX, kKnotY);
        auto i = d.Curve<TRtInterpolation>();
        auto s = d.Curve<TRtDifferential>();
        auto n = d.Curve<TRtIntegral>();
        i->InterpolationMethod = s->InterpolationMethod = n->InterpolationMethod = c.Method;
        i->Calculate();
        s->Calculate();
        n->Calculate();
        for (size_t k = 0; k < kAt.size(); ++k) {
            EXPECT_NEAR(i->GetY(kAt[k]), c.Value[k], 1e-12) << kAt[k];
            EXPECT_NEAR(s->GetY(kAt[k]), c.Slope[k], 1e-11) << kAt[k];
            if (c.Method == TRtInterpolation::CubicSpline) {
                EXPECT_NEAR(n->GetY(kAt[k]), splineIntegral[k], 1e-10) << kAt[k];
            }
        }
        for (size_t k = 0; k < kKnotX.size(); ++k)
            EXPECT_NEAR(i->GetY(kKnotX[k]), kKnotY[k], 1e-12);
        // No value beyond the points.
        EXPECT_TRUE(std::isnan(i->GetY(-0.1)));
        EXPECT_TRUE(std::isnan(i->GetY(12.1)));
        EXPECT_EQ(i->Result("Count"), 12);
        EXPECT_EQ(i->Result("CalculationStart"), 0);
        EXPECT_EQ(i->Result("CalculationStop"), 12);
    }
}

TEST(Interpolation, DerivativeAndIntegralOfSineOnAFineGrid) {
    // Closed forms: d sin / dx = cos x, integral from 0 = 1 - cos x.
    const int n = 401;
    const double h = 2 * M_PI / (n - 1);
    std::vector<double> xs = Range(n, h), ys;
    for (double x : xs)
        ys.push_back(std::sin(x));
    struct TCase {
        TRtInterpolation::TInterpolationMethod Method;
        double SlopeTolerance, IntegralTolerance;
    };
    // Akima's slopes are second-order accurate (h^2 ~ 2.5e-4); the natural spline is fourth
    // order, and its end conditions are exact for a sine over whole periods.
    for (const TCase& c : {TCase{TRtInterpolation::Akima, 2e-4, 1e-7}, TCase{TRtInterpolation::CubicSpline, 1e-7, 1e-9}}) {
        SCOPED_TRACE(c.Method);
        TData d(xs, ys);
        auto s = d.Curve<TRtDifferential>();
        auto n2 = d.Curve<TRtIntegral>();
        s->InterpolationMethod = n2->InterpolationMethod = c.Method;
        s->Calculate();
        n2->Calculate();
        double worstSlope = 0, worstIntegral = 0;
        for (int k = 0; k <= 1000; ++k) {
            const double x = 2 * M_PI * k / 1000;
            worstSlope = std::max(worstSlope, std::fabs(s->GetY(x) - std::cos(x)));
            worstIntegral = std::max(worstIntegral, std::fabs(n2->GetY(x) - (1 - std::cos(x))));
        }
        EXPECT_LT(worstSlope, c.SlopeTolerance);
        EXPECT_LT(worstIntegral, c.IntegralTolerance);
        EXPECT_NEAR(n2->Total, 0, c.IntegralTolerance);
        EXPECT_NEAR(n2->Result("Total"), n2->Total, 0);
    }
}

TEST(Interpolation, ApproximativeSplineIsReinschsSmoothingSpline) {
    // A noisy sine (sd 0.1), x = 0 .. 6 by 0.15. The noise estimate is the one of the neighbour
    // lines; Reinsch's condition sum((g - y)^2) = E n sigma^2 gives lambda. Reference: numpy for
    // sigma, then scipy 1.10 make_smoothing_spline(x, y, lam) with lam found by brentq on the
    // condition, evaluated at 0.3, 1.55, 3, 4.42, 5.9.
    const std::vector<double> y{-0.0802, 0.017,   0.2707,  0.477,   0.6782,  0.6926,  0.7281,  0.7889,  1.0069,
                                1.1392,  1.0248,  0.8735,  0.878,   1.089,   0.8835,  0.6049,  0.6671,  0.4414,
                                0.3645,  0.2387,  0.0698,  0.0469,  -0.1641, -0.3625, -0.4016, -0.4886, -0.8521,
                                -0.8142, -0.9697, -0.9524, -1.1065, -0.996,  -1.0,    -1.0023, -1.0306, -0.8986,
                                -0.8819, -0.8048, -0.5282, -0.5307, -0.1624};
    std::vector<double> xs = Range(41, 0.15);
    xs.back() = 6.0;  // as numpy's linspace writes the end
    const double at[] = {0.3, 1.55, 3.0, 4.42, 5.9};
    struct TCase {
        double Elasticity, Lambda, Residuals;
        std::vector<double> Values;
    };
    const TCase cases[] = {
        {1.0, 0.07502705737671428, 0.25030143089743556,
         {0.2776243880944351, 0.9973144630890278, 0.10491659211373992, -0.9990050599022625, -0.4138213094214788}},
        {0.5, 0.001560198839951011, 0.12515071544871767,
         {0.26980016792835276, 0.9938613970446515, 0.10978867709019839, -1.0225979202620397, -0.3667737380955784}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Elasticity);
        TData d(xs, y);
        auto s = d.Curve<TRtInterpolation>();
        s->InterpolationMethod = TRtInterpolation::ApproximativeSpline;
        s->ElasticityFactor = c.Elasticity;
        s->Calculate();
        ASSERT_TRUE(s->LastError().isEmpty()) << s->LastError().toStdString();
        ExpectRelative(s->NoiseEstimate, 0.07813394236001368, 1e-12, "noise");
        ExpectRelative(s->Lambda, c.Lambda, 1e-6, "lambda");
        ExpectRelative(s->SumOfResiduals, c.Residuals, 1e-8, "residuals");
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(s->GetY(at[k]), c.Values[k], 1e-7) << at[k];
    }
    // Elasticity 0 interpolates.
    TData d(xs, y);
    auto s = d.Curve<TRtInterpolation>();
    s->InterpolationMethod = TRtInterpolation::ApproximativeSpline;
    s->ElasticityFactor = 0;
    s->Calculate();
    for (size_t k = 0; k < xs.size(); ++k)
        EXPECT_NEAR(s->GetY(xs[k]), y[k], 1e-12);
}

TEST(Interpolation, SmoothPointsAveragesOverTheRange) {
    // y alternates 1, 2: a window of 2 in X takes three points, so an inner knot of value 1
    // becomes (2 + 1 + 2) / 3 and one of value 2 becomes (1 + 2 + 1) / 3.
    std::vector<double> ys;
    for (int i = 0; i < 10; ++i)
        ys.push_back(i % 2 ? 2 : 1);
    TData d(Range(10, 1), ys);
    auto s = d.Curve<TRtInterpolation>();
    s->InterpolationMethod = TRtInterpolation::CubicSpline;
    s->SmoothPoints = 1;
    s->SmoothingRange = 2;
    s->Calculate();
    EXPECT_NEAR(s->GetY(4), 5.0 / 3, 1e-12);
    EXPECT_NEAR(s->GetY(5), 4.0 / 3, 1e-12);
    EXPECT_NEAR(s->GetY(0), 1.5, 1e-12);  // the window holds two points at the ends
}

// ---- Fourier transform --------------------------------------------------------------------

TEST(DiscreteFourier, TransformEqualsTheDirectSum) {
    // Radix 2 (16, 64) and Bluestein (3, 7, 37, 100, 250) against F_k = sum y_n e^(-2 pi i k n / N).
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t n : {1u, 2u, 3u, 7u, 16u, 37u, 64u, 100u, 250u}) {
        SCOPED_TRACE(n);
        std::vector<std::complex<double>> y(n);
        for (auto& v : y)
            v = {u(rng), u(rng)};
        const auto F = RtFourier::Transform(y);
        ASSERT_EQ(F.size(), n);
        for (size_t k = 0; k < n; ++k) {
            std::complex<double> direct = 0;
            for (size_t j = 0; j < n; ++j)
                direct += y[j] * std::polar(1.0, -2 * M_PI * double(k * j % n) / double(n));
            EXPECT_NEAR(std::abs(F[k] - direct), 0, 1e-10 * double(n)) << k;
        }
    }
}

TEST(DiscreteFourier, AmplitudesOfTwoSines) {
    // y = 0.3 + 2 sin(2 pi 5 t) + 0.5 cos(2 pi f2 t + 30 deg): closed form. The frequencies lie
    // on bins, so every other amplitude is 0.
    struct TCase {
        int N;
        double Dt, F1, F2;
    };
    for (const TCase& c : {TCase{200, 0.01, 5, 12.5}, TCase{256, 1.0 / 256, 10, 40}}) {
        SCOPED_TRACE(c.N);
        std::vector<double> ys;
        for (int i = 0; i < c.N; ++i) {
            const double t = i * c.Dt;
            ys.push_back(0.3 + 2 * std::sin(2 * M_PI * c.F1 * t) + 0.5 * std::cos(2 * M_PI * c.F2 * t + M_PI / 6));
        }
        TData d(Range(c.N, c.Dt), ys);
        auto f = d.Curve<TRtDiscreteFourier>();
        f->Calculate();
        ASSERT_EQ(f->Frequencies.size(), size_t(c.N / 2 + 1));
        const double step = 1 / (c.N * c.Dt);
        EXPECT_NEAR(f->Result("FrequencyStep"), step, 1e-12);
        for (size_t k = 0; k < f->Frequencies.size(); ++k) {
            const double freq = f->Frequencies[k];
            EXPECT_NEAR(freq, k * step, 1e-9);
            const double expected = k == 0                           ? 0.3
                                    : std::fabs(freq - c.F1) < 1e-9 ? 2.0
                                    : std::fabs(freq - c.F2) < 1e-9 ? 0.5
                                                                     : 0.0;
            EXPECT_NEAR(f->Amplitudes[k], expected, 1e-10) << freq;
            if (std::fabs(freq - c.F1) < 1e-9) {
                EXPECT_NEAR(f->Phases[k], -90, 1e-8);  // a sine is a cosine 90 degrees late
            }
            if (std::fabs(freq - c.F2) < 1e-9) {
                EXPECT_NEAR(f->Phases[k], 30, 1e-8);
            }
        }
        EXPECT_NEAR(f->Result("PeakFrequency"), c.F1, 1e-9);
        EXPECT_NEAR(f->Result("PeakAmplitude"), 2, 1e-10);
        EXPECT_NEAR(f->Result("Mean"), 0.3, 1e-12);
        EXPECT_FALSE(f->Resampled);
        // The phase child series holds the same spectrum.
        EXPECT_EQ(f->Phase->XData()->Count(), int(f->Frequencies.size()));
        EXPECT_NEAR(f->GetY(c.F1), 2, 1e-10);
    }
}

TEST(DiscreteFourier, UnevenXIsInterpolatedOntoEqualSteps) {
    // A slow line sampled unevenly: resampled, its mean and length kept.
    std::vector<double> xs{0, 0.9, 2.1, 3, 4, 5.2, 6, 7, 8.1, 9}, ys;
    for (double x : xs)
        ys.push_back(1 + 0.1 * x);
    TData d(xs, ys);
    auto f = d.Curve<TRtDiscreteFourier>();
    f->Calculate();
    EXPECT_TRUE(f->Resampled);
    EXPECT_NEAR(f->Result("Mean"), 1.45, 1e-12);  // the line's mean over 0 .. 9
    EXPECT_NEAR(f->Result("FrequencyStep"), 0.1, 1e-12);
}

// ---- what every calculated series shares ---------------------------------------------------

namespace {
// One curve of each kind, set up for the data of NaNAndOutliers.
std::vector<std::unique_ptr<TRtFunctionSeries>> OneOfEach() {
    std::vector<std::unique_ptr<TRtFunctionSeries>> list;
    list.push_back(std::make_unique<TRtLinearRegression>());
    auto p = std::make_unique<TRtPolynomial>();
    p->Order = 2;
    list.push_back(std::move(p));
    auto g = std::make_unique<TRtGeneralLinearLeastSquares>();
    g->BasisFunctions = "1; X; EXP(-X)";
    list.push_back(std::move(g));
    auto f = std::make_unique<TRtFittedLine>();
    f->Expression = "A0+A1*X+A2*X*X";
    f->Order = 3;
    f->DoCovariance = true;
    list.push_back(std::move(f));
    list.push_back(std::make_unique<TRtMovingAverage>());
    for (auto method : {TRtInterpolation::Akima, TRtInterpolation::CubicSpline, TRtInterpolation::ApproximativeSpline}) {
        auto i = std::make_unique<TRtInterpolation>();
        i->InterpolationMethod = method;
        list.push_back(std::move(i));
    }
    list.push_back(std::make_unique<TRtDifferential>());
    list.push_back(std::make_unique<TRtIntegral>());
    list.push_back(std::make_unique<TRtDiscreteFourier>());
    return list;
}
} // namespace

TEST(Curves, NaNAndOutlierPointsTakeNoPart) {
    // The same data once clean and once with a point whose Y is NaN and a wild point marked as
    // outlier in between: every kind computes the same results.
    std::vector<double> xs = Range(16, 0.5), ys;
    for (double x : xs)
        ys.push_back(std::cos(x) + 0.1 * x * x + 0.01 * std::sin(7 * x));
    std::vector<double> dirtyX = xs, dirtyY = ys;
    dirtyX.insert(dirtyX.begin() + 5, 2.3);
    dirtyY.insert(dirtyY.begin() + 5, std::nan(""));
    dirtyX.insert(dirtyX.begin() + 9, 3.6);
    dirtyY.insert(dirtyY.begin() + 9, 1e6);
    TData clean(xs, ys), dirty(dirtyX, dirtyY);
    dirty.Y.AddOutlier(9);
    auto a = OneOfEach();
    auto b = OneOfEach();
    for (size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE(a[k]->KindName().toStdString());
        a[k]->SetXData(&clean.X);
        a[k]->SetYData(&clean.Y);
        b[k]->SetXData(&dirty.X);
        b[k]->SetYData(&dirty.Y);
        a[k]->Calculate();
        b[k]->Calculate();
        EXPECT_TRUE(b[k]->LastError().isEmpty()) << b[k]->LastError().toStdString();
        const auto ra = a[k]->Results(), rb = b[k]->Results();
        ASSERT_EQ(ra.size(), rb.size());
        for (int r = 0; r < ra.size(); ++r) {
            if (std::isnan(ra[r].Value)) {
                EXPECT_TRUE(std::isnan(rb[r].Value)) << ra[r].Name.toStdString();
                continue;
            }
            EXPECT_NEAR(rb[r].Value, ra[r].Value, 1e-9 * (1 + std::fabs(ra[r].Value))) << ra[r].Name.toStdString();
        }
        if (!qobject_cast<TRtDiscreteFourier*>(a[k].get())) {
            for (double x : {0.7, 2.3, 4.9}) {
                EXPECT_NEAR(b[k]->GetY(x), a[k]->GetY(x), 1e-9) << x;
            }
        }
        b[k]->SetXData(nullptr);
        b[k]->SetYData(nullptr);
        a[k]->SetXData(nullptr);
        a[k]->SetYData(nullptr);
    }
}

TEST(Curves, AWeightCountsAsThatManyEqualPoints) {
    // Weight 2 (or -2: its magnitude counts) on some points gives what those points given
    // twice give, for every kind that weighs its points.
    std::vector<double> xs = Range(12, 0.5), ys;
    for (double x : xs)
        ys.push_back(std::cos(x) + 0.2 * x + 0.05 * std::sin(9 * x));
    std::vector<double> weights(xs.size(), 1.0), twiceX = xs, twiceY = ys;
    for (size_t i : {2u, 5u, 9u}) {
        weights[i] = i == 5 ? -2 : 2;
        twiceX.push_back(xs[i]);
        twiceY.push_back(ys[i]);
    }
    TData weighted(xs, ys), twice(twiceX, twiceY);
    TRtDoubleVector w;
    w.AddRange(weights);
    auto a = OneOfEach();
    auto b = OneOfEach();
    for (size_t k = 0; k < a.size(); ++k) {
        if (qobject_cast<TRtDiscreteFourier*>(a[k].get()) || qobject_cast<TRtMovingAverage*>(a[k].get()))
            continue;  // the transform takes no weights; the average weighs by neighbourhood
        SCOPED_TRACE(a[k]->KindName().toStdString());
        a[k]->SetXData(&weighted.X);
        a[k]->SetYData(&weighted.Y);
        a[k]->Weight = &w;
        b[k]->SetXData(&twice.X);
        b[k]->SetYData(&twice.Y);
        a[k]->Calculate();
        b[k]->Calculate();
        // Counts and the plain statistics of X and Y count points, not weights.
        for (const auto& r : b[k]->Results()) {
            if (r.Name != u"Count" && r.Name != u"IterationsUsed" && !r.Name.startsWith(u"Variance") &&
                r.Name != u"AverageX" && r.Name != u"AverageY" && r.Name != u"Correlation" && !std::isnan(r.Value)) {
                EXPECT_NEAR(a[k]->Result(r.Name), r.Value, 1e-7 * (1 + std::fabs(r.Value))) << r.Name.toStdString();
            }
        }
        for (double x : {0.3, 2.6, 5.1})
            EXPECT_NEAR(a[k]->GetY(x), b[k]->GetY(x), 1e-7) << x;
        for (auto* c : {a[k].get(), b[k].get()}) {
            c->Weight = nullptr;
            c->SetXData(nullptr);
            c->SetYData(nullptr);
        }
    }
}

TEST(Curves, LogarithmicAxesFitInDecades) {
    // y = 10 x^2 on log-log axes is a straight line in lg: lg y = 1 + 2 lg x. A polynomial of
    // order 1, a fit of A0+A1*X and an interpolation all follow it exactly.
    std::vector<double> xs, ys;
    for (double x : {0.01, 0.03, 0.1, 0.5, 1.0, 7.0, 30.0, 100.0}) {
        xs.push_back(x);
        ys.push_back(10 * x * x);
    }
    TData d(xs, ys);
    TRtAxis ax, ay;
    ax.Scaling = ay.Scaling = TRtAxis::Log;
    auto p = d.Curve<TRtPolynomial>();
    p->Order = 1;
    auto f = d.Curve<TRtFittedLine>();
    f->Expression = "A0+A1*X";
    f->Order = 2;
    auto i = d.Curve<TRtInterpolation>();
    i->InterpolationMethod = TRtInterpolation::CubicSpline;
    for (TRtFunctionSeries* c : std::initializer_list<TRtFunctionSeries*>{p.get(), f.get(), i.get()}) {
        c->XAxis = &ax;
        c->YAxis = &ay;
        c->Calculate();
        for (double x : {0.02, 0.4, 3.0, 50.0})
            EXPECT_NEAR(c->GetY(x) / (10 * x * x), 1, 1e-6) << c->KindName().toStdString() << ' ' << x;
    }
    EXPECT_NEAR(p->Fit.Coefficients[0], 1, 1e-12);
    EXPECT_NEAR(p->Fit.Coefficients[1], 2, 1e-12);
    EXPECT_EQ(p->GetFormula(), "lg(Y)=a0+a1*lg(X)");
    EXPECT_EQ(f->GetFormula(), "lg(Y)=A0+A1*X with lg(X) for X");
    EXPECT_NEAR(f->Fitted[1], 2, 1e-7);
    for (TRtFunctionSeries* c : std::initializer_list<TRtFunctionSeries*>{p.get(), f.get(), i.get()})
        c->XAxis = c->YAxis = nullptr;
}

TEST(Curves, FailuresAreReportedWithAReason) {
    struct TCase {
        const char* Name;
        std::function<TRtFunctionSeries*()> Make;
        std::vector<double> X;
        const char* Reason;
    };
    const std::vector<double> three{0, 1, 2}, one{1}, same{2, 2, 2, 2};
    const TCase cases[] = {
        {"polynomial", [] { auto* p = new TRtPolynomial; p->Order = 3; return p; }, three,
         "Too few points for a polynomial of order 3"},
        {"same X", [] { auto* p = new TRtPolynomial; p->Order = 1; return p; }, same,
         "Singular system: too few distinct X values"},
        {"dependent basis", [] { auto* g = new TRtGeneralLinearLeastSquares; g->BasisFunctions = "X; 2*X"; return g; },
         three, "Singular system: the basis functions are not independent on these points"},
        {"bad basis", [] { auto* g = new TRtGeneralLinearLeastSquares; g->BasisFunctions = "1; SIN(X"; return g; },
         three, "Basis function SIN(X: Missing bracket \")\" in expression SIN(X."},
        {"no expression", [] { auto* f = new TRtFittedLine; f->Order = 1; return f; }, three, "No expression defined"},
        {"bad expression", [] { auto* f = new TRtFittedLine; f->Expression = "A0*"; f->Order = 1; return f; },
         three, "Syntax error in expression A0*"},
        {"coefficient beyond order", [] { auto* f = new TRtFittedLine; f->Expression = "A0+A2*X"; f->Order = 2; return f; },
         three, "The expression uses A2, but the line has only 2 coefficients (A0 to A1)"},
        {"no value at start", [] { auto* f = new TRtFittedLine; f->Expression = "LN(A0-X)"; f->Order = 1; return f; },
         three, "The expression has no value at some points for the start values"},
        {"interpolation", [] { return new TRtInterpolation; }, one, "Too few points with different X for an interpolation"},
        {"same X interpolation", [] { return new TRtDifferential; }, same,
         "Too few points with different X for an interpolation"},
        {"fourier", [] { return new TRtDiscreteFourier; }, one, "Too few points with different X for a Fourier transform"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TData d(c.X, std::vector<double>(c.X.size(), 1.0));
        std::unique_ptr<TRtFunctionSeries> curve(c.Make());
        curve->SetXData(&d.X);
        curve->SetYData(&d.Y);
        QString reported;
        curve->OnCalculationError = [&reported](TRtFunctionSeries*, const QString& reason) { reported = reason; };
        EXPECT_NO_THROW(curve->Calculate());
        EXPECT_EQ(reported.toStdString(), c.Reason);
        EXPECT_EQ(curve->LastError().toStdString(), c.Reason);
        EXPECT_FALSE(curve->HasCurve());
        EXPECT_TRUE(std::isnan(curve->GetY(1)));
        curve->SetXData(nullptr);
        curve->SetYData(nullptr);
    }
}

TEST(Curves, RecalculateOnlyWhenTheirInputsChange) {
    // A fit is not repeated for a repaint; a new point, a changed setting or a changed outlier
    // mark computes again.
    TData d(Range(20, 1), kQuadY);
    auto f = d.Curve<TRtFittedLine>();
    f->Expression = "A0+A1*X+A2*X*X";
    f->Order = 3;
    // However slow the machine: no refit waits for its time share here.
    f->RefitAtOnceBelowNs = std::numeric_limits<qint64>::max();
    int runs = 0;
    f->OnIteration = [&runs](TRtFittedLine*, int i) { runs += i == 1; };
    f->Calculate();
    f->Calculate();
    EXPECT_EQ(runs, 1);
    d.X.Add(20);
    d.Y.Add(kQuadY[20]);
    f->Calculate();
    EXPECT_EQ(runs, 2);
    f->Coefficients = "1 -1 0.1";
    f->Calculate();
    EXPECT_EQ(runs, 3);
    d.Y.AddOutlier(3);
    f->Calculate();
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(f->Count, 20);
}

TEST(Curves, CaptionVariablesFollowTheResults) {
    // A regression's slope with its error in a caption text, before and after points arrive.
    TData d({0, 1, 2}, {1, 3, 5});
    auto r = d.Curve<TRtLinearRegression>();
    r->setObjectName("S_FITR");
    r->Calculate();
    const QString caption = "m=<%Slope;0.00%>±<%DeltaSlope;0.00%>, a=<%Offset;0.0%>";
    EXPECT_EQ(RtReplaceReferences(caption, r.get()), "m=2.00±0.00, a=1.0");
    d.X.AddRange({3, 4});
    d.Y.AddRange({8, 8});
    r->Calculate();
    // x 0..4, y 1 3 5 8 8: slope 1.9, offset 1.2, residuals 1.9, delta slope sqrt(1.9 / 30).
    EXPECT_EQ(RtReplaceReferences(caption, r.get()), "m=1.90±0.25, a=1.2");
    // Any caption reaches it by its key; the descriptions are those of the library.
    TRtVariableRegistry& registry = TRtVariableRegistry::Instance();
    EXPECT_EQ(RtReplaceReferences("<%S_FITR.Slope;0.0%>"), "1.9");
    EXPECT_EQ(RtReplaceReferences("<%S_FITR.Formula%>"), "Y=a+b(X)");
    EXPECT_EQ(registry.Description("S_FITR.Slope"), "The slope m of the regression line Y=a+mX");
    EXPECT_EQ(registry.Description("S_FITR.DeltaOffset"), "Statistical error of offset a of the regression line Y=a+mX");
    EXPECT_EQ(registry.Description("S_FITR.Formula"), "Formula used for calculation");
    EXPECT_EQ(registry.Description("S_FITR.CalculationStart"), "Start value of range used for calculation");
    EXPECT_EQ(registry.Description("S_FITR.DisplayStop"), "Stop value of range used for display of line");
    EXPECT_EQ(registry.KeysOf(r.get()).size(), 16);  // formula, 11 results, 4 range ends

    // A polynomial's coefficients come and go with its order.
    auto p = d.Curve<TRtPolynomial>();
    p->setObjectName("S_FITF1");
    p->Order = 1;
    p->Calculate();
    EXPECT_EQ(RtReplaceReferences("<%A1;0.0%> <%S_FITF1.A0;0.0%>", p.get()), "1.9 1.2");
    EXPECT_EQ(registry.Description("S_FITF1.DeltaA1"), "Statistical error of coefficient a1");
    p->Order = 2;
    p->Calculate();
    EXPECT_TRUE(registry.KeysOf(p.get()).contains("S_FITF1.A2"));
    p.reset();
    EXPECT_FALSE(registry.NumberKeys().contains("S_FITF1.A2"));
}
