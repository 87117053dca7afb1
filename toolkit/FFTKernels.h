#pragma once

#include <cstdint>

// In-place complex FFT kernels, the shift helpers they use and angle folding.
//
// Threads: every routine is reentrant and may run on any thread, the audio thread included.
// The kernels never throw and never allocate once the twiddle tables for their size exist
// (PrepareFFT builds them ahead of time; otherwise the first call of a size builds them).
// Transform convention: forward X[k] = sum x[t] e^(-2 pi i k t / n), unscaled; inverse
// x[t] = (1/n) sum X[k] e^(+2 pi i k t / n).

struct TComplex {
    double Re;
    double Im;
};

// Transforms n complex points in place: point k is (ar[k], ai[k]). Uses elements 0..n-1 only.
using TFFTProcedure = void (*)(int n, double* ar, double* ai);

// Forward transform (split-radix). n must be a power of two; any other n (or n <= 0) leaves
// both arrays untouched.
void fft(int n, double* ar, double* ai);
// Inverse transform including the factor 1/n (radix-2). Same rule for n.
void ifft(int n, double* ar, double* ai);
// Split-radix forward kernel, decimation in frequency, output permuted last.
void splitradixfft(int n, double* ar, double* ai);
// Radix-2 kernel, decimation in time; inverse = true gives the scaled inverse transform.
void fftmain(int n, double* ar, double* ai, bool inverse);

// Builds (once per size per process) the read-only twiddle and permutation tables that the
// kernels use for n points, so that later calls of that size do no allocation. Call it off
// the audio thread when a size changes. Never throws; does nothing for n not a power of two.
void PrepareFFT(int n) noexcept;

// Arithmetic shift right (sign bit copied in); counts of 32 or more give 0 or -1.
std::int32_t mshr(std::int32_t value, std::uint8_t count);
// Shift left with zeros shifted in (two's complement wrap); counts of 32 or more give 0.
std::int32_t mshl(std::int32_t value, std::uint8_t count);

// Folds an angle in radians into [-pi, pi] through cosine and arc cosine (the sign from the
// sine), so it keeps exactly that precision.
double LegalizeAngle(double a);
