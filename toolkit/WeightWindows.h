#pragma once

#include <cstdint>
#include <span>

// The weight windows of the forward transform component and the routines they need.
//
// Threads: every function here is pure and reentrant; any thread. Evaluators take the frame
// length N and the sample index i (0 <= i <= N-1) and never throw. For N = 1 every window
// but the custom one gives 1 (the formulas would divide by N-1 = 0).

enum class TWindowType : std::uint8_t {
    wtHANNING,
    wtHAMMING,
    wtBLACKMAN,
    wtBLACKMANHARRIS,
    wtGAUSSIAN,
    wtRECTANGULAR,
    wtSINE,
    wtCUBICSINE,
    wtFLATTOP,
    wtKAISER,
    wtLANCZOS,
    wtLOGGEDSQUARESINE,
    wtCUSTOM,
};

// Modified Bessel function of the first kind, order zero, by the classic polynomial
// approximations (|x| < 3.75 and |x| >= 3.75).
double BesselI0F(double x);
// 0 for x < 0, else x.
double ZeroFilter(double x);

double WinHanning(int N, int i);
double WinHamming(int N, int i);
double WinBlackman(int N, int i);
double WinBlackmanHarris(int N, int i);
double WinGaussian(int N, int i);
double WinRectangular(int N, int i);
double WinSine(int N, int i);
double WinCubicSine(int N, int i);
double WinFlattop(int N, int i);
double WinKaiser(int N, int i);
double WinLanczos(int N, int i);
double WinLoggedSquareSine(int N, int i);
// The i-th value of the custom table; 0 beyond the table (N is not used).
double WinCustom(std::span<const double> table, int i);

// Weight of window `type` for an N-sample frame at index i; `custom` is the custom table.
double WindowWeight(TWindowType type, int N, int i, std::span<const double> custom);
