// Oracle for the centre-bin judgement: the per-bin rules written out one after another, on
// the full spectra of a frame's left and right channel as the reference transforms give them.
// Uses nothing of the engine or the toolkit.
#pragma once

#include <vector>

#include "tests/engine/reference_transforms.h"

namespace reference {

struct CentreBinSettings {
    double fa = 200, fb = 16500;  // band edges in Hz, either order
    double rate = 44100;          // sample rate in Hz
    double pan = 0;               // target position in dB
    double amplitude = 70;        // level limit in dB
    double phase = 15;            // phase limit in degrees
};

// The four half spectra handed to the inverse transforms: bins 0 .. N/2 - 1.
struct HalfSpectra {
    std::vector<double> ampL, phaseL, ampR, phaseR;
};

// W(x) = 2 cos^2(2 pi x / 20) + 1, the weight of the louder side's amplitude.
double PanWeight(double x);

// Measures bins 0 .. N/2 - 1 of both spectra (N = their length) and cancels the centre bins.
HalfSpectra JudgeCentreBins(const Spectrum& left, const Spectrum& right,
                            const CentreBinSettings& s);

}  // namespace reference
