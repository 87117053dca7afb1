// VRProc against the real sinks of the audio layer: a push stream in decoding mode (the
// listening path, handle != 0) and the WAV writer on such a stream (the export path, handle 0).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/AudioLib.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/reference_engine.h"
#include "tests/engine/reference_export.h"
#include "tests/engine/reference_params_now.h"
#include "tests/engine/sink_fixture.h"

namespace {

using Samples = std::vector<std::int16_t>;

using sinktest::PushSink;
using sinktest::WavSink;

ReferenceParams Defaults(int N) {
    ReferenceParams p;
    p.N = N;
    return p;
}

}  // namespace

// One block completing a backlog of the given size: what reaches each sink, and the block
// handed back silent. The export path leaves out the quarter of silence of the first frame.
TEST(VRProcSinks, EmissionSizesAndContentOnBothPaths) {
    constexpr int N = 512;
    const struct {
        int bytes, emitted;
    } table[] = {{4 * N - 4, 0}, {4 * N, 3 * N}, {7 * N, 3 * N}, {7 * N + 4, 6 * N}};
    for (const auto& c : table)
        for (HDSP handle : {HDSP{7}, HDSP{0}}) {
            SCOPED_TRACE(testing::Message() << c.bytes << " bytes, handle " << handle);
            EngineGlobals g;
            EngineGlobals::Reduction(N);
            const Samples block = RandomStereo(c.bytes / 4, 21);
            ReferenceEngine ref;
            ReferenceExport exportRef;
            const Samples want = handle != 0 ? ref.Call(block, Defaults(N))
                                             : exportRef.Call(block, Defaults(N));
            Samples got;
            if (handle != 0) {
                PushSink sink;
                EXPECT_TRUE(g.Call(handle, block));
                got = sink.Drain();
            } else {
                WavSink sink;
                ASSERT_NE(dwEncoder, 0u);
                EXPECT_TRUE(g.Call(handle, block));
                got = sink.Finish();
            }
            const int lead = handle == 0 && c.emitted > 0 ? N : 0;  // N/4 sample frames
            EXPECT_EQ(int(got.size() * 2), c.emitted - lead);
            EXPECT_EQ(got, want);
        }
}

// Reduction off: each block reaches the sink unchanged; the export path sleeps 20 ms per block.
TEST(VRProcSinks, PassThroughToBothSinks) {
    EngineGlobals g;
    const Samples a = RandomStereo(1000, 1), b = RandomStereo(333, 2);
    {
        PushSink sink;
        EXPECT_TRUE(g.Call(3, a));
        EXPECT_TRUE(g.Call(3, b));
        Samples want = a;
        want.insert(want.end(), b.begin(), b.end());
        EXPECT_EQ(sink.Drain(), want);
    }
    {
        WavSink sink;
        ASSERT_NE(dwEncoder, 0u);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(g.Call(0, a));
        EXPECT_TRUE(g.Call(0, b));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
        Samples want = a;
        want.insert(want.end(), b.begin(), b.end());
        EXPECT_EQ(sink.Finish(), want);
    }
}

// A stereo piece, pulled block by block from a decoding push stream as the export pulls its
// source: a tone in the centre, one only on the left, one only on the right. Normal mode
// removes the centre tone and keeps both side tones; inverse mode keeps only the centre.
TEST(VRProcSinks, CentreToneRemovedSideTonesKept) {
    constexpr int N = 8192;
    const double bin = 44100.0 / N;
    const double fc = 200 * bin, fl = 330 * bin, fr = 470 * bin;  // whole periods per frame
    constexpr int kFrames = 12 * N;
    Samples piece(2 * kFrames);
    for (int t = 0; t < kFrames; ++t) {
        const double w = 2 * std::numbers::pi * t / 44100.0;
        const double c = 8000 * std::sin(fc * w + 0.3);
        piece[2 * t] = static_cast<std::int16_t>(std::lround(c + 6000 * std::sin(fl * w)));
        piece[2 * t + 1] = static_cast<std::int16_t>(std::lround(c + 6000 * std::cos(fr * w)));
    }
    for (bool inverse : {false, true}) {
        SCOPED_TRACE(inverse ? "inverse" : "normal");
        EngineGlobals g;
        EngineGlobals::Reduction(N, inverse);
        const HSTREAM source =
            BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        ASSERT_NE(source, 0u);
        BASS_StreamPutData(source, piece.data(), DWORD(piece.size() * 2));
        PushSink sink;
        std::vector<std::uint8_t> block(22050 * 4);
        for (;;) {
            const DWORD got = BASS_ChannelGetData(source, block.data(), DWORD(block.size()));
            if (got == 0 || got == BASS_DWORD_ERROR) break;
            VRProc(1, source, block.data(), got, &g.sound);
        }
        BASS_StreamFree(source);
        const Samples out = sink.Drain();
        ASSERT_GE(out.size(), std::size_t(2 * 8 * N));

        // Measure well after the start, over a whole frame's worth of sound.
        const std::size_t first = 3 * N;
        const double centreL = ToneLevel(out, first, N, 0, fc);
        const double centreR = ToneLevel(out, first, N, 1, fc);
        const double left = ToneLevel(out, first, N, 0, fl);
        const double right = ToneLevel(out, first, N, 1, fr);
        const double leftInRight = ToneLevel(out, first, N, 1, fl);
        if (!inverse) {
            EXPECT_LT(centreL, 8.0);  // from 8000: more than 60 dB down
            EXPECT_LT(centreR, 8.0);
            EXPECT_NEAR(left, 6000, 60);
            EXPECT_NEAR(right, 6000, 60);
            EXPECT_LT(leftInRight, 8.0);
        } else {
            EXPECT_NEAR(centreL, 8000, 80);
            EXPECT_NEAR(centreR, 8000, 80);
            EXPECT_LT(left, 8.0);
            EXPECT_LT(right, 8.0);
        }
    }
}

// The output depends on the sound and the settings only: the same piece cut into blocks of
// other sizes, or run again after other work has resized the engine's buffers, gives the
// same bytes.
TEST(VRProcSinks, OutputDoesNotDependOnBlockSizesOrEarlierRuns) {
    constexpr int N = 2048;
    const Samples piece = RandomStereo(20 * N, 99, 12000);
    const auto run = [&](int blockFrames, int otherN) {
        EngineGlobals g;
        if (otherN) {  // leave the engine's buffers sized for another length first
            EngineGlobals::Reduction(otherN);
            g.Call(1, RandomStereo(2 * otherN, 1));
            g.ClearQueues();
        }
        EngineGlobals::Reduction(N);
        VRParams.ParamPanPot = 4;
        PushSink sink;
        for (std::size_t pos = 0; pos < piece.size(); pos += 2 * blockFrames) {
            const std::size_t end = std::min(piece.size(), pos + 2 * blockFrames);
            g.Call(1, Samples(piece.begin() + pos, piece.begin() + end));
        }
        return sink.Drain();
    };
    const Samples first = run(22050, 0);
    ASSERT_GT(first.size(), std::size_t(2 * 14 * N));
    const struct {
        int blockFrames, otherN;
    } variants[] = {{22050, 0}, {441, 0}, {4096, 32768}, {1, 0}, {3 * N / 4, 256}};
    for (const auto& v : variants) {
        const Samples again = run(v.blockFrames, v.otherN);
        // A backlog left at the end may differ by when the last frame fell; compare what both
        // emitted.
        const std::size_t n = std::min(first.size(), again.size());
        EXPECT_GE(n, first.size() - 2 * N);
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + n, again.begin()))
            << "blocks of " << v.blockFrames << " after N " << v.otherN;
    }
}

// The export's road end to end: a WAV file decoded, read through a decoding tempo stream in
// half-second blocks, VRProc with handle 0 writing into the WAV writer, VRFlush at the end.
// The written file must hold exactly what the transcription makes of the same blocks.
TEST(VRProcSinks, ExportRoadThroughFileTempoStreamAndWavWriter) {
    constexpr int N = 8192;
    const Samples piece = RandomStereo(5 * 44100 / 2, 31, 9000);  // 2.5 s
    WavSink source;                                               // writes the source file
    ASSERT_NE(dwEncoder, 0u);
    BASS_Encode_Write(dwEncoder, piece.data(), DWORD(piece.size() * 2));
    BASS_Encode_Stop(dwEncoder);

    EngineGlobals g;
    EngineGlobals::Reduction(N);
    VRParams.ParamPanPot = -3;
    g.state.dwStream = BASS_StreamCreateFile(0, source.path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(g.state.dwStream, 0u);
    ASSERT_TRUE(BASS_ChannelGetInfo(g.state.dwStream, &g.state.ChInfo));
    g.state.dwFxStream = BASS_FX_TempoCreate(g.state.dwStream, BASS_STREAM_DECODE);
    ASSERT_NE(g.state.dwFxStream, 0u);

    WavSink out;
    ASSERT_NE(dwEncoder, 0u);
    ReferenceExport ref;
    Samples want;
    const DWORD size = (g.state.ChInfo.freq / 2) * 4;
    std::vector<std::int16_t> block(size / 2);
    for (int guard = 0; guard < 100; ++guard) {
        const DWORD got = BASS_ChannelGetData(g.state.dwFxStream, block.data(), size);
        if (got == BASS_DWORD_ERROR || got == 0 || got > size) break;
        const Samples pulled(block.begin(), block.begin() + got / 2);
        const Samples emitted = ref.Call(pulled, ReferenceParamsNow());
        want.insert(want.end(), emitted.begin(), emitted.end());
        VRProc(0, g.state.dwFxStream, block.data(), got, &g.sound);
    }
    const Samples flushed = ref.Flush(ReferenceParamsNow());
    want.insert(want.end(), flushed.begin(), flushed.end());
    VRFlush(0, g.state.dwFxStream, &g.sound);
    BASS_StreamFree(g.state.dwFxStream);
    BASS_StreamFree(g.state.dwStream);
    const Samples written = out.Finish();
    // 2.5 s of source, all of it.
    EXPECT_EQ(written.size(), piece.size());
    EXPECT_EQ(written, want);
}
