#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/FFTKernels.h"

// Inverse transform component: Count() half-spectrum bins in, a real block of 2*Count()
// samples out. The upper half is completed as the conjugate mirror; the Nyquist bin, which
// the source does not hold, is 0.
//
// Threads: no lock; one thread at a time per instance. The loaders, Execute, the readers and
// an unchanged SetCount never allocate (fit for the audio thread); Execute and the loaders
// never throw. A SetCount that changes the size allocates and builds the kernel's tables.
// Errors: std::runtime_error with the user-visible message; the object is unchanged after one.
class TWaveIFFT {
public:
    explicit TWaveIFFT(void* AOwner = nullptr);

    int Count() const { return FCount; }
    // Throws (no change) when V fails the radix test, is negative or 2*V overflows.
    void SetCount(int V);
    int Radix() const { return FRadix; }
    void SetRadix(int v) { FRadix = v; }
    // On: the output is scaled by a further 1/(2*Count).
    bool MutingCoef() const { return FMutingCoef; }
    void SetMutingCoef(bool v) { FMutingCoef = v; }
    TFFTProcedure IFFTProcedure() const { return FIFFTProc; }
    // nullptr restores the default `ifft`.
    void SetIFFTProcedure(TFFTProcedure p) { FIFFTProc = p ? p : &ifft; }

    // Source bin i, 0 .. Count-1 (out of range throws).
    TComplex Source(int index) const;
    void SetSource(int index, TComplex value);
    // Output sample i, 0 .. 2*Count-1 (out of range throws). The integer readers round half
    // to even and clamp to the type's range (NaN gives 0, or 128 for the byte reader).
    double ResultRaw(int index) const;
    std::int32_t Result32(int index) const;
    std::int16_t Result16(int index) const;
    std::uint8_t Result8(int index) const;

    // Loaders copy min(Count, length) bins; bins the caller did not supply become 0.
    void SetSourceByArray(std::span<const TComplex> Data);
    void SetSourceComplex(std::span<const double> Real, std::span<const double> Imaginary);
    // Amplitude*cos(Phase), Amplitude*sin(Phase), written straight into the source arrays.
    void SetSourcePolar(std::span<const double> Amplitude, std::span<const double> Phase);
    void Execute();
    // Fill min(2*Count, Data.size()) entries.
    void GetResultToArray(std::span<double> Data) const;
    void GetResultToArray(std::span<std::int32_t> Data) const;
    void GetResultToArray(std::span<std::int16_t> Data) const;
    void GetResultToArray(std::span<std::uint8_t> Data) const;

    // Unchecked view of the output (2*Count() cells).
    const double* ResultReData() const { return FResultRe.data(); }

    // The integer conversions, for values taken from ResultReData().
    static std::int32_t ToInt32(double x);
    static std::int16_t ToInt16(double x);
    static std::uint8_t ToUInt8(double x);

private:
    void CheckResult(int index) const;

    int FCount = 2;
    std::vector<double> FSourceRe;
    std::vector<double> FSourceIm;
    std::vector<double> FResultRe;
    std::vector<double> FResultIm;
    TFFTProcedure FIFFTProc = &ifft;
    bool FMutingCoef = false;
    int FRadix = 2;
};
