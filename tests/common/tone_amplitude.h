// Amplitude of one sine component, by a single-bin transform: independent of the code under
// test, and exact when the window holds a whole number of its periods.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

// The component at `hz` in `count` samples at `rate`, taken every `stride` items from `x`
// (stride 2 reads one channel of interleaved stereo).
template <typename Sample>
double ToneAmplitude(const Sample* x, std::size_t stride, std::size_t count, double rate,
                     double hz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double v = static_cast<double>(x[i * stride]);
        re += v * std::cos(w);
        im += v * std::sin(w);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}
