/*
 * Checks TRtLinearRegression's least-squares line against hand-worked sums, degenerate input,
 * weights, a fixed offset, outliers and calculation ranges. Each case attaches an X and a Y
 * vector, calls Calculate and reads the public result fields. A helper takes a regression that has
 * been recalculated through a run of changes and compares it with a new one computed over the same
 * data at once. Its tolerances scale with how badly conditioned X is.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <memory>

#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtvector.h"

namespace {
// X and Y are declared before R, so they are built before it and destroyed after it, since R keeps
// only their addresses. W stays empty and unattached unless a test sets R.Weight.
struct TFixture {
    TRtDoubleVector X, Y, W;
    TRtLinearRegression R;
    TFixture(std::vector<double> xs, std::vector<double> ys) {
        X.AddRange(xs);
        Y.AddRange(ys);
        R.SetXData(&X);
        R.SetYData(&Y);
    }
};
} // namespace

// The points lie on y = 1 + 2x. The variances divide by n - 1: sum (x-1)^2 = 2 gives 1 and sum
// (y-3)^2 = 8 gives 4, and GetY(10) = 1 + 2*10 = 21.
TEST(LinearRegression, ExactLine) {
    TFixture f({0, 1, 2}, {1, 3, 5});
    f.R.Calculate();
    EXPECT_DOUBLE_EQ(f.R.Slope, 2);
    EXPECT_DOUBLE_EQ(f.R.Offset, 1);
    EXPECT_DOUBLE_EQ(f.R.SumOfResiduals, 0);
    EXPECT_DOUBLE_EQ(f.R.Probability, 1);
    EXPECT_DOUBLE_EQ(f.R.Correlation, 1);
    EXPECT_DOUBLE_EQ(f.R.DeltaSlope, 0);
    EXPECT_DOUBLE_EQ(f.R.AverageX, 1);
    EXPECT_DOUBLE_EQ(f.R.AverageY, 3);
    EXPECT_DOUBLE_EQ(f.R.VarianceX, 1);
    EXPECT_DOUBLE_EQ(f.R.VarianceY, 4);
    EXPECT_DOUBLE_EQ(f.R.GetY(10), 21);
    EXPECT_EQ(f.R.GetFormula(), "Y=a+b(X)");
    // With the automatic bounds left as constructed, the calculation range spans the smallest and
    // largest X.
    EXPECT_EQ(f.R.CalculationStart, 0);
    EXPECT_EQ(f.R.CalculationStop, 2);
    EXPECT_EQ(f.R.DisplayStop, 2);
}

TEST(LinearRegression, ScatteredPointsMatchTheTextbookFormulas) {
    // x = 1..5, y = 2.1 3.9 6.2 7.8 10.1: slope 1.99, offset 0.05.
    TFixture f({1, 2, 3, 4, 5}, {2.1, 3.9, 6.2, 7.8, 10.1});
    f.R.Calculate();
    EXPECT_NEAR(f.R.Slope, 1.99, 1e-12);
    EXPECT_NEAR(f.R.Offset, 0.05, 1e-12);
    // residuals: 0.06 -0.13 0.18 -0.21 0.10
    const double sor = 0.0036 + 0.0169 + 0.0324 + 0.0441 + 0.01;
    EXPECT_NEAR(f.R.SumOfResiduals, sor, 1e-12);
    // DeltaSlope = sqrt(SSR / ((n - 2) * Sxx)) with n = 5 and Sxx = sum (x-3)^2 = 10.
    EXPECT_NEAR(f.R.DeltaSlope, std::sqrt(sor / (3 * 10)), 1e-12);
    // DeltaOffset = sqrt((1/n + meanX^2/Sxx) * SSR / (n - 2)), where 1/5 = 0.2 and 3^2/10 = 0.9.
    EXPECT_NEAR(f.R.DeltaOffset, std::sqrt((0.2 + 9.0 / 10) * sor / 3), 1e-12);
    const double syy = 39.708; // sum (y - 6.02)^2
    EXPECT_NEAR(f.R.Probability, 1 - sor / syy, 1e-12);
    // Probability is 1 - SSR/Syy, and Correlation is the slope times
    // sqrt(VarianceX)/sqrt(VarianceY), with VarianceX = 10/4 = 2.5.
    EXPECT_NEAR(f.R.Correlation, std::sqrt(2.5) * 1.99 / std::sqrt(syy / 4), 1e-12);
}

TEST(LinearRegression, DegenerateData) {
    {
        TFixture two({1, 2}, {1, 3});
        two.R.Calculate();
        EXPECT_DOUBLE_EQ(two.R.Slope, 2);
        EXPECT_EQ(two.R.DeltaSlope, 0); // W - 2 = 0
        EXPECT_EQ(two.R.DeltaOffset, 0);
    }
    {
        // Equal X makes Sxx zero: slope and offset report DBL_MAX, while the fit measures report a
        // perfect fit.
        TFixture sameX({3, 3, 3}, {1, 2, 3});
        sameX.R.Calculate();
        EXPECT_EQ(sameX.R.Slope, DBL_MAX);
        EXPECT_EQ(sameX.R.Offset, DBL_MAX);
        EXPECT_EQ(sameX.R.Correlation, 1);
        EXPECT_EQ(sameX.R.Probability, 1);
        EXPECT_EQ(sameX.R.SumOfResiduals, 0);
    }
    {
        // Slope 0 and offset equal to the mean Y, and the fit counts as perfect.
        TFixture flatY({1, 2, 3}, {4, 4, 4}); // Syy = 0: the division fails
        flatY.R.Calculate();
        EXPECT_EQ(flatY.R.Slope, 0);
        EXPECT_EQ(flatY.R.Offset, 4);
        EXPECT_EQ(flatY.R.Correlation, 1);
        EXPECT_EQ(flatY.R.Probability, 1);
    }
    {
        // One point inside the calculation range.
        TFixture one({1, 2, 3}, {5, 6, 7});
        // With both automatic bounds off, only x = 2 lies in [1.5, 2.5], so the averages are that
        // point's values.
        one.R.AutoStart = one.R.AutoStop = false;
        one.R.CalculationStart = 1.5;
        one.R.CalculationStop = 2.5;
        one.R.Calculate();
        EXPECT_EQ(one.R.AverageX, 2);
        EXPECT_EQ(one.R.AverageY, 6);
        EXPECT_EQ(one.R.Slope, 0);
        EXPECT_EQ(one.R.DeltaSlope, -DBL_MAX);
    }
}

// Weights -3 and 3 give the same fit, so only their magnitude counts; the unweighted fit differs.
TEST(LinearRegression, WeightsCountByTheirMagnitude) {
    TFixture a({0, 1, 2}, {1, 2, 6});
    a.W.AddRange({-3, 1, 1});
    a.R.Weight = &a.W;
    a.R.Calculate();
    TFixture b({0, 1, 2}, {1, 2, 6});
    b.W.AddRange({3, 1, 1});
    b.R.Weight = &b.W;
    b.R.Calculate();
    EXPECT_DOUBLE_EQ(a.R.Slope, b.R.Slope);
    EXPECT_DOUBLE_EQ(a.R.Offset, b.R.Offset);
    TFixture plain({0, 1, 2}, {1, 2, 6});
    plain.R.Calculate();
    EXPECT_NE(plain.R.Slope, a.R.Slope); // the weights do matter
}

// The preset Offset is kept and only the slope is fitted; DeltaOffset and Correlation come out as
// 0 in this mode.
TEST(LinearRegression, FixedOffset) {
    TFixture f({1, 2}, {3, 5});
    f.R.FixedOffset = true;
    f.R.Offset = 1;
    f.R.Calculate();
    EXPECT_DOUBLE_EQ(f.R.Slope, 2);
    EXPECT_EQ(f.R.Offset, 1);
    EXPECT_EQ(f.R.DeltaOffset, 0);
    EXPECT_EQ(f.R.Correlation, 0);
    EXPECT_DOUBLE_EQ(f.R.SumOfResiduals, 0);
}

// With (2, 100) marked, the remaining four points lie exactly on y = 1 + 2x.
TEST(LinearRegression, OutliersAndRangeLimitThePoints) {
    TFixture f({0, 1, 2, 3, 4}, {1, 3, 100, 7, 9});
    f.Y.AddOutlier(2);
    f.R.Calculate();
    EXPECT_DOUBLE_EQ(f.R.Slope, 2);
    EXPECT_DOUBLE_EQ(f.R.Offset, 1);
    // The last two points only.
    f.Y.ClearOutlieres();
    // Start 3 with the automatic stop keeps (3,7) and (4,9), which lie on the same line.
    f.R.AutoStart = false;
    f.R.CalculationStart = 3;
    f.R.Calculate();
    EXPECT_DOUBLE_EQ(f.R.Slope, 2);
    EXPECT_DOUBLE_EQ(f.R.Offset, 1);
}

// The X vector is checked first; with X but no Y it still throws.
TEST(LinearRegression, NeedsBothVectors) {
    TRtLinearRegression r;
    try {
        r.Calculate();
        ADD_FAILURE();
    } catch (const ERtCalculationError& e) {
        EXPECT_STREQ(e.what(), "No X vector defined for calculation");
    }
    TRtDoubleVector x;
    r.SetXData(&x);
    EXPECT_THROW(r.Calculate(), ERtCalculationError);
}

namespace {
// The results of a regression kept up to date as values arrive, against those of a new one
// computed over the same values at once.
void ExpectSameAsFresh(TRtLinearRegression& kept, TRtDoubleVector& x, TRtDoubleVector& y, const char* when) {
    // The new regression copies every setting that selects points, so any difference comes only
    // from what kept carried over from earlier calls.
    TRtLinearRegression fresh;
    fresh.SetXData(&x);
    fresh.SetYData(&y);
    fresh.OutliersVisible = kept.OutliersVisible;
    fresh.AutoStart = kept.AutoStart;
    fresh.AutoStop = kept.AutoStop;
    fresh.CalculationStart = kept.CalculationStart;
    fresh.CalculationStop = kept.CalculationStop;
    fresh.Calculate();
    kept.Calculate();
    // Both carry the rounding of the data's conditioning: X as days since 1899 spread over
    // minutes loses digits in either way of summing.
    const double kappa = fresh.VarianceX > 0 ? std::max(1.0, std::fabs(fresh.AverageX) / std::sqrt(fresh.VarianceX)) : 1.0;
    const double tol = 1e-12 * kappa;
    const double syy = fresh.VarianceY * (x.Count() - 1);
    auto near = [&](double a, double b, double allowed, const char* what) {
        EXPECT_NEAR(a, b, allowed) << what << " " << when << " (kappa " << kappa << ")";
    };
    near(kept.Slope, fresh.Slope, tol * std::fabs(fresh.Slope), "Slope");
    near(kept.Offset, fresh.Offset, tol * (std::fabs(fresh.Offset) + std::fabs(fresh.Slope * fresh.AverageX)), "Offset");
    near(kept.AverageX, fresh.AverageX, 1e-12 * std::fabs(fresh.AverageX), "AverageX");
    near(kept.AverageY, fresh.AverageY, 1e-12 * std::fabs(fresh.AverageY) + tol * std::sqrt(fresh.VarianceY), "AverageY");
    near(kept.VarianceX, fresh.VarianceX, tol * fresh.VarianceX, "VarianceX");
    near(kept.VarianceY, fresh.VarianceY, tol * fresh.VarianceY, "VarianceY");
    near(kept.Correlation, fresh.Correlation, tol, "Correlation");
    near(kept.Probability, fresh.Probability, tol, "Probability");
    near(kept.SumOfResiduals, fresh.SumOfResiduals, tol * syy, "SumOfResiduals");
    // The deltas are derived from the residual sum. When that sum is small next to syy it has lost
    // more digits, so the tolerance grows by syy/SSR; with no residual the factor is 1.
    const double residualShare = fresh.SumOfResiduals > 0 ? syy / fresh.SumOfResiduals : 1;
    near(kept.DeltaSlope, fresh.DeltaSlope, tol * residualShare * std::fabs(fresh.DeltaSlope), "DeltaSlope");
    near(kept.DeltaOffset, fresh.DeltaOffset, tol * residualShare * std::fabs(fresh.DeltaOffset), "DeltaOffset");
}
} // namespace

TEST(LinearRegression, ResultsFollowAppendsDeletesOutliersAndRanges) {
    // Time in days as a measurement keeps it (large X, small spread), a noisy slow rise, and
    // now and then a point without value.
    TRtDoubleVector x, y;
    TRtLinearRegression r;
    r.SetXData(&x);
    r.SetYData(&y);
    // The fixed seed makes the noise, and so every compared value, repeatable.
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0, 0.5);
    int i = 0;
    auto add = [&](int n) {
        for (int k = 0; k < n; ++k, ++i) {
            // i keeps counting across calls and through the Clear, so X rises one minute (1/1440
            // day) per point and stays sorted.
            x.Add(46000.0 + i / 1440.0);
            y.Add(i % 97 == 13 ? NAN : 20 + 0.01 * i + noise(rng));
        }
    };
    add(3);
    ExpectSameAsFresh(r, x, y, "three points");
    for (int step = 0; step < 50; ++step) {
        add(1 + step % 7);
        ExpectSameAsFresh(r, x, y, "appended");
    }
    add(20000);
    ExpectSameAsFresh(r, x, y, "many appended");
    y.AddOutlier(100);
    ExpectSameAsFresh(r, x, y, "outlier marked");
    add(10);
    ExpectSameAsFresh(r, x, y, "appended after the mark");
    r.OutliersVisible = true;
    ExpectSameAsFresh(r, x, y, "outliers visible");
    r.OutliersVisible = false;
    // Both vectors drop index 5 so their points stay paired.
    x.Delete(5);
    y.Delete(5);
    ExpectSameAsFresh(r, x, y, "point deleted");
    add(5);
    ExpectSameAsFresh(r, x, y, "appended after the delete");
    y.SetValue(7, 1000);
    ExpectSameAsFresh(r, x, y, "value changed");
    r.AutoStart = false;
    // Starting at the X of index 15000 with the automatic stop also covers the points appended
    // next.
    r.CalculationStart = x.GetValue(15000);
    ExpectSameAsFresh(r, x, y, "range from a point on");
    add(5);
    ExpectSameAsFresh(r, x, y, "appended within the range");
    r.AutoStart = true;
    add(5);
    ExpectSameAsFresh(r, x, y, "whole range again");
    x.Clear();
    y.Clear();
    add(4);
    ExpectSameAsFresh(r, x, y, "cleared and refilled");
}

// Recalculating after each of 198 single appends must not let rounding build up.
TEST(LinearRegression, AppendedExactLineStaysExact) {
    TFixture f({0, 1}, {1, 3});
    f.R.Calculate();
    for (int i = 2; i < 200; ++i) {
        f.X.Add(i);
        f.Y.Add(1 + 2 * i);
        f.R.Calculate();
    }
    EXPECT_DOUBLE_EQ(f.R.Slope, 2);
    EXPECT_DOUBLE_EQ(f.R.Offset, 1);
    EXPECT_DOUBLE_EQ(f.R.Correlation, 1);
    EXPECT_NEAR(f.R.SumOfResiduals, 0, 1e-9);
    EXPECT_NEAR(f.R.Probability, 1, 1e-12);
}
