#pragma once

#include <vector>

// A piecewise cubic through knots X[0] < X[1] < ...: on [X[i], X[i+1]] the value is
// A[i] + B[i] t + C[i] t^2 + D[i] t^3 with t = x - X[i]. Outside the knots there is no value.
struct TRtPiecewiseCubic {
    std::vector<double> X, A, B, C, D;
    bool Empty() const { return X.size() < 2; }
    // The interval of x (binary search), -1 outside the knots.
    int Interval(double x) const;
    double Value(double x) const;
    double Derivative(double x) const;
    // The integral from X[0] to x (the running integral over the knots is kept).
    double Integral(double x) const;
    // Prepares Integral (the integral up to every knot).
    void PrepareIntegral();
    std::vector<double> Cumulative;
};

namespace RtSpline {
// Points for the splines: X strictly ascending (equal X already merged), weights > 0.
struct TPoints {
    std::vector<double> X, Y, W;
};

// Akima (1970): local slopes from the neighbouring chords, the two chords beyond each end
// continued linearly; where both weights vanish the mean of the two chords is taken.
TRtPiecewiseCubic Akima(const TPoints& p);
// The natural cubic spline (second derivative 0 at both ends).
TRtPiecewiseCubic NaturalCubic(const TPoints& p);

// Reinsch (1967): the cubic spline g that minimises the integral of g''^2 among those with
// sum(((g(x_i) - y_i) / dy_i)^2) <= S, found by Newton's iteration on the Lagrange parameter
// p. The result equals the penalised fit sum(w_i (y_i - g)^2) + lambda * integral(g''^2) with
// w_i = 1 / dy_i^2 and lambda = 1 / p.
struct TSmoothing {
    TRtPiecewiseCubic Curve;
    double P = 0;            // the Lagrange parameter found
    double Residual = 0;     // sum(((g - y) / dy)^2)
    int Iterations = 0;
    bool Converged = false;
};
TSmoothing Reinsch(const TPoints& p, const std::vector<double>& dy, double S);

// The noise of the Y values estimated from the data: each point against the straight line of
// its two neighbours (Gasser, Sroka and Jennen-Steinmetz 1986), weights as 1 / variance.
double NoiseEstimate(const TPoints& p);

// Each Y replaced by the weighted mean of the points within +-range/2 in X (a moving window).
void SmoothWithin(TPoints& p, double range);
} // namespace RtSpline
