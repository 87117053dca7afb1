// The end of a source: what the engine still holds is flushed into the sink, the export is
// aligned with the source and exactly as long as the sound the tempo stream delivered, a frame
// lost on the export path is reported, and only the export's pass-through waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/reference_engine.h"
#include "tests/engine/reference_export.h"
#include "tests/engine/reference_params_now.h"
#include "tests/engine/sink_fixture.h"

namespace {

using sinktest::PushSink;
using sinktest::SourceFile;
using sinktest::WavSink;

// The export's road: the source file decoded, read through a decoding tempo stream in
// half-second blocks until the stream ends, each block handed to VRProc with handle 0, then
// VRFlush; VRProc writes into the WAV writer, which is read back.
struct ExportResult {
    Samples written;
    std::int64_t pulledFrames = 0;
};

ExportResult ExportRoad(EngineGlobals& g, const std::filesystem::path& source, float tempo = 0,
                        float key = 0) {
    ExportResult r;
    VRReset(&g.sound);  // as the window's chain build does
    g.state.dwStream = BASS_StreamCreateFile(0, source.c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_NE(g.state.dwStream, 0u);
    if (g.state.dwStream == 0) return r;
    BASS_ChannelGetInfo(g.state.dwStream, &g.state.ChInfo);
    g.state.dwFxStream = BASS_FX_TempoCreate(g.state.dwStream, BASS_STREAM_DECODE);
    BASS_ChannelSetAttribute(g.state.dwFxStream, BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(g.state.dwFxStream, BASS_ATTRIB_TEMPO_PITCH, key);
    WavSink out(g.state.ChInfo.freq);
    EXPECT_NE(dwEncoder, 0u);
    const DWORD size = (g.state.ChInfo.freq / 2) * 4;
    std::vector<std::uint8_t> block(size);
    for (int guard = 0; guard < 100000; ++guard) {
        const DWORD got = BASS_ChannelGetData(g.state.dwFxStream, block.data(), size);
        if (got == BASS_DWORD_ERROR) break;
        if (got == 0 || got > size) continue;
        r.pulledFrames += got / 4;
        VRProc(0, g.state.dwFxStream, block.data(), got, &g.sound);
    }
    VRFlush(0, g.state.dwFxStream, &g.sound);
    r.written = out.Finish();
    BASS_StreamFree(g.state.dwFxStream);
    BASS_StreamFree(g.state.dwStream);
    return r;
}

// Everything a decoding tempo stream on the file delivers, pulled until it ends.
Samples TempoStreamOutput(const std::filesystem::path& source, float tempo, float key) {
    const HSTREAM src = BASS_StreamCreateFile(0, source.c_str(), 0, 0, BASS_STREAM_DECODE);
    const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, key);
    Samples all, buf(22050 * 2);
    for (int guard = 0; guard < 100000; ++guard) {
        const DWORD got = BASS_ChannelGetData(fx, buf.data(), DWORD(buf.size() * 2));
        if (got == BASS_DWORD_ERROR) break;
        all.insert(all.end(), buf.begin(), buf.begin() + got / 2);
    }
    BASS_StreamFree(fx);
    BASS_StreamFree(src);
    return all;
}

// Sound in the left channel only, which the reduction leaves as it is: no bin of it can be
// judged centre. Low tones keep the frames' Nyquist component (which the inverse transform
// does not carry) below half a step.
Samples LeftOnly(int frames, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    const double p1 = phase(rng), p2 = phase(rng), p3 = phase(rng);
    Samples s(static_cast<std::size_t>(2 * frames));
    for (int t = 0; t < frames; ++t) {
        const double w = 2 * std::numbers::pi * t / 44100.0;
        const double v = 3000 * std::sin(220 * w + p1) + 1500 * std::sin(1375 * w + p2) +
                         700 * std::sin(3100 * w + p3) * std::sin(3 * w);
        s[2 * t] = static_cast<std::int16_t>(std::lround(v));
    }
    return s;
}

// The largest difference between two signals of equal length, and where it is.
struct Worst {
    int diff = 0;
    std::size_t at = 0;
};
Worst Compare(const Samples& a, const Samples& b) {
    Worst w;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        if (d > w.diff) w = {d, i};
    }
    return w;
}

void Append(Samples& to, const Samples& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// With the reduction on and a source it leaves untouched, the exported file is the source:
// as long, not delayed, within one step, also for sources shorter than one frame.
TEST(ExportFlush, UntouchedSourceComesBackWholeAndAligned) {
    for (int N : {8192, 16384, 32768})
        for (int frames : {1, 100, 8191, 100000}) {
            SCOPED_TRACE(testing::Message() << "N " << N << ", " << frames << " sample frames");
            EngineGlobals g;
            EngineGlobals::Reduction(N);
            const Samples source = LeftOnly(frames, std::uint32_t(N + frames));
            SourceFile file(source);
            const ExportResult r = ExportRoad(g, file.path);
            EXPECT_EQ(r.pulledFrames, frames);
            ASSERT_EQ(r.written.size(), source.size());
            const Worst w = Compare(r.written, source);
            EXPECT_LE(w.diff, 1) << "at sample frame " << w.at / 2;
            EXPECT_FALSE(VRExportFrameFailed());
        }
}

// With key and tempo changed the file is as long as everything the tempo stream delivers,
// and (the reduction leaving the sound alone) equals it.
TEST(ExportFlush, TempoAndKeyExportTheTempoStreamsWholeOutput) {
    EngineGlobals g;
    EngineGlobals::Reduction(16384);
    const Samples source = LeftOnly(3 * 44100 + 77, 5);
    SourceFile file(source);
    const Samples stretched = TempoStreamOutput(file.path, 20.0f, -3.0f);
    ASSERT_GT(stretched.size(), std::size_t(2 * 2 * 44100));
    const ExportResult r = ExportRoad(g, file.path, 20.0f, -3.0f);
    EXPECT_EQ(r.pulledFrames * 2, std::int64_t(stretched.size()));
    ASSERT_EQ(r.written.size(), stretched.size());
    const Worst w = Compare(r.written, stretched);
    EXPECT_LE(w.diff, 1) << "at sample frame " << w.at / 2;
}

// The centre is still cancelled in the exported file, the side parts are kept, and they stand
// where they stood in the source.
TEST(ExportFlush, CentreToneIsStillCancelledAndTheSidesStayInPlace) {
    constexpr int N = 8192;
    const double bin = 44100.0 / N;
    const double fc = 200 * bin, fl = 330 * bin, fr = 470 * bin;  // whole periods per frame
    constexpr int kFrames = 12 * N + 123;
    Samples piece(2 * kFrames), sides(2 * kFrames);
    for (int t = 0; t < kFrames; ++t) {
        const double w = 2 * std::numbers::pi * t / 44100.0;
        const double c = 8000 * std::sin(fc * w + 0.3);
        const double l = 6000 * std::sin(fl * w), r = 6000 * std::cos(fr * w);
        piece[2 * t] = static_cast<std::int16_t>(std::lround(c + l));
        piece[2 * t + 1] = static_cast<std::int16_t>(std::lround(c + r));
        sides[2 * t] = static_cast<std::int16_t>(std::lround(l));
        sides[2 * t + 1] = static_cast<std::int16_t>(std::lround(r));
    }
    EngineGlobals g;
    EngineGlobals::Reduction(N);
    SourceFile file(piece);
    const ExportResult r = ExportRoad(g, file.path);
    ASSERT_EQ(r.written.size(), piece.size());

    // What is left once the side parts, at their place in the source, are taken away.
    Samples residual(r.written.size());
    for (std::size_t i = 0; i < residual.size(); ++i)
        residual[i] = static_cast<std::int16_t>(r.written[i] - sides[i]);
    for (std::size_t first : {std::size_t(N), std::size_t(5 * N), std::size_t(10 * N)}) {
        SCOPED_TRACE(first);
        EXPECT_LT(ToneLevel(r.written, first, N, 0, fc), 8.0);  // from 8000
        EXPECT_LT(ToneLevel(r.written, first, N, 1, fc), 8.0);
        EXPECT_NEAR(ToneLevel(r.written, first, N, 0, fl), 6000, 60);
        EXPECT_NEAR(ToneLevel(r.written, first, N, 1, fr), 6000, 60);
        // A delay of even one sample frame would leave some 280 of the left tone here.
        EXPECT_LT(ToneLevel(residual, first, N, 0, fl), 30.0);
        EXPECT_LT(ToneLevel(residual, first, N, 1, fr), 30.0);
    }
}

namespace {

// Counts the engine's waits instead of sleeping.
std::atomic<int> gWaits{0};
std::atomic<long long> gWaitedMs{0};
void CountWait(std::chrono::milliseconds d) {
    ++gWaits;
    gWaitedMs += d.count();
}
struct CountedWaits {
    CountedWaits() {
        gWaits = 0;
        gWaitedMs = 0;
        VRSetSleepHook(&CountWait);
    }
    ~CountedWaits() { VRSetSleepHook(nullptr); }
};

}  // namespace

// With the reduction off the export is the source, bit for bit, and the flush adds nothing.
TEST(ExportFlush, ReductionOffExportsTheSourceExactly) {
    CountedWaits waits;  // the 20 ms per block would only slow the test
    EngineGlobals g;
    VRParams.FFTPoint = 8192;
    const Samples source = RandomStereo(44100 + 5, 3);
    SourceFile file(source);
    const ExportResult r = ExportRoad(g, file.path);
    EXPECT_EQ(r.written, source);
    EXPECT_EQ(gWaits, 3);  // three blocks
}

// The export path against the transcription, bit for bit: blocks of every size, sources
// shorter and longer than a frame, both modes. The encoder receives exactly the input's
// length.
TEST(ExportFlush, AgreesBitForBitWithTheTranscription) {
    const struct {
        int N, frames;
        bool inverse;
    } cases[] = {{256, 1, false},   {256, 255, false},  {256, 256, false}, {256, 449, true},
                 {512, 3000, false}, {512, 7777, true}, {1024, 20000, false}};
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.N << ", " << c.frames << " frames");
        EngineGlobals g;
        EngineGlobals::Reduction(c.N, c.inverse);
        VRReset(&g.sound);
        std::mt19937 rng(seed++);
        const Samples input = RandomStereo(c.frames, seed, 9000);
        ReferenceExport ref;
        Samples want;
        WavSink sink;
        ASSERT_NE(dwEncoder, 0u);
        std::uniform_int_distribution<int> len(1, c.N);
        for (std::size_t pos = 0; pos < input.size();) {
            const std::size_t n = std::min<std::size_t>(2 * len(rng), input.size() - pos);
            const Samples b(input.begin() + pos, input.begin() + pos + n);
            pos += n;
            Append(want, ref.Call(b, ReferenceParamsNow()));
            EXPECT_TRUE(g.Call(0, b));
        }
        Append(want, ref.Flush(ReferenceParamsNow()));
        VRFlush(0, 0, &g.sound);
        const Samples got = sink.Finish();
        EXPECT_EQ(want.size(), input.size());
        ASSERT_EQ(got, want);
        // The engine is empty again: a second flush writes nothing.
        EXPECT_EQ(g.sound.TrueLength() + g.prevIn.TrueLength() + g.prevOut.TrueLength(), 0);
    }
}

// On the playback path the flush hands the tail to the push stream after what was already
// heard: every input sample frame comes out, behind the quarter frame of delay.
TEST(VRFlush, PlaybackPathPushesTheTail) {
    for (int frames : {1, 300, 1000, 5000}) {
        SCOPED_TRACE(frames);
        constexpr int N = 512;
        EngineGlobals g;
        EngineGlobals::Reduction(N);
        const Samples input = RandomStereo(frames, std::uint32_t(frames), 9000);
        ReferenceEngine ref;
        PushSink sink;
        for (std::size_t pos = 0; pos < input.size(); pos += 2 * 200) {
            const Samples b(input.begin() + pos,
                            input.begin() + std::min(input.size(), pos + 2 * 200));
            EXPECT_TRUE(g.Call(3, b));
            ref.Call(b, ReferenceParamsNow());
        }
        const std::size_t before = sink.Drain().size();
        VRFlush(3, 0, &g.sound);
        const Samples tail = sink.Drain();
        // The transcription fed with silence gives what the tail must be.
        const Samples more =
            ref.Call(Samples(std::size_t(2 * (frames + 2 * N)), 0), ReferenceParamsNow());
        ASSERT_GE(before + more.size(), std::size_t(2 * (frames + N / 4)));
        EXPECT_EQ(before + tail.size(), std::size_t(2 * (frames + N / 4)));
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), more.begin()));
        EXPECT_EQ(g.sound.TrueLength() + g.prevIn.TrueLength() + g.prevOut.TrueLength(), 0);
        VRFlush(3, 0, &g.sound);
        EXPECT_TRUE(sink.Drain().empty());
    }
}

// Nothing held, or the reduction off: the flush hands on nothing and leaves the queues alone.
TEST(VRFlush, NothingToHandOn) {
    EngineGlobals g;
    EngineGlobals::Reduction(512);
    for (HDSP handle : {HDSP{0}, HDSP{4}}) {
        WavSink wav;
        PushSink push;
        VRFlush(handle, 0, &g.sound);
        EXPECT_TRUE(push.Drain().empty());
        EXPECT_TRUE(wav.Finish().empty());
    }
    // Off: whatever is queued stays for VRProc to drop at its next block.
    g.sound.Write("abcdefgh", 8);
    VRParams.Enable = false;
    PushSink push;
    VRFlush(4, 0, &g.sound);
    EXPECT_TRUE(push.Drain().empty());
    EXPECT_EQ(g.sound.TrueLength(), 8);
    // No queue at all.
    VRParams.Enable = true;
    VRFlush(4, 0, nullptr);
}

namespace {
void ThrowingTransform(int, double*, double*) {
    throw std::runtime_error("transform failed");
}
}  // namespace

// A frame lost on the export path is reported until the engine starts afresh; on the playback
// thread the frame is dropped as before and nothing is reported.
TEST(VRExportFrameFailed, SetBySoundLostOnTheExportPathOnly) {
    constexpr int N = 512;
    const struct {
        const char* what;
        void (*breakIt)(EngineGlobals&);
        void (*mendIt)(EngineGlobals&);
    } failures[] = {
        {"transform throws", [](EngineGlobals& g) { g.state.WaveFFT2.SetFFTProcedure(&ThrowingTransform); },
         [](EngineGlobals& g) { g.state.WaveFFT2.SetFFTProcedure(nullptr); }},
        {"component refuses the frame length", [](EngineGlobals& g) { g.state.WaveIFFT1.SetRadix(3); },
         [](EngineGlobals& g) { g.state.WaveIFFT1.SetRadix(2); }},
        {"no usable frame length", [](EngineGlobals&) { VRParams.FFTPoint = 1000; },
         [](EngineGlobals&) { VRParams.FFTPoint = N; }},
    };
    for (const auto& f : failures)
        for (bool inFlush : {false, true})
            for (HDSP handle : {HDSP{0}, HDSP{9}}) {
                SCOPED_TRACE(testing::Message() << f.what << (inFlush ? ", in the flush" : "")
                                                << ", handle " << handle);
                EngineGlobals g;
                EngineGlobals::Reduction(N);
                VRReset(&g.sound);
                PushSink sink;
                EXPECT_TRUE(g.Call(handle, RandomStereo(2 * N, 1)));  // one good frame
                EXPECT_FALSE(VRExportFrameFailed());
                f.breakIt(g);
                if (inFlush) {
                    EXPECT_TRUE(g.Call(handle, RandomStereo(N / 8, 2)));  // no frame yet
                    VRFlush(handle, 0, &g.sound);
                } else {
                    EXPECT_TRUE(g.Call(handle, RandomStereo(N, 2)));
                }
                f.mendIt(g);
                EXPECT_EQ(VRExportFrameFailed(), handle == 0);
                // Later frames that work do not clear it; a fresh start does.
                EXPECT_TRUE(g.Call(handle, RandomStereo(2 * N, 3)));
                EXPECT_EQ(VRExportFrameFailed(), handle == 0);
                VRReset(&g.sound);
                EXPECT_FALSE(VRExportFrameFailed());
                EXPECT_EQ(g.sound.TrueLength() + g.prevIn.TrueLength() + g.prevOut.TrueLength(),
                          0);
            }
}

// The pass-through's 20 ms wait belongs to the export path; the playback thread never waits,
// whatever it is doing, and neither does the reduction or the flush.
TEST(VRProcWaits, OnlyTheExportPassThroughWaits) {
    CountedWaits waits;
    EngineGlobals g;
    PushSink push;
    WavSink wav;
    const Samples block = RandomStereo(700, 1);
    for (bool enable : {false, true}) {
        EngineGlobals::Reduction(256);
        VRParams.Enable = enable;
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(g.Call(2, block));
        VRFlush(2, 0, &g.sound);
    }
    EXPECT_EQ(gWaits, 0) << "the playback path waited";

    for (int i = 0; i < 5; ++i) EXPECT_TRUE(g.Call(0, block));  // reduction on
    VRFlush(0, 0, &g.sound);
    EXPECT_EQ(gWaits, 0) << "the reduction waited";

    VRParams.Enable = false;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(g.Call(0, block));
    VRFlush(0, 0, &g.sound);
    EXPECT_EQ(gWaits, 4);
    EXPECT_EQ(gWaitedMs, 80);
}
