// Puts the shared parameter record back to all zero, as a fresh program has it, so that no test
// sees what an earlier one left there.
#pragma once

#include "app/engine/MainWindowState.h"

inline void ZeroVRParams() {
    VRParams.Enable = false;
    VRParams.Inverse = false;
    VRParams.ParamAmplitude = 0;
    VRParams.ParamPhase = 0;
    VRParams.ParamPanPot = 0;
    VRParams.FFTPoint = 0;
    VRParams.KeyChange = 0;
    VRParams.Tempo = 0;
    VRParams.FreqRangeA = 0;
    VRParams.FreqRangeB = 0;
}
