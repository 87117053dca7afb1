// The settings the engine is working with right now (VRParams and the installed window's
// sample rate), handed to the reference engine so that both run on the same ones.
#pragma once

#include "app/engine/MainWindowState.h"
#include "tests/engine/reference_engine.h"

inline ReferenceParams ReferenceParamsNow() {
    ReferenceParams p;
    p.N = VRParams.FFTPoint;
    p.inverse = VRParams.Inverse;
    p.amplitude = VRParams.ParamAmplitude;
    p.phase = VRParams.ParamPhase;
    p.pan = VRParams.ParamPanPot;
    p.fa = VRParams.FreqRangeA;
    p.fb = VRParams.FreqRangeB;
    p.rate = Form1->ChInfo.freq;
    return p;
}
