#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/FFTKernels.h"
#include "toolkit/WeightWindows.h"

// One analysed bin of a spectrum.
struct TFFTElement {
    double Frequency;  // Hz, negative for the upper half of the spectrum
    double Amplitude;
    double Phase;  // radians, -pi .. pi
    TComplex Raw;
};

// Forward transform component: a block of Count() samples in, its complex spectrum out.
//
// Threads: no lock; one thread at a time per instance (the engine uses it from the audio
// thread, or from the UI thread during an export). Execute, the readers, the loaders of an
// unchanged length and an unchanged SetCount never allocate, so they are fit for the audio
// thread. Execute never throws. A SetCount that changes the size allocates (and builds the
// kernel's tables for the new size); call it with a new size off the audio thread if possible.
// Errors: std::runtime_error with the user-visible message; the object is unchanged after one.
class TWaveFFT {
public:
    explicit TWaveFFT(void* AOwner = nullptr);

    int Count() const { return FCount; }
    // Throws (no change) when V fails the radix test or is negative.
    void SetCount(int V);
    double SamplingRate() const { return FSamplingRate; }
    void SetSamplingRate(double v) { FSamplingRate = v; }
    bool Stabilize() const { return FStabilize; }
    void SetStabilize(bool v) { FStabilize = v; }
    TWindowType WindowType() const { return FWindowType; }
    void SetWindowType(TWindowType v) { FWindowType = v; }
    // 0 or less: any Count is accepted; otherwise Count must be a whole power of Radix.
    // Setting it does not re-test Count.
    int Radix() const { return FRadix; }
    void SetRadix(int v) { FRadix = v; }
    TFFTProcedure FFTProcedure() const { return FFFTProc; }
    // nullptr restores the default `fft`.
    void SetFFTProcedure(TFFTProcedure p) { FFFTProc = p ? p : &fft; }

    // Real part of input sample i (0 .. Count-1; out of range throws).
    double Source(int index) const;
    void SetSource(int index, double value);
    // Bin i of the whole spectrum, 0 .. Count-1.
    TComplex ResultRaw(int index) const;
    void SetResultRaw(int index, TComplex value);
    // Bins 0 .. Count/2-1 only.
    double ResultReal(int index) const;
    double ResultImaginary(int index) const;
    double ResultAmplitude(int index) const;
    double ResultPower(int index) const;
    double ResultPhase(int index) const;
    TFFTElement ResultSpectram(int index) const;

    // Load a real block (imaginary part 0). A length other than Count first sets Count to it
    // (which may throw, changing nothing). Bytes are unsigned and centred on 128.
    void SetSourceByArray(std::span<const std::uint8_t> Data);
    void SetSourceByArray(std::span<const std::int16_t> Data);
    void SetSourceByArray(std::span<const std::int32_t> Data);
    void SetSourceByArray(std::span<const double> Data);
    void SetSourceByArrayEx(std::span<const TComplex> Data);
    // Fills bins 0 .. Count/2-1 (fewer when Data is shorter); later entries untouched.
    void GetResultToArray(std::span<TComplex> Data) const;

    // Copies up to Count values into the custom window table; missing values become 0.
    void SetCustomWeightWindow(std::span<const double> Window);
    // WinBuffer[i] := weight of WinType for N = WinBuffer.size(); Count is not used.
    void GetWeightWindow(int Count, std::span<double> WinBuffer, TWindowType WinType) const;

    // Frequency of bin Index (upper half negative). Not range-tested.
    double QueryFrequency(int Index) const;
    // Fractional bin of Freq, or NaN outside the lower half spectrum.
    float QueryIndex(double Freq) const;

    // Weights the real input, transforms, and smooths the lower half when Stabilize is on.
    void Execute();

    // Unchecked views of the spectrum (Count() cells each) for the engine's per-bin loops.
    const double* ResultReData() const { return FResultRe.data(); }
    const double* ResultImData() const { return FResultIm.data(); }
    // Exactly what ResultAmplitude / ResultPhase compute, for values taken from those views.
    static double AmplitudeOf(double re, double im);
    static double PhaseOf(double re, double im);

private:
    int HalfBound() const { return FCount / 2 - 1; }
    void CheckHalf(int index) const;
    void CheckFull(int index) const;
    template <typename T>
    void LoadReal(std::span<const T> Data, double offset);

    int FCount = 2;
    int FRadix = 0;
    std::vector<double> FSourceRe;
    std::vector<double> FSourceIm;
    std::vector<double> FWindow;
    std::vector<double> FResultRe;
    std::vector<double> FResultIm;
    std::vector<double> FBeforeResultRe;
    std::vector<double> FBeforeResultIm;
    double FSamplingRate = 44100.0;
    bool FStabilize = false;
    TWindowType FWindowType = TWindowType::wtHANNING;
    TFFTProcedure FFFTProc = &fft;
};

// Radix test shared by both transform components: V <= 0 or Radix <= 0 passes; otherwise V
// must equal Radix^k for a whole k >= 0. Exact integer arithmetic.
bool RadixCheck(int V, int Radix);
