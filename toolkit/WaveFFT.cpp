/*
 * Implements the forward transform component. Loaders fill FSourceRe/FSourceIm. Execute weights
 * the real part into FResultRe/FResultIm and runs the FFFTProc kernel over both arrays in place.
 * The readers then derive frequency, amplitude and phase from those result arrays. All seven
 * arrays are kept at Count cells, so a load of a new length calls SetCount before writing
 * anything. FBeforeResultRe/Im carry the Stabilize history from one Execute to the next.
 */
#include "toolkit/WaveFFT.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "toolkit/ToolkitErrors.h"

using tamberlo::toolkit::kMsgNotRadixPower;
using tamberlo::toolkit::kMsgOutOfRange;

bool RadixCheck(int V, int Radix) {
    if (V <= 0 || Radix <= 0) return true;
    // With Radix 1, p would stay 1 and the loop below would never end; only V = 1 is a power of 1.
    if (Radix == 1) return V == 1;
    // p steps through 1, Radix, Radix^2, ... until it reaches or passes V: V = 8 with Radix 2
    // stops at 8 (true), V = 12 stops at 16 (false).
    std::int64_t p = 1;
    while (p < V) p *= Radix;  // p < 2^31 before the multiply, Radix < 2^31: no overflow
    return p == V;
}

TWaveFFT::TWaveFFT(void*) {
    // Sized here so that every operation is valid before the first SetCount.
    for (auto* a : {&FSourceRe, &FSourceIm, &FWindow, &FResultRe, &FResultIm, &FBeforeResultRe,
                    &FBeforeResultIm})
        a->assign(static_cast<std::size_t>(FCount), 0.0);
}

void TWaveFFT::SetCount(int V) {
    if (V < 0 || !RadixCheck(V, FRadix)) throw std::runtime_error(kMsgNotRadixPower);
    const auto n = static_cast<std::size_t>(V);
    std::array<std::vector<double>*, 7> arrays = {&FSourceRe,      &FSourceIm, &FWindow,
                                                  &FResultRe,      &FResultIm, &FBeforeResultRe,
                                                  &FBeforeResultIm};
    // When every array already has n cells there is nothing to allocate, so an unchanged count
    // skips PrepareFFT.
    if (std::all_of(arrays.begin(), arrays.end(), [n](auto* a) { return a->size() == n; })) {
        FCount = V;
        return;
    }
    // Build every resized array first and commit only when all exist, so an allocation
    // failure leaves the object as it was.
    std::array<std::vector<double>, 7> fresh;
    for (std::size_t k = 0; k < arrays.size(); ++k) {
        if (arrays[k]->size() == n) continue;
        fresh[k].assign(n, 0.0);
        // Growing 4 to 8 keeps cells 0..3 and zeroes 4..7; shrinking keeps the first n values.
        const std::size_t keep = std::min(n, arrays[k]->size());
        std::copy_n(arrays[k]->begin(), keep, fresh[k].begin());
    }
    // PrepareFFT runs before any swap, so if it throws, the arrays and FCount still describe the
    // old size.
    PrepareFFT(V);
    for (std::size_t k = 0; k < arrays.size(); ++k)
        if (arrays[k]->size() != n) arrays[k]->swap(fresh[k]);
    FCount = V;
}

void TWaveFFT::CheckFull(int index) const {
    if (index < 0 || index >= FCount) throw std::runtime_error(kMsgOutOfRange);
}

// Valid indices are 0 .. Count/2-1. Count 8 allows 0..3; Count 1 or 0 makes HalfBound -1, so every
// index throws.
void TWaveFFT::CheckHalf(int index) const {
    if (index < 0 || index > HalfBound()) throw std::runtime_error(kMsgOutOfRange);
}

double TWaveFFT::Source(int index) const {
    CheckFull(index);
    return FSourceRe[static_cast<std::size_t>(index)];
}

void TWaveFFT::SetSource(int index, double value) {
    CheckFull(index);
    FSourceRe[static_cast<std::size_t>(index)] = value;
}

TComplex TWaveFFT::ResultRaw(int index) const {
    CheckFull(index);
    const auto i = static_cast<std::size_t>(index);
    return {FResultRe[i], FResultIm[i]};
}

void TWaveFFT::SetResultRaw(int index, TComplex value) {
    CheckFull(index);
    const auto i = static_cast<std::size_t>(index);
    FResultRe[i] = value.Re;
    FResultIm[i] = value.Im;
}

double TWaveFFT::ResultReal(int index) const {
    CheckHalf(index);
    return FResultRe[static_cast<std::size_t>(index)];
}

double TWaveFFT::ResultImaginary(int index) const {
    CheckHalf(index);
    return FResultIm[static_cast<std::size_t>(index)];
}

// Dividing by the larger part keeps re*re+im*im from overflowing. For example, re = 3, im = 4
// gives a = 4, r = 0.75, and 4*sqrt(1.5625) = 5.
double TWaveFFT::AmplitudeOf(double re, double im) {
    double a = std::fabs(re);
    double b = std::fabs(im);
    if (a < b) std::swap(a, b);
    if (a == 0.0) return 0.0;
    // An infinite part makes the ratio inf/inf; the magnitude is plainly infinite then.
    if (std::isinf(a)) return a;
    const double r = b / a;
    return a * std::sqrt(1.0 + r * r);
}

double TWaveFFT::PhaseOf(double re, double im) {
    return std::atan2(im, re);
}

double TWaveFFT::ResultAmplitude(int index) const {
    CheckHalf(index);
    const auto i = static_cast<std::size_t>(index);
    return AmplitudeOf(FResultRe[i], FResultIm[i]);
}

// Squares the amplitude rather than summing re*re+im*im, so it shares the overflow-safe path and
// the half-range test.
double TWaveFFT::ResultPower(int index) const {
    const double a = ResultAmplitude(index);
    return a * a;
}

double TWaveFFT::ResultPhase(int index) const {
    CheckHalf(index);
    const auto i = static_cast<std::size_t>(index);
    return PhaseOf(FResultRe[i], FResultIm[i]);
}

TFFTElement TWaveFFT::ResultSpectram(int index) const {
    CheckHalf(index);
    TFFTElement e;
    e.Frequency = QueryFrequency(index);
    e.Amplitude = ResultAmplitude(index);
    e.Phase = ResultPhase(index);
    e.Raw = ResultRaw(index);
    return e;
}

template <typename T>
void TWaveFFT::LoadReal(std::span<const T> Data, double offset) {
    // The length is tested before the int cast, which could otherwise wrap; an over-long block
    // raises the bad-count message.
    if (Data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error(kMsgNotRadixPower);
    // SetCount runs before any sample is written, so a rejected length leaves the old source
    // intact.
    if (static_cast<int>(Data.size()) != FCount) SetCount(static_cast<int>(Data.size()));
    for (std::size_t i = 0; i < Data.size(); ++i) {
        // The byte offset recentres samples: 128 becomes 0.0, 0 becomes -128.0 and 255 becomes
        // 127.0.
        FSourceRe[i] = static_cast<double>(Data[i]) - offset;
        FSourceIm[i] = 0.0;
    }
}

void TWaveFFT::SetSourceByArray(std::span<const std::uint8_t> Data) {
    LoadReal(Data, 128.0);
}
void TWaveFFT::SetSourceByArray(std::span<const std::int16_t> Data) {
    LoadReal(Data, 0.0);
}
void TWaveFFT::SetSourceByArray(std::span<const std::int32_t> Data) {
    LoadReal(Data, 0.0);
}

void TWaveFFT::SetSourceByArray(std::span<const double> Data) {
    if (Data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error(kMsgNotRadixPower);
    if (static_cast<int>(Data.size()) != FCount) SetCount(static_cast<int>(Data.size()));
    std::copy(Data.begin(), Data.end(), FSourceRe.begin());
    std::fill(FSourceIm.begin(), FSourceIm.end(), 0.0);
}

void TWaveFFT::SetSourceByArrayEx(std::span<const TComplex> Data) {
    if (Data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error(kMsgNotRadixPower);
    if (static_cast<int>(Data.size()) != FCount) SetCount(static_cast<int>(Data.size()));
    for (std::size_t i = 0; i < Data.size(); ++i) {
        FSourceRe[i] = Data[i].Re;
        FSourceIm[i] = Data[i].Im;
    }
}

void TWaveFFT::GetResultToArray(std::span<TComplex> Data) const {
    const std::size_t half = static_cast<std::size_t>(std::max(0, FCount / 2));
    const std::size_t n = std::min(half, Data.size());
    for (std::size_t i = 0; i < n; ++i) Data[i] = {FResultRe[i], FResultIm[i]};
}

void TWaveFFT::SetCustomWeightWindow(std::span<const double> Window) {
    // FWindow has Count cells, so a longer table is cut short; a shorter one leaves the tail at 0,
    // which the custom window applies as weight 0.
    const std::size_t n = std::min(Window.size(), FWindow.size());
    std::copy_n(Window.begin(), n, FWindow.begin());
    std::fill(FWindow.begin() + static_cast<std::ptrdiff_t>(n), FWindow.end(), 0.0);
}

void TWaveFFT::GetWeightWindow(int, std::span<double> WinBuffer, TWindowType WinType) const {
    const auto N = static_cast<int>(
        std::min(WinBuffer.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
    for (int i = 0; i < N; ++i)
        WinBuffer[static_cast<std::size_t>(i)] = WindowWeight(WinType, N, i, FWindow);
}

double TWaveFFT::QueryFrequency(int Index) const {
    // Bins up to HalfBound are positive and the rest count from -Count. With Count 8 and rate
    // 44100, bin 3 gives 16537.5 Hz, bin 4 gives -22050 Hz and bin 5 gives -16537.5 Hz.
    if (Index <= HalfBound()) return Index * FSamplingRate / FCount;
    return (static_cast<double>(Index) - FCount) * FSamplingRate / FCount;
}

namespace {
float QueryIndexImpl(int count, double freq, double rate, int half) {
    // With Count 8 and rate 44100, Freq 11025 gives 2.0. A result above HalfBound (3 here) or
    // below 0 gives NaN. The float cast happens before the test.
    const float r = static_cast<float>(count * freq / rate);
    if (r > half || r < 0) return std::numeric_limits<float>::quiet_NaN();
    return r;
}
}  // namespace

float TWaveFFT::QueryIndex(double Freq) const {
    return QueryIndexImpl(FCount, Freq, FSamplingRate, HalfBound());
}

void TWaveFFT::Execute() {
    const auto n = static_cast<std::size_t>(FCount);
    double* re = FResultRe.data();
    double* im = FResultIm.data();
    if (FWindowType == TWindowType::wtRECTANGULAR) {
        // A weight of exactly 1.0 changes no bit of any sample, so copy.
        if (n) std::memcpy(re, FSourceRe.data(), n * sizeof(double));
    } else {
        // Only the real part is weighted; the weight is recomputed per sample from FWindowType,
        // FCount and, for the custom type, FWindow.
        for (std::size_t i = 0; i < n; ++i)
            re[i] = WindowWeight(FWindowType, FCount, static_cast<int>(i), FWindow) * FSourceRe[i];
    }
    if (n) std::memcpy(im, FSourceIm.data(), n * sizeof(double));
    FFFTProc(FCount, re, im);
    if (FStabilize) {
        const double root2 = std::sqrt(2.0);
        const int half = HalfBound();
        // Each part becomes sqrt((x*x + prev*prev)/2), which is never negative; bins above
        // HalfBound stay as transformed. With prev 0, re = 3 gives about 2.121; a following re = 3
        // with prev 2.121 gives about 2.598.
        for (int k = 0; k <= half; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const double r = re[i], m = im[i];
            const double pr = FBeforeResultRe[i], pm = FBeforeResultIm[i];
            re[i] = std::sqrt(r * r + pr * pr) / root2;
            im[i] = std::sqrt(m * m + pm * pm) / root2;
            FBeforeResultRe[i] = re[i];
            FBeforeResultIm[i] = im[i];
        }
    }
}
