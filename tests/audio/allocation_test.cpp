// What the stream reads that run on the playback thread allocate once they run steadily. Built
// as its own program because it replaces the global allocation functions to count what the
// calling thread asks for. Decoding channels are read on the test's thread through the same
// code the playback thread runs for playing ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/AudioLib.h"
#include "tests/common/allocation_counter.h"

// Puts and reads of unequal sizes, so the queue wraps round its end again and again: every
// sample comes out once, in order, and once the queue has grown no block allocates.
TEST(StreamAllocation, PushStreamQueuesWithoutAllocatingAndKeepsTheOrder) {
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(push, 0u);
    constexpr int kPut = 1000, kRead = 700;  // frames
    std::vector<std::int16_t> in(2 * kPut), out(2 * kRead);
    std::int16_t nextIn = 0, nextOut = 0;
    std::size_t steadyAllocations = 0;
    for (int round = 0; round < 200; ++round) {
        for (auto& s : in) s = nextIn++;
        const bool steady = round >= 20;
        std::size_t used = 0;
        {
            TCountingScope c;
            ASSERT_NE(BASS_StreamPutData(push, in.data(), DWORD(in.size() * 2)), BASS_DWORD_ERROR);
            for (;;) {
                const DWORD got = BASS_ChannelGetData(push, out.data(), DWORD(out.size() * 2));
                ASSERT_NE(got, BASS_DWORD_ERROR);
                if (got == 0) break;
                for (DWORD i = 0; i < got / 2; ++i) {
                    if (out[i] != nextOut) {
                        FAIL() << "round " << round << " sample " << i;
                    }
                    ++nextOut;
                }
                // Leave some behind now and then, so the queue's head moves round it.
                if (round % 3 == 0) break;
            }
            used = c.Count().Allocations;
        }
        if (steady) steadyAllocations += used;
    }
    EXPECT_EQ(steadyAllocations, 0u);
    EXPECT_TRUE(BASS_StreamFree(push));
}

// A tempo stream that stretches a push stream: feeding the stretcher and reading its output
// allocates nothing once the first blocks have passed.
TEST(StreamAllocation, StretchingATempoStreamAllocatesNothingSteadily) {
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(push, 0u);
    const HSTREAM fx = BASS_FX_TempoCreate(push, BASS_STREAM_DECODE);
    ASSERT_NE(fx, 0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 20.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, 2.0f));
    constexpr int kBlock = 882;  // 20 ms
    std::vector<std::int16_t> in(2 * kBlock), out(2 * kBlock);
    std::size_t steadyAllocations = 0, produced = 0;
    long t = 0;
    for (int round = 0; round < 300; ++round) {
        for (int i = 0; i < kBlock; ++i, ++t) {
            const double v = 8000.0 * std::sin(2.0 * M_PI * 440.0 * double(t) / 44100.0);
            in[2 * i] = in[2 * i + 1] = static_cast<std::int16_t>(std::lrint(v));
        }
        std::size_t used = 0;
        {
            TCountingScope c;
            BASS_StreamPutData(push, in.data(), DWORD(in.size() * 2));
            for (;;) {
                const DWORD got = BASS_ChannelGetData(fx, out.data(), DWORD(out.size() * 2));
                if (got == 0 || got == BASS_DWORD_ERROR) break;
                produced += got;
            }
            used = c.Count().Allocations;
        }
        if (round >= 50) steadyAllocations += used;
    }
    EXPECT_GT(produced, 0u);
    EXPECT_EQ(steadyAllocations, 0u);
    EXPECT_TRUE(BASS_StreamFree(fx));
    EXPECT_TRUE(BASS_StreamFree(push));
}
