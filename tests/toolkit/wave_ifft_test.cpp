/*
 * Google Test cases for the inverse component TWaveIFFT, alone and paired with TWaveFFT. Count C
 * source bins give 2C real output samples, which the readers index. The tests cover a forward,
 * polar and inverse round trip, defaults and refused counts, the closed form of a single bin,
 * zeroing of the Nyquist slot, how loaders fill or zero bins, and rounding and clamping of the
 * integer readers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/toolkit/transform_errors.h"
#include "toolkit/WaveFFT.h"
#include "toolkit/WaveIFFT.h"

// Forward component, polar read-out of the lower half, inverse component: the block comes
// back except for its Nyquist component, which the inverse sets to zero (added back here).
TEST(WaveRoundTrip, PolarRoundTripGivesBackTheBlock) {
    for (int N : {2, 16, 1024, 8192}) {
        std::vector<double> x(N);
        for (int t = 0; t < N; ++t) x[t] = std::sin(0.1 * t) * 1000.0 + (t % 7);
        TWaveFFT f;
        f.SetWindowType(TWindowType::wtRECTANGULAR);
        f.SetSourceByArray(std::span<const double>(x));
        f.Execute();
        std::vector<double> amp(N / 2), ph(N / 2);
        for (int k = 0; k < N / 2; ++k) {
            amp[k] = f.ResultAmplitude(k);
            ph[k] = f.ResultPhase(k);
        }
        // X[N/2] / N is the size of the alternating Nyquist term: sample t carries +nyq for even t
        // and -nyq for odd t.
        const double nyq = f.ResultRaw(N / 2).Re / N;
        TWaveIFFT inv;
        // Count N/2: the lower half of the spectrum comes back as N samples.
        inv.SetCount(N / 2);
        inv.SetSourcePolar(amp, ph);
        inv.Execute();
        for (int t = 0; t < N; ++t)
            ASSERT_NEAR(inv.ResultRaw(t) + ((t % 2) ? -nyq : nyq), x[t], 1e-8) << N << " " << t;
    }
}

TEST(WaveIFFT, DefaultsAndCount) {
    TWaveIFFT v;
    EXPECT_EQ(v.Count(), 2);
    // The inverse starts with Radix 2, unlike the forward component's 0.
    EXPECT_EQ(v.Radix(), 2);
    EXPECT_FALSE(v.MutingCoef());
    EXPECT_EQ(v.IFFTProcedure(), &ifft);
    // Count 2 gives 4 output samples, so index 3 is valid.
    EXPECT_NO_THROW(v.ResultRaw(3));
    for (int ok : {4096, 8192, 16384, 2, 1}) {
        v.SetCount(ok);
        EXPECT_EQ(v.Count(), ok);
    }
    v.SetSource(0, {7, 8});
    // INT_MAX / 2 + 1 is 2 to the 30, a power of two, yet it is refused; twice it, the output
    // length, would exceed INT_MAX.
    for (int bad : {3000, 6, -2, INT_MAX / 2 + 1}) {
        EXPECT_EQ(ErrorOf([&] { v.SetCount(bad); }), kRadixMsg) << bad;
        // Count stays at the last accepted value, 1.
        EXPECT_EQ(v.Count(), 1);
        EXPECT_EQ(v.Source(0).Re, 7.0);
    }
    // With no power test, 3000 bins give 6000 samples, indexes 0 to 5999.
    v.SetRadix(0);
    v.SetCount(3000);
    EXPECT_EQ(v.Count(), 3000);
    EXPECT_EQ(ErrorOf([&] { v.ResultRaw(5999); }), "");
    EXPECT_EQ(ErrorOf([&] { v.ResultRaw(6000); }), kRangeMsg);
    EXPECT_EQ(ErrorOf([&] { v.Result8(-1); }), kRangeMsg);
    EXPECT_EQ(ErrorOf([&] { v.Source(3000); }), kRangeMsg);
    EXPECT_EQ(ErrorOf([&] { v.SetSource(-1, {}); }), kRangeMsg);
}

// A single bin k comes back as (A/C) cos(pi k t / C + phi); bin 0 as A/2C everywhere; with
// MutingCoef the output is smaller by 2C.
TEST(WaveIFFT, SingleBins) {
    const int C = 64;
    struct {
        int k;
        double A, phi;
    } cases[] = {{1, 1.0, 0.0}, {5, 3.0, 0.4}, {C - 1, 2.0, -2.0}, {17, 0.5, std::numbers::pi}};
    for (bool muting : {false, true}) {
        for (auto c : cases) {
            TWaveIFFT v;
            v.SetCount(C);
            v.SetMutingCoef(muting);
            std::vector<double> amp(C, 0.0), ph(C, 0.0);
            amp[c.k] = c.A;
            ph[c.k] = c.phi;
            v.SetSourcePolar(amp, ph);
            v.Execute();
            const double scale = muting ? 1.0 / (2 * C) : 1.0;
            for (int t = 0; t < 2 * C; ++t)
                ASSERT_NEAR(v.ResultRaw(t),
                            scale * c.A / C * std::cos(std::numbers::pi * c.k * t / C + c.phi),
                            1e-12)
                    << "k=" << c.k << " t=" << t;
        }
        TWaveIFFT v;
        v.SetCount(C);
        v.SetMutingCoef(muting);
        std::vector<double> amp(C, 0.0), ph(C, 0.0);
        // Bin 0 comes back as the constant 5 / 128 = 0.0390625.
        amp[0] = 5.0;
        v.SetSourcePolar(amp, ph);
        v.Execute();
        for (int t = 0; t < 2 * C; ++t)
            EXPECT_NEAR(v.ResultRaw(t), 5.0 / (2 * C) * (muting ? 1.0 / (2 * C) : 1.0), 1e-15);
    }
}

// The Nyquist position is set to 0 on every run, whatever the previous run left there.
TEST(WaveIFFT, NyquistIsZeroEveryRun) {
    TWaveIFFT v;
    v.SetCount(8);
    std::vector<double> amp(8, 1.0), ph(8, 0.3);
    v.SetSourcePolar(amp, ph);
    v.Execute();
    // Only zeros are loaded, so exact zeros show that nothing from the first run carries over.
    v.SetSourcePolar(std::vector<double>(8, 0.0), std::vector<double>(8, 0.0));
    v.Execute();
    for (int t = 0; t < 16; ++t) EXPECT_EQ(v.ResultRaw(t), 0.0) << t;
}

TEST(WaveIFFT, LoadersStoreExactValuesAndZeroWhatIsMissing) {
    TWaveIFFT v;
    v.SetCount(4);
    const std::vector<double> amp = {1.5, 2.0, 0.0, 7.0}, ph = {0.1, -2.0, 1.0, 3.0};
    v.SetSourcePolar(amp, ph);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.Source(i).Re, amp[i] * std::cos(ph[i]));
        EXPECT_EQ(v.Source(i).Im, amp[i] * std::sin(ph[i]));
    }
    // Count stays 4: bins 2 and 3 get real part 0 because re has only two values, and of im's five
    // values only four are used.
    v.SetSourceComplex(std::vector<double>{1, 2}, std::vector<double>{3, 4, 5, 6, 7});
    EXPECT_EQ(v.Source(1).Re, 2.0);
    EXPECT_EQ(v.Source(2).Re, 0.0);
    EXPECT_EQ(v.Source(3).Im, 6.0);
    const TComplex cx[] = {{9, 8}};
    v.SetSourceByArray(cx);
    EXPECT_EQ(v.Source(0).Re, 9.0);
    EXPECT_EQ(v.Source(0).Im, 8.0);
    EXPECT_EQ(v.Source(1).Re, 0.0);
    // Only one phase is given, and bin 1 reads 0 although its amplitude is 1.
    v.SetSourcePolar(std::vector<double>{1, 1, 1, 1}, std::vector<double>{0});
    EXPECT_EQ(v.Source(0).Re, 1.0);
    EXPECT_EQ(v.Source(1).Re, 0.0);
}

// Rounding half to even and clamping of the integer readers, and the integer array
// overloads giving exactly the readers' values.
TEST(WaveIFFT, IntegerReadersRoundAndClamp) {
    // Ties go to even: 1.5 and 2.5 both become 2. The 8-bit reader adds 128 first and clamps to
    // 0..255, so 127.5 becomes 255.5, then 256, then 255. NaN reads as 0, or as 128 on 8 bits.
    // 0.49999999999999994 must give 0, whereas adding 0.5 to it rounds up to 1.0.
    struct {
        double x;
        std::int32_t r32;
        std::int16_t r16;
        std::uint8_t r8;
    } cases[] = {
        {0.0, 0, 0, 128},
        {-0.5, 0, 0, 128},
        {0.5, 0, 0, 128},
        {1.5, 2, 2, 130},
        {2.5, 2, 2, 130},
        {3.5, 4, 4, 132},
        {-2.5, -2, -2, 126},
        {-300.0, -300, -300, 0},
        {200.0, 200, 200, 255},
        {32767.6, 32768, 32767, 255},
        {-40000.0, -40000, -32768, 0},
        {3.0e9, 2147483647, 32767, 255},
        {-3.0e9, -2147483647 - 1, -32768, 0},
        {1e30, 2147483647, 32767, 255},
        {-INFINITY, -2147483647 - 1, -32768, 0},
        {NAN, 0, 0, 128},
        {0.49999999999999994, 0, 0, 128},
        {-0.5000000000000001, -1, -1, 128},  // x + 128 rounds to 127.5 first
        {127.5, 128, 128, 255},
        {-128.5, -128, -128, 0},
        {-127.5, -128, -128, 0},
        {4503599627370497.0, 2147483647, 32767, 255},
    };
    const int C = 32;  // enough source bins for the table
    TWaveIFFT v;
    v.SetCount(C);
    v.SetIFFTProcedure([](int, double*, double*) {});  // keep the loaded values as output
    std::vector<double> re(C, 0.0), im(C, 0.0);
    for (std::size_t i = 0; i < std::size(cases); ++i) re[i] = cases[i].x;
    v.SetSourceComplex(re, im);
    v.Execute();
    std::vector<std::int32_t> a32(2 * C);
    std::vector<std::int16_t> a16(2 * C);
    std::vector<std::uint8_t> a8(2 * C);
    std::vector<double> ad(2 * C);
    // The array overloads are filled first, so they can be compared cell by cell with the
    // single-value readers.
    v.GetResultToArray(std::span<std::int32_t>(a32));
    v.GetResultToArray(std::span<std::int16_t>(a16));
    v.GetResultToArray(std::span<std::uint8_t>(a8));
    v.GetResultToArray(std::span<double>(ad));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(v.Result32(i), c.r32) << c.x;
        EXPECT_EQ(v.Result16(i), c.r16) << c.x;
        EXPECT_EQ(v.Result8(i), c.r8) << c.x;
    }
    for (int i = 0; i < 2 * C; ++i) {
        EXPECT_EQ(a32[i], v.Result32(i));
        EXPECT_EQ(a16[i], v.Result16(i));
        EXPECT_EQ(a8[i], v.Result8(i));
        // memcmp compares bits, so the NaN row matches where EXPECT_EQ on doubles would fail.
        EXPECT_TRUE(std::memcmp(&ad[i], &v.ResultReData()[i], sizeof(double)) == 0);
    }
}
