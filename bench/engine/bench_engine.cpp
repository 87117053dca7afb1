// Cost of the reduction in memory, without decoding or encoding: one frame of VRProc (append,
// both transforms each way, the bin pass, conversions, cross-fade) and the bin pass alone,
// at the three frame lengths the window offers. Prints time per frame and the multiple of
// real time that it allows for 44.1 kHz stereo (a frame advances 3N/4 sample frames).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "app/engine/CentreBins.h"
#include "app/engine/MainWindowState.h"
#include "app/engine/VRProc.h"

namespace {

std::vector<std::int16_t> Music(int frames) {
    std::mt19937 rng(1);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<std::int16_t> s(static_cast<std::size_t>(2 * frames));
    double c = 0, l = 0, r = 0;
    for (int t = 0; t < frames; ++t) {
        c = 0.9 * c + n(rng) * 1500;
        l = 0.5 * l + n(rng) * 400;
        r = -0.3 * r + n(rng) * 400;
        s[2 * t] = static_cast<std::int16_t>(c + l);
        s[2 * t + 1] = static_cast<std::int16_t>(0.8 * c + r);
    }
    return s;
}

struct Setup {
    TMainWindowState state;
    TMemoryQueue sound, prevIn, prevOut;
    explicit Setup(int N) {
        Form1 = &state;
        state.SoundQueue = &sound;
        state.ChInfo.freq = 44100;
        state.ChInfo.chans = 2;
        PrevInputQueue = &prevIn;
        PrevOutputQueue = &prevOut;
        VRParams.Enable = true;
        VRParams.Inverse = false;
        VRParams.ParamAmplitude = 70.0;
        VRParams.ParamPhase = 15.0;
        VRParams.ParamPanPot = 0.0;
        VRParams.FFTPoint = N;
        VRParams.FreqRangeA = 200.0;
        VRParams.FreqRangeB = 16500.0;
    }
    ~Setup() {
        Form1 = nullptr;
        PrevInputQueue = PrevOutputQueue = nullptr;
    }
};

void Report(benchmark::State& state, int N) {
    state.counters["x_realtime"] =
        benchmark::Counter(3.0 * N / 4 / 44100.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Every iteration queues 3N/4 sample frames, so every call makes exactly one frame.
void BM_Frame(benchmark::State& st) {
    const int N = static_cast<int>(st.range(0));
    Setup s(N);
    const std::vector<std::int16_t> music = Music(64 * N);
    std::vector<std::int16_t> block(static_cast<std::size_t>(3 * N / 2));
    s.sound.Write(music.data(), N);  // the carried quarter's worth of backlog
    std::size_t pos = 0;
    for (auto _ : st) {
        if (pos + block.size() > music.size()) pos = 0;
        std::copy(music.begin() + pos, music.begin() + pos + block.size(), block.begin());
        pos += block.size();
        VRProc(1, 0, block.data(), static_cast<DWORD>(block.size() * 2), &s.sound);
    }
    Report(st, N);
}
BENCHMARK(BM_Frame)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_CentreBins(benchmark::State& st) {
    const int N = static_cast<int>(st.range(0));
    Setup s(N);
    const std::vector<std::int16_t> music = Music(N);
    std::vector<double> l(N), r(N);
    for (int i = 0; i < N; ++i) {
        l[i] = music[2 * i] / 32768.0;
        r[i] = music[2 * i + 1] / 32768.0;
    }
    s.state.WaveFFT1.SetCount(N);
    s.state.WaveFFT2.SetCount(N);
    s.state.WaveFFT1.SetSourceByArray(std::span<const double>(l));
    s.state.WaveFFT2.SetSourceByArray(std::span<const double>(r));
    s.state.WaveFFT1.Execute();
    s.state.WaveFFT2.Execute();
    std::vector<double> a(N / 2), b(N / 2), c(N / 2), d(N / 2);
    for (auto _ : st) {
        CancelCentreBins(s.state.WaveFFT1, s.state.WaveFFT2, N, 200.0, 16500.0, 44100, a, b, c, d);
        benchmark::DoNotOptimize(a.data());
    }
    Report(st, N);
}
BENCHMARK(BM_CentreBins)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
