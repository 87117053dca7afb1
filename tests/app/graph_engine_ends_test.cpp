// The engine at the ends of a song while listening: the tail it still holds when the source
// ends is heard, and a new chain built while a frame of the old one is still running starts
// from silence, not from the end of that frame.
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

#include "app/engine/VRProc.h"
#include "graph_fixtures.h"
#include "toolkit/FFTKernels.h"
#include "toolkit/MemoryQueue.h"

namespace graphtest {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) on the calling thread, for conditions another thread makes true.
template <typename Cond>
bool Await(Cond cond, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The left transform of every frame. The first frame waits inside it until the window has
// emptied the carry queues and stopped that frame's tempo stream, as happens when Play is
// pressed again while the frame runs; the next frame records what carry it finds.
struct MidFrame {
    std::atomic<int> frames{0};
    std::atomic<bool> waiting{false};
    std::atomic<bool> released{false};
    std::atomic<int> carryOfNext{-1};
    std::atomic<DWORD> oldTempo{0};
} gMid;

void HeldTransform(int n, double* re, double* im) {
    const int frame = ++gMid.frames;
    if (frame == 1) {
        gMid.waiting = true;
        gMid.released = Await([] {
            return PrevInputQueue->TrueLength() == 0 &&
                   BASS_ChannelIsActive(gMid.oldTempo) != BASS_ACTIVE_PLAYING;
        });
    } else if (frame == 2) {
        gMid.carryOfNext = PrevInputQueue->TrueLength() + PrevOutputQueue->TrueLength();
    }
    fft(n, re, im);
}

class EngineEnds : public FormTest {
protected:
    void TearDown() override {
        for (DWORD h : {form->dwStream, form->dwFxStream, dwPushStream}) BASS_StreamFree(h);
        form->WaveFFT1.SetFFTProcedure(nullptr);
        VRParams.Enable = false;
        FormTest::TearDown();
    }
};

// Play pressed again, or an export started, while a frame of the playing chain is between
// reading and writing its carry: what that frame writes back must not reach the new chain.
TEST_F(EngineEnds, ANewChainStartsFromSilenceWhileAnOldFrameFinishes) {
    for (bool play : {true, false}) {
        SCOPED_TRACE(play ? "Play again" : "chain for an export");
        gMid.frames = 0;
        gMid.waiting = false;
        gMid.released = false;
        gMid.carryOfNext = -1;
        form->Edit1->setText(MakeWav("a.wav", 3.0));
        VRParams.Enable = true;
        VRParams.FFTPoint = 8192;
        form->WaveFFT1.SetFFTProcedure(&HeldTransform);
        form->ProcessingButtonClick(form->ProcessingButton);
        gMid.oldTempo = form->dwFxStream;
        ASSERT_TRUE(Await([] { return gMid.waiting.load(); }));
        ASSERT_EQ(PrevInputQueue->TrueLength(), 8192);  // the frame has written its carry

        if (play) {
            form->ProcessingButtonClick(form->ProcessingButton);
            EXPECT_TRUE(gMid.released);
            // The new chain's first frame finds no carry of the old one.
            ASSERT_TRUE(Await([] { return gMid.carryOfNext.load() >= 0; }));
            EXPECT_EQ(gMid.carryOfNext, 8192);  // only its own quarter, written just before
        } else {
            form->ProcessingButtonClick();  // decoding chain: no frame runs until pulled
            EXPECT_TRUE(gMid.released);
            EXPECT_EQ(PrevInputQueue->TrueLength(), 0);
            EXPECT_EQ(PrevOutputQueue->TrueLength(), 0);
            EXPECT_EQ(form->SoundQueue->TrueLength(), 0);
        }
        BASS_ChannelStop(form->dwFxStream);  // no frame runs after this
        form->WaveFFT1.SetFFTProcedure(nullptr);
    }
}

struct Recording {
    std::mutex mtx;
    std::vector<std::int16_t> samples;
    static void Dsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
        auto* r = static_cast<Recording*>(user);
        const auto* s = static_cast<const std::int16_t*>(buffer);
        std::lock_guard lock(r->mtx);
        r->samples.insert(r->samples.end(), s, s + length / 2);
    }
};

// Listening to the end of a song with the reduction on: everything the source held reaches
// the push stream, the last sample frames included, behind the engine's quarter frame of
// delay. (Sound in one channel only, which the reduction leaves as it is.)
TEST_F(EngineEnds, TheTailIsHeardWhenTheSourceEnds) {
    constexpr int N = 8192;
    constexpr int kFrames = 22050 + 333;
    std::vector<std::int16_t> source(2 * kFrames);
    for (int t = 0; t < kFrames; ++t) {
        const double w = 2 * std::numbers::pi * t / 44100.0;
        source[2 * t] = static_cast<std::int16_t>(
            std::lround(3000 * std::sin(220 * w + 0.5) + 1500 * std::sin(1375 * w)));
    }
    const QString path = Path("left.wav");
    ASSERT_TRUE(WriteWav(path, 44100, 2, source));
    form->Edit1->setText(path);
    VRParams.Enable = true;
    VRParams.FFTPoint = N;
    Recording heard;
    form->ProcessingButtonClick(form->ProcessingButton);
    // The first frame needs N sample frames of the source: the push stream is still empty.
    BASS_ChannelSetDSP(dwPushStream, &Recording::Dsp, &heard, 1);

    // Everything the source held, behind the delay, has been played.
    const QWORD total = QWORD(kFrames + N / 4) * 4;
    EXPECT_TRUE(WaitUntil([&] { return BASS_ChannelGetPosition(dwPushStream, BASS_POS_BYTE) >= total; },
                          10000));
    EXPECT_EQ(BASS_ChannelGetPosition(dwPushStream, BASS_POS_BYTE), total);
    std::lock_guard lock(heard.mtx);
    // What was recorded is the end of what the push stream played: the source's last sample
    // frames, in place, within one step.
    ASSERT_GE(heard.samples.size(), std::size_t(2 * 44100 / 4));
    ASSERT_LE(heard.samples.size(), std::size_t(2 * (kFrames + N / 4)));
    int worst = 0;
    std::size_t at = 0;
    for (std::size_t k = 1; k <= std::min(heard.samples.size(), source.size()); ++k) {
        const int d = std::abs(heard.samples[heard.samples.size() - k] - source[source.size() - k]);
        if (d > worst) worst = d, at = k;
    }
    EXPECT_LE(worst, 1) << at << " samples before the end";
}

}  // namespace
}  // namespace graphtest
