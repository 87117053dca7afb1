// The stream procedure on its own queues: framing, carry, emission, modes, resets, failures
// and a frame length that changes under a running call. Emitted frames are observed through
// PrevOutputQueue, whose first three quarters are what the sink received.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/reference_engine.h"
#include "tests/engine/reference_params_now.h"

namespace {

using Samples = std::vector<std::int16_t>;

// Feeds one block (at most 3N bytes, so at most one frame) and returns what it emitted.
Samples Feed(EngineGlobals& g, const Samples& block) {
    const int before = g.sound.TrueLength() + int(block.size() * 2);
    EXPECT_TRUE(g.Call(1, block));
    if (g.sound.TrueLength() == before) return {};
    const int N = VRParams.FFTPoint;
    Samples f = g.LastFrame();
    f.resize(static_cast<std::size_t>(3 * N / 2));
    return f;
}

// Splits a signal into blocks of random size (whole sample frames, at most 3N/4 of them).
std::vector<Samples> Blocks(const Samples& s, int N, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> len(1, 3 * N / 4);
    std::vector<Samples> out;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t n = std::min<std::size_t>(2 * len(rng), s.size() - pos);
        out.emplace_back(s.begin() + pos, s.begin() + pos + n);
        pos += n;
    }
    return out;
}

void Append(Samples& to, const Samples& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Stereo with a strong common part, so that the default settings cancel many bins.
Samples Music(int frames, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    Samples s(static_cast<std::size_t>(2 * frames));
    double c = 0, l = 0, r = 0;
    for (int t = 0; t < frames; ++t) {
        c = 0.9 * c + n(rng) * 1500;  // low-passed centre
        l = 0.5 * l + n(rng) * 400;
        r = -0.3 * r + n(rng) * 400;
        s[2 * t] = static_cast<std::int16_t>(std::clamp(c + l, -32768.0, 32767.0));
        s[2 * t + 1] = static_cast<std::int16_t>(std::clamp(0.8 * c + r, -32768.0, 32767.0));
    }
    return s;
}

}  // namespace

// One block holding the whole backlog: frames are made while more than 4N bytes are queued
// after a frame (the loop test is strict).
TEST(VRProc, BacklogGivesTheRightNumberOfFrames) {
    constexpr int N = 256;
    const struct {
        int bytes, frames;
    } table[] = {{4 * N - 4, 0}, {4 * N, 1}, {7 * N, 1}, {7 * N + 4, 2}, {10 * N + 4, 3}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.bytes);
        EngineGlobals g;
        EngineGlobals::Reduction(N);
        ReferenceEngine ref;
        const Samples block = RandomStereo(c.bytes / 4, 11);
        const Samples expect = ref.Call(block, ReferenceParamsNow());
        ASSERT_EQ(expect.size(), std::size_t(c.frames) * 3 * N / 2);
        EXPECT_TRUE(g.Call(1, block));  // block comes back zeroed
        EXPECT_EQ(g.sound.TrueLength(), c.bytes - 3 * N * c.frames);
        EXPECT_EQ(g.prevIn.TrueLength(), c.frames ? N : 0);
        EXPECT_EQ(g.prevOut.TrueLength(), c.frames ? 4 * N : 0);
        if (c.frames) {
            Samples last = g.LastFrame();
            last.resize(3 * N / 2);
            EXPECT_TRUE(std::equal(last.begin(), last.end(), expect.end() - 3 * N / 2));
        }
    }
}

// With nothing judged centre the engine is a pure delay of N/4 sample frames (the signal has
// no Nyquist component, which the inverse transform does not carry); inverse mode is silent.
TEST(VRProc, NothingCentreIsAPureDelayAndInverseIsSilence) {
    constexpr int N = 1024;
    const Samples input = NyquistFreeSignal(256, 12 * N, 0, 5);
    for (bool inverse : {false, true}) {
        SCOPED_TRACE(inverse);
        EngineGlobals g;
        EngineGlobals::Reduction(N, inverse);
        VRParams.FreqRangeA = VRParams.FreqRangeB = 1000.0;
        Samples out;
        for (const Samples& b : Blocks(input, N, 9)) Append(out, Feed(g, b));
        ASSERT_GE(out.size(), std::size_t(9 * N * 2));
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The first N/4 sample frames fade in from the silent carried quarter.
            const int expect = inverse || i < N / 2 ? 0 : input[i - N / 2];
            ASSERT_EQ(out[i], expect) << "sample " << i;
        }
    }
}

// The whole procedure against the transcription, bit for bit, across settings, both modes,
// resets and frame-length changes (buffers shrink and grow between segments).
TEST(VRProc, AgreesBitForBitWithTheTranscription) {
    EngineGlobals g;
    ReferenceEngine ref;
    const struct {
        int N;
        bool inverse;
        double amp, phase, pan, fa, fb;
        DWORD rate;
    } segments[] = {
        {512, false, 70, 15, 0, 200, 16500, 44100},   {512, true, 70, 15, 0, 200, 16500, 44100},
        {256, false, 20, 40, 3.5, 16500, 300, 48000}, {1024, false, 6, 180, -7, 0, 8000, 44100},
        {2048, true, 70, 15, 12, 200, 16500, 22050},  {256, false, 70, -10, -20, 100, 20000, 44100},
    };
    std::uint32_t seed = 1;
    for (const auto& s : segments) {
        SCOPED_TRACE(testing::Message() << "N " << s.N << " inverse " << s.inverse);
        // What the window does on a new frame length or a new start: empty every queue.
        g.ClearQueues();
        ref.ClearAll();
        EngineGlobals::Reduction(s.N, s.inverse, s.amp, s.phase, s.pan, s.fa, s.fb);
        g.state.ChInfo.freq = s.rate;
        const Samples input = Music(6 * s.N, seed);
        Samples got, want;
        for (const Samples& b : Blocks(input, s.N, seed++)) {
            Append(got, Feed(g, b));
            Append(want, ref.Call(b, ReferenceParamsNow()));
        }
        ASSERT_GE(want.size(), std::size_t(3 * s.N));
        ASSERT_EQ(got, want);
    }
}

// Reduction off: the queue's backlog goes, the carried data stays, and the first frame after
// switching back on joins onto that older carry.
TEST(VRProc, PassThroughDropsTheBacklogAndKeepsTheCarry) {
    constexpr int N = 512;
    EngineGlobals g;
    ReferenceEngine ref;
    EngineGlobals::Reduction(N);
    const Samples input = Music(8 * N, 3);
    const auto blocks = Blocks(input, N, 4);
    Samples got, want;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i == blocks.size() / 2) {
            ASSERT_GT(g.sound.Count(), 0);
            VRParams.Enable = false;
            EXPECT_TRUE(g.Call(1, blocks[i]));
            EXPECT_EQ(g.sound.Count(), 0);
            EXPECT_EQ(g.prevIn.TrueLength(), N);
            EXPECT_EQ(g.prevOut.TrueLength(), 4 * N);
            ref.ClearSound();
            VRParams.Enable = true;
            continue;
        }
        Append(got, Feed(g, blocks[i]));
        Append(want, ref.Call(blocks[i], ReferenceParamsNow()));
    }
    ASSERT_EQ(got, want);
}

TEST(VRProc, PassThroughOnTheExportPathTakesAtLeast20ms) {
    EngineGlobals g;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(g.Call(0, RandomStereo(100, 1)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// A call that still ran with the old frame length after the window emptied the queues leaves
// carried data of that length behind. The next frame must not read it as the new length: it
// starts from silence instead, exactly as after the window's reset.
TEST(VRProc, CarryOfAnotherFrameLengthIsDiscarded) {
    for (auto [from, to] : {std::pair{1024, 256}, std::pair{256, 2048}}) {
        SCOPED_TRACE(testing::Message() << from << " -> " << to);
        EngineGlobals g;
        ReferenceEngine ref;
        EngineGlobals::Reduction(from);
        const Samples input = Music(12 * std::max(from, to), 8);
        const auto blocks = Blocks(input, std::min(from, to), 2);
        Samples got, want;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i == 20) {
                // The window emptied the queues; the late call then wrote its old-length carry
                // (here: the carry is simply left in place).
                ASSERT_EQ(g.prevIn.TrueLength(), from);
                g.sound.Clear();
                VRParams.FFTPoint = to;
                ref.ClearAll();
            }
            Append(got, Feed(g, blocks[i]));
            Append(want, ref.Call(blocks[i], ReferenceParamsNow()));
        }
        ASSERT_GT(want.size(), std::size_t(6 * to));
        ASSERT_EQ(got, want);
    }
}

// The same under a real race: one thread runs the procedure block after block while another
// empties the queues and switches the frame length, as the window's handler does. Afterwards
// (nothing judged centre, a signal free of Nyquist components) the output must again be a
// seamless copy of the input; carried data misread as another length would break it for good.
TEST(VRProc, FrameLengthChangedUnderARunningCallRecovers) {
    EngineGlobals g;
    EngineGlobals::Reduction(4096);
    VRParams.FreqRangeA = VRParams.FreqRangeB = 0.0;
    constexpr int kPeriod = 256;
    std::atomic<bool> stop{false};
    std::atomic<int> phase{0};  // position of the generator in its period
    const auto nextBlock = [&](int frames) {
        const int p = phase.load();
        phase = (p + frames) % kPeriod;
        return NyquistFreeSignal(kPeriod, frames, p, 77);
    };
    std::thread audio([&] {
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> len(64, 2048);
        while (!stop) g.Call(1, nextBlock(len(rng)));
    });
    const int sizes[] = {256, 8192, 1024, 16384, 512, 4096};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        g.ClearQueues();
        VRParams.FFTPoint = sizes[i % 6];
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 97 * (i % 7)));
    }
    g.ClearQueues();
    VRParams.FFTPoint = 256;
    stop = true;
    audio.join();

    constexpr int N = 256;
    Samples out;
    int frames = 0;
    while (frames < 40) {
        const Samples e = Feed(g, nextBlock(3 * N / 4));
        if (e.empty()) continue;
        if (++frames > 2) Append(out, e);  // the first frames may still join onto a reset
    }
    // Find where in the period the output stands, then require every sample to follow.
    const Samples ref = NyquistFreeSignal(kPeriod, kPeriod + int(out.size() / 2), 0, 77);
    int start = -1;
    for (int p = 0; p < kPeriod && start < 0; ++p)
        if (std::equal(out.begin(), out.begin() + 64, ref.begin() + 2 * p)) start = p;
    ASSERT_GE(start, 0) << "output is not a copy of the input";
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], ref[2 * start + i]) << i;
}

namespace {
void ThrowingTransform(int, double*, double*) {
    throw std::runtime_error("transform failed");
}
}  // namespace

// A frame that fails is dropped: the block is zeroed, nothing escapes, the carry is reset and
// the next frame starts from silence; the backlog after the failing frame is kept.
TEST(VRProc, AFailingFrameIsDroppedAndTheNextStartsFromSilence) {
    constexpr int N = 512;
    EngineGlobals g;
    ReferenceEngine ref;
    EngineGlobals::Reduction(N);
    const Samples input = Music(10 * N, 6);
    const auto blocks = Blocks(input, N, 6);
    Samples got, want;
    bool failed = false;
    for (const Samples& b : blocks) {
        if (!failed && g.prevOut.TrueLength() == 4 * N &&
            g.sound.TrueLength() + 2 * int(b.size()) >= 4 * N) {
            // This block completes a frame; make that frame fail inside the transform.
            g.state.WaveFFT2.SetFFTProcedure(&ThrowingTransform);
            const int queued = g.sound.TrueLength() + 2 * int(b.size());
            EXPECT_TRUE(g.Call(1, b));
            g.state.WaveFFT2.SetFFTProcedure(nullptr);
            EXPECT_EQ(g.sound.TrueLength(), queued - 3 * N);  // that frame's input is gone
            EXPECT_EQ(g.prevIn.TrueLength(), 0);
            EXPECT_EQ(g.prevOut.TrueLength(), 0);
            // The transcription: take the frame's input away, start over from silence.
            ref.Call(b, ReferenceParamsNow());
            ref.ClearCarry();
            failed = true;
            continue;
        }
        Append(got, Feed(g, b));
        Append(want, ref.Call(b, ReferenceParamsNow()));
    }
    ASSERT_TRUE(failed);
    ASSERT_EQ(got, want);
}

// Settings or state the procedure cannot work with never crash or hang it.
TEST(VRProc, UnusableSettingsNeitherCrashNorHang) {
    EngineGlobals g;
    EngineGlobals::Reduction(512);
    for (int N : {0, -8, 4, 1000, 1 << 30}) {
        SCOPED_TRACE(N);
        VRParams.FFTPoint = N;
        EXPECT_TRUE(g.Call(1, RandomStereo(4096, 1)));
        EXPECT_EQ(g.sound.TrueLength(), 0);  // the backlog cannot grow without end
    }

    // A component that refuses the frame length: the call returns normally and resets.
    VRParams.FFTPoint = 512;
    g.state.WaveIFFT1.SetRadix(3);
    EXPECT_TRUE(g.Call(1, RandomStereo(4096, 2)));
    EXPECT_EQ(g.sound.TrueLength(), 0);
    g.state.WaveIFFT1.SetRadix(2);
    EXPECT_TRUE(g.Call(1, RandomStereo(4096, 2)));
    EXPECT_EQ(g.prevOut.TrueLength(), 4 * 512);

    // No queue, no window: nothing to work with, but the block is still silenced.
    EXPECT_TRUE([&] {
        Samples b = RandomStereo(100, 3);
        VRProc(1, 0, b.data(), DWORD(b.size() * 2), nullptr);
        return std::all_of(b.begin(), b.end(), [](std::int16_t s) { return s == 0; });
    }());
    Form1 = nullptr;
    EXPECT_TRUE(g.Call(1, RandomStereo(100, 3)));
    Form1 = &g.state;
    for (bool enable : {true, false}) {
        VRParams.Enable = enable;
        VRProc(1, 0, nullptr, 4096, &g.sound);  // no block at all
    }
}
