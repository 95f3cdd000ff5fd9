/*
 * Computes the discrete Fourier spectrum of a series' points and shows it as a function series. It
 * also keeps an attached phase series, which is hidden by default. Transform uses an in-place
 * radix-2 FFT when the length is a power of two; for any other length it uses Bluestein's chirp
 * convolution, built on that same radix-2 routine. RunCalculation collects the usable points and
 * resamples them onto equal X steps if their spacing is uneven, then transforms them. It stores
 * one value per frequency from 0 to N/2: frequency, amplitude and phase in degrees. It also copies
 * frequency and phase into the phase series' vectors. GetY, Results, GetRange and the drawing
 * methods read only these stored vectors.
 */
#include "tavlo/rtfourier.h"

#include <QPainter>

#include <cmath>
#include <limits>

#include "tavlo/rtaxis.h"
#include "tavlo/rtvector.h"

namespace {
using TComplex = std::complex<double>;

// n & (n - 1) clears the lowest set bit, which leaves zero only when a single bit is set: 8 gives
// 1000 & 0111 = 0, while 6 gives 110 & 101 = 100.
bool PowerOfTwo(size_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Products written out: std::complex's operator* checks for infinities on every call.
inline TComplex Times(const TComplex& a, const TComplex& b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// In-place iterative radix-2 transform; inverse without the 1/N. The twiddle factors come
// from one table of exp(-+2 pi i k / n), computed directly (no rounding builds up).
void Radix2(std::vector<TComplex>& a, bool inverse) {
    const size_t n = a.size();
    // Bit-reversal permutation: j is kept as the bit-reversed value of i by adding one from the
    // top bit down. For n = 8, i = 1 gives j = 4 and i = 3 gives j = 6. Swapping only when i < j
    // exchanges each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    std::vector<TComplex> twiddle(n / 2);
    const double sign = inverse ? 1 : -1;
    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, sign * 2 * M_PI * static_cast<double>(k) / static_cast<double>(n));
    // Butterflies of growing length. A butterfly of a given length needs exp(-+2 pi i k / length),
    // which equals twiddle[k * n / length]; for n = 8 and length 4, stride is 2, so k = 1 uses
    // twiddle[2] = exp(-+i pi / 2).
    for (size_t length = 2; length <= n; length <<= 1) {
        const size_t half = length / 2, stride = n / length;
        for (size_t start = 0; start < n; start += length)
            for (size_t k = 0; k < half; ++k) {
                const TComplex u = a[start + k];
                const TComplex v = Times(a[start + k + half], twiddle[k * stride]);
                a[start + k] = u + v;
                a[start + k + half] = u - v;
            }
    }
}

// Bluestein: F_k = conj(c_k) sum (y_n conj(c_n)) c_(k-n) with c_n = exp(i pi n^2 / N), a
// convolution done with radix-2 transforms of a length M >= 2N - 1.
std::vector<TComplex> Bluestein(const std::vector<TComplex>& y) {
    const size_t n = y.size();
    size_t m = 1;
    // m is the smallest power of two at or above 2n - 1; for n = 5 that gives m = 16. Transform
    // only calls this for n of at least 3, so 2n - 1 never underflows.
    while (m < 2 * n - 1)
        m <<= 1;
    std::vector<TComplex> chirp(n);
    for (size_t k = 0; k < n; ++k) {
        // k^2 mod 2N keeps the angle exact for large k.
        const unsigned long long k2 = (static_cast<unsigned long long>(k) * k) % (2ULL * n);
        chirp[k] = std::polar(1.0, M_PI * static_cast<double>(k2) / static_cast<double>(n));
    }
    std::vector<TComplex> a(m), b(m);
    for (size_t k = 0; k < n; ++k)
        a[k] = Times(y[k], std::conj(chirp[k]));
    // b holds c at indices -(n-1) to n-1, with negative index -k stored at m - k; c is even in k,
    // so the same value goes to both places. Because m >= 2n - 1 the two ends never overlap, so
    // the circular convolution equals the linear one.
    b[0] = chirp[0];
    for (size_t k = 1; k < n; ++k)
        b[k] = b[m - k] = chirp[k];
    Radix2(a, false);
    Radix2(b, false);
    for (size_t k = 0; k < m; ++k)
        a[k] = Times(a[k], b[k]);
    Radix2(a, true);
    std::vector<TComplex> result(n);
    for (size_t k = 0; k < n; ++k)
        result[k] = Times(std::conj(chirp[k]), a[k]) / static_cast<double>(m);
    return result;
}
} // namespace

std::vector<TComplex> RtFourier::Transform(const std::vector<TComplex>& y) {
    // A transform of zero or one value equals its input.
    if (y.size() <= 1)
        return y;
    if (PowerOfTwo(y.size())) {
        std::vector<TComplex> a = y;
        Radix2(a, false);
        return a;
    }
    return Bluestein(y);
}

// ---- the series ---------------------------------------------------------------------------

TRtDiscreteFourier::TRtDiscreteFourier(QObject* aOwner)
    : TRtFunctionSeries(aOwner), Phase(new TRtPointSeries), FPhaseX(new TRtDoubleVector(Phase)),
      FPhaseY(new TRtDoubleVector(Phase)) {
    Phase->setObjectName(QStringLiteral("Phase"));
    Phase->Caption = QStringLiteral("Phase");
    Phase->Visible = false;
    Phase->IncludeInLegend = false;
    Phase->SetXData(FPhaseX);
    Phase->SetYData(FPhaseY);
}

TRtDiscreteFourier::~TRtDiscreteFourier() { delete Phase; }

void TRtDiscreteFourier::RunCalculation() {
    // The transform is of the data as they are, whatever the scaling of its own axes.
    LogX = LogY = false;
    // When SameInputs returns true, the spectrum from the previous run is kept unchanged.
    if (SameInputs(QString()))
        return;
    Frequencies.clear();
    Amplitudes.clear();
    Phases.clear();
    Count = 0;
    Resampled = false;
    std::vector<TValidPoint> points = UsablePoints(true);
    const size_t n = points.size();
    // dx is the mean spacing from the first to the last X; for X = 0, 1, 3 it is 1.5. Writing the
    // test as !(dx > 0) also rejects a NaN spacing.
    const double dx = n >= 2 ? (points.back().X - points.front().X) / static_cast<double>(n - 1) : 0;
    if (n < 2 || !(dx > 0)) {
        Fail(QStringLiteral("Too few points with different X for a Fourier transform"));
        FPhaseX->Clear();
        FPhaseY->Clear();
        return;
    }
    Count = static_cast<int>(n);
    std::vector<TComplex> y(n);
    for (size_t i = 0; i < n; ++i) {
        // A point more than 1% of dx away from its equal-step position marks the data for
        // resampling. With X = 0, 1, 3 and dx = 1.5, the second point is 0.5 away from 1.5, so
        // resampling is used.
        if (std::fabs(points[i].X - (points.front().X + static_cast<double>(i) * dx)) > 0.01 * dx)
            Resampled = true;
        y[i] = points[i].Y;
    }
    if (Resampled) {  // linear interpolation onto n equal steps
        size_t j = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = points.front().X + static_cast<double>(i) * dx;
            // j + 2 < n keeps j + 1 a valid index. For x = 1.5 with X = 0, 1, 3, j moves to 1 and
            // stops, which gives a = X 1, b = X 3 and t = 0.25.
            while (j + 2 < n && points[j + 1].X < x)
                ++j;
            const TValidPoint& a = points[j];
            const TValidPoint& b = points[j + 1];
            // The clamp holds t to the segment at either end, and two points with equal X give t =
            // 0, so the division is never by zero.
            const double t = b.X > a.X ? std::clamp((x - a.X) / (b.X - a.X), 0.0, 1.0) : 0.0;
            y[i] = a.Y + t * (b.Y - a.Y);
        }
    }
    const std::vector<TComplex> F = RtFourier::Transform(y);
    const size_t half = n / 2;
    // This is a one-sided spectrum with frequency k / (n dx). Each bin except 0 has a mirror
    // partner, and for even n bin n/2 has none either; every bin with a partner gets its amplitude
    // doubled. For n = 4 and dx = 0.5 the frequencies are 0, 0.5 and 1, and the amplitudes are
    // |F0|/4, 2|F1|/4 and |F2|/4.
    for (size_t k = 0; k <= half; ++k) {
        const bool single = k == 0 || (n % 2 == 0 && k == half);
        Frequencies.push_back(static_cast<double>(k) / (static_cast<double>(n) * dx));
        Amplitudes.push_back(std::abs(F[k]) / static_cast<double>(n) * (single ? 1 : 2));
        // std::arg gives radians in (-pi, pi], which this converts to degrees in (-180, 180].
        Phases.push_back(std::arg(F[k]) * 180 / M_PI);
    }
    FPhaseX->Clear();
    FPhaseY->Clear();
    FPhaseX->AddRange(Frequencies);
    FPhaseY->AddRange(Phases);
}

double TRtDiscreteFourier::GetY(double frequency) const {
    if (Frequencies.size() < 2 || !(frequency >= Frequencies.front() && frequency <= Frequencies.back()))
        return std::numeric_limits<double>::quiet_NaN();
    // Frequencies[0] is 0, so Frequencies[1] is the constant step. The min places the last
    // frequency in the final segment: with step 0.5 and three bins, frequency 1.0 gives k = 1 and
    // t = 1, which returns Amplitudes[2].
    const double step = Frequencies[1];
    const size_t k = std::min(Frequencies.size() - 2, static_cast<size_t>(frequency / step));
    const double t = (frequency - Frequencies[k]) / step;
    return Amplitudes[k] + t * (Amplitudes[k + 1] - Amplitudes[k]);
}

QList<TRtFunctionSeries::TResult> TRtDiscreteFourier::Results() const {
    // The scan starts at bin 1 and takes the first bin as its starting candidate. When only bin 0
    // exists, peak stays 0 and the peak results become NaN.
    size_t peak = 0;  // the largest amplitude apart from the constant part
    for (size_t k = 1; k < Amplitudes.size(); ++k)
        if (peak == 0 || Amplitudes[k] > Amplitudes[peak])
            peak = k;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool has = peak > 0;
    return QList<TResult>{
               {QStringLiteral("Count"), static_cast<double>(Count), QStringLiteral("Number of points transformed")},
               {QStringLiteral("FrequencyStep"), Frequencies.size() > 1 ? Frequencies[1] : nan,
                QStringLiteral("Frequency step 1/(N dX) of the spectrum")},
               {QStringLiteral("PeakFrequency"), has ? Frequencies[peak] : nan,
                QStringLiteral("Frequency of the largest amplitude (without the constant part)")},
               {QStringLiteral("PeakAmplitude"), has ? Amplitudes[peak] : nan,
                QStringLiteral("Largest amplitude (without the constant part)")},
               {QStringLiteral("Mean"), Amplitudes.empty() ? nan : Amplitudes[0],
                QStringLiteral("The constant part: the mean of the Y values")}} +
           TRtFunctionSeries::Results();
}

bool TRtDiscreteFourier::GetRange(bool x, double& low, double& high) {
    if (!Visible || Frequencies.empty())
        return false;
    const std::vector<double>& v = x ? Frequencies : Amplitudes;
    low = *std::min_element(v.begin(), v.end());
    high = *std::max_element(v.begin(), v.end());
    // On a logarithmic X axis the zero frequency cannot be shown, so the range starts at the first
    // nonzero frequency instead.
    if (x && XAxis && XAxis->IsLogScaling() && low <= 0 && v.size() > 1)
        low = v[1];
    return std::isfinite(low) && std::isfinite(high);
}

void TRtDiscreteFourier::CalculatePoints() {
    // The spectrum is drawn over all its frequencies (the display range is one of X values).
    DrawThrough(Frequencies, Amplitudes, false, false, false);
    // The phase series takes this series' X axis before it computes its own points, so both curves
    // share the same frequency scale.
    Phase->XAxis = XAxis;
    Phase->CalculatePoints();
}

void TRtDiscreteFourier::PaintGr(QPainter& painter) {
    TRtFunctionSeries::PaintGr(painter);
    // The phase series is painted only when it is visible and has both of its axes.
    if (Phase->Visible && Phase->XAxis && Phase->YAxis)
        Phase->PaintGr(painter);
}

void TRtDiscreteFourier::DrawSymbols(QPainter& painter) {
    TRtFunctionSeries::DrawSymbols(painter);
    if (Phase->Visible && Phase->XAxis && Phase->YAxis)
        Phase->DrawSymbols(painter);
}
