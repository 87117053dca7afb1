#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "reference_fft.h"
#include "toolkit/FFTKernels.h"

namespace {

constexpr double kPi = std::numbers::pi;
using cd = std::complex<double>;

struct Block {
    std::vector<double> re, im;
};

Block RandomBlock(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> d(-32768.0, 32768.0);
    Block b{std::vector<double>(static_cast<std::size_t>(n)),
            std::vector<double>(static_cast<std::size_t>(n))};
    for (int i = 0; i < n; ++i) {
        b.re[i] = d(gen);
        b.im[i] = d(gen);
    }
    return b;
}

// Independent oracle: the transform straight from its definition, in long double.
std::vector<cd> NaiveDft(const Block& b, bool inverse) {
    const int n = static_cast<int>(b.re.size());
    std::vector<cd> out(static_cast<std::size_t>(n));
    const long double sign = inverse ? 1.0L : -1.0L;
    for (int k = 0; k < n; ++k) {
        long double sr = 0, si = 0;
        for (int t = 0; t < n; ++t) {
            const long double ang =
                sign * 2.0L * std::numbers::pi_v<long double> * ((1LL * k * t) % n) / n;
            const long double c = std::cos(ang), s = std::sin(ang);
            sr += b.re[t] * c - b.im[t] * s;
            si += b.re[t] * s + b.im[t] * c;
        }
        if (inverse) {
            sr /= n;
            si /= n;
        }
        out[k] = cd(static_cast<double>(sr), static_cast<double>(si));
    }
    return out;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void ExpectMatches(const Block& got, const std::vector<cd>& want, double tol) {
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_NEAR(got.re[k], want[k].real(), tol) << "bin " << k;
        ASSERT_NEAR(got.im[k], want[k].imag(), tol) << "bin " << k;
    }
}

}  // namespace

// The tuned kernels must give exactly the bits of the plain loops, for every size the engine
// could ask for and below, including the inverse and the rarely used forward radix-2 path.
TEST(FFTKernels, BitIdenticalToPlainLoopsForEveryPowerOfTwo) {
    for (int k = 0; k <= 15; ++k) {
        const int n = 1 << k;
        const Block src = RandomBlock(n, 1000u + static_cast<unsigned>(k));
        struct Case {
            const char* name;
            void (*tuned)(int, double*, double*);
            void (*plain)(int, double*, double*);
        } cases[] = {
            {"fft", &fft, &reference::splitradixfft},
            {"ifft", &ifft, [](int m, double* r, double* i) { reference::fftmain(m, r, i, true); }},
            {"fftmain forward", [](int m, double* r, double* i) { fftmain(m, r, i, false); },
             [](int m, double* r, double* i) { reference::fftmain(m, r, i, false); }},
        };
        for (const Case& c : cases) {
            Block a = src, b = src;
            c.tuned(n, a.re.data(), a.im.data());
            c.plain(n, b.re.data(), b.im.data());
            EXPECT_TRUE(SameBits(a.re, b.re) && SameBits(a.im, b.im)) << c.name << " n=" << n;
        }
    }
}

// Signed zeros, infinities and NaNs must travel through the tuned kernels exactly as through
// the plain loops (no shortcut around a multiplication by a cos(0) of 1 or a sin(0) of 0).
TEST(FFTKernels, BitIdenticalOnSpecialValues) {
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 1e-310, -1e-310, 1e308, -1e308};
    for (int n : {4, 64, 1024}) {
        Block src{std::vector<double>(n), std::vector<double>(n)};
        for (int i = 0; i < n; ++i) {
            src.re[i] = specials[(i * 7) % 8];
            src.im[i] = specials[(i * 3 + 1) % 8];
        }
        Block a = src, b = src;
        fft(n, a.re.data(), a.im.data());
        reference::splitradixfft(n, b.re.data(), b.im.data());
        EXPECT_TRUE(SameBits(a.re, b.re) && SameBits(a.im, b.im)) << "fft n=" << n;
        a = src;
        b = src;
        ifft(n, a.re.data(), a.im.data());
        reference::fftmain(n, b.re.data(), b.im.data(), true);
        EXPECT_TRUE(SameBits(a.re, b.re) && SameBits(a.im, b.im)) << "ifft n=" << n;
    }
}

// Sizes beyond the tabled range, and one array passed as both parts, take the untabled
// path; it must give the same bits as well.
TEST(FFTKernels, BitIdenticalOnUntabledPaths) {
    const int big = 1 << 19;
    const Block src = RandomBlock(big, 4242);
    Block a = src, b = src;
    fft(big, a.re.data(), a.im.data());
    reference::splitradixfft(big, b.re.data(), b.im.data());
    EXPECT_TRUE(SameBits(a.re, b.re) && SameBits(a.im, b.im)) << "fft n=" << big;
    a = src;
    b = src;
    ifft(big, a.re.data(), a.im.data());
    reference::fftmain(big, b.re.data(), b.im.data(), true);
    EXPECT_TRUE(SameBits(a.re, b.re) && SameBits(a.im, b.im)) << "ifft n=" << big;

    for (int n : {8, 256, 4096}) {
        std::vector<double> x(src.re.begin(), src.re.begin() + n), y = x;
        fft(n, x.data(), x.data());
        reference::splitradixfft(n, y.data(), y.data());
        EXPECT_TRUE(SameBits(x, y)) << "aliased fft n=" << n;
        x.assign(src.im.begin(), src.im.begin() + n);
        y = x;
        ifft(n, x.data(), x.data());
        reference::fftmain(n, y.data(), y.data(), true);
        EXPECT_TRUE(SameBits(x, y)) << "aliased ifft n=" << n;
    }
}

// Several threads meeting a size for the first time at once all build or pick up the same
// shared tables and get the same bits.
TEST(FFTKernels, ConcurrentFirstUseGivesSameResults) {
    const int n = 1 << 13;
    const Block src = RandomBlock(n, 77);
    Block want = src;
    reference::fftmain(n, want.re.data(), want.im.data(), false);
    std::vector<Block> got(6, src);
    std::vector<std::thread> threads;
    for (auto& g : got)
        threads.emplace_back([&g, n] { fftmain(n, g.re.data(), g.im.data(), false); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_TRUE(SameBits(g.re, want.re) && SameBits(g.im, want.im));
}

TEST(FFTKernels, AgreeWithNaiveDftAndRoundTrip) {
    for (int n : {1, 2, 4, 8, 16, 64, 256, 1024}) {
        const Block src = RandomBlock(n, static_cast<unsigned>(n));
        const double tol = 1e-9 * 32768.0 * n;
        Block f = src;
        fft(n, f.re.data(), f.im.data());
        ExpectMatches(f, NaiveDft(src, false), tol);
        Block i = src;
        ifft(n, i.re.data(), i.im.data());
        ExpectMatches(i, NaiveDft(src, true), tol / n);
        ifft(n, f.re.data(), f.im.data());  // round trip gives back the input
        for (int t = 0; t < n; ++t) {
            ASSERT_NEAR(f.re[t], src.re[t], 1e-9 * 32768.0) << "n=" << n << " t=" << t;
            ASSERT_NEAR(f.im[t], src.im[t], 1e-9 * 32768.0) << "n=" << n << " t=" << t;
        }
    }
}

// Signals with a known spectrum, checked bin by bin.
TEST(FFTKernels, KnownSpectra) {
    const int n = 512;
    struct Case {
        const char* name;
        std::complex<double> (*signal)(int t, int n);
        std::complex<double> (*spectrum)(int k, int n);
    } cases[] = {
        {"impulse", [](int t, int) { return cd(t == 0 ? 1.0 : 0.0, 0.0); },
         [](int, int) { return cd(1.0, 0.0); }},
        {"constant", [](int, int) { return cd(1.0, 0.0); },
         [](int k, int m) { return cd(k == 0 ? m : 0.0, 0.0); }},
        {"e^+it", [](int t, int m) { return std::polar(1.0, 2 * kPi * t / m); },
         [](int k, int m) { return cd(k == 1 ? m : 0.0, 0.0); }},
        {"e^-it", [](int t, int m) { return std::polar(1.0, -2 * kPi * t / m); },
         [](int k, int m) { return cd(k == m - 1 ? m : 0.0, 0.0); }},
        {"cos", [](int t, int m) { return cd(std::cos(2 * kPi * t / m), 0.0); },
         [](int k, int m) { return cd((k == 1 || k == m - 1) ? m / 2.0 : 0.0, 0.0); }},
    };
    for (const Case& c : cases) {
        Block b{std::vector<double>(n), std::vector<double>(n)};
        for (int t = 0; t < n; ++t) {
            b.re[t] = c.signal(t, n).real();
            b.im[t] = c.signal(t, n).imag();
        }
        fft(n, b.re.data(), b.im.data());
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(b.re[k], c.spectrum(k, n).real(), 1e-9) << c.name << " bin " << k;
            ASSERT_NEAR(b.im[k], c.spectrum(k, n).imag(), 1e-9) << c.name << " bin " << k;
        }
    }
    // ifft of n at bin 0 gives 1 everywhere.
    Block b{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    b.re[0] = n;
    ifft(n, b.re.data(), b.im.data());
    for (int t = 0; t < n; ++t) ASSERT_EQ(b.re[t], 1.0);
}

TEST(FFTKernels, TinySizesExact) {
    double r1[] = {3.5}, i1[] = {-2.0};
    fft(1, r1, i1);
    EXPECT_EQ(r1[0], 3.5);
    EXPECT_EQ(i1[0], -2.0);
    ifft(1, r1, i1);
    EXPECT_EQ(r1[0], 3.5);
    EXPECT_EQ(i1[0], -2.0);
    double r2[] = {3.0, 5.0}, i2[] = {1.0, -1.0};
    fft(2, r2, i2);
    EXPECT_EQ(r2[0], 8.0);
    EXPECT_EQ(r2[1], -2.0);
    EXPECT_EQ(i2[0], 0.0);
    EXPECT_EQ(i2[1], 2.0);
    double r3[] = {3.0, 5.0}, i3[] = {1.0, -1.0};
    ifft(2, r3, i3);
    EXPECT_EQ(r3[0], 4.0);
    EXPECT_EQ(r3[1], -1.0);
    EXPECT_EQ(i3[0], 0.0);
    EXPECT_EQ(i3[1], 1.0);
}

// A size that is not a power of two, or not positive, changes nothing and never reaches
// past n: every cell, including guard cells after the first n, keeps its value.
TEST(FFTKernels, InvalidSizeTouchesNothing) {
    for (int n : {0, -1, -8, 3, 6, 12, 1000, 3000}) {
        const int len = std::max(n, 0) + 16;
        std::vector<double> re(len), im(len);
        for (int i = 0; i < len; ++i) {
            re[i] = i + 0.25;
            im[i] = -i - 0.5;
        }
        const auto re0 = re, im0 = im;
        for (TFFTProcedure p : {&fft, &ifft, &splitradixfft,
                                static_cast<TFFTProcedure>(
                                    [](int m, double*r, double*i) { fftmain(m, r, i, false); })}) {
            p(n, re.data(), im.data());
            EXPECT_TRUE(SameBits(re, re0) && SameBits(im, im0)) << "n=" << n;
        }
    }
}

TEST(FFTKernels, FftMainForwardAgreesWithSplitRadix) {
    for (int k = 0; k <= 15; ++k) {
        const int n = 1 << k;
        const Block src = RandomBlock(n, 500u + static_cast<unsigned>(k));
        Block a = src, b = src;
        fftmain(n, a.re.data(), a.im.data(), false);
        splitradixfft(n, b.re.data(), b.im.data());
        const double tol = 1e-12 * 32768.0 * n * (k + 1);
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(a.re[i], b.re[i], tol) << "n=" << n << " bin " << i;
            ASSERT_NEAR(a.im[i], b.im[i], tol) << "n=" << n << " bin " << i;
        }
    }
}

TEST(FFTKernels, Shifts) {
    struct {
        std::int32_t v;
        std::uint8_t s;
        std::int32_t right, left;
    } cases[] = {
        {-8, 1, -4, -16},
        {3, 2, 0, 12},
        {-1, 31, -1, INT32_MIN},
        {INT32_MIN, 1, -1073741824, 0},
        {0x40000000, 1, 0x20000000, INT32_MIN},
        {12345, 0, 12345, 12345},
        {-5, 40, -1, 0},
        {5, 32, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mshr(c.v, c.s), c.right) << c.v << ">>" << int(c.s);
        EXPECT_EQ(mshl(c.v, c.s), c.left) << c.v << "<<" << int(c.s);
    }
}

// The fold goes through cosine and arc cosine with the sign taken from the sine, so its
// results are fixed to the bit: an angle whose sine is zero gives +0, one whose cosine rounds
// to 1 gives 0 and one whose cosine rounds to -1 gives exactly +-pi. A fold by atan2 or by a
// remainder gives other values in exactly those places.
TEST(FFTKernels, LegalizeAngle) {
    enum Check {
        Bits,   // the very bits of `out` (so +0 and -0 differ)
        Equal,  // == `out` (0 of either sign)
        Ulps,   // within 4 ulps of `out`: away from 0 and +-pi the cosine resolves the angle
    };
    const struct {
        double in, out;
        Check check;
    } cases[] = {
        {0.0, 0.0, Bits},
        {kPi / 2, kPi / 2, Bits},
        {3 * kPi / 2, -kPi / 2, Ulps},
        {-3 * kPi / 2, kPi / 2, Ulps},
        {2 * kPi, 0.0, Equal},
        {kPi, kPi, Bits},
        {-kPi, -kPi, Bits},
        {1e-12, 0.0, Equal},
        // Further cases the same rules decide.
        {-0.0, 0.0, Bits},  // the sine is -0: the sign is 0, the result +0
        {-1e-12, 0.0, Equal},
        {1e-9, 0.0, Equal},  // cos(1e-9) rounds to 1
        {1e-300, 0.0, Equal},
        {-2 * kPi, 0.0, Equal},
        {4 * kPi, 0.0, Equal},
        {std::nextafter(kPi, 0.0), kPi, Bits},  // cosine rounds to -1, the sine is positive
        {std::nextafter(-kPi, 0.0), -kPi, Bits},
        {kPi - 1e-9, kPi, Bits},
        {-kPi + 1e-9, -kPi, Bits},
        {kPi + 1e-9, -kPi, Bits},  // just past pi the sine is negative
        {-kPi / 4, -kPi / 4, Ulps},
        {5.0, 5.0 - 2 * kPi, Ulps},
        {-5.0, 2 * kPi - 5.0, Ulps},
    };
    for (const auto& c : cases) {
        const double got = LegalizeAngle(c.in);
        switch (c.check) {
            case Bits:
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.out))
                    << c.in << " gives " << got << ", not " << c.out;
                break;
            case Equal:
                EXPECT_EQ(got, c.out) << c.in;
                break;
            case Ulps:
                EXPECT_NEAR(got, c.out, 4 * (std::nextafter(std::fabs(c.out), 4.0) -
                                             std::fabs(c.out)))
                    << c.in;
                break;
        }
    }
    // Any difference of two phases folds into [-pi, pi] and stays congruent mod 2 pi; the
    // folding goes through the cosine, so near 0 and pi only about 1e-8 is resolved.
    std::mt19937_64 gen(9);
    std::uniform_real_distribution<double> d(-2 * kPi, 2 * kPi);
    for (int i = 0; i < 10000; ++i) {
        const double a = d(gen);
        const double r = LegalizeAngle(a);
        ASSERT_LE(std::fabs(r), kPi);
        ASSERT_NEAR(std::remainder(a - r, 2 * kPi), 0.0, 1e-7) << a;
    }
}
