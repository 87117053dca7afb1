// The end of a source: a tempo stream hands out everything the stretcher made of it before it
// ends, and a playing channel tells an end procedure, on the playback thread, after its last
// DSP call.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "support.h"

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

std::vector<std::int16_t> Stretched(const std::string& path, float tempo, float key) {
    const HSTREAM src = OpenDecode(path);
    const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, key);
    auto out = PullAll(fx, 22050 * 4);  // pulled until the stream reports its end
    BASS_StreamFree(fx);
    BASS_StreamFree(src);
    return out;
}

}  // namespace

// A quiet tone that ends in a loud burst of noise. The same source followed by a second of
// silence shows everything the stretcher makes of the burst: the stream on the source alone
// must deliver all of it, and nothing that the silence would not also give. A source that
// ends in silence ends at the length the tempo gives (source frames / tempo factor).
TEST(TempoEnd, TheStretchersWholeTailIsDelivered) {
    ScratchDir dir;
    const struct {
        float tempo, key;
    } settings[] = {{20, -3}, {20, 0}, {0, -3}, {-30, 2}, {100, 0}, {10, -12}};
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 9000.0);
    for (int frames : {20000, 100003}) {
        for (bool endsLoud : {true, false}) {
            const int burstEnd = endsLoud ? frames : frames - 8000;
            std::vector<std::int16_t> s(2 * frames), padded(2 * (frames + 44100));
            for (int i = 0; i < frames; ++i) {
                double v = 2000 * std::sin(2 * M_PI * 220 * i / 44100.0) * (i < burstEnd);
                if (i >= burstEnd - 600 && i < burstEnd) v += noise(rng);
                const auto x = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
                s[2 * i] = padded[2 * i] = x;
                s[2 * i + 1] = padded[2 * i + 1] = static_cast<std::int16_t>(-x / 2);
            }
            const std::string path = dir.Path("s.wav"), longer = dir.Path("p.wav");
            WriteShortFile(path, 44100, 2, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            WriteShortFile(longer, 44100, 2, padded, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            for (const auto& c : settings) {
                SCOPED_TRACE(testing::Message() << frames << " frames, ends loud " << endsLoud
                                                << ", tempo " << c.tempo << ", key " << c.key);
                const auto out = Stretched(path, c.tempo, c.key);
                const auto ref = Stretched(longer, c.tempo, c.key);
                const auto nominal = std::llround(frames / (1 + c.tempo / 100.0));
                ASSERT_GE(static_cast<long long>(out.size() / 2), nominal);
                ASSERT_LT(out.size(), ref.size());
                EXPECT_TRUE(std::equal(out.begin(), out.end(), ref.begin()));
                std::size_t lost = 0;
                for (std::size_t i = out.size(); i < ref.size(); ++i) lost += ref[i] != 0;
                EXPECT_EQ(lost, 0u) << "samples of the source's end not delivered";
                if (!endsLoud) {
                    EXPECT_EQ(static_cast<long long>(out.size() / 2), nominal);
                }
            }
        }
    }
}

namespace {

struct EndLog {
    std::mutex mtx;
    std::atomic<int> dspCalls{0};
    std::atomic<int> ends{0};
    int dspCallsAtEnd = -1;
    std::size_t samplesAtEnd = 0;
    std::size_t samples = 0;
    HSYNC handleSeen = 0;
    DWORD channelSeen = 0;
    DWORD dataSeen = 99;
    bool onMainThread = false;
    std::thread::id mainThread = std::this_thread::get_id();

    static void Dsp(HDSP, DWORD, void*, DWORD length, void* user) {
        auto* log = static_cast<EndLog*>(user);
        std::lock_guard lock(log->mtx);
        log->samples += length / 2;
        ++log->dspCalls;
    }
    static void End(HSYNC handle, DWORD channel, DWORD data, void* user) {
        auto* log = static_cast<EndLog*>(user);
        std::lock_guard lock(log->mtx);
        log->dspCallsAtEnd = log->dspCalls;
        log->samplesAtEnd = log->samples;
        log->handleSeen = handle;
        log->channelSeen = channel;
        log->dataSeen = data;
        log->onMainThread = std::this_thread::get_id() == log->mainThread;
        ++log->ends;
    }
};

template <typename Cond>
bool WaitFor(Cond cond, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return cond();
}

class EndSync : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1100);
        BASS_Start();
    }
    void TearDown() override {
        BASS_Stop();
        BASS_Free();
    }
};

}  // namespace

// The end procedure of a playing tempo stream runs once per end, on the playback thread,
// after the last block has passed the stream's DSP procedures; playing it again from the
// start brings another end.
TEST_F(EndSync, RunsOnThePlaybackThreadAfterTheLastDspCall) {
    const Pcm src = ReadReference(Fixture("stereo.wav"));
    const HSTREAM dec = OpenDecode(Fixture("stereo.wav"));
    const HSTREAM fx = BASS_FX_TempoCreate(dec, 0);
    ASSERT_NE(fx, 0u);
    EndLog log;
    BASS_ChannelSetDSP(fx, &EndLog::Dsp, &log, 0);
    const HSYNC sync =
        BASS_ChannelSetSync(fx, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &EndLog::End, &log);
    ASSERT_NE(sync, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
    ASSERT_TRUE(WaitFor([&] { return log.ends == 1; }));
    ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(fx) == BASS_ACTIVE_STOPPED; }));
    {
        std::lock_guard lock(log.mtx);
        EXPECT_EQ(log.dspCallsAtEnd, log.dspCalls.load());  // none after the end
        EXPECT_EQ(log.samplesAtEnd, src.samples.size());    // all of the source before it
        EXPECT_EQ(log.handleSeen, sync);
        EXPECT_EQ(log.channelSeen, fx);
        EXPECT_EQ(log.dataSeen, 0u);
        EXPECT_FALSE(log.onMainThread);
    }
    EXPECT_EQ(log.ends, 1);

    ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
    ASSERT_TRUE(WaitFor([&] { return log.ends == 2; }));
    BASS_StreamFree(fx);
    BASS_StreamFree(dec);
}

// A stream freed before its end never calls its end procedure; only the end of a playable
// file or tempo stream can be asked for.
TEST_F(EndSync, NoEndAfterAFreeAndOnlyForPlayableSources) {
    // Played a little ahead of the device only, so the end of a long source is far off.
    BASS_SetConfig(BASS_CONFIG_BUFFER, 60);
    ScratchDir dir;
    const std::string path = dir.Path("long.wav");
    WriteShortFile(path, 44100, 2, std::vector<std::int16_t>(2 * 44100 * 20, 100),
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const HSTREAM dec = OpenDecode(path);
    const HSTREAM fx = BASS_FX_TempoCreate(dec, 0);
    EndLog log;
    BASS_ChannelSetDSP(fx, &EndLog::Dsp, &log, 0);
    ASSERT_NE(BASS_ChannelSetSync(fx, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, &EndLog::End, &log),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(fx, -1));
    ASSERT_TRUE(WaitFor([&] { return log.dspCalls >= 2; }));
    BASS_StreamFree(fx);
    EXPECT_EQ(log.ends, 0);

    const HSTREAM push = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    const HSTREAM decFx = BASS_FX_TempoCreate(dec, BASS_STREAM_DECODE);
    const auto set = [&](DWORD h, DWORD type, SYNCPROC* proc) {
        return BASS_ChannelSetSync(h, type, 0, proc, &log);
    };
    constexpr DWORD kEnd = BASS_SYNC_END | BASS_SYNC_MIXTIME;
    EXPECT_EQ(set(dec, kEnd, &EndLog::End), 0u);     // decoding: the caller sees the end
    EXPECT_EQ(set(decFx, kEnd, &EndLog::End), 0u);
    EXPECT_EQ(set(push, kEnd, &EndLog::End), 0u);    // a push stream never ends
    EXPECT_EQ(set(fx, kEnd, &EndLog::End), 0u);      // freed
    EXPECT_EQ(set(0, kEnd, &EndLog::End), 0u);
    const HSTREAM file = BASS_StreamCreateFile(0, Fixture("stereo.wav").c_str(), 0, 0, 0);
    EXPECT_EQ(set(file, BASS_SYNC_END, &EndLog::End), 0u);  // only at mix time
    EXPECT_EQ(set(file, kEnd, nullptr), 0u);
    EXPECT_NE(set(file, kEnd, &EndLog::End), 0u);
    BASS_StreamFree(file);
    BASS_StreamFree(push);
    BASS_StreamFree(decFx);
    BASS_StreamFree(dec);
    EXPECT_EQ(log.ends, 0);
}
