#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/MemoryQueue.h"

namespace {

void WriteBytes(TMemoryQueue& q, int len, std::uint8_t first = 0) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(std::max(len, 0)));
    std::iota(v.begin(), v.end(), first);
    q.Write(v.data(), len);
}

struct Shape {
    int count, trueLength, length;
};

void ExpectShape(const TMemoryQueue& q, Shape s) {
    EXPECT_EQ(q.Count(), s.count);
    EXPECT_EQ(q.TrueLength(), s.trueLength);
    EXPECT_EQ(q.Length(), s.length);
}

}  // namespace

TEST(MemoryQueue, Defaults) {
    TMemoryQueue q;
    EXPECT_EQ(q.ZeroQueueWait(), 100);
    EXPECT_EQ(q.ZeroQueueWaitCount(), 10);
    EXPECT_EQ(q.ZeroQueueWaitOK(), 10);
    EXPECT_EQ(q.Limit(), 0);
    EXPECT_TRUE(q.LimitForce());
    ExpectShape(q, {0, 0, 0});
    std::uint8_t buf[100];
    std::memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(q.Read(buf, 100), 0);
    for (auto b : buf) ASSERT_EQ(b, 0xAB);
}

TEST(MemoryQueue, ReadsAcrossBuffersInOrder) {
    TMemoryQueue q;
    WriteBytes(q, 10, 0);
    WriteBytes(q, 20, 10);
    std::uint8_t buf[15];
    EXPECT_EQ(q.Read(buf, 15), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(buf[i], i);
    ExpectShape(q, {1, 15, 20});
    std::uint8_t rest[40];
    std::memset(rest, 0xEE, sizeof rest);
    EXPECT_EQ(q.Read(rest, 40), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rest[i], 15 + i);
    for (int i = 15; i < 40; ++i) EXPECT_EQ(rest[i], 0xEE);  // rest of Data untouched
    ExpectShape(q, {0, 0, 0});
}

// A head that exactly fills a request stays queued, read to its end, until the next Read.
TEST(MemoryQueue, ExactlyConsumedHeadStaysUntilNextRead) {
    TMemoryQueue q;
    WriteBytes(q, 8);
    std::uint8_t buf[8];
    EXPECT_EQ(q.Read(buf, 8), 8);
    ExpectShape(q, {1, 0, 8});
    EXPECT_EQ(q.Read(buf, 4), 0);
    ExpectShape(q, {0, 0, 0});
}

TEST(MemoryQueue, ShortReadAndNonPositiveLengths) {
    TMemoryQueue q;
    WriteBytes(q, 6, 1);
    std::uint8_t buf[10];
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(q.Read(buf, 10), 6);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(buf[i], 0x55);
    ExpectShape(q, {0, 0, 0});

    WriteBytes(q, 5);
    for (int len : {0, -1, -100}) {
        EXPECT_EQ(q.Read(buf, len), 0) << len;
        ExpectShape(q, {1, 5, 5});
    }
    // A non-positive write queues an empty buffer, which the next Read that reaches it removes.
    q.Write(nullptr, 0);
    q.Write(buf, -3);
    ExpectShape(q, {3, 5, 5});
    EXPECT_EQ(q.Read(buf, 10), 5);
    ExpectShape(q, {0, 0, 0});
    // A null pointer with a positive length is treated as no bytes, never dereferenced.
    q.Write(nullptr, 50);
    ExpectShape(q, {1, 0, 0});
    WriteBytes(q, 4);
    EXPECT_EQ(q.Read(nullptr, 4), 0);
    ExpectShape(q, {2, 4, 4});
}

TEST(MemoryQueue, LimitDropsNewDataAndOptionallyTheOldest) {
    for (bool force : {true, false}) {
        TMemoryQueue q;
        q.SetLimit(2);
        q.SetLimitForce(force);
        WriteBytes(q, 1, 'A');
        WriteBytes(q, 1, 'B');
        WriteBytes(q, 1, 'C');
        WriteBytes(q, 1, 'D');
        std::string got(4, '\0');
        got.resize(static_cast<std::size_t>(q.Read(got.data(), 4)));
        // Forced: C is dropped and A removed, then D is stored. Not forced: C and D dropped.
        EXPECT_EQ(got, force ? "BD" : "AB") << force;
    }
}

TEST(MemoryQueue, ClearEmptiesEverything) {
    TMemoryQueue q;
    for (int i = 0; i < 5; ++i) WriteBytes(q, 100);
    std::uint8_t buf[30];
    q.Read(buf, 30);
    q.Clear();
    ExpectShape(q, {0, 0, 0});
    WriteBytes(q, 3);
    ExpectShape(q, {1, 3, 3});
}

TEST(MemoryQueue, ZeroQueueWaitOffThrowsIndexErrorAndUnlocks) {
    TMemoryQueue q;
    q.SetZeroQueueWait(0);
    std::uint8_t buf[16];
    EXPECT_THROW(q.Read(buf, 4), std::out_of_range);
    // Bytes copied before the queue ran dry are consumed with the exception.
    WriteBytes(q, 3);
    EXPECT_THROW(q.Read(buf, 4), std::out_of_range);
    ExpectShape(q, {0, 0, 0});
    // The lock was released: the queue still works.
    WriteBytes(q, 4, 7);
    EXPECT_EQ(q.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], 7);
}

// A producer writes a numbered stream of 32-bit words in blocks of varying size while a
// consumer reads it back. Without Clear every word must arrive exactly once and in order;
// with a third thread clearing now and then, whole buffers may vanish but what arrives stays
// in order and word-aligned, and the queue works normally afterwards. Bounded in time.
TEST(MemoryQueue, ProducerConsumerStress) {
    for (bool clearing : {false, true}) {
        TMemoryQueue q;
        std::atomic<bool> producing{true};
        bool failed = false;
        constexpr int kBlocks = 20000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::uint32_t written = 0;

        std::thread producer([&] {
            std::vector<std::uint32_t> block;
            for (int b = 0; b < kBlocks && std::chrono::steady_clock::now() < deadline; ++b) {
                block.resize(1 + static_cast<std::size_t>(b % 37));
                for (auto& v : block) v = written++;
                q.Write(block.data(), static_cast<int>(block.size() * sizeof(std::uint32_t)));
            }
            producing = false;
        });
        std::thread clearer([&] {
            while (clearing && producing) {
                q.Clear();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::int64_t last = -1;
        std::vector<std::uint32_t> buf(64);
        while (true) {
            const bool done = !producing;
            const int n = q.Read(buf.data(), static_cast<int>(buf.size() * sizeof(std::uint32_t)));
            if (n % 4 != 0) failed = true;
            for (int i = 0; i < n / 4; ++i) {
                const std::int64_t v = buf[static_cast<std::size_t>(i)];
                if (clearing ? v <= last : v != last + 1) failed = true;
                last = v;
            }
            if (done && n == 0 && q.TrueLength() == 0) break;
            if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(5)) {
                failed = true;
                break;
            }
        }
        producer.join();
        clearer.join();
        EXPECT_FALSE(failed) << "clearing=" << clearing;
        if (!clearing) {
            EXPECT_EQ(last + 1, static_cast<std::int64_t>(written));
        }
        WriteBytes(q, 4, 9);
        std::uint8_t tail[8];
        EXPECT_EQ(q.Read(tail, 8), 4);
        EXPECT_EQ(tail[0], 9);
    }
}
