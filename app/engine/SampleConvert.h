// Conversion between the engine's 16-bit interleaved stereo frames and the per-channel arrays
// of doubles that the transforms work on, with the rounding and clamping of the way back.
//
// Threads: pure functions, any thread; no allocation, no blocking, nothing throws.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

static_assert(FLT_EVAL_METHOD == 0, "the rounding below needs plain double arithmetic");

// Nearest whole number with ties to even, as a 64-bit integer. Works under the default
// rounding mode (round to nearest), which nothing in the program changes. NaN gives 0 and
// magnitudes of 2^51 or more saturate at +-2^51: far beyond any sample, so the later clamp
// gives the same 16-bit value, and a subtraction from a sample can never overflow.
inline std::int64_t RoundHalfEvenToInt64(double x) {
    constexpr double kLimit = 2251799813685248.0;  // 2^51
    if (std::fabs(x) < kLimit) {
        // Adding 1.5 * 2^52 moves x into the range where one unit is the spacing of doubles,
        // so the addition itself rounds to the nearest integer, ties to even (the constant is
        // even); subtracting it again is exact.
        constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
        const double r = (x + kShift) - kShift;
        return static_cast<std::int64_t>(r);
    }
    if (std::isnan(x)) return 0;
    return x > 0 ? std::int64_t{1} << 51 : -(std::int64_t{1} << 51);
}

inline std::int16_t ClampToSample(std::int64_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// One processed sample back to 16 bits: round(x * 32768), or in inverse mode the input
// sample minus that, clamped to the 16-bit range.
inline std::int16_t ProcessedToSample(double x, bool inverse, std::int16_t input) {
    const std::int64_t v = RoundHalfEvenToInt64(x * 32768.0);
    return ClampToSample(inverse ? std::int64_t{input} - v : v);
}

// Splits n interleaved stereo sample frames (left first) into fractions of full scale,
// -1 .. 32767/32768 (exact).
inline void SplitToDoubles(const std::int16_t* frame, int n, double* left, double* right) {
    for (int i = 0; i < n; ++i) {
        left[i] = frame[2 * i] / 32768.0;
        right[i] = frame[2 * i + 1] / 32768.0;
    }
}

// Writes the processed channels back over the frame in place. inverseAt() is asked afresh at
// every position, so a switch made while a frame is converted applies from the next position
// on; in inverse mode the frame's own input sample at that position is the minuend.
template <class InverseAt>
void JoinFromDoubles(const double* left, const double* right, int n, std::int16_t* frame,
                     InverseAt&& inverseAt) {
    for (int i = 0; i < n; ++i) {
        const bool inverse = inverseAt();
        frame[2 * i] = ProcessedToSample(left[i], inverse, frame[2 * i]);
        frame[2 * i + 1] = ProcessedToSample(right[i], inverse, frame[2 * i + 1]);
    }
}
