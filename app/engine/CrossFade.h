// The join between successive frames: the first quarter of the current frame fades in while
// the previous frame's last quarter (which rendered the same input) fades out, with cos^2 and
// sin^2 weights, t = i * (pi/2) / (Q - 1), Q = N/4.
//
// Threads: one caller at a time (the thread running VRProc). Prepare allocates only when the
// frame length grows and recomputes the weights only when it changes; Apply never allocates,
// blocks or throws.
#pragma once

#include <cstdint>
#include <vector>

class TCrossFade {
public:
    // Makes the weights for frame length N (a power of two, at least 8). May throw
    // std::bad_alloc when it must grow; the object then keeps its previous length.
    void Prepare(int N);
    int FrameLength() const { return FN; }

    // Weights at position i of the quarter (0 .. N/4 - 1): previous frame's, current frame's.
    double PrevWeight(int i) const { return FPrevW[i]; }
    double CurWeight(int i) const { return FCurW[i]; }

    // current[i] := round(prev[3N/4 + i] * a + current[i] * b) for the first N/4 stereo sample
    // frames, ties to even; both buffers hold N interleaved stereo sample frames.
    void Apply(const std::int16_t* prev, std::int16_t* current) const;

private:
    int FN = 0;
    std::vector<double> FPrevW;
    std::vector<double> FCurW;
};
