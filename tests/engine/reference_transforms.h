// Oracle pieces for the reduction engine, written straight from the rules for the transforms
// as the engine uses them: the forward transform of a real block (rectangular window, no
// smoothing, unscaled), a bin's amplitude and phase, the inverse transform from amplitude and
// phase (conjugate mirror, nothing at the Nyquist position, scaled by 1/n) and the angle fold.
// Nothing here calls the toolkit or the engine, so a fault there cannot hide in the oracle;
// the kernels are the plain loop-for-loop transcriptions also used by the toolkit's tests.
// Slow and simple on purpose: fresh vectors for every call, no tables.
#pragma once

#include <vector>

namespace reference {

struct Spectrum {
    std::vector<double> re, im;
};

// The unscaled forward transform of a real block whose length is a power of two.
Spectrum Forward(const std::vector<double>& block);

// |re + i im| as the larger part times sqrt(1 + (smaller / larger)^2); 0 when both are 0.
// Infinite when a part is infinite, else not a number when a part is not.
double Amplitude(double re, double im);

// The two-argument arc tangent of im over re, in radians.
double Phase(double re, double im);

// Bins 0 .. C - 1 given as amplitude and phase (C = amp.size()); returns the 2C real samples
// of the inverse transform, bins C + 1 .. 2C - 1 completed as the conjugate mirror and 0 at
// bin C.
std::vector<double> InverseFromPolar(const std::vector<double>& amp,
                                     const std::vector<double>& phase);

// Folds an angle into [-pi, pi] through cosine and arc cosine, the sign from the sine.
double LegalizeAngle(double a);

}  // namespace reference
