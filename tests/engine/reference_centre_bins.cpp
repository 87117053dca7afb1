#include "tests/engine/reference_centre_bins.h"

#include <cmath>
#include <numbers>

namespace reference {

double PanWeight(double x) {
    const double c = std::cos(2.0 * std::numbers::pi * x / 20.0);
    return 2.0 * (c * c) + 1.0;
}

HalfSpectra JudgeCentreBins(const Spectrum& left, const Spectrum& right,
                            const CentreBinSettings& s) {
    const int N = static_cast<int>(left.re.size());
    const std::size_t half = static_cast<std::size_t>(N / 2);
    HalfSpectra out{std::vector<double>(half), std::vector<double>(half),
                    std::vector<double>(half), std::vector<double>(half)};
    double fLo = s.fa, fHi = s.fb;
    if (s.fb < s.fa) {
        fLo = s.fb;
        fHi = s.fa;
    }
    for (int k = 0; k < N / 2; ++k) {
        // Measure.
        const double aL = Amplitude(left.re[k], left.im[k]);
        const double pL = Phase(left.re[k], left.im[k]);
        const double aR = Amplitude(right.re[k], right.im[k]);
        const double pR = Phase(right.re[k], right.im[k]);
        out.ampL[k] = aL;
        out.phaseL[k] = pL;
        out.ampR[k] = aR;
        out.phaseR[k] = pR;
        // Skip what is not a finite number.
        if (!std::isfinite(aL) || !std::isfinite(aR) || !std::isfinite(pL) || !std::isfinite(pR))
            continue;
        // Weights.
        double wL = 1.0, wR = 1.0;
        if (s.pan > 0) wL = PanWeight(s.pan);
        if (s.pan < 0) wR = PanWeight(-s.pan);
        // Band, both edges excluded.
        const double f = k * s.rate / N;
        bool centre = fLo < f && f < fHi;
        // Level ratio; a quotient that is not a finite number is a failed computation.
        double r;
        if (std::fabs(aR) <= 1e-12)
            r = aL / (aR + 1e100);
        else
            r = aL / aR;
        if (!std::isfinite(r)) r = 0.0;
        // Level difference.
        double D = 0.0;
        if (r > 0) D = 20.0 * std::log10(r);
        // Target: within 12 dB of -pan, inclusive.
        if (centre) centre = std::fabs(D - (-s.pan)) <= 12.0;
        // Level: strictly below the limit's magnitude.
        if (centre) centre = std::fabs(D) < std::fabs(s.amplitude);
        // Phase: one-sided, strictly below the limit.
        if (centre) {
            const double delta = LegalizeAngle(pL - pR) * 57.29577951308232;
            centre = s.phase > delta;
        }
        if (centre) {
            const double l = aL * wL - aR * wR;
            const double rr = aR * wR - aL * wL;
            out.ampL[k] = (l > 0.0 ? l : 0.0) / (wL + wR);
            out.ampR[k] = (rr > 0.0 ? rr : 0.0) / (wL + wR);
        }
    }
    return out;
}

}  // namespace reference
