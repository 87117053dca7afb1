// The bin step alone, on synthetic spectra written straight into the two forward components.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "app/engine/CentreBins.h"
#include "app/engine/MainWindowState.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/reference_centre_bins.h"
#include "tests/engine/reference_transforms.h"

namespace {

constexpr int kN = 64;
constexpr DWORD kRate = 6400;  // bin k lies at 100 k Hz
constexpr double kDeg = std::numbers::pi / 180.0;

struct Spectra {
    TWaveFFT L, R;
    std::vector<double> aL = std::vector<double>(kN / 2), pL = aL, aR = aL, pR = aL;
    Spectra() {
        for (TWaveFFT* c : {&L, &R}) {
            c->SetRadix(0);
            c->SetWindowType(TWindowType::wtRECTANGULAR);
            c->SetCount(kN);
        }
    }
    void SetBin(TWaveFFT& c, int k, double a, double phaseRad) {
        c.SetResultRaw(k, {a * std::cos(phaseRad), a * std::sin(phaseRad)});
    }
    void Run(double fa, double fb) { CancelCentreBins(L, R, kN, fa, fb, kRate, aL, pL, aR, pR); }
};

// A bin's amplitude, phase and the angle fold as the oracle computes them from the stored
// parts, so that expectations never come from the code under test.
double AmpOf(const TWaveFFT& c, int k) {
    const TComplex z = c.ResultRaw(k);
    return reference::Amplitude(z.Re, z.Im);
}
double PhaseOf(const TWaveFFT& c, int k) {
    const TComplex z = c.ResultRaw(k);
    return reference::Phase(z.Re, z.Im);
}
double FoldedDegrees(const TWaveFFT& L, const TWaveFFT& R, int k) {
    return reference::LegalizeAngle(PhaseOf(L, k) - PhaseOf(R, k)) * 57.29577951308232;
}

struct ParamScope {
    ParamScope(double pan, double amp, double phase) {
        VRParams.ParamPanPot = pan;
        VRParams.ParamAmplitude = amp;
        VRParams.ParamPhase = phase;
    }
    ~ParamScope() { EngineGlobals::ResetParams(); }
};

}  // namespace

TEST(CentreBins, PanWeightTable) {
    const struct {
        double x, w;
    } table[] = {{1, 2.809016994374947},
                 {2.5, 2},
                 {5, 1},
                 {7.5, 2},
                 {10, 3},
                 {12.5, 2},
                 {15, 1},
                 {17.5, 2},
                 {20, 3}};
    for (const auto& t : table) EXPECT_NEAR(PanWeight(t.x), t.w, 1e-12) << t.x;
}

// One in-band bin (500 Hz) judged under the cases that matter; a = 1000.
TEST(CentreBins, JudgementAndCancellationOfOneBin) {
    constexpr double a = 1000.0;
    const double quiet = a * std::pow(10.0, 15.0 / 20.0);  // right 15 dB louder
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    enum Kind { Unchanged, Values };
    struct Case {
        const char* what;
        double aL, pLdeg, aR, pRdeg;
        double pan, amp, phase;
        Kind kind;
        double outL, outR;  // for Values
    } cases[] = {
        {"equal, centre", a, 0, a, 0, 0, 10, 15, Values, 0, 0},
        {"equal, pan 10: left keeps half", a, 0, a, 0, 10, 10, 15, Values, a / 2, 0},
        {"equal, pan -10: right keeps half", a, 0, a, 0, -10, 10, 15, Values, 0, a / 2},
        {"equal, pan 13: off target", a, 0, a, 0, 13, 10, 15, Unchanged, 0, 0},
        {"equal, pan 5: weights 1", a, 0, a, 0, 5, 10, 15, Values, 0, 0},
        {"right 15 dB louder, pan 15", a, 0, quiet, 0, 15, 20, 15, Values, 0, (quiet - a) / 2},
        {"left twice right, A 10", 2 * a, 0, a, 0, 0, 10, 15, Values, a / 2, 0},
        {"left twice right, A 6", 2 * a, 0, a, 0, 0, 6, 15, Unchanged, 0, 0},
        {"left silent", 0, 0, a, 0, 0, 10, 15, Values, 0, a / 2},
        {"right below 1e-12", a, 0, 1e-13, 0, 0, 70, 15, Unchanged, 0, 0},
        {"A 0 cancels nothing", a, 0, a, 0, 0, 0, 15, Unchanged, 0, 0},
        {"negative A acts as its magnitude", a, 0, a, 0, 0, -10, 15, Values, 0, 0},
        {"phase -170 passes any positive limit", a, -170, a, 0, 0, 10, 1, Values, 0, 0},
        {"phase +20 fails limit 15", a, 20, a, 0, 0, 10, 15, Unchanged, 0, 0},
        {"phase +20 passes limit 30", a, 20, a, 0, 0, 10, 30, Values, 0, 0},
        {"170 against -170 folds to -20", a, 170, a, -170, 0, 10, 15, Values, 0, 0},
        {"-170 against 170 folds to +20", a, -170, a, 170, 0, 10, 15, Unchanged, 0, 0},
        {"NaN left amplitude", nan, 0, a, 0, 0, 10, 15, Unchanged, 0, 0},
        {"infinite right amplitude", a, 0, inf, 0, 0, 10, 15, Unchanged, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spectra s;
        ParamScope params(c.pan, c.amp, c.phase);
        s.SetBin(s.L, 5, c.aL, c.pLdeg * kDeg);
        s.SetBin(s.R, 5, c.aR, c.pRdeg * kDeg);
        s.Run(150.0, 1050.0);
        const double mL = AmpOf(s.L, 5), mR = AmpOf(s.R, 5);
        // Phases are always the measured ones (NaN where the bin holds one).
        const auto same = [](double x, double y) {
            return x == y || (std::isnan(x) && std::isnan(y));
        };
        EXPECT_TRUE(same(s.pL[5], PhaseOf(s.L, 5)));
        EXPECT_TRUE(same(s.pR[5], PhaseOf(s.R, 5)));
        if (c.kind == Unchanged) {
            if (std::isnan(mL)) {
                EXPECT_TRUE(std::isnan(s.aL[5]));
            } else {
                EXPECT_EQ(s.aL[5], mL);
            }
            EXPECT_EQ(s.aR[5], mR);
        } else {
            EXPECT_NEAR(s.aL[5], c.outL, 1e-9 * a);
            EXPECT_NEAR(s.aR[5], c.outR, 1e-9 * a);
        }
    }
}

// The phase limit is strict: a folded difference exactly at the limit is not centre.
TEST(CentreBins, PhaseLimitIsStrict) {
    Spectra s;
    s.SetBin(s.L, 5, 1000.0, 15 * kDeg);
    s.SetBin(s.R, 5, 1000.0, 0.0);
    const double delta = FoldedDegrees(s.L, s.R, 5);
    {
        ParamScope p(0, 10, delta);
        s.Run(150, 1050);
        EXPECT_EQ(s.aL[5], AmpOf(s.L, 5));
    }
    {
        ParamScope p(0, 10, std::nextafter(delta, 1e9));
        s.Run(150, 1050);
        EXPECT_EQ(s.aL[5], 0.0);
    }
}

// Decisions right at the phase limit, across the whole circle and near its awkward points
// (0, +-180 degrees, differences that fold by a full turn), must follow the exact fold.
TEST(CentreBins, PhaseDecisionsAtTheLimitFollowTheExactFold) {
    constexpr double pi = std::numbers::pi;
    std::vector<double> phases = {
        0.0,    1e-9,    -1e-9, pi,  -pi, std::nextafter(pi, 0.0), std::nextafter(-pi, 0.0),
        pi / 2, -pi / 2, 3.0,   -3.0};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-pi, pi);
    for (int i = 0; i < 60; ++i) phases.push_back(u(rng));
    int checked = 0;
    for (double pl : phases)
        for (double pr : {0.0, pi, -pi, 1e-9, -2.9, 3.1, u(rng)}) {
            Spectra s;
            s.L.SetResultRaw(5, {1000.0 * std::cos(pl), 1000.0 * std::sin(pl)});
            s.R.SetResultRaw(5, {1000.0 * std::cos(pl), 1000.0 * std::sin(pl)});
            // Same amplitude in both, so the level and target tests pass; the right phase is
            // then set on its own.
            s.R.SetResultRaw(5, {AmpOf(s.L, 5) * std::cos(pr), AmpOf(s.L, 5) * std::sin(pr)});
            const double delta = FoldedDegrees(s.L, s.R, 5);
            for (double limit : {delta, std::nextafter(delta, 1e9), std::nextafter(delta, -1e9),
                                 delta + 1e-5, delta - 1e-5, delta + 2e-4, delta - 2e-4}) {
                ParamScope params(0, 70, limit);
                s.Run(150, 1050);
                const bool centre = limit > delta;
                const double mL = AmpOf(s.L, 5), mR = AmpOf(s.R, 5);
                ASSERT_EQ(s.aL[5], centre ? std::max(mL - mR, 0.0) / 2 : mL)
                    << pl << " " << pr << " limit " << limit;
                ASSERT_EQ(s.aR[5], centre ? std::max(mR - mL, 0.0) / 2 : mR);
                ++checked;
            }
        }
    EXPECT_GT(checked, 400);
}

// Every bin equal in both channels, so every bin inside the band is centre.
TEST(CentreBins, BandEdgesAreExcludedAndEitherOrderWorks) {
    struct Case {
        double fa, fb;
        std::vector<int> cancelled;
    } cases[] = {{200, 500, {3, 4}},
                 {500, 200, {3, 4}},
                 {250, 250, {}},
                 {0, 350, {1, 2, 3}},
                 {-100, 3150, {}}};  // filled below: everything from bin 0 to 31
    for (int k = 0; k < kN / 2; ++k) cases[4].cancelled.push_back(k);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fa << " .. " << c.fb);
        Spectra s;
        ParamScope params(0, 10, 15);
        for (int k = 0; k < kN / 2; ++k) {
            s.SetBin(s.L, k, 100.0 + k, 0.0);
            s.SetBin(s.R, k, 100.0 + k, 0.0);
        }
        s.Run(c.fa, c.fb);
        EXPECT_EQ(s.L.SamplingRate(), double(kRate));
        for (int k = 0; k < kN / 2; ++k) {
            const bool centre =
                std::find(c.cancelled.begin(), c.cancelled.end(), k) != c.cancelled.end();
            EXPECT_EQ(s.aL[k], centre ? 0.0 : 100.0 + k) << "bin " << k;
            EXPECT_EQ(s.aR[k], centre ? 0.0 : 100.0 + k) << "bin " << k;
        }
    }
}

namespace {

// The oracle's per-bin rules on the spectra stored in the two components, with the settings
// the stage reads.
void OracleBins(const TWaveFFT& L, const TWaveFFT& R, int N, double fa, double fb, DWORD rate,
                std::vector<double>& aLo, std::vector<double>& pLo, std::vector<double>& aRo,
                std::vector<double>& pRo) {
    reference::Spectrum left{std::vector<double>(N), std::vector<double>(N)}, right = left;
    for (int k = 0; k < N; ++k) {
        const TComplex l = L.ResultRaw(k), r = R.ResultRaw(k);
        left.re[k] = l.Re;
        left.im[k] = l.Im;
        right.re[k] = r.Re;
        right.im[k] = r.Im;
    }
    reference::CentreBinSettings s;
    s.fa = fa;
    s.fb = fb;
    s.rate = double(rate);
    s.pan = VRParams.ParamPanPot;
    s.amplitude = VRParams.ParamAmplitude;
    s.phase = VRParams.ParamPhase;
    const reference::HalfSpectra h = reference::JudgeCentreBins(left, right, s);
    aLo = h.ampL;
    pLo = h.phaseL;
    aRo = h.ampR;
    pRo = h.phaseR;
}

}  // namespace

// Settings right at the edges of the target and level tests, for ratios from silent to
// loud: the stage must decide exactly as the transcription does.
TEST(CentreBins, LevelDecisionsAtTheLimitsFollowTheTranscription) {
    constexpr int N = 64;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    int cancelledSome = 0, keptSome = 0;
    for (int trial = 0; trial < 40; ++trial) {
        TWaveFFT L, R;
        for (TWaveFFT* c : {&L, &R}) {
            c->SetRadix(0);
            c->SetCount(N);
        }
        // Bin 5 carries the ratio under test; the other bins are random.
        const double ratio = trial == 0 ? 1.0 : std::pow(10.0, u(rng));
        for (int k = 0; k < N; ++k) {
            L.SetResultRaw(k, {1000 * u(rng), 1000 * u(rng)});
            R.SetResultRaw(k, {1000 * u(rng), 1000 * u(rng)});
        }
        L.SetResultRaw(5, {1000 * ratio, 0});
        // Every fourth trial: a (nearly) silent right channel, so D lies near -2000 dB.
        R.SetResultRaw(5, {trial % 4 == 3 ? 1e-13 : 1000, 0});
        const double aL = AmpOf(L, 5), aR = AmpOf(R, 5);
        const double r = aR <= 1e-12 ? aL / (aR + 1e100) : aL / aR;
        const double D = 20 * std::log10(r);
        const double up = 1e9, down = -1e9;
        const double pans[] = {-D + 12,
                               -D - 12,
                               std::nextafter(-D + 12, up),
                               std::nextafter(-D + 12, down),
                               std::nextafter(-D - 12, up),
                               std::nextafter(-D - 12, down),
                               -D + 12 + 1e-9,
                               -D - 12 - 1e-9,
                               -D};
        // Also settings so extreme that the window's edges leave the double range.
        const double extremes[] = {-D + 6500, -D - 6500, -1e308};
        for (double pan : extremes) {
            VRParams.ParamPanPot = pan;
            VRParams.ParamAmplitude = 7000;
            VRParams.ParamPhase = 15;
            std::vector<double> a(N / 2), b(N / 2), c(N / 2), d(N / 2);
            std::vector<double> oa(N / 2), ob(N / 2), oc(N / 2), od(N / 2);
            CancelCentreBins(L, R, N, 100, 3000, 6400, a, b, c, d);
            OracleBins(L, R, N, 100, 3000, 6400, oa, ob, oc, od);
            ASSERT_EQ(a, oa) << "pan " << pan;
            ASSERT_EQ(c, oc) << "pan " << pan;
        }
        const double amps[] = {std::fabs(D),
                               std::nextafter(std::fabs(D), up),
                               std::nextafter(std::fabs(D), down),
                               -std::fabs(D) - 1e-12,
                               std::fabs(D) + 1e-8,
                               70};
        for (double pan : pans)
            for (double amp : amps) {
                VRParams.ParamPanPot = pan;
                VRParams.ParamAmplitude = amp;
                VRParams.ParamPhase = 15;
                std::vector<double> a(N / 2), b(N / 2), c(N / 2), d(N / 2);
                std::vector<double> oa(N / 2), ob(N / 2), oc(N / 2), od(N / 2);
                CancelCentreBins(L, R, N, 100, 3000, 6400, a, b, c, d);
                OracleBins(L, R, N, 100, 3000, 6400, oa, ob, oc, od);
                ASSERT_EQ(a, oa) << "ratio " << ratio << " pan " << pan << " A " << amp;
                ASSERT_EQ(c, oc) << "ratio " << ratio << " pan " << pan << " A " << amp;
                (a[5] != AmpOf(L, 5) ? cancelledSome : keptSome)++;
            }
    }
    EXPECT_GT(cancelledSome, 100);
    EXPECT_GT(keptSome, 100);
    EngineGlobals::ResetParams();
}

// Random spectra with a common part, under many settings: the stage must agree with the
// transcription bit for bit (it reads each bin through its fast paths).
TEST(CentreBins, AgreesBitForBitWithTheTranscribedRules) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double pans[] = {0, 3, -7.25, 10, -15, 20};
    const double amps[] = {70, 6, -20, 0.5};
    const double phases[] = {15, 90, -30, 180, 0};
    constexpr int N = 1024;
    int trialsCancelling = 0;
    for (int trial = 0; trial < 24; ++trial) {
        TWaveFFT L, R;
        for (TWaveFFT* c : {&L, &R}) {
            c->SetRadix(0);
            c->SetCount(N);
        }
        for (int k = 0; k < N; ++k) {
            const double cr = 100 * u(rng), ci = 100 * u(rng);
            const double g = 1 + 0.5 * u(rng);
            L.SetResultRaw(k, {cr + 20 * u(rng), ci + 20 * u(rng)});
            R.SetResultRaw(k, {g * cr + 20 * u(rng), g * ci + 20 * u(rng)});
        }
        L.SetResultRaw(3, {0, 0});             // silent left
        R.SetResultRaw(4, {1e-13, 0});         // (nearly) silent right
        L.SetResultRaw(5, {std::nan(""), 1});  // skipped
        VRParams.ParamPanPot = pans[trial % 6];
        VRParams.ParamAmplitude = amps[trial % 4];
        VRParams.ParamPhase = phases[trial % 5];
        const double fa = trial % 2 ? 16500 : 40, fb = trial % 2 ? 200 : 22050;
        const DWORD rate = trial % 3 ? 44100 : 48000;

        std::vector<double> a(N / 2), b(N / 2), c(N / 2), d(N / 2);
        std::vector<double> oa(N / 2), ob(N / 2), oc(N / 2), od(N / 2);
        CancelCentreBins(L, R, N, fa, fb, rate, a, b, c, d);
        OracleBins(L, R, N, fa, fb, rate, oa, ob, oc, od);
        int cancelled = 0;
        for (int k = 0; k < N / 2; ++k) {
            if (k == 5) {
                EXPECT_TRUE(std::isnan(a[k]));
                continue;
            }
            ASSERT_EQ(a[k], oa[k]) << "trial " << trial << " bin " << k;
            ASSERT_EQ(b[k], ob[k]) << "trial " << trial << " bin " << k;
            ASSERT_EQ(c[k], oc[k]) << "trial " << trial << " bin " << k;
            ASSERT_EQ(d[k], od[k]) << "trial " << trial << " bin " << k;
            cancelled += a[k] != AmpOf(L, k) || c[k] != AmpOf(R, k);
        }
        trialsCancelling += cancelled > 0;
        EXPECT_LT(cancelled, N / 2) << "trial " << trial;
    }
    // The settings are chosen so that most trials cancel some bins and keep others.
    EXPECT_GE(trialsCancelling, 12);
    EngineGlobals::ResetParams();
}
