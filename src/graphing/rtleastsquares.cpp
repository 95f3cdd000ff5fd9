/*
 * Solves a weighted linear least-squares problem one row at a time, without keeping the design
 * matrix. Each AddRow applies Givens rotations that fold the row into an upper-triangular FR
 * (FM×FM, row-major) and a rotated right-hand side FZ. It also updates the residual sum, the
 * weighted mean and the total sum of squares. Solve back-substitutes for the coefficients, and
 * InverseNormal forms (RᵀR)⁻¹. Both return false with zero-filled output when Singular finds a
 * negligible diagonal.
 */
#include "tavlo/rtleastsquares.h"

#include <algorithm>
#include <cmath>

// A column count below 1 is raised to 1.
TRtLeastSquares::TRtLeastSquares(int columns)
    : FM(columns < 1 ? 1 : columns), FR(static_cast<size_t>(FM * FM), 0.0),
      FZ(static_cast<size_t>(FM), 0.0), FColumn(static_cast<size_t>(FM), 0.0) {}

// basis must hold FM values. Only the absolute value of w is used. Rows with zero, NaN or infinite
// weight, or with a non-finite y, are skipped. Scaling by sqrt(w) makes the squared terms carry
// weight w.
void TRtLeastSquares::AddRow(const double* basis, double y, double w) {
    w = std::fabs(w);
    if (!(w > 0) || !std::isfinite(w) || !std::isfinite(y))
        return;
    const double root = std::sqrt(w);
    std::vector<double> a(static_cast<size_t>(FM));
    for (int j = 0; j < FM; ++j) {
        a[static_cast<size_t>(j)] = root * basis[j];
        FColumn[static_cast<size_t>(j)] += a[static_cast<size_t>(j)] * a[static_cast<size_t>(j)];
    }
    double b = root * y;
    for (int k = 0; k < FM; ++k) {
        const double ak = a[static_cast<size_t>(k)];
        if (ak == 0)
            continue;
        double& rkk = FR[static_cast<size_t>(k * FM + k)];
        // The rotation zeroes a[k] against the diagonal. Example: rkk=3 and ak=4 give r=5, c=0.6,
        // s=0.8.
        const double r = std::hypot(rkk, ak);
        const double c = rkk / r, s = ak / r;
        rkk = r;
        for (int j = k + 1; j < FM; ++j) {
            double& rkj = FR[static_cast<size_t>(k * FM + j)];
            const double t = rkj;
            rkj = c * t + s * a[static_cast<size_t>(j)];
            a[static_cast<size_t>(j)] = -s * t + c * a[static_cast<size_t>(j)];
        }
        const double t = FZ[static_cast<size_t>(k)];
        FZ[static_cast<size_t>(k)] = c * t + s * b;
        b = -s * t + c * b;
    }
    // What the rotations leave of the row is its part of the residual.
    FResidualSum += b * b;
    ++FRows;
    FWeightSum += w;
    // This is an incremental weighted mean and sum of squares. Example: y=2 then y=4, each with
    // w=1, gives mean 3 and FTotalSum 2, which equals (2-3)²+(4-3)².
    const double delta = y - FMean;
    FMean += w / FWeightSum * delta;
    FTotalSum += w * delta * (y - FMean);
}

bool TRtLeastSquares::Singular() const {
    for (int k = 0; k < FM; ++k) {
        const double d = std::fabs(FR[static_cast<size_t>(k * FM + k)]);
        // The limit is relative to the column's norm, so a column that never received a non-zero
        // value (0 against 0) counts as singular.
        if (!(d > 1e-11 * std::sqrt(FColumn[static_cast<size_t>(k)])) || !std::isfinite(d))
            return true;
    }
    return false;
}

bool TRtLeastSquares::Solve(std::vector<double>& c) const {
    c.assign(static_cast<size_t>(FM), 0.0);
    if (Singular())
        return false;
    // Back-substitution from the last row upwards; each c[k] uses the c[j] already solved for j>k.
    for (int k = FM - 1; k >= 0; --k) {
        double v = FZ[static_cast<size_t>(k)];
        for (int j = k + 1; j < FM; ++j)
            v -= FR[static_cast<size_t>(k * FM + j)] * c[static_cast<size_t>(j)];
        c[static_cast<size_t>(k)] = v / FR[static_cast<size_t>(k * FM + k)];
    }
    return true;
}

bool TRtLeastSquares::InverseNormal(std::vector<double>& inverse) const {
    inverse.assign(static_cast<size_t>(FM * FM), 0.0);
    if (Singular())
        return false;
    // U = R^-1 (upper triangular), then (R^T R)^-1 = U U^T.
    std::vector<double> U(static_cast<size_t>(FM * FM), 0.0);
    for (int j = 0; j < FM; ++j) {
        U[static_cast<size_t>(j * FM + j)] = 1 / FR[static_cast<size_t>(j * FM + j)];
        // Column j of U is filled from the diagonal upwards, because each entry needs the entries
        // below it.
        for (int i = j - 1; i >= 0; --i) {
            double v = 0;
            for (int k = i + 1; k <= j; ++k)
                v += FR[static_cast<size_t>(i * FM + k)] * U[static_cast<size_t>(k * FM + j)];
            U[static_cast<size_t>(i * FM + j)] = -v / FR[static_cast<size_t>(i * FM + i)];
        }
    }
    for (int i = 0; i < FM; ++i)
        for (int j = 0; j < FM; ++j) {
            double v = 0;
            // U is upper triangular, so both rows are zero before column max(i,j).
            for (int k = std::max(i, j); k < FM; ++k)
                v += U[static_cast<size_t>(i * FM + k)] * U[static_cast<size_t>(j * FM + k)];
            inverse[static_cast<size_t>(i * FM + j)] = v;
        }
    return true;
}
