/*
 * Implements the inverse transform component. Count half-spectrum bins sit in FSourceRe/FSourceIm.
 * Execute expands them into a 2*Count conjugate-symmetric buffer in FResultRe/FResultIm and runs
 * the FIFFTProc kernel over it in place. Only the real output is read back, as doubles or through
 * RoundClamp as 32-, 16- or 8-bit samples. Source arrays stay at Count cells and result arrays at
 * 2*Count; the constructor and SetCount keep that sizing, and the loaders and readers rely on it.
 */
#include "toolkit/WaveIFFT.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "toolkit/ToolkitErrors.h"
#include "toolkit/WaveFFT.h"

using tamberlo::toolkit::kMsgNotRadixPower;
using tamberlo::toolkit::kMsgOutOfRange;

namespace {

// Nearest whole number, ties to even, independent of the FPU rounding mode.
double RoundTiesToEven(double x) {
    if (!std::isfinite(x)) return x;
    const double t = std::trunc(x);
    const double f = x - t;  // exact
    if (f > 0.5) return t + 1.0;
    if (f < -0.5) return t - 1.0;
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and -3.5
    // gives -4. fmod keeps the sign of t, so t = -3 yields -1, not 0.
    if ((f == 0.5 || f == -0.5) && std::fmod(t, 2.0) != 0.0) return f > 0 ? t + 1.0 : t - 1.0;
    return t;
}

// Rounds half to even, then clamps to [lo, hi]; NaN has no nearest integer and gives `nan`.
double RoundClamp(double x, double lo, double hi, double nan) {
    if (std::isnan(x)) return nan;
    const double r = RoundTiesToEven(x);
    // Clamping follows rounding, so ToInt16(40000.2) rounds to 40000 and then clamps to 32767.
    return r < lo ? lo : (r > hi ? hi : r);
}

}  // namespace

TWaveIFFT::TWaveIFFT(void*) {
    FSourceRe.assign(2, 0.0);
    FSourceIm.assign(2, 0.0);
    FResultRe.assign(4, 0.0);
    FResultIm.assign(4, 0.0);
}

void TWaveIFFT::SetCount(int V) {
    // Capping V at INT_MAX/2 keeps 2*V, which is passed as an int to PrepareFFT and the kernel,
    // from overflowing.
    if (V < 0 || V > std::numeric_limits<int>::max() / 2 || !RadixCheck(V, FRadix))
        throw std::runtime_error(kMsgNotRadixPower);
    const auto n = static_cast<std::size_t>(V);
    if (FSourceRe.size() == n && FSourceIm.size() == n && FResultRe.size() == 2 * n &&
        FResultIm.size() == 2 * n) {
        FCount = V;
        return;
    }
    auto resized = [](const std::vector<double>& a, std::size_t len) {
        std::vector<double> r(len, 0.0);
        std::copy_n(a.begin(), std::min(len, a.size()), r.begin());
        return r;
    };
    // All four first, then commit: an allocation failure leaves the object as it was.
    auto sre = resized(FSourceRe, n);
    auto sim = resized(FSourceIm, n);
    auto rre = resized(FResultRe, 2 * n);
    auto rim = resized(FResultIm, 2 * n);
    // The kernel is prepared for the 2*V-point transform that Execute runs. This comes before the
    // swaps, so a throw leaves the old state.
    PrepareFFT(2 * V);
    FSourceRe.swap(sre);
    FSourceIm.swap(sim);
    FResultRe.swap(rre);
    FResultIm.swap(rim);
    FCount = V;
}

TComplex TWaveIFFT::Source(int index) const {
    if (index < 0 || index >= FCount) throw std::runtime_error(kMsgOutOfRange);
    const auto i = static_cast<std::size_t>(index);
    return {FSourceRe[i], FSourceIm[i]};
}

void TWaveIFFT::SetSource(int index, TComplex value) {
    if (index < 0 || index >= FCount) throw std::runtime_error(kMsgOutOfRange);
    const auto i = static_cast<std::size_t>(index);
    FSourceRe[i] = value.Re;
    FSourceIm[i] = value.Im;
}

void TWaveIFFT::CheckResult(int index) const {
    if (index < 0 || static_cast<std::int64_t>(index) >= 2 * static_cast<std::int64_t>(FCount))
        throw std::runtime_error(kMsgOutOfRange);
}

std::int32_t TWaveIFFT::ToInt32(double x) {
    // Both bounds are exact doubles, so after clamping the cast is always in range.
    return static_cast<std::int32_t>(RoundClamp(x, -2147483648.0, 2147483647.0, 0.0));
}

std::int16_t TWaveIFFT::ToInt16(double x) {
    return static_cast<std::int16_t>(RoundClamp(x, -32768.0, 32767.0, 0.0));
}

std::uint8_t TWaveIFFT::ToUInt8(double x) {
    // Adding 128 before rounding maps signed values onto the unsigned range: -0.5 becomes 127.5
    // and rounds to 128 (even), while 127.6 becomes 256 and clamps to 255.
    return static_cast<std::uint8_t>(RoundClamp(x + 128.0, 0.0, 255.0, 128.0));
}

double TWaveIFFT::ResultRaw(int index) const {
    CheckResult(index);
    return FResultRe[static_cast<std::size_t>(index)];
}

std::int32_t TWaveIFFT::Result32(int index) const {
    return ToInt32(ResultRaw(index));
}
std::int16_t TWaveIFFT::Result16(int index) const {
    return ToInt16(ResultRaw(index));
}
std::uint8_t TWaveIFFT::Result8(int index) const {
    return ToUInt8(ResultRaw(index));
}

void TWaveIFFT::SetSourceByArray(std::span<const TComplex> Data) {
    // Unlike the forward component, no length changes Count: extra entries are ignored and missing
    // bins are zeroed.
    const std::size_t c = static_cast<std::size_t>(FCount);
    const std::size_t n = std::min(c, Data.size());
    for (std::size_t i = 0; i < n; ++i) {
        FSourceRe[i] = Data[i].Re;
        FSourceIm[i] = Data[i].Im;
    }
    for (std::size_t i = n; i < c; ++i) FSourceRe[i] = FSourceIm[i] = 0.0;
}

void TWaveIFFT::SetSourceComplex(std::span<const double> Real, std::span<const double> Imaginary) {
    const std::size_t c = static_cast<std::size_t>(FCount);
    // Each part is clipped and zero-filled on its own, so a Real longer than Imaginary keeps its
    // extra values with imaginary 0.
    const std::size_t nr = std::min(c, Real.size());
    const std::size_t ni = std::min(c, Imaginary.size());
    std::copy_n(Real.begin(), nr, FSourceRe.begin());
    std::fill(FSourceRe.begin() + static_cast<std::ptrdiff_t>(nr), FSourceRe.end(), 0.0);
    std::copy_n(Imaginary.begin(), ni, FSourceIm.begin());
    std::fill(FSourceIm.begin() + static_cast<std::ptrdiff_t>(ni), FSourceIm.end(), 0.0);
}

void TWaveIFFT::SetSourcePolar(std::span<const double> Amplitude, std::span<const double> Phase) {
    const std::size_t c = static_cast<std::size_t>(FCount);
    // The shortest length decides: with Count 4, 3 amplitudes and 5 phases, bins 0..2 are set and
    // bin 3 is zeroed.
    const std::size_t n = std::min({c, Amplitude.size(), Phase.size()});
    for (std::size_t i = 0; i < n; ++i) {
        FSourceRe[i] = Amplitude[i] * std::cos(Phase[i]);
        FSourceIm[i] = Amplitude[i] * std::sin(Phase[i]);
    }
    for (std::size_t i = n; i < c; ++i) FSourceRe[i] = FSourceIm[i] = 0.0;
}

void TWaveIFFT::Execute() {
    const std::size_t c = static_cast<std::size_t>(FCount);
    const std::size_t n = 2 * c;
    double* re = FResultRe.data();
    double* im = FResultIm.data();
    // With Count 4 and n 8, bins 0..3 fill cells 0..3 and bins 1..3 go conjugated to cells 7, 6
    // and 5, while cell 4 is zeroed. That symmetry is why only FResultRe is read.
    for (std::size_t k = 0; k < c; ++k) {
        re[k] = FSourceRe[k];
        im[k] = FSourceIm[k];
    }
    for (std::size_t k = 1; k < c; ++k) {
        re[n - k] = FSourceRe[k];
        im[n - k] = -FSourceIm[k];
    }
    // With Count 0, cell c would lie past the empty arrays.
    if (c > 0) {
        re[c] = 0.0;
        im[c] = 0.0;
    }
    FIFFTProc(static_cast<int>(n), re, im);
    if (FMutingCoef) {
        // Only the real part is scaled, since the readers return nothing else; with n 8 each
        // sample is multiplied by 0.125.
        for (std::size_t i = 0; i < n; ++i) re[i] = re[i] * 1.0 / static_cast<double>(n);
    }
}

void TWaveIFFT::GetResultToArray(std::span<double> Data) const {
    const std::size_t n = std::min(2 * static_cast<std::size_t>(FCount), Data.size());
    std::copy_n(FResultRe.begin(), n, Data.begin());
}

void TWaveIFFT::GetResultToArray(std::span<std::int32_t> Data) const {
    const std::size_t n = std::min(2 * static_cast<std::size_t>(FCount), Data.size());
    for (std::size_t i = 0; i < n; ++i) Data[i] = ToInt32(FResultRe[i]);
}

void TWaveIFFT::GetResultToArray(std::span<std::int16_t> Data) const {
    const std::size_t n = std::min(2 * static_cast<std::size_t>(FCount), Data.size());
    for (std::size_t i = 0; i < n; ++i) Data[i] = ToInt16(FResultRe[i]);
}

void TWaveIFFT::GetResultToArray(std::span<std::uint8_t> Data) const {
    const std::size_t n = std::min(2 * static_cast<std::size_t>(FCount), Data.size());
    for (std::size_t i = 0; i < n; ++i) Data[i] = ToUInt8(FResultRe[i]);
}
