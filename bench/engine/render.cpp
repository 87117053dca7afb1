// tamberlo_render: runs the reduction engine over an audio file exactly as an export feeds it
// and reports how fast it went. The source is decoded into a decoding stream, read through a
// decoding tempo stream (key and tempo), pulled half a second at a time until the tempo stream
// ends and handed to VRProc with handle 0; VRProc writes into the layer's WAV writer, started
// on a decoding push stream at the source's rate. After the last block VRFlush hands on what
// the engine still holds, so the file holds exactly the tempo stream's sound, aligned with it. Prints the source's duration, the wall time and the multiple of real
// time (single thread; the WAV writer's own queue thread included in the wall time), also
// measured by processor time.
//
//   tamberlo_render [options] INPUT OUTPUT.wav
//   tamberlo_render --make-input SECONDS OUTPUT.wav    (a synthetic 44.1 kHz stereo test file)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/engine/MainWindowState.h"
#include "app/engine/VRProc.h"
#include "audio/AudioLib.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: tamberlo_render [options] INPUT OUTPUT.wav\n"
                 "       tamberlo_render --make-input SECONDS OUTPUT.wav\n"
                 "options (the window's start values unless given):\n"
                 "  --enable 0|1       reduction on (default 1; off passes through, 20 ms/block)\n"
                 "  --inverse 0|1      keep only what the reduction removes (default 0)\n"
                 "  --amplitude DB     level-difference limit (default 70)\n"
                 "  --phase DEG        phase-difference limit (default 15)\n"
                 "  --panpot DB        target position, positive = right louder (default 0)\n"
                 "  --fft N            frame length, a power of two (default 16384)\n"
                 "  --key SEMITONES    key change (default 0)\n"
                 "  --tempo PERCENT    tempo change (default 0)\n"
                 "  --band-a HZ        one band edge (default 200)\n"
                 "  --band-b HZ        the other band edge (default 16500)\n");
}

bool ParseDouble(const char* s, double& out) {
    char* end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == '\0' && std::isfinite(out);
}

// A few seconds of something music-like: a voiced centre part (harmonics with vibrato), a
// left and a right instrument and a little noise, written through the layer's WAV writer.
int MakeInput(double seconds, const char* path) {
    const DWORD rate = 44100;
    const HSTREAM push = BASS_StreamCreate(rate, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HENCODE enc = BASS_Encode_Start(push, path, BASS_ENCODE_PCM, nullptr, nullptr);
    if (push == 0 || enc == 0) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 150.0);
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    std::vector<std::int16_t> block(2 * 4410);
    constexpr double tau = 2 * std::numbers::pi;
    double pv = 0, pl = 0, pr = 0;
    for (std::int64_t t0 = 0; t0 < frames; t0 += 4410) {
        const int n = static_cast<int>(std::min<std::int64_t>(4410, frames - t0));
        for (int i = 0; i < n; ++i) {
            const double t = double(t0 + i) / rate;
            const double f0 =
                220 * (1 + 0.01 * std::sin(tau * 5 * t)) * (1 + 0.25 * ((t0 / 22050) % 3));
            pv += tau * f0 / rate;
            pl += tau * 330.0 / rate;
            pr += tau * 523.25 / rate;
            double v = 0;
            for (int h = 1; h <= 12; ++h) v += std::sin(h * pv) / h;
            const double left = 4000 * v + 3000 * std::sin(pl) + noise(rng);
            const double right = 4000 * v + 3000 * std::sin(3 * pr) + noise(rng);
            block[2 * i] =
                static_cast<std::int16_t>(std::lround(std::clamp(left, -32768.0, 32767.0)));
            block[2 * i + 1] =
                static_cast<std::int16_t>(std::lround(std::clamp(right, -32768.0, 32767.0)));
        }
        BASS_Encode_Write(enc, block.data(), static_cast<DWORD>(n * 4));
    }
    BASS_Encode_Stop(enc);
    BASS_StreamFree(push);
    std::printf("wrote %s: %.1f s, 44100 Hz stereo\n", path, seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--make-input") == 0) {
        double seconds = 0;
        if (!ParseDouble(argv[2], seconds) || seconds <= 0 || seconds > 3600) {
            Usage();
            return 2;
        }
        return MakeInput(seconds, argv[3]);
    }

    // The window's start values, with the reduction switched on.
    bool enable = true, inverse = false;
    double amplitude = 70, phase = 15, panpot = 0, key = 0, tempo = 0, bandA = 200, bandB = 16500;
    double fft = 16384;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            files.push_back(argv[i]);
            continue;
        }
        double v = 0;
        if (i + 1 >= argc || !ParseDouble(argv[i + 1], v)) {
            Usage();
            return 2;
        }
        ++i;
        if (a == "--enable")
            enable = v != 0;
        else if (a == "--inverse")
            inverse = v != 0;
        else if (a == "--amplitude")
            amplitude = v;
        else if (a == "--phase")
            phase = v;
        else if (a == "--panpot")
            panpot = v;
        else if (a == "--fft")
            fft = v;
        else if (a == "--key")
            key = v;
        else if (a == "--tempo")
            tempo = v;
        else if (a == "--band-a")
            bandA = v;
        else if (a == "--band-b")
            bandB = v;
        else {
            Usage();
            return 2;
        }
    }
    if (files.size() != 2 || fft != std::floor(fft) || fft > (1 << 22) ||
        !IsValidFrameLength(static_cast<int>(fft))) {
        Usage();
        return 2;
    }

    // The state the main window would own.
    TMainWindowState state;
    TMemoryQueue sound, prevIn, prevOut;
    TMemoryStream lisa;
    std::mutex lisaLock;
    Form1 = &state;
    state.SoundQueue = &sound;
    PrevInputQueue = &prevIn;
    PrevOutputQueue = &prevOut;
    LisaStream = &lisa;
    LisaLock = &lisaLock;
    VRParams.Enable = enable;
    VRParams.Inverse = inverse;
    VRParams.ParamAmplitude = amplitude;
    VRParams.ParamPhase = phase;
    VRParams.ParamPanPot = panpot;
    VRParams.FFTPoint = static_cast<std::int32_t>(fft);
    VRParams.KeyChange = key;
    VRParams.Tempo = tempo;
    VRParams.FreqRangeA = bandA;
    VRParams.FreqRangeB = bandB;
    VRReset(&sound);  // as the window's chain build does

    state.dwStream = BASS_StreamCreateFile(0, files[0], 0, 0, BASS_STREAM_DECODE);
    if (state.dwStream == 0 || !BASS_ChannelGetInfo(state.dwStream, &state.ChInfo)) {
        std::fprintf(stderr, "cannot decode %s\n", files[0]);
        return 1;
    }
    if (state.ChInfo.chans != 2) {
        std::fprintf(stderr, "%s has %u channels; only stereo sources are accepted\n", files[0],
                     state.ChInfo.chans);
        return 1;
    }
    state.dwFxStream = BASS_FX_TempoCreate(state.dwStream, BASS_STREAM_DECODE);
    dwPushStream =
        BASS_StreamCreate(state.ChInfo.freq, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    if (state.dwFxStream == 0 || dwPushStream == 0) {
        std::fprintf(stderr, "cannot build the stream chain\n");
        return 1;
    }
    BASS_ChannelSetAttribute(state.dwFxStream, BASS_ATTRIB_TEMPO, static_cast<float>(tempo));
    BASS_ChannelSetAttribute(state.dwFxStream, BASS_ATTRIB_TEMPO_PITCH, static_cast<float>(key));
    dwEncoder = BASS_Encode_Start(dwPushStream, files[1],
                                  BASS_ENCODE_AUTOFREE | BASS_ENCODE_QUEUE | BASS_ENCODE_PCM,
                                  nullptr, nullptr);
    if (dwEncoder == 0) {
        std::fprintf(stderr, "cannot write %s\n", files[1]);
        return 1;
    }

    const QWORD length = BASS_ChannelGetLength(state.dwStream, BASS_POS_BYTE);
    const double seconds = double(length) / 4 / state.ChInfo.freq;
    const DWORD size = (state.ChInfo.freq / 2) * 4;
    std::vector<std::uint8_t> block(size);
    using Clock = std::chrono::steady_clock;
    Clock::duration inEngine{};
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    std::uint64_t pulledFrames = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(state.dwFxStream, block.data(), size);
        if (got == BASS_DWORD_ERROR) break;  // the tempo stream has ended
        if (got == 0 || got > size) continue;
        pulledFrames += got / 4;
        const auto t = Clock::now();
        VRProc(0, state.dwFxStream, block.data(), got, &sound);
        inEngine += Clock::now() - t;
    }
    const auto flushStart = Clock::now();
    VRFlush(0, state.dwFxStream, &sound);
    const auto flushTime = Clock::now() - flushStart;
    inEngine += flushTime;
    BASS_Encode_Stop(dwEncoder);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Processor time of the whole process (the writer's thread included): less disturbed
    // than the wall time when other work shares the machine.
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double engine = std::chrono::duration<double>(inEngine).count();
    BASS_StreamFree(dwPushStream);
    BASS_StreamFree(state.dwFxStream);
    BASS_StreamFree(state.dwStream);
    Form1 = nullptr;
    PrevInputQueue = PrevOutputQueue = nullptr;
    LisaStream = nullptr;
    LisaLock = nullptr;

    std::printf("source      %s: %.2f s at %u Hz stereo\n", files[0], seconds, state.ChInfo.freq);
    std::printf(
        "settings    N %d, enable %d, inverse %d, A %g dB, P %g deg, pan %g dB, key %g, "
        "tempo %g %%, band %g..%g Hz\n",
        static_cast<int>(fft), enable, inverse, amplitude, phase, panpot, key, tempo, bandA, bandB);
    std::printf("wall time   %.3f s (in VRProc %.3f s), processor time %.3f s\n", wall, engine,
                cpu);
    std::printf("speed       %.1f x real time (VRProc alone %.1f x, by processor time %.1f x)\n",
                seconds / wall, seconds / engine, seconds / cpu);
    std::printf("output      %llu sample frames from the tempo stream, flush %.3f s\n",
                static_cast<unsigned long long>(pulledFrames),
                std::chrono::duration<double>(flushTime).count());
    if (VRExportFrameFailed()) {
        std::fprintf(stderr, "a frame failed: the output is incomplete\n");
        return 1;
    }
    return 0;
}
