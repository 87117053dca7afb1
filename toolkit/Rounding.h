#pragma once

#include <cmath>

// Round to the nearest whole number, ties to even, independent of the FPU rounding mode.
// Any thread; pure function.
inline double RoundHalfEven(double x) {
    if (!std::isfinite(x)) return x;
    const double t = std::trunc(x);
    const double f = x - t;  // exact: t and x share the exponent range
    if (f > 0.5) return t + 1.0;
    if (f < -0.5) return t - 1.0;
    if (f == 0.5 || f == -0.5) {
        const bool odd = std::fmod(t, 2.0) != 0.0;
        if (odd) return f > 0 ? t + 1.0 : t - 1.0;
    }
    return t;
}
