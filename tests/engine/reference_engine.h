// The oracle for the reduction: a straight transcription of the framing, bin and join rules,
// with its own components, plain byte FIFOs, buffers made afresh for every call, the
// components' checked readers asked for every value and std::nearbyint for the rounding.
// Deliberately slow and simple.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "toolkit/WaveFFT.h"
#include "toolkit/WaveIFFT.h"

struct ReferenceParams {
    int N = 256;
    bool inverse = false;
    double amplitude = 70, phase = 15, pan = 0, fa = 200, fb = 16500;
    unsigned rate = 44100;
};

class ReferenceEngine {
public:
    ReferenceEngine();
    // One block of interleaved stereo; returns the sample values emitted by it.
    std::vector<std::int16_t> Call(const std::vector<std::int16_t>& block,
                                   const ReferenceParams& p);
    void ClearAll() { sound.clear(), prevIn.clear(), prevOut.clear(); }
    void ClearCarry() { prevIn.clear(), prevOut.clear(); }
    void ClearSound() { sound.clear(); }

private:
    std::deque<std::uint8_t> sound, prevIn, prevOut;
    TWaveFFT fft1, fft2;
    TWaveIFFT ifft1, ifft2;
};
