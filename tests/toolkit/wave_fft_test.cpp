/*
 * Google Test cases for the forward component TWaveFFT, run only through its public interface.
 * They cover defaults, the exact RadixCheck rule, refused counts that leave state alone, resizing,
 * loaders, spectra of known signals, windowing, stabilizing, reader bounds, and the polar,
 * frequency and array read-outs. Most tests build the component through Rectangular, so expected
 * spectra are plain DFT sums. Errors are compared as message text through ErrorOf.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/toolkit/transform_errors.h"
#include "toolkit/WaveFFT.h"

namespace {

// The window is set before SetCount. Rectangular weights are all 1, so the DC bin is the plain sum
// of the source.
TWaveFFT Rectangular(int count) {
    TWaveFFT f;
    f.SetWindowType(TWindowType::wtRECTANGULAR);
    f.SetCount(count);
    return f;
}

}  // namespace

TEST(WaveFFT, Defaults) {
    TWaveFFT f;
    EXPECT_EQ(f.Count(), 2);
    // Radix 0 applies no power test; RadixCheck(3000, 0) passes below.
    EXPECT_EQ(f.Radix(), 0);
    EXPECT_EQ(f.SamplingRate(), 44100.0);
    EXPECT_FALSE(f.Stabilize());
    EXPECT_EQ(f.WindowType(), TWindowType::wtHANNING);
    EXPECT_EQ(f.FFTProcedure(), &fft);
    // A null procedure is not kept: the getter still returns fft.
    f.SetFFTProcedure(nullptr);
    EXPECT_EQ(f.FFTProcedure(), &fft);
    // Usable before any SetCount.
    EXPECT_NO_THROW(f.Execute());
    EXPECT_NO_THROW(f.ResultRaw(1));
}

// In these cases 1 passes for every radix, as r to the 0. Radix 1 accepts only 1, yet (INT_MAX,
// INT_MAX) passes as r to the 1. 1162261467 is 3 to the 19, and one less fails. 2 to the 29 is no
// power of 4, while 2 to the 30 is one.
TEST(WaveFFT, RadixCheckIsExact) {
    struct {
        int v, radix;
        bool ok;
    } cases[] = {
        {8192, 2, true},
        {3000, 2, false},
        {3000, 0, true},
        {3000, -2, true},
        {1, 2, true},
        {1, 3, true},
        {1, 1, true},
        {2, 1, false},
        {81, 3, true},
        {27, 3, true},
        {18, 3, false},
        {0, 2, true},
        {1 << 30, 2, true},
        {INT_MAX, 2, false},
        {1162261467, 3, true},
        {1162261466, 3, false},
        {INT_MAX, INT_MAX, true},
        {1073741824, 4, true},
        {536870912, 4, false},
        {-8, 2, true},
    };
    for (auto c : cases) EXPECT_EQ(RadixCheck(c.v, c.radix), c.ok) << c.v << " radix " << c.radix;
}

// A refused Count raises the radix message and leaves Count and every array as they were.
TEST(WaveFFT, RefusedCountChangesNothing) {
    TWaveFFT f = Rectangular(8);
    f.SetRadix(2);
    for (int i = 0; i < 8; ++i) f.SetSource(i, i + 1.0);
    f.Execute();
    // -8 and -1 raise the radix message here, even though RadixCheck(-8, 2) returns true above.
    for (int bad : {3000, 6, -8, -1}) {
        EXPECT_EQ(ErrorOf([&] { f.SetCount(bad); }), kRadixMsg) << bad;
        EXPECT_EQ(f.Count(), 8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(f.Source(i), i + 1.0);
        // 36 is 1 + 2 + ... + 8, the DC bin of the unweighted source, so the spectrum survives
        // each refusal.
        EXPECT_EQ(f.ResultRaw(0).Re, 36.0);
    }
    // The loaders refuse the same way before copying anything.
    std::vector<double> twelve(12, 5.0);
    EXPECT_EQ(ErrorOf([&] { f.SetSourceByArray(std::span<const double>(twelve)); }), kRadixMsg);
    EXPECT_EQ(f.Count(), 8);
    EXPECT_EQ(f.Source(0), 1.0);
    // Changing Radix does not re-test Count.
    f.SetRadix(3);
    EXPECT_EQ(f.Count(), 8);
    f.SetCount(81);
    EXPECT_EQ(ErrorOf([&] { f.SetCount(18); }), kRadixMsg);
}

TEST(WaveFFT, ResizeKeepsPrefixAndZeroesGrowth) {
    TWaveFFT f = Rectangular(4);
    for (int i = 0; i < 4; ++i) f.SetSource(i, 10.0 + i);
    // Growing from 4 to 8 keeps cells 0 to 3 and zeroes cells 4 to 7.
    f.SetCount(8);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.Source(i), 10.0 + i);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(f.Source(i), 0.0);
    // An unchanged Count touches nothing: results and sources stay as they are.
    f.Execute();
    const TComplex before = f.ResultRaw(3);
    f.SetCount(8);
    EXPECT_EQ(f.ResultRaw(3).Re, before.Re);
    EXPECT_EQ(f.ResultRaw(3).Im, before.Im);
    EXPECT_EQ(f.Source(3), 13.0);
    // Shrinking keeps cells 0 and 1, and index 2 is then out of range.
    f.SetCount(2);
    EXPECT_EQ(f.Source(1), 11.0);
    EXPECT_EQ(ErrorOf([&] { f.Source(2); }), kRangeMsg);
}

TEST(WaveFFT, LoadersConvertAndResize) {
    TWaveFFT f = Rectangular(2);
    const std::uint8_t bytes[] = {0, 128, 255, 1};
    // Bytes count from 128 as zero: 0, 128, 255 and 1 become -128, 0, 127 and -127. Count follows
    // each span's length.
    f.SetSourceByArray(std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(f.Count(), 4);
    EXPECT_EQ(f.Source(0), -128.0);
    EXPECT_EQ(f.Source(1), 0.0);
    EXPECT_EQ(f.Source(2), 127.0);
    EXPECT_EQ(f.Source(3), -127.0);
    const std::int16_t shorts[] = {-32768, 32767};
    f.SetSourceByArray(std::span<const std::int16_t>(shorts));
    EXPECT_EQ(f.Count(), 2);
    EXPECT_EQ(f.Source(0), -32768.0);
    const std::int32_t ints[] = {INT_MIN, INT_MAX};
    f.SetSourceByArray(std::span<const std::int32_t>(ints));
    EXPECT_EQ(f.Source(0), static_cast<double>(INT_MIN));
    EXPECT_EQ(f.Source(1), static_cast<double>(INT_MAX));
    // The loaders clear the imaginary part left by SetSourceByArrayEx.
    const TComplex cx[] = {{1, 2}, {3, 4}};
    f.SetSourceByArrayEx(cx);
    f.SetSourceByArray(std::span<const std::int32_t>(ints));
    f.Execute();
    // Had the imaginary part kept {2, 4}, bin 0 would carry their sum, 6.
    EXPECT_EQ(f.ResultRaw(0).Im, 0.0);
}

TEST(WaveFFT, ImpulseAndConstant) {
    const int n = 64;
    TWaveFFT f = Rectangular(n);
    // Cells 1 to 63 are zero from the growth at SetCount, so this is a unit impulse, and its
    // spectrum is exactly 1 in every bin.
    f.SetSource(0, 1.0);
    f.Execute();
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(f.ResultRaw(k).Re, 1.0) << k;
        EXPECT_EQ(f.ResultRaw(k).Im, 0.0) << k;
    }
    for (int i = 0; i < n; ++i) f.SetSource(i, 2.5);
    f.Execute();
    // DC is 64 * 2.5 = 160, and the other bins cancel only to rounding error, hence the tolerance.
    EXPECT_NEAR(f.ResultReal(0), n * 2.5, 1e-12);
    for (int k = 1; k < n; ++k) {
        EXPECT_NEAR(f.ResultRaw(k).Re, 0.0, 1e-12) << k;
        EXPECT_NEAR(f.ResultRaw(k).Im, 0.0, 1e-12) << k;
    }
    // Execute leaves the source alone, so running it again gives the same spectrum.
    const TComplex first = f.ResultRaw(0);
    f.Execute();
    EXPECT_EQ(f.ResultRaw(0).Re, first.Re);
}

// Only the real input is weighted; the imaginary input reaches the transform as it is.
TEST(WaveFFT, WindowWeighsRealPartOnly) {
    const int n = 16;
    TWaveFFT f;
    f.SetCount(n);
    f.SetWindowType(TWindowType::wtHANNING);
    std::vector<TComplex> in(n, TComplex{1.0, 0.0});
    in[0].Im = 1.0;  // the Hanning weight at 0 is 0: a weighted Im would vanish
    f.SetSourceByArrayEx(in);
    f.Execute();
    std::vector<double> w(n);
    // With every real input 1, bin 0's real part is the sum of these Hanning weights.
    f.GetWeightWindow(n, w, TWindowType::wtHANNING);
    double sum = 0;
    for (double x : w) sum += x;
    EXPECT_NEAR(f.ResultReal(0), sum, 1e-12);
    // Bin 0's imaginary part is the plain sum of the imaginary input.
    EXPECT_NEAR(f.ResultImaginary(0), 1.0, 1e-12);
    // The custom window uses the table.
    f.SetWindowType(TWindowType::wtCUSTOM);
    std::vector<double> table(n, 0.0);
    table[3] = 2.0;
    // Only index 3 has a nonzero weight, and its input is 1, so bin 0 is 2 * 1.
    f.SetCustomWeightWindow(table);
    f.Execute();
    EXPECT_NEAR(f.ResultReal(0), 2.0, 1e-12);
}

// Smoothing against the previous run: |x|/sqrt2 after the arrays grew, then |x|*sqrt3/2, and
// the upper half is left as transformed.
TEST(WaveFFT, Stabilize) {
    const int n = 32;
    TWaveFFT f = Rectangular(n);
    for (int i = 0; i < n; ++i) f.SetSource(i, std::sin(0.7 * i) * 3.0 - (i % 5));
    f.Execute();
    std::vector<TComplex> plain(n);
    for (int k = 0; k < n; ++k) plain[k] = f.ResultRaw(k);
    // The expectations match the root mean square of the previous smoothed value and the new one,
    // with the previous value starting at 0: sqrt(x^2 / 2) = |x| / sqrt 2, then sqrt((x^2 / 2 +
    // x^2) / 2) = |x| sqrt 3 / 2.
    f.SetStabilize(true);
    f.Execute();
    for (int k = 0; k < n / 2; ++k) {
        EXPECT_NEAR(f.ResultReal(k), std::fabs(plain[k].Re) / std::sqrt(2.0), 1e-12) << k;
        EXPECT_NEAR(f.ResultImaginary(k), std::fabs(plain[k].Im) / std::sqrt(2.0), 1e-12) << k;
    }
    for (int k = n / 2; k < n; ++k) {
        EXPECT_EQ(f.ResultRaw(k).Re, plain[k].Re) << k;
        EXPECT_EQ(f.ResultRaw(k).Im, plain[k].Im) << k;
    }
    f.Execute();
    for (int k = 0; k < n / 2; ++k)
        EXPECT_NEAR(f.ResultReal(k), std::fabs(plain[k].Re) * std::sqrt(3.0) / 2, 1e-12) << k;
    // Under that recurrence the gap to x^2 halves on each run, so after 62 runs the result sits
    // well inside 1e-9 relative.
    for (int r = 0; r < 60; ++r) f.Execute();
    for (int k = 0; k < n / 2; ++k)
        EXPECT_NEAR(f.ResultReal(k), std::fabs(plain[k].Re), 1e-9 * (1 + std::fabs(plain[k].Re)));
}

TEST(WaveFFT, ReaderBounds) {
    TWaveFFT f = Rectangular(8);
    using Reader = void (*)(const TWaveFFT&, int);
    // Captureless lambdas convert to plain function pointers, so the six half-spectrum readers
    // share one loop.
    const Reader half[] = {
        [](const TWaveFFT& g, int i) { (void)g.ResultReal(i); },
        [](const TWaveFFT& g, int i) { (void)g.ResultImaginary(i); },
        [](const TWaveFFT& g, int i) { (void)g.ResultAmplitude(i); },
        [](const TWaveFFT& g, int i) { (void)g.ResultPower(i); },
        [](const TWaveFFT& g, int i) { (void)g.ResultPhase(i); },
        [](const TWaveFFT& g, int i) { (void)g.ResultSpectram(i); },
    };
    for (Reader r : half) {
        // With Count 8 the half readers accept only 0 to 3, while ResultRaw accepts 0 to 7.
        EXPECT_EQ(ErrorOf([&] { r(f, 3); }), "");
        EXPECT_EQ(ErrorOf([&] { r(f, 4); }), kRangeMsg);
        EXPECT_EQ(ErrorOf([&] { r(f, -1); }), kRangeMsg);
    }
    EXPECT_EQ(ErrorOf([&] { f.ResultRaw(7); }), "");
    EXPECT_EQ(ErrorOf([&] { f.ResultRaw(8); }), kRangeMsg);
    EXPECT_EQ(ErrorOf([&] { f.SetResultRaw(8, {1, 1}); }), kRangeMsg);
    EXPECT_EQ(ErrorOf([&] { f.SetSource(-1, 1.0); }), kRangeMsg);
    f.SetResultRaw(7, {3, -4});
    EXPECT_EQ(f.ResultRaw(7).Re, 3.0);
    EXPECT_EQ(f.ResultRaw(7).Im, -4.0);
    // Count 1: the half bound is -1, so every half reader refuses index 0.
    TWaveFFT one = Rectangular(1);
    for (Reader r : half) EXPECT_EQ(ErrorOf([&] { r(one, 0); }), kRangeMsg);
    EXPECT_EQ(ErrorOf([&] { one.ResultRaw(0); }), "");
}

TEST(WaveFFT, AmplitudePowerPhase) {
    // The 1e300 and 1e-300 rows pass only if the parts are not squared directly: 1e300 squared
    // overflows to infinity, and 1e-300 squared underflows to 0.
    struct {
        double re, im, amp;
    } cases[] = {
        {3, 4, 5},
        {-3, 4, 5},
        {0, 0, 0},
        {0, -2, 2},
        {1e300, 1e300, 1e300 * std::sqrt(2.0)},
        {1e-300, 1e-300, 1e-300 * std::sqrt(2.0)},
        {INFINITY, 1, INFINITY},
        {1, -INFINITY, INFINITY},
    };
    for (auto c : cases) {
        // Zero and infinite amplitudes are compared exactly, because the ratio would be NaN.
        if (c.amp == 0 || std::isinf(c.amp)) {
            EXPECT_EQ(TWaveFFT::AmplitudeOf(c.re, c.im), c.amp);
        } else {
            EXPECT_NEAR(TWaveFFT::AmplitudeOf(c.re, c.im) / c.amp, 1.0, 1e-15)
                << c.re << "," << c.im;
        }
    }
    TWaveFFT f = Rectangular(8);
    f.SetResultRaw(1, {-1.0, 1.0});
    EXPECT_EQ(f.ResultAmplitude(1), TWaveFFT::AmplitudeOf(-1.0, 1.0));
    EXPECT_EQ(f.ResultPower(1), f.ResultAmplitude(1) * f.ResultAmplitude(1));
    // (-1, 1) lies at 135 degrees, 3pi/4, which is expected to the bit.
    EXPECT_EQ(f.ResultPhase(1), 3 * std::numbers::pi / 4);
    EXPECT_EQ(f.ResultPhase(1), TWaveFFT::PhaseOf(-1.0, 1.0));
    f.SetSamplingRate(8000);
    const TFFTElement e = f.ResultSpectram(1);
    // Bin 1 of 8 at 8000 Hz is 8000 / 8 = 1000 Hz.
    EXPECT_EQ(e.Frequency, 1000.0);
    EXPECT_EQ(e.Amplitude, f.ResultAmplitude(1));
    EXPECT_EQ(e.Phase, f.ResultPhase(1));
    EXPECT_EQ(e.Raw.Re, -1.0);
    EXPECT_EQ(e.Raw.Im, 1.0);
    // The fast views show the same cells.
    EXPECT_EQ(f.ResultReData()[1], -1.0);
    EXPECT_EQ(f.ResultImData()[1], 1.0);
}

TEST(WaveFFT, FrequencyAndIndex) {
    TWaveFFT f = Rectangular(1024);
    const double sr = 44100.0;
    EXPECT_EQ(f.QueryFrequency(1), sr / 1024);
    // Bins from 512 up map to negative frequencies, (k - 1024) * 44100 / 1024.
    EXPECT_EQ(f.QueryFrequency(512), -sr / 2);
    EXPECT_EQ(f.QueryFrequency(1023), -sr / 1024);
    EXPECT_EQ(f.QueryFrequency(0), 0.0);
    const double top = 511 * sr / 1024;
    EXPECT_EQ(f.QueryIndex(top), 511.0f);
    // Half a bin above bin 511, index 511.5, already gives NaN.
    EXPECT_TRUE(std::isnan(f.QueryIndex(top + sr / 2048)));
    EXPECT_TRUE(std::isnan(f.QueryIndex(-1.0)));
    EXPECT_EQ(f.QueryIndex(0.0), 0.0f);
    EXPECT_FLOAT_EQ(f.QueryIndex(sr / 1024 * 2.5), 2.5f);
}

TEST(WaveFFT, GetResultToArrayFillsHalf) {
    TWaveFFT f = Rectangular(8);
    for (int i = 0; i < 8; ++i) f.SetSource(i, i);
    f.Execute();
    std::vector<TComplex> out(8, TComplex{-9, -9});
    // Only Count / 2 = 4 entries are written, and entries 4 to 7 keep -9.
    f.GetResultToArray(out);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k].Re, f.ResultRaw(k).Re);
        EXPECT_EQ(out[k].Im, f.ResultRaw(k).Im);
    }
    for (int k = 4; k < 8; ++k) EXPECT_EQ(out[k].Re, -9.0);
    std::vector<TComplex> shortOut(2, TComplex{-9, -9});
    f.GetResultToArray(shortOut);  // never writes past the caller's array
    EXPECT_EQ(shortOut[1].Re, f.ResultRaw(1).Re);
}
