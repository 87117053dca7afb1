// The reduction against its independent oracle on signals built to reach the places where a
// slightly wrong transform, amplitude, angle fold or bin rule changes the output: phase
// differences a rounding error away from 0 and from +-180 degrees, a silent channel, band
// edges on exact bin frequencies, weighted targets. And the oracle's transforms against the
// transform's definition, so that agreeing with the oracle means agreeing with the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/reference_engine.h"
#include "tests/engine/reference_params_now.h"
#include "tests/engine/reference_transforms.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The transform straight from its definition, in long double.
std::vector<std::complex<long double>> Dft(const std::vector<std::complex<long double>>& x,
                                           int sign) {
    const int n = static_cast<int>(x.size());
    std::vector<std::complex<long double>> out(x.size());
    for (int k = 0; k < n; ++k)
        for (int t = 0; t < n; ++t) {
            const long double angle =
                sign * 2.0L * std::numbers::pi_v<long double> * ((1LL * k * t) % n) / n;
            out[k] += x[t] * std::complex<long double>(std::cos(angle), std::sin(angle));
        }
    return out;
}

}  // namespace

// Both transforms on blocks scaled as the engine scales them (|x| < 1). Every output is a sum
// of n terms; the kernels round at each of log2 n stages, so they stay within a few times
// 1e-16 * n * log2 n of the exact value. The tolerance, 1e-13 * n, is far above that and far
// below any mistake in a twiddle, an index or the scaling, which moves results by O(1).
TEST(ReferenceOracle, TransformsFollowTheDefinition) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {2, 8, 64, 512}) {
        SCOPED_TRACE(n);
        const double tol = 1e-13 * n;
        std::vector<double> block(static_cast<std::size_t>(n));
        for (double& v : block) v = u(rng);
        const reference::Spectrum s = reference::Forward(block);
        std::vector<std::complex<long double>> x(block.begin(), block.end());
        const auto X = Dft(x, -1);
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(s.re[k], double(X[k].real()), tol) << "bin " << k;
            ASSERT_NEAR(s.im[k], double(X[k].imag()), tol) << "bin " << k;
            const double a = reference::Amplitude(s.re[k], s.im[k]);
            ASSERT_NEAR(a, double(std::abs(X[k])), tol) << "bin " << k;
            if (a > 1e-6) {  // angles compared round the circle (+-pi are one angle)
                const double p = reference::Phase(s.re[k], s.im[k]);
                ASSERT_NEAR(std::remainder(p - double(std::arg(X[k])), 2 * kPi), 0.0,
                            tol / a + 1e-15)
                    << "bin " << k;
            }
        }

        // Inverse from amplitude and phase: conjugate mirror, nothing at bin n/2, scaled 1/n.
        const int C = n / 2;
        std::vector<double> amp(static_cast<std::size_t>(C)), phase(amp);
        for (int k = 0; k < C; ++k) {
            amp[k] = n * (u(rng) + 1.0) / 2;
            phase[k] = kPi * u(rng);
        }
        std::vector<std::complex<long double>> full(static_cast<std::size_t>(n));
        for (int k = 0; k < C; ++k) {
            full[k] = std::polar<long double>(amp[k], phase[k]);
            if (k > 0) full[n - k] = std::conj(full[k]);
        }
        const auto y = Dft(full, +1);
        const std::vector<double> out = reference::InverseFromPolar(amp, phase);
        ASSERT_EQ(out.size(), std::size_t(n));
        for (int t = 0; t < n; ++t) ASSERT_NEAR(out[t], double(y[t].real() / n), tol) << t;
    }
    // Edge values of the fold, as for the toolkit's routine.
    EXPECT_EQ(reference::LegalizeAngle(1e-12), 0.0);
    EXPECT_EQ(reference::LegalizeAngle(2 * kPi), 0.0);
    EXPECT_EQ(reference::LegalizeAngle(kPi), kPi);
    EXPECT_EQ(reference::LegalizeAngle(-kPi), -kPi);
    EXPECT_EQ(reference::LegalizeAngle(kPi - 1e-9), kPi);
    EXPECT_EQ(reference::Amplitude(0.0, -0.0), 0.0);
    EXPECT_EQ(reference::Amplitude(-3.0, 4.0), 5.0);
}

namespace {

using Samples = std::vector<std::int16_t>;

// Low-passed noise, mono, within +-limit.
std::vector<int> Mono(int frames, std::uint32_t seed, int limit) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<int> m(static_cast<std::size_t>(frames));
    double c = 0, d = 0;
    for (int t = 0; t < frames; ++t) {
        c = 0.9 * c + n(rng) * 0.1 * limit;
        d = -0.5 * d + n(rng) * 0.05 * limit;
        m[t] = static_cast<int>(std::clamp(std::lround(c + d), -long(limit), long(limit)));
    }
    return m;
}

Samples Stereo(const std::vector<int>& left, const std::vector<int>& right) {
    Samples s(2 * left.size());
    for (std::size_t t = 0; t < left.size(); ++t) {
        s[2 * t] = static_cast<std::int16_t>(left[t]);
        s[2 * t + 1] = static_cast<std::int16_t>(right[t]);
    }
    return s;
}

std::vector<int> Times(const std::vector<int>& m, int factor) {
    std::vector<int> out(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) out[i] = factor * m[i];
    return out;
}

// What the engine and the oracle emitted for the same input.
struct Emitted {
    Samples got, want;
};

// Feeds `input` to the engine (listening path) and to the oracle in blocks of nextLength()
// sample frames, each block making at most one frame, with the settings in VRParams.
template <class NextLength>
Emitted FeedBoth(EngineGlobals& g, const Samples& input, NextLength&& nextLength) {
    const int N = VRParams.FFTPoint;
    ReferenceEngine ref;
    Emitted e;
    for (std::size_t pos = 0; pos < input.size();) {
        const auto n = std::min<std::size_t>(2 * std::size_t(nextLength()), input.size() - pos);
        const Samples block(input.begin() + long(pos), input.begin() + long(pos + n));
        pos += n;
        const int before = g.sound.TrueLength() + int(n * 2);
        if (!g.Call(1, block)) ADD_FAILURE() << "the block was not silenced";
        if (g.sound.TrueLength() != before) {
            Samples f = g.LastFrame();
            f.resize(static_cast<std::size_t>(3 * N / 2));
            e.got.insert(e.got.end(), f.begin(), f.end());
        }
        const Samples r = ref.Call(block, ReferenceParamsNow());
        e.want.insert(e.want.end(), r.begin(), r.end());
    }
    return e;
}

}  // namespace

TEST(VRProc, AgreesBitForBitWithTheOracleOnAwkwardSignals) {
    constexpr int kFrames = 7 * 512;
    const std::vector<int> m = Mono(kFrames, 1, 10000), other = Mono(kFrames, 2, 9000);
    const std::vector<int> silent(kFrames, 0);
    std::vector<int> mixed(kFrames);
    for (int t = 0; t < kFrames; ++t) mixed[t] = (3 * m[t] + other[t]) / 4;
    const double bin256 = 44100.0 / 256;  // exact in binary
    const struct Segment {
        const char* what;
        Samples input;
        int N;
        bool inverse;
        double amp, phase, pan, fa, fb;
    } segments[] = {
        // Phases that differ by rounding only: the fold must give 0, not a tiny angle.
        {"scaled copy, phase limit 0", Stereo(m, Times(m, 3)), 256, false, 70, 0, 0, 40, 20000},
        {"copy scaled by -3, phase limit 180", Stereo(m, Times(m, -3)), 512, false, 70, 180, 0, 40,
         20000},
        {"inverted copy, phase limit 180, inverse mode", Stereo(Times(m, 2), Times(m, -2)), 256,
         true, 70, 180, 0, 40, 20000},
        // A silent channel: ratio 0 on one side, the 1e-12 guard on the other.
        {"left silent, pan 10", Stereo(silent, m), 256, false, 70, 180, 10, 40, 20000},
        {"right silent, pan -2.5", Stereo(Times(m, 3), silent), 256, false, 70, 180, -2.5, 40,
         20000},
        // Band edges on exact bin frequencies are excluded.
        {"band on bins 3 .. 10", Stereo(m, mixed), 256, false, 70, 180, 0, 3 * bin256, 10 * bin256},
        {"band from 0 to bin 20", Stereo(mixed, m), 256, false, 70, 180, 0, 20 * bin256, 0},
        // Weighted targets and a low level limit.
        {"pan 7.5, level 9", Stereo(m, mixed), 512, false, 9, 90, 7.5, 40, 20000},
        {"pan -12.5, inverse", Stereo(mixed, Times(m, 2)), 256, true, 20, 30, -12.5, 40, 20000},
    };
    for (const Segment& s : segments) {
        SCOPED_TRACE(s.what);
        EngineGlobals g;
        EngineGlobals::Reduction(s.N, s.inverse, s.amp, s.phase, s.pan, s.fa, s.fb);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> len(1, 3 * s.N / 4);
        const Emitted e = FeedBoth(g, s.input, [&] { return len(rng); });
        ASSERT_GE(e.want.size(), std::size_t(4 * s.N));
        ASSERT_EQ(e.got, e.want);
    }
}

// Settings that put one bin of the first frame exactly on the edge of the target test
// (inclusive) or of the level test (strict), found with the oracle's own spectra. The engine
// decides such a bin by its exact path; it must come out as the oracle says.
TEST(VRProc, AgreesBitForBitWithTheOracleWithABinOnAnEdge) {
    constexpr int N = 256, kBin = 12;  // 2067 Hz at 44100 Hz
    const std::vector<int> m = Mono(4 * N, 7, 10000), other = Mono(4 * N, 8, 9000);
    std::vector<int> right(m.size());
    for (std::size_t t = 0; t < m.size(); ++t) right[t] = (m[t] + other[t]) / 2;
    const Samples input = Stereo(m, right);

    // The first frame after a reset: a silent carried quarter, then 3N/4 input sample frames.
    std::vector<double> left(N, 0.0), rightD(N, 0.0);
    for (int i = N / 4; i < N; ++i) {
        left[i] = input[2 * (i - N / 4)] / 32768.0;
        rightD[i] = input[2 * (i - N / 4) + 1] / 32768.0;
    }
    const reference::Spectrum L = reference::Forward(left), R = reference::Forward(rightD);
    const double aL = reference::Amplitude(L.re[kBin], L.im[kBin]);
    const double aR = reference::Amplitude(R.re[kBin], R.im[kBin]);
    ASSERT_GT(aR, 1e-3);
    const double D = 20.0 * std::log10(aL / aR);
    ASSERT_GT(std::fabs(D), 0.5);

    // A target position whose test lands exactly on 12 dB for that bin.
    double onTarget = 12.0 - D;
    for (int step = 0; step < 64 && std::fabs(D - (-onTarget)) != 12.0; ++step)
        onTarget = std::nextafter(onTarget, std::fabs(D - (-onTarget)) > 12.0 ? -D : 1e9);
    ASSERT_EQ(std::fabs(D - (-onTarget)), 12.0);
    double pastTarget = onTarget;  // the nearest position beyond it
    for (int step = 0; step < 64 && !(std::fabs(D - (-pastTarget)) > 12.0); ++step)
        pastTarget = std::nextafter(pastTarget, 1e9);
    ASSERT_GT(std::fabs(D - (-pastTarget)), 12.0);

    const struct {
        const char* what;
        double pan, amp;
    } cases[] = {
        {"target test exactly at 12 dB (passes)", onTarget, 70},
        {"level limit exactly |D| (fails)", -D, std::fabs(D)},
        {"level limit just above |D| (passes)", -D, std::nextafter(std::fabs(D), 1e9)},
        {"target test just past 12 dB (fails)", pastTarget, 70},
    };
    std::vector<Samples> outputs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineGlobals g;
        ReferenceEngine ref;
        EngineGlobals::Reduction(N);
        VRParams.ParamPanPot = c.pan;
        VRParams.ParamAmplitude = c.amp;
        VRParams.ParamPhase = 180;
        const Samples first(input.begin(), input.begin() + 2 * N);
        ASSERT_TRUE(g.Call(1, first));
        Samples got = g.LastFrame();
        got.resize(3 * N / 2);
        ASSERT_EQ(got, ref.Call(first, ReferenceParamsNow()));
        outputs.push_back(got);
    }
    // The bin on the edge decides something: each test's two sides give different sound.
    EXPECT_NE(outputs[0], outputs[3]);
    EXPECT_NE(outputs[1], outputs[2]);
}

// The frame lengths the popup offers, with the settings at the limits the controls (and a
// hand-edited settings file, which sets the controls) can reach, on signals at the ends of
// the sample range. Besides agreeing with the oracle, the two signals whose answer is known
// without it are checked directly: silence stays silent, and a constant (all in bin 0, which
// no band reaches) comes back unchanged, or as silence in inverse mode, once the frames no
// longer see the silent start.
TEST(VRProc, AgreesWithTheOracleAtEveryFrameLengthAndTheControlsLimits) {
    enum Signal { kSilence, kDcHigh, kDcLow, kSquareCentre, kSquareLeft, kSquareOpposed, kImpulse };
    const auto make = [](Signal kind, int frames) {
        Samples s(2 * std::size_t(frames), 0);
        for (int t = 0; t < frames; ++t) {
            const std::int16_t sq = (t / 50) % 2 != 0 ? 32767 : -32768;
            std::int16_t l = 0, r = 0;
            switch (kind) {
                case kSilence:
                    break;
                case kDcHigh:
                    l = r = 32767;
                    break;
                case kDcLow:
                    l = r = -32768;
                    break;
                case kSquareCentre:
                    l = r = sq;
                    break;
                case kSquareLeft:
                    l = sq;
                    break;
                case kSquareOpposed:
                    l = sq, r = static_cast<std::int16_t>(-1 - sq);
                    break;
                case kImpulse:
                    l = r = t == 5000 ? 32767 : 0;
                    break;
            }
            s[2 * std::size_t(t)] = l;
            s[2 * std::size_t(t) + 1] = r;
        }
        return s;
    };
    const struct Setting {
        const char* what;
        double amp, phase, pan, fa, fb;
        bool inverse;
        DWORD rate;
    } settings[] = {
        {"the window's start", 70, 15, 0, 200, 16500, false, 44100},
        {"pan +20, phase 60", 70, 60, 20, 200, 16500, false, 44100},
        {"pan -20, inverse", 70, 60, -20, 200, 16500, true, 44100},
        {"A 0, phase 1, widest band", 0, 1, 0, 10, 24000, false, 44100},
        {"band inverted, 8 kHz source, inverse", 70, 60, 0, 16500, 200, true, 8000},
        {"band edges equal at the top", 70, 60, 0, 24000, 24000, false, 44100},
        {"whole band above Nyquist of 8 kHz", 70, 60, 0, 16500, 24000, false, 8000},
        {"widest band, 48 kHz, inverse", 70, 60, 0, 10, 24000.006, true, 48000},
    };
    int run = 0;
    for (int N : {8192, 16384, 32768})
        for (Signal kind :
             {kSilence, kDcHigh, kDcLow, kSquareCentre, kSquareLeft, kSquareOpposed, kImpulse})
            for (const Setting& s : settings) {
                // Every combination at the shortest length; a rotating share at the longer ones.
                if (N != 8192 && run++ % 4 != 0) continue;
                SCOPED_TRACE(testing::Message()
                             << "N " << N << ", signal " << kind << ", " << s.what);
                EngineGlobals g(s.rate);
                EngineGlobals::Reduction(N, s.inverse, s.amp, s.phase, s.pan, s.fa, s.fb);
                const Samples input = make(kind, 3 * N);  // three frames
                const Emitted e = FeedBoth(g, input, [] { return 3000; });
                ASSERT_EQ(e.got.size(), std::size_t(3 * (3 * N / 2)));
                ASSERT_EQ(e.got, e.want);
                if (kind != kSilence && kind != kDcHigh && kind != kDcLow) continue;
                // From the second frame's own samples on (past its cross-fade).
                const std::int16_t level = kind == kDcHigh ? 32767 : kind == kDcLow ? -32768 : 0;
                const std::int16_t expected = s.inverse ? 0 : level;
                for (std::size_t i = 2 * std::size_t(N); i < e.got.size(); ++i)
                    ASSERT_EQ(e.got[i], expected) << "at sample " << i;
            }
}
