#include "toolkit/WeightWindows.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Evaluates the forward component's weight windows one sample at a time. WindowWeight switches on
// the type and calls a formula of N and i. The cosine-sum, sine and Gaussian windows span M = N-1,
// so i = 0 and i = N-1 are the ends. Kaiser, Lanczos and the logged square sine are centred on i =
// N/2 instead. BesselI0F is used only by Kaiser.
constexpr double kPi = std::numbers::pi;
// 8.5 pi, the Kaiser window's shape parameter.
constexpr double kKaiserBeta = 8.5 * kPi;

}  // namespace

// Both branches depend only on |x|: the first squares x/3.75 and the second uses |x|. At x = 0 the
// result is exactly 1.
double BesselI0F(double x) {
    const double a = std::fabs(x);
    if (a < 3.75) {
        double y = x / 3.75;
        y = y * y;
        return 1.0 +
               y * (3.5156229 +
                    y * (3.0899424 +
                         y * (1.2067492 + y * (0.2659732 + y * (0.360768e-1 + y * 0.45813e-2)))));
    }
    const double y = 3.75 / a;
    return (std::exp(a) / std::sqrt(a)) *
           (0.39894228 +
            y * (0.1328592e-1 +
                 y * (0.225319e-2 +
                      y * (-0.157565e-2 +
                           y * (0.916281e-2 + y * (-0.2057706e-1 +
                                                   y * (0.2635537e-1 + y * (-0.1647633e-1 +
                                                                            y * 0.392377e-2))))))));
}

double ZeroFilter(double x) {
    return x < 0.0 ? 0.0 : x;
}

// With N = 5, M is 4: i = 0 gives 0 and i = 2 gives 0.5 - 0.5*cos(pi) = 1.
double WinHanning(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    return 0.5 - 0.5 * std::cos(2.0 * kPi * i / M);
}

double WinHamming(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    return 0.53836 - 0.46164 * std::cos(2.0 * kPi * i / M);
}

double WinBlackman(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    return 0.42 - 0.5 * std::cos(2.0 * kPi * i / M) + 0.08 * std::cos(4.0 * kPi * i / M);
}

double WinBlackmanHarris(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    return 0.423 - 0.498 * std::cos(2.0 * kPi * i / M) + 0.0792 * std::cos(4.0 * kPi * i / M);
}

double WinGaussian(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    // M squared in 64 bits: above N = 46341 it no longer fits 32.
    const std::int64_t M2 = static_cast<std::int64_t>(M) * M;
    const double t = (i - 0.5) - M / 2.0;
    return std::exp(-32.0 * (t * t) / static_cast<double>(M2));
}

double WinRectangular(int, int) {
    return 1.0;
}

double WinSine(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    // 2*M is computed in 64 bits. The argument equals pi*i/M, so i = 0 and i = M give 0 and the
    // middle gives 1; the cube in WinCubicSine keeps that 0..1 range.
    return std::sin(2.0 * kPi * i / (2 * static_cast<std::int64_t>(M)));
}

double WinCubicSine(int N, int i) {
    if (N <= 1) return 1.0;
    const double s = WinSine(N, i);
    return s * s * s;
}

double WinFlattop(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    // The ends come out slightly negative: i = 0 gives 0.2810639 - 0.5208972 + 0.1980399 =
    // -0.0417934.
    return 0.2810639 - 0.5208972 * std::cos(2.0 * kPi * i / M) +
           0.1980399 * std::cos(4.0 * kPi * i / M);
}

double WinKaiser(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    const int d = i - N / 2;
    // At d = 0, x is 0 and the weight is exactly 1. For even N the first sample has |x| = N/M > 1,
    // so ZeroFilter turns the negative 1 - x*x into 0. For example, N = 8 gives x = -8/7 and a
    // weight of 1/I0(beta).
    const double x = static_cast<double>(2 * static_cast<std::int64_t>(d)) / M;
    return BesselI0F(kKaiserBeta * std::sqrt(ZeroFilter(1.0 - x * x))) / BesselI0F(kKaiserBeta);
}

double WinLanczos(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    const int d = i - N / 2;
    // At d = 0 the formula would be sin(0)/0; its limit of 1 is returned instead.
    if (d == 0) return 1.0;
    const double x = 2.0 * kPi * d / M;
    return std::sin(x) / x;
}

double WinLoggedSquareSine(int N, int i) {
    if (N <= 1) return 1.0;
    const int M = N - 1;
    const int d = i - N / 2;
    if (d == 0) return 1.0;
    const double s = std::sin(2.0 * kPi * d / M);
    // s*s lies in 0..1, so log2(s*s + 1) also lies in 0..1.
    return std::log2(s * s + 1.0);
}

double WinCustom(std::span<const double> table, int i) {
    // Negative or past-the-table indices give 0, so a table shorter than the frame silences the
    // remaining samples.
    if (i < 0 || static_cast<std::size_t>(i) >= table.size()) return 0.0;
    return table[static_cast<std::size_t>(i)];
}

double WindowWeight(TWindowType type, int N, int i, std::span<const double> custom) {
    switch (type) {
        case TWindowType::wtHANNING:
            return WinHanning(N, i);
        case TWindowType::wtHAMMING:
            return WinHamming(N, i);
        case TWindowType::wtBLACKMAN:
            return WinBlackman(N, i);
        case TWindowType::wtBLACKMANHARRIS:
            return WinBlackmanHarris(N, i);
        case TWindowType::wtGAUSSIAN:
            return WinGaussian(N, i);
        case TWindowType::wtRECTANGULAR:
            return WinRectangular(N, i);
        case TWindowType::wtSINE:
            return WinSine(N, i);
        case TWindowType::wtCUBICSINE:
            return WinCubicSine(N, i);
        case TWindowType::wtFLATTOP:
            return WinFlattop(N, i);
        case TWindowType::wtKAISER:
            return WinKaiser(N, i);
        case TWindowType::wtLANCZOS:
            return WinLanczos(N, i);
        case TWindowType::wtLOGGEDSQUARESINE:
            return WinLoggedSquareSine(N, i);
        case TWindowType::wtCUSTOM:
            return WinCustom(custom, i);
    }
    return 1.0;  // an out-of-range enum value read from a file: leave the samples unweighted
}
