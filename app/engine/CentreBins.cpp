#include "app/engine/CentreBins.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "app/engine/MainWindowState.h"
#include "toolkit/FFTKernels.h"

double PanWeight(double x) {
    const double c = std::cos(2.0 * std::numbers::pi * x / 20.0);
    return 2.0 * (c * c) + 1.0;
}

namespace {

// The weights depend on the target position only; positions rarely change within a frame,
// so the last one is kept with its weight.
struct TWeightCache {
    double P = 0.0;
    double W = 1.0;
    bool valid = false;
    double Weight(double x) {
        if (!valid || !(x == P) || std::signbit(x) != std::signbit(P)) {
            P = x;
            W = PanWeight(x);
            valid = true;
        }
        return W;
    }
};

// The target and level tests ask whether D = 20 log10(r) lies in [-12 - P, 12 - P] and in
// (-|A|, |A|). For r > 0 that is a window on r itself, whose edges are fixed while P and A
// stay the same; a ratio clearly inside or clearly outside it (by a relative 1e-9, far above
// the rounding of log10 and of the edges) is decided without the logarithm. Ratios within
// that margin of an edge, and settings that are not numbers, go to the exact tests.
struct TLevelWindow {
    double P = 0.0, A = 0.0;
    bool valid = false, usable = false;
    double targetLo = 0.0, targetHi = 0.0, levelLo = 0.0, levelHi = 0.0;

    static bool Same(double x, double y) { return x == y && std::signbit(x) == std::signbit(y); }
    void Update(double p, double a) {
        if (valid && Same(p, P) && Same(a, A)) return;
        P = p;
        A = a;
        valid = true;
        targetLo = std::pow(10.0, (-12.0 - p) / 20.0);
        targetHi = std::pow(10.0, (12.0 - p) / 20.0);
        levelLo = std::pow(10.0, -std::fabs(a) / 20.0);
        levelHi = std::pow(10.0, std::fabs(a) / 20.0);
        // Edges near the ends of the double range (settings of thousands of dB) lose relative
        // precision; those, and settings that are not numbers, always take the exact tests.
        const auto inRange = [](double e) { return e >= 1e-300 && e <= 1e300; };
        usable = inRange(targetLo) && inRange(targetHi) && inRange(levelLo) && inRange(levelHi);
    }
    // For a finite r > 0: 1 both tests pass, 0 one of them fails, -1 too close to tell.
    int Judge(double r) const {
        constexpr double below = 1.0 - 1e-9, above = 1.0 + 1e-9;
        if (!usable) return -1;
        if (r < targetLo * below || r > targetHi * above) return 0;
        if (r < levelLo * below || r > levelHi * above) return 0;
        if (r > targetLo * above && r < targetHi * below && r > levelLo * above &&
            r < levelHi * below)
            return 1;
        return -1;
    }
};

inline bool Finite(double v) {
    return std::isfinite(v);
}

// Ph > LegalizeAngle(d) * 180/pi, for d = pL - pR in [-2 pi, 2 pi]. LegalizeAngle folds
// through cosine and arc cosine (four transcendental calls); a plain fold by 2 pi differs
// from it by no more than about 2e-8 rad (1.2e-6 degrees, where the cosine is flattest).
// So whenever the plain fold lies more than 1e-4 degrees from the limit, and away from
// +-180 degrees (where the two folds may land on opposite signs), it gives the same answer;
// every other case, and a limit that is not a number, is decided by the exact routine.
inline bool PhaseBelowLimit(double Ph, double d) {
    constexpr double kPi = std::numbers::pi;
    constexpr double kToDegrees = 57.29577951308232;
    double folded = d;
    if (folded > kPi) folded -= 2.0 * kPi;
    if (folded < -kPi) folded += 2.0 * kPi;
    if (std::fabs(folded) < 3.1) {
        const double approx = folded * kToDegrees;
        if (Ph > approx + 1e-4) return true;
        if (Ph < approx - 1e-4) return false;
    }
    return Ph > LegalizeAngle(d) * kToDegrees;
}

}  // namespace

void CancelCentreBins(TWaveFFT& Left, const TWaveFFT& Right, int N, double FreqRangeA,
                      double FreqRangeB, DWORD SampleRate, std::span<double> LeftAmp,
                      std::span<double> LeftPhase, std::span<double> RightAmp,
                      std::span<double> RightPhase) {
    const double fLo = std::min(FreqRangeA, FreqRangeB);
    const double fHi = std::max(FreqRangeA, FreqRangeB);
    Left.SetSamplingRate(static_cast<double>(SampleRate));

    const int half = N / 2;
    const double* reL = Left.ResultReData();
    const double* imL = Left.ResultImData();
    const double* reR = Right.ResultReData();
    const double* imR = Right.ResultImData();
    TWeightCache weight;
    TLevelWindow window;

    for (int k = 0; k < half; ++k) {
        // Measured once and reused: the same arithmetic as the components' readers.
        const double aL = TWaveFFT::AmplitudeOf(reL[k], imL[k]);
        const double pL = TWaveFFT::PhaseOf(reL[k], imL[k]);
        const double aR = TWaveFFT::AmplitudeOf(reR[k], imR[k]);
        const double pR = TWaveFFT::PhaseOf(reR[k], imR[k]);
        LeftAmp[k] = aL;
        LeftPhase[k] = pL;
        RightAmp[k] = aR;
        RightPhase[k] = pR;

        if (!(Finite(aL) && Finite(aR) && Finite(pL) && Finite(pR))) continue;

        // Band first: outside it nothing else about the bin matters.
        const double f = Left.QueryFrequency(k);
        if (!(fLo < f && f < fHi)) continue;

        const double P = VRParams.ParamPanPot.load(std::memory_order_relaxed);
        const double A = VRParams.ParamAmplitude.load(std::memory_order_relaxed);

        // Level ratio; a value that is not a finite number counts as a failure, ratio 0.
        double r = std::fabs(aR) <= 1e-12 ? aL / (aR + 1e100) : aL / aR;
        if (!Finite(r)) r = 0.0;

        int judged = -1;
        if (r > 0.0) {
            window.Update(P, A);
            judged = window.Judge(r);
        }
        if (judged == 0) continue;
        if (judged < 0) {
            const double D = r > 0.0 ? 20.0 * std::log10(r) : 0.0;
            // Target: within 12 dB of -P (P positive means the right channel is louder).
            if (!(std::fabs(D - (-P)) <= 12.0)) continue;
            // Level: strictly below the limit's magnitude.
            if (!(std::fabs(D) < std::fabs(A))) continue;
        }

        // One-sided on purpose: every negative folded difference passes.
        const double Ph = VRParams.ParamPhase.load(std::memory_order_relaxed);
        if (!PhaseBelowLimit(Ph, pL - pR)) continue;

        double wL = 1.0;
        double wR = 1.0;
        if (P > 0.0) wL = weight.Weight(P);
        if (P < 0.0) wR = weight.Weight(-P);
        const double sum = wL + wR;
        LeftAmp[k] = std::max(aL * wL - aR * wR, 0.0) / sum;
        RightAmp[k] = std::max(aR * wR - aL * wL, 0.0) / sum;
    }
}
