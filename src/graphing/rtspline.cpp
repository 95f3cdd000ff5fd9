/*
 * Builds piecewise cubic curves through or near sample points and evaluates them. Each piece k is
 * A + B t + C t² + D t³ with t = x - X[k]. Akima passes slopes at the knots to Hermite, while
 * NaturalCubic and Reinsch pass second derivatives to FromSecondDerivatives. Reinsch solves a
 * symmetric five-band system with TBand's L D Lᵀ factor, raising a parameter P by Newton steps
 * until the fit's residual reaches S. Integral needs PrepareIntegral after the coefficients are
 * set, and NoiseEstimate and SmoothWithin work on the points themselves using the weights W.
 */
#include "tavlo/rtspline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Returned by the evaluators for x outside the knot range, or for an integral that has not been
// prepared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

size_t Size(const RtSpline::TPoints& p) { return p.X.size(); }

// The cubic pieces of a Hermite curve through (x, y) with slopes d.
TRtPiecewiseCubic Hermite(const RtSpline::TPoints& p, const std::vector<double>& d) {
    TRtPiecewiseCubic c;
    // Needs at least two points with distinct X; the callers return early for fewer.
    const size_t n = Size(p);
    c.X = p.X;
    c.A.resize(n - 1);
    c.B.resize(n - 1);
    c.C.resize(n - 1);
    c.D.resize(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double h = p.X[i + 1] - p.X[i];
        const double m = (p.Y[i + 1] - p.Y[i]) / h;
        c.A[i] = p.Y[i];
        c.B[i] = d[i];
        // C and D make the piece reach y[i+1] with slope d[i+1]: for h 1, y from 0 to 1 and both
        // slopes 0, m is 1, C is 3 and D is -2, giving 3t² - 2t³.
        c.C[i] = (3 * m - 2 * d[i] - d[i + 1]) / h;
        c.D[i] = (d[i] + d[i + 1] - 2 * m) / (h * h);
    }
    return c;
}

// The cubic pieces of a spline with values a and second derivatives M at the knots.
TRtPiecewiseCubic FromSecondDerivatives(const std::vector<double>& x, const std::vector<double>& a,
                                        const std::vector<double>& M) {
    TRtPiecewiseCubic c;
    const size_t n = x.size();
    c.X = x;
    c.A.resize(n - 1);
    c.B.resize(n - 1);
    c.C.resize(n - 1);
    c.D.resize(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double h = x[i + 1] - x[i];
        c.A[i] = a[i];
        // B makes the piece end at a[i+1]; C and D give a second derivative that runs linearly
        // from M[i] to M[i+1].
        c.B[i] = (a[i + 1] - a[i]) / h - h * (2 * M[i] + M[i + 1]) / 6;
        c.C[i] = M[i] / 2;
        c.D[i] = (M[i + 1] - M[i]) / (6 * h);
    }
    return c;
}

// A symmetric positive definite band matrix of half bandwidth 2 (rows: diagonal, first and
// second upper diagonals), factorised as L D L^T in place.
struct TBand {
    // D0[i] is entry (i, i), D1[i] is entry (i, i+1) and D2[i] is entry (i, i+2); the lower half
    // follows by symmetry.
    std::vector<double> D0, D1, D2;
    explicit TBand(size_t n) : D0(n, 0.0), D1(n, 0.0), D2(n, 0.0) {}
    size_t Size() const { return D0.size(); }

    // L has unit diagonal and sub-diagonals l1 (i, i-1), l2 (i, i-2); D is kept in d.
    struct TFactor {
        std::vector<double> d, l1, l2;
    };
    bool Factor(TFactor& f) const {
        const size_t n = Size();
        f.d.assign(n, 0.0);
        f.l1.assign(n, 0.0);
        f.l2.assign(n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            if (i >= 2)
                f.l2[i] = D2[i - 2] / f.d[i - 2];
            if (i >= 1) {
                double v = D1[i - 1];
                if (i >= 2)
                    v -= f.l2[i] * f.d[i - 2] * f.l1[i - 1];
                f.l1[i] = v / f.d[i - 1];
            }
            double d = D0[i];
            if (i >= 1)
                d -= f.l1[i] * f.l1[i] * f.d[i - 1];
            if (i >= 2)
                d -= f.l2[i] * f.l2[i] * f.d[i - 2];
            // A pivot that is not positive, or is NaN or infinite, means the matrix is not
            // positive definite in floating point, and the caller stops.
            if (!(d > 0) || !std::isfinite(d))
                return false;
            f.d[i] = d;
        }
        return true;
    }
    static std::vector<double> Solve(const TFactor& f, std::vector<double> b) {
        const size_t n = b.size();
        // Forward substitution with L, then division by D, then back substitution with L
        // transposed; b is taken by value and returned solved.
        for (size_t i = 0; i < n; ++i) {
            if (i >= 1)
                b[i] -= f.l1[i] * b[i - 1];
            if (i >= 2)
                b[i] -= f.l2[i] * b[i - 2];
        }
        for (size_t i = 0; i < n; ++i)
            b[i] /= f.d[i];
        for (size_t i = n; i-- > 0;) {
            if (i + 1 < n)
                b[i] -= f.l1[i + 1] * b[i + 1];
            if (i + 2 < n)
                b[i] -= f.l2[i + 2] * b[i + 2];
        }
        return b;
    }
};
} // namespace

// ---- the piecewise cubic ------------------------------------------------------------------

int TRtPiecewiseCubic::Interval(double x) const {
    // Outside [X.front(), X.back()], including a NaN x, there is no piece.
    if (Empty() || !(x >= X.front() && x <= X.back()))
        return -1;
    const auto it = std::upper_bound(X.begin(), X.end(), x);
    const int i = static_cast<int>(it - X.begin()) - 1;
    // x equal to the last knot gives i = n - 1, which is clamped to the last piece: for X {0, 1,
    // 2} and x 2, upper_bound returns end, i is 2, and the clamp makes it 1.
    return std::clamp(i, 0, static_cast<int>(X.size()) - 2);
}

double TRtPiecewiseCubic::Value(double x) const {
    const int i = Interval(x);
    if (i < 0)
        return kNaN;
    const double t = x - X[static_cast<size_t>(i)];
    const size_t k = static_cast<size_t>(i);
    return A[k] + t * (B[k] + t * (C[k] + t * D[k]));
}

double TRtPiecewiseCubic::Derivative(double x) const {
    const int i = Interval(x);
    if (i < 0)
        return kNaN;
    const double t = x - X[static_cast<size_t>(i)];
    const size_t k = static_cast<size_t>(i);
    return B[k] + t * (2 * C[k] + t * 3 * D[k]);
}

void TRtPiecewiseCubic::PrepareIntegral() {
    // Cumulative[k] is the integral from X[0] to X[k], summed from the exact integral of each
    // piece over its width h.
    Cumulative.assign(X.size(), 0.0);
    for (size_t k = 0; k + 1 < X.size(); ++k) {
        const double h = X[k + 1] - X[k];
        Cumulative[k + 1] = Cumulative[k] + h * (A[k] + h * (B[k] / 2 + h * (C[k] / 3 + h * D[k] / 4)));
    }
}

double TRtPiecewiseCubic::Integral(double x) const {
    const int i = Interval(x);
    // A size mismatch means PrepareIntegral has not been run for these knots.
    if (i < 0 || Cumulative.size() != X.size())
        return kNaN;
    const size_t k = static_cast<size_t>(i);
    const double t = x - X[k];
    return Cumulative[k] + t * (A[k] + t * (B[k] / 2 + t * (C[k] / 3 + t * D[k] / 4)));
}

// ---- interpolation ------------------------------------------------------------------------

TRtPiecewiseCubic RtSpline::Akima(const TPoints& p) {
    const size_t n = Size(p);
    if (n < 2)
        return {};
    // Chord slopes m[2 .. n], two more at each end continued linearly.
    std::vector<double> m(n + 3);
    for (size_t i = 0; i + 1 < n; ++i)
        m[i + 2] = (p.Y[i + 1] - p.Y[i]) / (p.X[i + 1] - p.X[i]);
    if (n == 2) {
        // With two points the one chord slope fills all five entries, so both knot slopes equal it
        // and the curve is a straight line.
        m[1] = m[0] = m[3] = m[4] = m[2];
    } else {
        // The missing chords continue the slope differences linearly past each end.
        m[1] = 2 * m[2] - m[3];
        m[0] = 2 * m[1] - m[2];
        m[n + 1] = 2 * m[n] - m[n - 1];
        m[n + 2] = 2 * m[n + 1] - m[n];
    }
    std::vector<double> weight(n + 2);
    double largest = 0;
    // The largest jump between neighbouring chords sets the scale for what counts as a flat
    // stretch.
    for (size_t i = 0; i + 1 < m.size(); ++i)
        largest = std::max(largest, std::fabs(m[i + 1] - m[i]));
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i) {
        // Point i lies between chords m[i + 1] and m[i + 2].
        const double w1 = std::fabs(m[i + 3] - m[i + 2]);
        const double w2 = std::fabs(m[i + 1] - m[i]);
        // When both weights are negligible, as when every chord slope is equal and largest is 0,
        // the plain mean of the two chords is used.
        if (w1 + w2 > 1e-9 * largest)
            d[i] = (w1 * m[i + 1] + w2 * m[i + 2]) / (w1 + w2);
        else
            d[i] = (m[i + 1] + m[i + 2]) / 2;
    }
    return Hermite(p, d);
}

TRtPiecewiseCubic RtSpline::NaturalCubic(const TPoints& p) {
    const size_t n = Size(p);
    if (n < 2)
        return {};
    // Zero second derivatives at both ends make the spline natural; with two points the result is
    // a straight line.
    std::vector<double> M(n, 0.0);
    if (n > 2) {
        // Tridiagonal system for the inner second derivatives (Thomas algorithm).
        const size_t k = n - 2;
        std::vector<double> diag(k), upper(k), rhs(k);
        for (size_t j = 0; j < k; ++j) {
            const double h0 = p.X[j + 1] - p.X[j], h1 = p.X[j + 2] - p.X[j + 1];
            // Row j is the first-derivative continuity equation at knot j+1: h0/6 M[j] + (h0+h1)/3
            // M[j+1] + h1/6 M[j+2] = rhs, with M at the ends 0.
            diag[j] = (h0 + h1) / 3;
            upper[j] = h1 / 6;
            rhs[j] = (p.Y[j + 2] - p.Y[j + 1]) / h1 - (p.Y[j + 1] - p.Y[j]) / h0;
        }
        for (size_t j = 1; j < k; ++j) {
            // The matrix is symmetric, so the sub-diagonal of row j equals upper[j-1] and only one
            // array is kept.
            const double f = upper[j - 1] / diag[j - 1];
            diag[j] -= f * upper[j - 1];
            rhs[j] -= f * rhs[j - 1];
        }
        for (size_t j = k; j-- > 0;)
            M[j + 1] = (rhs[j] - (j + 1 < k ? upper[j] * M[j + 2] : 0)) / diag[j];
    }
    return FromSecondDerivatives(p.X, p.Y, M);
}

RtSpline::TSmoothing RtSpline::Reinsch(const TPoints& p, const std::vector<double>& dy, double S) {
    TSmoothing result;
    const size_t n = Size(p);
    // With fewer than three points there is nothing to smooth, so the interpolating spline is
    // returned.
    if (n < 3) {
        result.Curve = NaturalCubic(p);
        result.Converged = true;
        return result;
    }
    const size_t k = n - 2;
    std::vector<double> h(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        h[i] = p.X[i + 1] - p.X[i];
    // Q (n x k) has in column j the entries 1/h[j], -1/h[j] - 1/h[j+1], 1/h[j+1] at rows j ..
    // j+2; R (k x k) is tridiagonal with (h[j] + h[j+1]) / 3 and h[j+1] / 6.
    auto q = [&h](size_t row, size_t column) {  // Q[row][column] for row in column .. column+2
        if (row == column)
            return 1 / h[column];
        if (row == column + 1)
            return -1 / h[column] - 1 / h[column + 1];
        return 1 / h[column + 1];
    };
    // QDQ is Qᵀ D² Q, with D the diagonal of dy; it spans five diagonals because columns j and j+2
    // of Q share only row j+2.
    TBand QDQ(k), R(k);
    std::vector<double> Qy(k);
    for (size_t j = 0; j < k; ++j) {
        // This is Qᵀ y: the jump in chord slope at each inner knot.
        Qy[j] = (p.Y[j + 2] - p.Y[j + 1]) / h[j + 1] - (p.Y[j + 1] - p.Y[j]) / h[j];
        R.D0[j] = (h[j] + h[j + 1]) / 3;
        R.D1[j] = j + 1 < k ? h[j + 1] / 6 : 0;
        for (size_t r = j; r <= j + 2; ++r)
            QDQ.D0[j] += q(r, j) * q(r, j) * dy[r] * dy[r];
        if (j + 1 < k)
            for (size_t r = j + 1; r <= j + 2; ++r)
                QDQ.D1[j] += q(r, j) * q(r, j + 1) * dy[r] * dy[r];
        if (j + 2 < k)
            QDQ.D2[j] = q(j + 2, j) * q(j + 2, j + 2) * dy[j + 2] * dy[j + 2];
    }
    auto times = [](const TBand& b, const std::vector<double>& v) {  // b v
        std::vector<double> r(v.size(), 0.0);
        for (size_t i = 0; i < v.size(); ++i) {
            r[i] += b.D0[i] * v[i];
            if (i + 1 < v.size()) {
                r[i] += b.D1[i] * v[i + 1];
                r[i + 1] += b.D1[i] * v[i];
            }
            if (i + 2 < v.size()) {
                r[i] += b.D2[i] * v[i + 2];
                r[i + 2] += b.D2[i] * v[i];
            }
        }
        return r;
    };
    auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
        double s = 0;
        for (size_t i = 0; i < a.size(); ++i)
            s += a[i] * b[i];
        return s;
    };
    double P = 0;
    std::vector<double> u;
    // Each pass solves (QᵀD²Q + P R) u = Qᵀ y, starting from P 0; a failed factorisation ends the
    // loop, and if that happens on the first pass u stays empty.
    for (int iteration = 0; iteration < 100; ++iteration) {
        TBand M = QDQ;
        for (size_t j = 0; j < k; ++j) {
            M.D0[j] += P * R.D0[j];
            M.D1[j] += P * R.D1[j];
        }
        TBand::TFactor f;
        if (!M.Factor(f))
            break;
        u = TBand::Solve(f, Qy);
        const double e = dot(u, times(QDQ, u));  // ||D Q u||^2
        const std::vector<double> Ru = times(R, u);
        // F and G feed the Newton step, and w reuses the same factor, so each pass factors only
        // once.
        const double F = dot(u, Ru);
        const std::vector<double> w = TBand::Solve(f, Ru);
        const double G = dot(Ru, w);
        result.Residual = e;
        result.P = P;
        result.Iterations = iteration + 1;
        // Newton's step for sqrt(e(P)) = sqrt(S); sqrt(e) is convex and falling in P, so the
        // steps approach the root from below.
        if (e <= S * (1 + 1e-10)) {
            result.Converged = true;
            break;
        }
        const double step = (e - std::sqrt(S * e)) / (F - P * G);
        // A step that is not positive, not finite or negligible relative to P ends the search;
        // Converged then depends on e lying within 1e-6 of S, relatively.
        if (!(step > 0) || !std::isfinite(step) || step <= 1e-14 * P) {
            result.Converged = std::fabs(e - S) <= 1e-6 * S;
            break;
        }
        P += step;
    }
    // Only an empty u, from a failed first factorisation, skips building the curve.
    if (u.size() != k)
        return result;
    // g = y - D^2 Q u and the second derivatives P u (0 at both ends).
    std::vector<double> a = p.Y, Msecond(n, 0.0);
    for (size_t j = 0; j < k; ++j)
        for (size_t r = j; r <= j + 2; ++r)
            a[r] -= dy[r] * dy[r] * q(r, j) * u[j];
    for (size_t j = 0; j < k; ++j)
        Msecond[j + 1] = result.P * u[j];
    result.Curve = FromSecondDerivatives(p.X, a, Msecond);
    return result;
}

double RtSpline::NoiseEstimate(const TPoints& p) {
    const size_t n = Size(p);
    if (n < 3)
        return 0;
    double sum = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double h0 = p.X[i] - p.X[i - 1], h1 = p.X[i + 1] - p.X[i];
        const double alpha = h1 / (h0 + h1), beta = h0 / (h0 + h1);
        // Residual of the middle point from the straight line through its neighbours; alpha and
        // beta are the interpolation weights, both 0.5 for equal spacing.
        const double r = p.Y[i] - alpha * p.Y[i - 1] - beta * p.Y[i + 1];
        // Variance of r in units of the noise of a point of weight 1.
        const double v = 1 / p.W[i] + alpha * alpha / p.W[i - 1] + beta * beta / p.W[i + 1];
        // With equal spacing and all weights 1, v is 1.5; the result is the root mean of r² / v
        // over the n - 2 inner points.
        sum += r * r / v;
    }
    return std::sqrt(sum / static_cast<double>(n - 2));
}

void RtSpline::SmoothWithin(TPoints& p, double range) {
    const size_t n = Size(p);
    if (!(range > 0) || n < 2)
        return;
    std::vector<double> smoothed(n);
    // Running sums of the deviations from the first value (small numbers cancel well).
    const double y0 = p.Y[0];
    size_t from = 0, to = 0;  // the window [from, to)
    double sw = 0, swy = 0;
    for (size_t i = 0; i < n; ++i) {
        // Both window ends only move forward, so X must be ascending; the window holds every point
        // within range / 2 of X[i], including i itself, so sw includes at least W[i].
        while (to < n && p.X[to] <= p.X[i] + range / 2) {
            sw += p.W[to];
            swy += p.W[to] * (p.Y[to] - y0);
            ++to;
        }
        // from never passes i, because X[i] is never less than X[i] - range / 2.
        while (p.X[from] < p.X[i] - range / 2) {
            sw -= p.W[from];
            swy -= p.W[from] * (p.Y[from] - y0);
            ++from;
        }
        // Weighted mean of the window, added back onto y0.
        smoothed[i] = y0 + swy / sw;
    }
    p.Y = smoothed;
}
