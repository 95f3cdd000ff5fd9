#pragma once

#include <functional>
#include <vector>

// Minimisation by the downhill simplex method of Nelder and Mead (reflection 1, expansion 2,
// contraction 1/2, shrink 1/2). The start simplex is the start point and, for each
// coordinate, the start point moved by 5 % of that coordinate (0.00025 for a coordinate 0).
// (InitialStep is that 5 %.) A run stops when the simplex has shrunk to a relative size of Tolerance in every
// coordinate, or its values differ by less than Tolerance^2 relative to the best one; then
// it starts again from the best point, until a restart improves nothing or the iterations are
// used up. A value that is not a number counts as worse than any number.
struct TRtSimplex {
    using TFunction = std::function<double(const std::vector<double>&)>;
    double Tolerance = 1e-9;
    double InitialStep = 0.05;
    int MaxIterations = 1000;
    // Called after each iteration with its number, and when a new best point was found.
    std::function<void(int iteration)> OnIteration;
    std::function<void(const std::vector<double>& best, double value)> OnNewCorner;

    struct TResult {
        std::vector<double> Best;
        double Value = 0;
        int Iterations = 0;
        bool Converged = false;
    };
    TResult Minimize(const TFunction& f, const std::vector<double>& start) const;
};
