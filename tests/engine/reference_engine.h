// The oracle for the reduction: a straight transcription of the framing, bin and join rules,
// with plain byte FIFOs, buffers made afresh for every call and std::nearbyint for the
// rounding. The transforms, the amplitudes and phases, the angle fold and the bin rules are
// its own transcriptions too (reference_transforms, reference_centre_bins): it shares no code
// with the toolkit or the engine. Deliberately slow and simple.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct ReferenceParams {
    int N = 256;
    bool inverse = false;
    double amplitude = 70, phase = 15, pan = 0, fa = 200, fb = 16500;
    unsigned rate = 44100;
};

class ReferenceEngine {
public:
    // One block of interleaved stereo; returns the sample values emitted by it.
    std::vector<std::int16_t> Call(const std::vector<std::int16_t>& block,
                                   const ReferenceParams& p);
    void ClearAll() { sound.clear(), prevIn.clear(), prevOut.clear(); }
    void ClearCarry() { prevIn.clear(), prevOut.clear(); }
    void ClearSound() { sound.clear(); }

private:
    std::deque<std::uint8_t> sound, prevIn, prevOut;
};
