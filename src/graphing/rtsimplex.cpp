/*
 * Minimizes a function of several variables with the Nelder-Mead simplex method, restarting from
 * the best point found until a restart stops helping. Minimize drives TRun, which keeps the
 * simplex vertices V and their Values side by side and sorted best first. Run must call Start and
 * Sort before Step, because Step reads the worst vertex from the last slot. The iteration counter
 * is a reference into the result, so every restart draws on one shared MaxIterations budget. NaN
 * values become infinity, so they sort as worst.
 */
#include "tavlo/rtsimplex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

using TPoint = std::vector<double>;

// Not a number is worse than any number.
double Worse(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

struct TRun {
    const TRtSimplex& Settings;
    const TRtSimplex::TFunction& F;
    std::vector<TPoint> V;
    std::vector<double> Values;
    // Bound to the caller's counter, so iterations add up over restarts instead of starting from
    // zero in each Run.
    int& Iterations;

    double Eval(const TPoint& p) { return Worse(F(p)); }

    void Start(const TPoint& start) {
        const size_t n = start.size();
        V.assign(n + 1, start);
        // Vertex i+1 moves along axis i by a step relative to that coordinate, or by a fixed small
        // step when the coordinate is zero; with start (2, 0) and InitialStep 0.05 the vertices
        // are (2, 0), (2.1, 0) and (2, 0.00025).
        for (size_t i = 0; i < n; ++i)
            V[i + 1][i] += start[i] != 0 ? Settings.InitialStep * start[i] : 0.005 * Settings.InitialStep;
        Values.resize(n + 1);
        for (size_t i = 0; i <= n; ++i)
            Values[i] = Eval(V[i]);
    }

    void Sort() {
        std::vector<size_t> order(V.size());
        std::iota(order.begin(), order.end(), 0);
        // Stable, so vertices with equal values keep their earlier order; the best vertex ends in
        // V[0] and the worst last.
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return Values[a] < Values[b]; });
        std::vector<TPoint> v;
        std::vector<double> f;
        for (size_t i : order) {
            v.push_back(V[i]);
            f.push_back(Values[i]);
        }
        V.swap(v);
        Values.swap(f);
    }

    bool Small() const {
        const double tol = Settings.Tolerance;
        const double best = Values.front(), worst = Values.back();
        // Spread of values relative to the best value; the smallest normal double keeps the test
        // usable when best is 0, and an infinite worst value skips it so the coordinate test
        // decides.
        if (std::isfinite(worst) && worst - best <= tol * tol * std::fabs(best) + std::numeric_limits<double>::min())
            return true;
        for (size_t i = 1; i < V.size(); ++i)
            for (size_t j = 0; j < V[0].size(); ++j) {
                const double scale = std::max(std::fabs(V[0][j]), 1e-300);
                // Written negated so a NaN coordinate counts as not yet small; the 1e-300 floor
                // gives a coordinate at 0 a nonzero scale.
                if (!(std::fabs(V[i][j] - V[0][j]) <= tol * scale))
                    return false;
            }
        return true;
    }

    TPoint Along(const TPoint& c, const TPoint& to, double factor) const {
        TPoint p(c.size());
        for (size_t j = 0; j < c.size(); ++j)
            p[j] = c[j] + factor * (to[j] - c[j]);
        return p;
    }

    void Shrink() {
        for (size_t i = 1; i < V.size(); ++i) {
            // Every vertex except V[0] moves halfway toward the best one and is evaluated again.
            V[i] = Along(V[0], V[i], 0.5);
            Values[i] = Eval(V[i]);
        }
    }

    // One Nelder-Mead step on the sorted simplex.
    void Step() {
        const size_t n = V.size() - 1;
        // Centroid of every vertex except the worst, V[n]; this relies on the sorted order.
        TPoint c(V[0].size(), 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < c.size(); ++j)
                c[j] += V[i][j] / static_cast<double>(n);
        const TPoint r = Along(c, V[n], -1);
        const double fr = Eval(r);
        // Reflection beats the best: try going twice as far and keep whichever of the two is
        // lower.
        if (fr < Values[0]) {
            const TPoint e = Along(c, V[n], -2);
            const double fe = Eval(e);
            if (fe < fr) {
                V[n] = e;
                Values[n] = fe;
            } else {
                V[n] = r;
                Values[n] = fr;
            }
        } else if (fr < Values[n - 1]) {
            // Reflection lies between the best and the second worst: accept it as it is.
            V[n] = r;
            Values[n] = fr;
        } else if (fr < Values[n]) {
            // Reflection beats only the worst: contract halfway between centroid and reflected
            // point, and shrink the whole simplex if that does not help.
            const TPoint oc = Along(c, r, 0.5);
            const double fo = Eval(oc);
            if (fo <= fr) {
                V[n] = oc;
                Values[n] = fo;
            } else {
                Shrink();
            }
        } else {
            // Reflection is no better than the worst: contract toward the worst vertex instead.
            const TPoint ic = Along(c, V[n], 0.5);
            const double fi = Eval(ic);
            if (fi < Values[n]) {
                V[n] = ic;
                Values[n] = fi;
            } else {
                Shrink();
            }
        }
    }

    // Runs until the simplex is small or the iterations are used up; true when small.
    bool Run(const TPoint& start) {
        Start(start);
        // Sorting first is required because Step and Small read best and worst from the ends.
        Sort();
        double best = Values[0];
        // The limit counts iterations of all runs, so a restart may begin with no budget left and
        // return only the result of Small.
        while (Iterations < Settings.MaxIterations) {
            if (Small())
                return true;
            Step();
            Sort();
            ++Iterations;
            if (Settings.OnIteration)
                Settings.OnIteration(Iterations);
            // OnNewCorner fires only on a strict improvement of the best value, not on every
            // iteration.
            if (Values[0] < best) {
                best = Values[0];
                if (Settings.OnNewCorner)
                    Settings.OnNewCorner(V[0], best);
            }
        }
        return Small();
    }
};

} // namespace

TRtSimplex::TResult TRtSimplex::Minimize(const TFunction& f, const std::vector<double>& start) const {
    TResult result;
    result.Best = start;
    // The start point's value is the baseline a run must match or beat to replace Best.
    result.Value = Worse(f(start));
    if (start.empty())
        return result;
    TRun run{*this, f, {}, {}, result.Iterations};
    // Restarts from the best point until a restart brings no real improvement.
    for (int restart = 0; restart < 50; ++restart) {
        // Each run restarts from the best point so far, with a fresh simplex around it.
        const bool small = run.Run(result.Best);
        const double value = run.Values.front();
        const double before = result.Value;
        // Using <= lets an equally good vertex replace Best.
        if (value <= result.Value) {
            result.Best = run.V.front();
            result.Value = value;
        }
        // A run that hit the iteration limit ends the loop without setting Converged.
        if (!small)
            break;
        // Improvement is measured relative to the previous value: with before 10 and Tolerance
        // 1e-3, a run must reach below 9.99.
        const bool improved = value < before - Tolerance * std::fabs(before);
        // The first run never counts as convergence, so at least two runs are needed to set
        // Converged.
        if (!improved && restart > 0) {
            result.Converged = true;
            break;
        }
    }
    return result;
}
