// Test scaffolding: the objects the main window's creation would make, installed in the
// engine's globals for the life of one test, and small signal helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "app/engine/MainWindowState.h"
#include "app/engine/VRProc.h"
#include "tests/common/params_reset.h"
#include "tests/common/tone_amplitude.h"

using Samples = std::vector<std::int16_t>;

// Installs a fresh state, three queues and the scope stream; restores everything (and zeroes
// VRParams) when it goes out of scope.
struct EngineGlobals {
    TMainWindowState state;
    TMemoryQueue sound, prevIn, prevOut;
    TMemoryStream lisa;
    std::mutex lisaLock;

    explicit EngineGlobals(DWORD rate = 44100) {
        Form1 = &state;
        state.SoundQueue = &sound;
        state.ChInfo.freq = rate;
        state.ChInfo.chans = 2;
        PrevInputQueue = &prevIn;
        PrevOutputQueue = &prevOut;
        LisaStream = &lisa;
        LisaLock = &lisaLock;
        ResetParams();
    }
    ~EngineGlobals() {
        Form1 = nullptr;
        PrevInputQueue = PrevOutputQueue = nullptr;
        LisaStream = nullptr;
        LisaLock = nullptr;
        dwPushStream = dwEncoder = 0;
        ResetParams();
    }
    static void ResetParams() { ZeroVRParams(); }
    // The reduction as the window starts it, with frame length N.
    static void Reduction(int N, bool inverse = false) {
        VRParams.Enable = true;
        VRParams.Inverse = inverse;
        VRParams.ParamAmplitude = 70.0;
        VRParams.ParamPhase = 15.0;
        VRParams.ParamPanPot = 0.0;
        VRParams.FFTPoint = N;
        VRParams.FreqRangeA = 200.0;
        VRParams.FreqRangeB = 16500.0;
    }
    // The reduction with each of its settings given, as the tables of a test list them.
    static void Reduction(int N, bool inverse, double amp, double phase, double pan, double fa,
                          double fb) {
        Reduction(N, inverse);
        VRParams.ParamAmplitude = amp;
        VRParams.ParamPhase = phase;
        VRParams.ParamPanPot = pan;
        VRParams.FreqRangeA = fa;
        VRParams.FreqRangeB = fb;
    }
    void ClearQueues() {
        sound.Clear();
        prevIn.Clear();
        prevOut.Clear();
    }
    // Runs VRProc on a copy of the block and checks that the block comes back zeroed.
    bool Call(HDSP handle, std::vector<std::int16_t> block) {
        VRProc(handle, 0, block.data(), static_cast<DWORD>(block.size() * 2), &sound);
        for (std::int16_t s : block)
            if (s != 0) return false;
        return true;
    }
    // The processed frame last written to PrevOutputQueue (its first 3N/4 sample frames are
    // what was emitted), read without disturbing the queue.
    std::vector<std::int16_t> LastFrame() {
        const int bytes = prevOut.TrueLength();
        std::vector<std::int16_t> f(static_cast<std::size_t>(bytes / 2));
        prevOut.Read(f.data(), bytes);
        prevOut.Write(f.data(), bytes);
        return f;
    }
};

// Interleaved stereo whose every window of a multiple of `period` sample frames has no
// component at the Nyquist frequency: x[t] = y[t] + y[t+1] with y periodic. The transform
// round trip of such a frame is exact once rounded back to 16 bits.
inline std::vector<std::int16_t> NyquistFreeSignal(int period, int frames, int phase,
                                                   std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-12000, 12000);
    std::vector<int> y(static_cast<std::size_t>(2 * period));
    for (int& v : y) v = d(rng);
    std::vector<std::int16_t> x(static_cast<std::size_t>(2 * frames));
    for (int t = 0; t < frames; ++t)
        for (int ch = 0; ch < 2; ++ch) {
            const int a = (t + phase) % period;
            const int b = (t + phase + 1) % period;
            x[2 * t + ch] = static_cast<std::int16_t>(y[2 * a + ch] + y[2 * b + ch]);
        }
    return x;
}

inline std::vector<std::int16_t> RandomStereo(int frames, std::uint32_t seed, int amp = 30000) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amp, amp);
    std::vector<std::int16_t> x(static_cast<std::size_t>(2 * frames));
    for (auto& s : x) s = static_cast<std::int16_t>(d(rng));
    return x;
}

// Amplitude of the component at `freq` in one channel of interleaved stereo at 44.1 kHz (a
// single-bin transform over a whole number of periods).
inline double ToneLevel(const Samples& s, std::size_t first, int frames, int ch, double freq) {
    return ToneAmplitude(s.data() + 2 * first + std::size_t(ch), 2, std::size_t(frames), 44100.0,
                         freq);
}
