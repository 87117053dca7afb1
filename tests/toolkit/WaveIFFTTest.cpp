/*
 * Checks that a 1024-sample block, split by the forward wave transform into amplitude and phase
 * for bins 0 to N/2-1 and rebuilt by the inverse transform, comes back within 1e-8 of each sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "toolkit/WaveFFT.h"
#include "toolkit/WaveIFFT.h"

TEST(WaveRoundTrip, PolarRoundTripGivesBackTheBlock) {
    const int N = 1024;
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
    // Put the Nyquist component back by hand: the inverse component sets it to zero.
    const double nyq = f.ResultRaw(N / 2).Re / N;
    TWaveIFFT inv;
    inv.SetCount(N / 2);
    inv.SetSourcePolar(amp, ph);
    inv.Execute();
    // The Nyquist bin adds nyq times cos(pi t): +nyq at even t and -nyq at odd t.
    for (int t = 0; t < N; ++t)
        EXPECT_NEAR(inv.ResultRaw(t) + ((t % 2) ? -nyq : nyq), x[t], 1e-8) << t;
}
