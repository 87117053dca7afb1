// Playback through the layer's playback thread on SDL's dummy driver (real-time pace, silent).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support.h"
#include "audio/Output.h"

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

// Polls `cond` until it holds or `limit` passes; every wait in these tests is bounded.
template <typename Cond>
bool WaitFor(Cond cond, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return cond();
}

// Records every block a DSP procedure sees, and whether one came after it should have stopped.
struct Recorder {
    std::mutex mtx;
    std::vector<std::int16_t> samples;
    std::atomic<int> calls{0};
    std::atomic<bool> closed{false};
    std::atomic<int> lateCalls{0};
    std::atomic<bool> badArgs{false};
    HDSP expectHandle = 0;
    DWORD expectChannel = 0;
    std::thread::id mainThread = std::this_thread::get_id();
    std::chrono::milliseconds delay{0};

    static void Proc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user) {
        auto* r = static_cast<Recorder*>(user);
        if (r->closed) ++r->lateCalls;
        if (handle == 0 || (r->expectHandle && handle != r->expectHandle) ||
            (r->expectChannel && channel != r->expectChannel) ||
            std::this_thread::get_id() == r->mainThread || length % 4 != 0)
            r->badArgs = true;
        {
            std::lock_guard lock(r->mtx);
            const auto* s = static_cast<const std::int16_t*>(buffer);
            r->samples.insert(r->samples.end(), s, s + length / 2);
        }
        ++r->calls;
        if (r->delay.count()) std::this_thread::sleep_for(r->delay);
        // Still running when the call that should have ended it returned: also too late.
        if (r->closed) ++r->lateCalls;
    }
    std::size_t Size() {
        std::lock_guard lock(mtx);
        return samples.size();
    }
};

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));  // once only
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1100);
        EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_ENCODE_QUEUE, 0));
        BASS_Start();
    }
    void TearDown() override {
        BASS_Stop();
        BASS_Free();
    }
};

TEST_F(Playback, DspBlocksOfAPlayingTempoStreamConcatenateToTheSource) {
    const Pcm src = ReadReference(Fixture("stereo.wav"));
    const HSTREAM dec = OpenDecode(Fixture("stereo.wav"));
    const HSTREAM fx = BASS_FX_TempoCreate(dec, 0);
    ASSERT_NE(fx, 0u);
    Recorder rec;
    rec.expectChannel = fx;
    // The program's order: DSP, play, then key and tempo at 0.
    rec.expectHandle = BASS_ChannelSetDSP(fx, &Recorder::Proc, &rec, 0);
    ASSERT_NE(rec.expectHandle, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, 0.0f);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 0.0f);
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_PLAYING);
    // One second of sound: played to its end, the stream reports stopped.
    ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(fx) == BASS_ACTIVE_STOPPED; }));
    EXPECT_FALSE(rec.badArgs);
    std::lock_guard lock(rec.mtx);
    EXPECT_EQ(rec.samples, src.samples);
}

TEST_F(Playback, PushStreamPlaysInOrderRunsDryAndPlaysAgainByItself) {
    const HSTREAM push = BASS_StreamCreate(22050, 2, 0, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(push, 0u);
    Recorder rec;
    rec.expectChannel = push;
    rec.expectHandle = BASS_ChannelSetDSP(push, &Recorder::Proc, &rec, 0);
    ASSERT_TRUE(BASS_ChannelSetAttribute(push, BASS_ATTRIB_VOL, 0.5f));
    std::vector<std::int16_t> data(2 * 3000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::int16_t>(i * 7);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // Data put before the stream is started from the beginning is played too, not dropped.
    BASS_StreamPutData(push, bytes, 4000);
    ASSERT_TRUE(BASS_ChannelPlay(push, -1));
    BASS_StreamPutData(push, bytes + 4000, 2002);  // half a frame waits for the rest
    ASSERT_TRUE(WaitFor([&] { return rec.Size() >= 3000; }));
    std::this_thread::sleep_for(100ms);  // dry: nothing more to give
    EXPECT_EQ(rec.Size(), 3000u);
    EXPECT_EQ(BASS_ChannelIsActive(push), BASS_ACTIVE_PLAYING);
    BASS_StreamPutData(push, bytes + 6002, static_cast<DWORD>(data.size() * 2 - 6002));
    ASSERT_TRUE(WaitFor([&] { return rec.Size() >= data.size(); }));
    EXPECT_FALSE(rec.badArgs);
    std::lock_guard lock(rec.mtx);
    EXPECT_EQ(rec.samples, data);
}

TEST_F(Playback, PauseResumeAndStopReportTheirStates) {
    const Pcm src = ReadReference(Fixture("stereo.wav"));
    BASS_SetConfig(BASS_CONFIG_BUFFER, 100);
    const HSTREAM dec = OpenDecode(Fixture("stereo.wav"));
    const HSTREAM fx = BASS_FX_TempoCreate(dec, 0);
    Recorder rec;
    BASS_ChannelSetDSP(fx, &Recorder::Proc, &rec, 0);
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_STOPPED);  // created, not yet played
    EXPECT_FALSE(BASS_ChannelPause(fx));
    ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
    ASSERT_TRUE(WaitFor([&] { return rec.Size() >= 2 * 8000; }));
    ASSERT_TRUE(BASS_ChannelPause(fx));
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_PAUSED);
    const std::size_t atPause = rec.Size();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(rec.Size(), atPause);
    // Resume goes on where it paused: the blocks still join up with the source.
    ASSERT_TRUE(BASS_ChannelPlay(fx, 0));
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(WaitFor([&] { return rec.Size() >= atPause + 2 * 4000; }));
    ASSERT_TRUE(BASS_ChannelStop(fx));
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_STOPPED);
    {
        std::lock_guard lock(rec.mtx);
        ASSERT_LE(rec.samples.size(), src.samples.size());
        EXPECT_TRUE(std::equal(rec.samples.begin(), rec.samples.end(), src.samples.begin()));
        rec.samples.clear();
    }
    // Play from the start after a stop.
    ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
    ASSERT_TRUE(WaitFor([&] { return rec.Size() >= 2 * 2000; }));
    BASS_ChannelStop(fx);
    {
        std::lock_guard lock(rec.mtx);
        EXPECT_TRUE(std::equal(rec.samples.begin(), rec.samples.end(), src.samples.begin()));
    }
    BASS_StreamFree(fx);
    BASS_StreamFree(dec);
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_STOPPED);
}

// Once stop, pause, free or the layer's shutdown returns, the channel's DSP procedures are
// not called again. A slow procedure widens the window in which a race would show.
TEST_F(Playback, NoDspCallAfterStopPauseFreeOrShutdown) {
    enum Action { kStop, kPause, kFree, kShutdown };
    for (Action action : {kStop, kPause, kFree, kShutdown, kStop, kPause, kFree, kShutdown, kStop,
                          kPause, kFree, kShutdown}) {
        SCOPED_TRACE(action);
        BASS_SetConfig(BASS_CONFIG_BUFFER, 60);
        const HSTREAM dec = OpenDecode(Fixture("stereo.wav"));
        const HSTREAM fx = BASS_FX_TempoCreate(dec, 0);
        const HSTREAM push = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
        Recorder rec;
        rec.delay = 6ms;
        BASS_ChannelSetDSP(fx, &Recorder::Proc, &rec, 0);
        // A second procedure on the same stream that feeds a push stream from the playback
        // thread, as the reduction does.
        static HSTREAM target;
        target = push;
        BASS_ChannelSetDSP(
            fx,
            [](HDSP, DWORD, void* buffer, DWORD length, void*) {
                BASS_StreamPutData(target, buffer, length);
            },
            nullptr, 0);
        ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
        ASSERT_TRUE(BASS_ChannelPlay(push, -1));
        ASSERT_TRUE(WaitFor([&] { return rec.calls >= 5; }));
        switch (action) {
            case kStop:
                BASS_ChannelStop(fx);
                break;
            case kPause:
                BASS_ChannelPause(fx);
                break;
            case kFree:
                BASS_StreamFree(fx);
                break;
            case kShutdown:
                BASS_Free();
                break;
        }
        rec.closed = true;
        std::this_thread::sleep_for(40ms);
        EXPECT_EQ(rec.lateCalls, 0);
        BASS_StreamFree(fx);
        BASS_StreamFree(push);
        BASS_StreamFree(dec);
        if (action == kShutdown) {
            ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        }
    }
}

TEST_F(Playback, FreeingTheSourceFirstEndsAPlayingTempoStream) {
    BASS_SetConfig(BASS_CONFIG_BUFFER, 100);
    const HSTREAM dec = OpenDecode(Fixture("stereo.wav"));
    const HSTREAM fx = BASS_FX_TempoCreate(dec, 0);
    ASSERT_NE(fx, 0u) << dec;
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 20.0f);
    ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
    std::this_thread::sleep_for(50ms);
    // The program's order when it rebuilds the chain: source first, then the tempo stream.
    BASS_ChannelStop(dec);
    ASSERT_TRUE(BASS_StreamFree(dec));
    ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(fx) == BASS_ACTIVE_STOPPED; }))
        << "state " << BASS_ChannelIsActive(fx);
    BASS_ChannelStop(fx);
    EXPECT_TRUE(BASS_StreamFree(fx));

    // A stream that ends before it has given a single block.
    const HSTREAM dec2 = OpenDecode(Fixture("stereo.wav"));
    const HSTREAM fx2 = BASS_FX_TempoCreate(dec2, 0);
    ASSERT_TRUE(BASS_StreamFree(dec2));
    ASSERT_TRUE(BASS_ChannelPlay(fx2, -1));
    EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(fx2) == BASS_ACTIVE_STOPPED; }));
    BASS_StreamFree(fx2);
}

// What reaches the device: each playing channel at its volume, mixed, converted to the
// device rate. The device is stopped so that the test pulls the mix itself.
TEST_F(Playback, TheMixCarriesEachChannelAtItsVolumeAndTheDeviceRate) {
    ASSERT_TRUE(BASS_Stop());
    const HSTREAM a = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    const HSTREAM b = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    const HSTREAM slow = BASS_StreamCreate(22050, 1, 0, STREAMPROC_PUSH, nullptr);
    Recorder ra, rb, rs;
    BASS_ChannelSetDSP(a, &Recorder::Proc, &ra, 0);
    BASS_ChannelSetDSP(b, &Recorder::Proc, &rb, 0);
    BASS_ChannelSetDSP(slow, &Recorder::Proc, &rs, 0);
    ASSERT_TRUE(BASS_ChannelSetAttribute(a, BASS_ATTRIB_VOL, 0.5f));
    std::vector<std::int16_t> da(2 * 441), db(2 * 441);
    for (int i = 0; i < 441; ++i) {
        da[2 * i] = 1000;
        da[2 * i + 1] = 20000;
        db[2 * i] = 300;
        db[2 * i + 1] = 30000;
    }
    BASS_StreamPutData(a, da.data(), 441 * 4);
    BASS_StreamPutData(b, db.data(), 441 * 4);
    BASS_ChannelPlay(a, -1);
    BASS_ChannelPlay(b, -1);
    ASSERT_TRUE(WaitFor([&] { return ra.Size() >= da.size() && rb.Size() >= db.size(); }));
    // The procedures see each block just before it is queued for the device: wait until both
    // channels have all of it queued, or the mix would catch one of them half-way.
    using tamberlo::audio::QueuedFrames;
    ASSERT_TRUE(WaitFor([&] { return QueuedFrames(a) >= 441 && QueuedFrames(b) >= 441; }))
        << QueuedFrames(a) << " " << QueuedFrames(b);
    std::vector<std::int16_t> out(2 * 500);
    tamberlo::audio::MixOutput(out.data(), 500);
    for (int i = 0; i < 441; ++i) {
        ASSERT_EQ(out[2 * i], 500 + 300) << i;
        ASSERT_EQ(out[2 * i + 1], 32767) << i;  // 10000 + 30000, clipped
    }
    for (int i = 441; i < 500; ++i) ASSERT_EQ(out[2 * i], 0) << i;  // both ran dry
    BASS_ChannelStop(a);
    BASS_ChannelStop(b);

    // A mono stream at half the device rate: each side carries it, twice as many frames, and
    // all of them reach the device even though the stream then runs dry.
    std::vector<std::int16_t> ds(2205, 8000);
    BASS_StreamPutData(slow, ds.data(), 2205 * 2);
    BASS_ChannelPlay(slow, -1);
    ASSERT_TRUE(WaitFor([&] { return rs.Size() >= ds.size(); }));
    // More than 2000 frames ready, so the pull starts with sound and frame 2000 below is
    // sound whatever the playback thread's timing.
    ASSERT_TRUE(WaitFor([&] { return QueuedFrames(slow) > 2100; })) << QueuedFrames(slow);
    // Pulled a little at a time, as the device does; a late top-up may leave a gap between
    // chunks, which does not matter here, only that every frame arrives. The pull goes on until
    // the stream has been silent for a generous time after its last sound, measured on the
    // clock, so that a playback thread kept waiting by a loaded machine is not mistaken for
    // the end.
    std::vector<std::int16_t> conv;
    std::vector<std::int16_t> chunk(2 * 300);
    std::size_t sounding = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    auto lastSound = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now > giveUp || (sounding > 0 && now - lastSound > 2s)) break;
        tamberlo::audio::MixOutput(chunk.data(), 300);
        bool heard = false;
        for (int k = 0; k < 300; ++k) {
            if (chunk[2 * k] != 0) {
                ++sounding;
                heard = true;
            }
            EXPECT_EQ(chunk[2 * k], chunk[2 * k + 1]);
        }
        if (heard) lastSound = std::chrono::steady_clock::now();
        conv.insert(conv.end(), chunk.begin(), chunk.end());
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_NEAR(static_cast<double>(sounding), 4410.0, 100.0);
    EXPECT_NEAR(conv[2 * 2000], 8000, 80);
}

// A procedure may set further procedures from the playback thread, on its own stream (while
// that stream's procedures are being run) and on another one; every one of them then runs.
TEST_F(Playback, AProcedureMaySetProceduresFromThePlaybackThread) {
    const HSTREAM a = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    const HSTREAM b = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    static HSTREAM own, other;
    static Recorder *addedOwn, *addedOther;
    static std::atomic<int> sets;
    own = a;
    other = b;
    Recorder recA, recOwn, recOther;
    addedOwn = &recOwn;
    addedOther = &recOther;
    sets = 0;
    BASS_ChannelSetDSP(
        a,
        [](HDSP, DWORD, void*, DWORD, void*) {
            if (sets.exchange(1) != 0) return;
            if (BASS_ChannelSetDSP(own, &Recorder::Proc, addedOwn, 0) == 0) sets = 2;
            if (BASS_ChannelSetDSP(other, &Recorder::Proc, addedOther, 0) == 0) sets = 2;
        },
        nullptr, 0);
    BASS_ChannelSetDSP(a, &Recorder::Proc, &recA, 0);
    std::vector<std::int16_t> data(2 * 4410);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::int16_t>(i);
    BASS_StreamPutData(a, data.data(), static_cast<DWORD>(data.size() * 2));
    ASSERT_TRUE(BASS_ChannelPlay(a, -1));
    ASSERT_TRUE(WaitFor([&] { return recA.Size() >= data.size(); }));
    EXPECT_EQ(sets.load(), 1);
    // Set during the stream's first block: from the next block on at the latest it sees all.
    EXPECT_TRUE(WaitFor([&] { return recOwn.Size() >= data.size() - 2 * 882; }));
    BASS_StreamPutData(b, data.data(), static_cast<DWORD>(data.size() * 2));
    ASSERT_TRUE(BASS_ChannelPlay(b, -1));
    EXPECT_TRUE(WaitFor([&] { return recOther.Size() >= data.size(); }));
    BASS_StreamFree(a);
    BASS_StreamFree(b);
    std::lock_guard lock(recA.mtx);
    EXPECT_EQ(recA.samples, data);
}

// Where SDL cannot open an output (no sound hardware, or a driver that does not exist), the
// layer still starts, silently, at real-time pace.
TEST(PlaybackWithoutDevice, FallsBackToASilentOutput) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const bool ok = BASS_Init(-1, 44100, 0, nullptr, nullptr);
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(ok);
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
    const HSTREAM push = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    Recorder rec;
    BASS_ChannelSetDSP(push, &Recorder::Proc, &rec, 0);
    std::vector<std::int16_t> data(2 * 1000, 5);
    BASS_StreamPutData(push, data.data(), 4000);
    ASSERT_TRUE(BASS_ChannelPlay(push, -1));
    EXPECT_TRUE(WaitFor([&] { return rec.Size() >= data.size(); }));
    EXPECT_TRUE(BASS_Free());
}

TEST(PlaybackWithoutDevice, PlayableStreamsNeedTheLayerStarted) {
    // Decoding streams work without an output; playable ones need BASS_Init.
    EXPECT_EQ(BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr), 0u);
    const HSTREAM d = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    EXPECT_NE(d, 0u);
    BASS_StreamFree(d);
    EXPECT_FALSE(BASS_Free());
    EXPECT_NE(BASS_FX_GetVersion(), 0u);
    EXPECT_NE(BASS_Mixer_GetVersion(), 0u);
    EXPECT_NE(BASS_Encode_GetVersion(), 0u);
    EXPECT_NE(TAGS_GetVersion(), 0u);
}

}  // namespace
