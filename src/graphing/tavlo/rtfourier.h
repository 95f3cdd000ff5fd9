#pragma once

#include <complex>

#include "tavlo/rtfunctionseries.h"

class TRtDoubleVector;

namespace RtFourier {
// The discrete Fourier transform F_k = sum y_n exp(-2 pi i k n / N), k = 0 .. N-1: radix 2
// for N a power of two, Bluestein's chirp z-transform (on a power of two) otherwise, so
// always O(N log N).
std::vector<std::complex<double>> Transform(const std::vector<std::complex<double>>& y);
} // namespace RtFourier

// The discrete Fourier transform of the Y values over equally spaced X: the single-sided
// amplitude spectrum (|F_0| / N, 2 |F_k| / N, and |F_N/2| / N for even N), so that a sine of
// amplitude A on a bin shows as A at its frequency k / (N dX). X values that are not equally
// spaced (by more than 1 % of the step) are first interpolated linearly onto N equal steps.
// The phase (degrees, of cosines) is the child series Phase, drawn on its own Y axis. The
// curve is drawn against frequency on the series' own X axis; weights are not used.
class TRtDiscreteFourier : public TRtFunctionSeries {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtDiscreteFourier(QObject* aOwner = nullptr);
    ~TRtDiscreteFourier() override;
    // The phase as a child series with its own point symbols (hidden until it has a Y axis
    // and is made visible). The transform owns and draws it; it is no component of the graph,
    // so that no graph lists, stores or removes it as a series of its own.
    TRtPointSeries* const Phase;

    // The spectrum: frequencies, amplitudes and phases (degrees).
    std::vector<double> Frequencies, Amplitudes, Phases;
    int Count = 0;
    bool Resampled = false;

    double GetY(double frequency) const override;
    QString GetFormula() const override { return QStringLiteral("|F(Y)|"); }
    QString KindName() const override { return QStringLiteral("Discrete Fourier transform"); }
    QList<TResult> Results() const override;
    int MinimumPoints() const override { return 2; }
    bool GetRange(bool x, double& low, double& high) override;
    void CalculatePoints() override;
    void PaintGr(QPainter& painter) override;
    void DrawSymbols(QPainter& painter) override;

protected:
    void RunCalculation() override;

private:
    TRtDoubleVector* FPhaseX;
    TRtDoubleVector* FPhaseY;
};
