#pragma once

#include <vector>

// Weighted linear least squares, one data row at a time, by Givens rotations into an upper
// triangular factor R (the QR decomposition without storing Q). Each row costs O(m^2) for m
// unknowns and the memory is O(m^2), so any number of points takes linear time; the factor
// is as well conditioned as the data allow (the normal equations are never formed).
class TRtLeastSquares {
public:
    explicit TRtLeastSquares(int columns);

    int Columns() const { return FM; }
    // One equation sum(basis[j] c[j]) = y with weight w (|w| is used; 0 adds nothing).
    void AddRow(const double* basis, double y, double w);
    // Points taken (with a non-zero weight) and the sum of their weights.
    int Rows() const { return FRows; }
    double WeightSum() const { return FWeightSum; }

    // The coefficients; false when the columns are dependent (too few distinct points).
    bool Solve(std::vector<double>& coefficients) const;
    // (R^T R)^-1, row by row (m x m): the covariance of the coefficients for weights that are
    // 1/variance. False when R is singular.
    bool InverseNormal(std::vector<double>& inverse) const;
    // The weighted sum of squared residuals at the solution.
    double ResidualSum() const { return FResidualSum; }
    // The weighted sum of squared deviations of y from its weighted mean.
    double TotalSum() const { return FTotalSum; }

private:
    bool Singular() const;
    int FM;
    std::vector<double> FR;       // upper triangle, row-major m x m
    std::vector<double> FZ;       // rotated right-hand side
    std::vector<double> FColumn;  // weighted squared column norms (for the rank test)
    int FRows = 0;
    double FWeightSum = 0;
    double FResidualSum = 0;
    double FMean = 0;
    double FTotalSum = 0;
};
