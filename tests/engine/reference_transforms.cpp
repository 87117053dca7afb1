/*
 * Forward copies a real block into the real parts with zero imaginary parts and runs the
 * split-radix kernel in place. Amplitude and Phase turn each bin into polar form. InverseFromPolar
 * rebuilds a conjugate-symmetric spectrum twice as long and runs the inverse kernel. LegalizeAngle
 * folds a phase difference through cosine and sine.
 */
#include "tests/engine/reference_transforms.h"

#include <cmath>

#include "tests/toolkit/reference_fft.h"

namespace reference {

Spectrum Forward(const std::vector<double>& block) {
    const int n = static_cast<int>(block.size());
    Spectrum s{std::vector<double>(block.size()), std::vector<double>(block.size(), 0.0)};
    // The rectangular window weighs every sample by 1.
    for (int i = 0; i < n; ++i) s.re[i] = 1.0 * block[i];
    splitradixfft(n, s.re.data(), s.im.data());
    return s;
}

// Dividing by the larger part keeps re and im from being squared directly, which could overflow
// for large values.
double Amplitude(double re, double im) {
    // As the square root of re^2 + im^2 would be: infinite when either part is, else not a
    // number when either part is not.
    if (std::isinf(re) || std::isinf(im)) return HUGE_VAL;
    if (std::isnan(re) || std::isnan(im)) return std::nan("");
    const double x = std::fabs(re), y = std::fabs(im);
    const double larger = x >= y ? x : y;
    const double smaller = x >= y ? y : x;
    if (larger == 0.0) return 0.0;
    const double q = smaller / larger;
    return larger * std::sqrt(1.0 + q * q);
}

double Phase(double re, double im) {
    return std::atan2(im, re);
}

std::vector<double> InverseFromPolar(const std::vector<double>& amp,
                                     const std::vector<double>& phase) {
    const int C = static_cast<int>(amp.size());
    const int n = 2 * C;
    std::vector<double> srcRe(amp.size()), srcIm(amp.size());
    for (int k = 0; k < C; ++k) {
        srcRe[k] = amp[k] * std::cos(phase[k]);
        srcIm[k] = amp[k] * std::sin(phase[k]);
    }
    std::vector<double> re(static_cast<std::size_t>(n), 0.0), im(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < C; ++k) {
        re[k] = srcRe[k];
        im[k] = srcIm[k];
    }
    // Bin 0 has no mirror; each bin k from 1 is conjugated into n - k, so the inverse is real up
    // to rounding and only re is returned.
    for (int k = 1; k < C; ++k) {
        re[n - k] = srcRe[k];
        im[n - k] = -srcIm[k];
    }
    // re[C] and im[C], the Nyquist bin, stay 0.
    fftmain(n, re.data(), im.data(), true);
    return re;
}

double LegalizeAngle(double a) {
    const double sine = std::sin(a);
    double s = 0.0;
    if (sine < 0.0) s = -1.0;
    if (sine > 0.0) s = 1.0;
    const double c = std::cos(a);
    // The square root is |sin a|, so r is the arc cosine of c in [0, pi]; for a = 3pi/2, r = pi/2
    // and the sine gives -pi/2.
    const double r = std::atan2(std::sqrt((1.0 + c) * (1.0 - c)), c);
    return s * r;
}

}  // namespace reference
