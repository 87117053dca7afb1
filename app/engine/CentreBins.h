// The reduction proper: for every bin below N/2 of a frame's left and right spectra, judge
// whether the component belongs to the part of the stereo image to be removed (inside the
// band, level difference near the target position and below the level limit, left-minus-right
// phase below the phase limit) and, for such a centre bin, keep only the weighted excess of
// the louder channel. Phases are kept; every other bin keeps its measured magnitude.
//
// Threads: runs on the thread that runs VRProc; reads VRParams without a lock (the band once
// per frame, ParamPanPot, ParamAmplitude and ParamPhase afresh for every bin that needs them).
// No allocation, no blocking, nothing throws.
#pragma once

#include <span>

#include "audio/AudioLib.h"
#include "toolkit/WaveFFT.h"

// Weight of a channel's amplitude for a target position of x dB (x > 0):
// W(x) = 2 cos^2(2 pi x / 20) + 1.
double PanWeight(double x);

// Judges and cancels bins 0 .. N/2 - 1 of both spectra, held by Left (WaveFFT1) and Right
// (WaveFFT2), both with Count N. Sets Left's SamplingRate to SampleRate first; the band is
// FreqRangeA .. FreqRangeB (either order, both edges excluded). Fills the four arrays (at
// least N/2 each) with the measured amplitudes and phases, the amplitudes of centre bins
// replaced by what is left after the common part is removed.
void CancelCentreBins(TWaveFFT& Left, const TWaveFFT& Right, int N, double FreqRangeA,
                      double FreqRangeB, DWORD SampleRate, std::span<double> LeftAmp,
                      std::span<double> LeftPhase, std::span<double> RightAmp,
                      std::span<double> RightPhase);
