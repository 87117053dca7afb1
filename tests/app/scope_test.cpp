// The stereo scope: the feeder on the playback thread, the trace points, the throttle and the
// drawing.
#include "app/Scope.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "app/engine/MainWindowState.h"
#include "app/engine/MemoryStream.h"

namespace {

std::vector<std::uint8_t> Frames(const std::vector<std::pair<int, int>>& lr) {
    std::vector<std::uint8_t> bytes;
    for (auto [l, r] : lr) {
        const auto ul = static_cast<std::uint16_t>(static_cast<std::int16_t>(l));
        const auto ur = static_cast<std::uint16_t>(static_cast<std::int16_t>(r));
        bytes.push_back(ul & 0xFF);
        bytes.push_back(ul >> 8);
        bytes.push_back(ur & 0xFF);
        bytes.push_back(ur >> 8);
    }
    return bytes;
}

// The scope's globals for one test, released afterwards.
struct ScopeGlobals {
    TMemoryStream stream;
    std::mutex lock;
    ScopeGlobals() {
        LisaStream = &stream;
        LisaLock = &lock;
    }
    ~ScopeGlobals() {
        LisaStream = nullptr;
        LisaLock = nullptr;
        SetScopeClockForTest(nullptr);
    }
};

double gSeconds = 0.0;
double FakeClock() {
    return gSeconds;
}

// Independent form of the mapping: the centre plus the sample's share of 0.95 * w / 4.
double ExpectedX(int left, int w) {
    return w / 2.0 + 0.95 * w * left / (4.0 * 32768.0);
}
double ExpectedY(int right, int w) {
    return w / 2.0 - 0.95 * w * right / (4.0 * 32768.0);
}

TEST(ScopePoints, MapsLeftToXAndRightUpwards) {
    const struct {
        int l, r;
    } cases[] = {{32767, 0}, {0, 32767}, {-32768, -32768}, {1000, -2000}, {0, 0}};
    for (const auto& c : cases) {
        const auto bytes = Frames({{c.l, c.r}});
        const auto points = ScopePoints(bytes.data(), 4, 71);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_NEAR(points[0].x, ExpectedX(c.l, 71), 1e-4) << c.l << "," << c.r;
        EXPECT_NEAR(points[0].y, ExpectedY(c.r, 71), 1e-4) << c.l << "," << c.r;
    }
    // Full-scale left: about 16.86 right of the centre; the centre row exactly.
    const auto right = Frames({{32767, 0}});
    const auto p = ScopePoints(right.data(), 4, 71)[0];
    EXPECT_NEAR(p.x, 35.5 + 16.86, 0.01);
    EXPECT_EQ(p.y, 35.5f);
}

TEST(ScopePoints, EveryOtherWholeFrameAtMost512) {
    const struct {
        int bytes;
        std::size_t points;
    } cases[] = {{0, 0}, {3, 0}, {4, 1}, {6, 1}, {8, 1}, {12, 2}, {4092, 512}, {4096, 512}};
    std::vector<std::uint8_t> data(4096, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(ScopePoints(data.data(), c.bytes, 71).size(), c.points) << c.bytes;
    }
    // Odd frames are skipped: they all hold a negative left sample, the even ones positive.
    std::vector<std::pair<int, int>> lr;
    for (int i = 0; i < 1024; ++i) lr.push_back({i % 2 == 0 ? 1000 + i : -1000 - i, i});
    const auto bytes = Frames(lr);
    const auto points = ScopePoints(bytes.data(), static_cast<int>(bytes.size()), 71);
    ASSERT_EQ(points.size(), 512u);
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].x, ExpectedX(1000 + 2 * static_cast<int>(k), 71), 1e-4);
        EXPECT_NEAR(points[k].y, ExpectedY(2 * static_cast<int>(k), 71), 1e-4);
    }
}

TEST(ScopePoints, MonoLiesOnTheRisingDiagonal) {
    std::vector<std::pair<int, int>> lr;
    for (int v = -32768; v < 32768; v += 997) lr.push_back({v, v});
    const auto bytes = Frames(lr);
    for (const auto& p : ScopePoints(bytes.data(), static_cast<int>(bytes.size()), 71)) {
        EXPECT_NEAR(p.x + p.y, 71.0, 1e-4);  // from (0, W) to (W, 0)
    }
}

TEST(ScopeThrottle, WrapAroundDifferenceWithAJitterMargin) {
    ASSERT_EQ(kScopeJitterMargin(70), 17);
    const struct {
        std::int32_t now, last;
        bool due;
    } cases[] = {
        {52, 0, false},
        {53, 0, true},  // a repaint tick up to 17 ms early still brings a fresh trace
        {67, 0, true},
        {70, 0, true},
        {1000, 0, true},
        {INT_MAX, 0, true},
        {0, 100, true},                      // a clock behind the last trace: never wait for it
        {INT_MIN, 0, true},                  // the tag of no trace yet, the tick past 2^31 ms
        {-1, 0, true},
        {INT_MIN + 60, INT_MAX - 9, true},   // 70 ms across the 32-bit wrap
        {INT_MIN + 40, INT_MAX - 9, false},  // 50 ms across it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScopeTraceDue(c.now, c.last, 70), c.due) << c.now << " " << c.last;
    }
}

TEST(ScopeThrottle, TickIsTruncatedMillisecondsLow32Bits) {
    ScopeGlobals g;
    SetScopeClockForTest(&FakeClock);
    gSeconds = 1.0699;
    EXPECT_EQ(ScopeTick(), 1069);
    gSeconds = (2147483648.0 + 60.0) / 1000.0;
    EXPECT_EQ(ScopeTick(), INT_MIN + 60);
    gSeconds = 4294967296.0 / 1000.0 + 0.005;
    EXPECT_EQ(ScopeTick(), 5);
}

TEST(LisaProc, KeepsTheLatestBlockRewoundAndLeavesTheBlockAlone) {
    ScopeGlobals g;
    auto first = Frames({{1, 2}, {3, 4}, {5, 6}});
    const auto firstCopy = first;
    LisaProc(1, 7, first.data(), static_cast<DWORD>(first.size()), &g.stream);
    EXPECT_EQ(first, firstCopy);
    EXPECT_EQ(g.stream.Size(), 12);
    EXPECT_EQ(g.stream.Position(), 0);

    // A partly read block is replaced whole by the next one.
    std::uint8_t sink[4];
    g.stream.Read(sink, 4);
    auto second = Frames({{9, 9}});
    LisaProc(1, 7, second.data(), static_cast<DWORD>(second.size()), &g.stream);
    EXPECT_EQ(g.stream.Size(), 4);
    EXPECT_EQ(g.stream.Position(), 0);
    EXPECT_EQ(std::memcmp(g.stream.Memory(), second.data(), 4), 0);

    // Nothing to copy into, or no lock: nothing happens and nothing escapes.
    LisaProc(1, 7, second.data(), 4, nullptr);
    LisaLock = nullptr;
    LisaProc(1, 7, first.data(), 12, &g.stream);
    EXPECT_EQ(g.stream.Size(), 4);
}

// The painter never sees a half-replaced block while the feeder runs on another thread.
TEST(LisaProc, PainterReadsWholeBlocksWhileTheFeederRuns) {
    ScopeGlobals g;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        std::vector<std::uint8_t> block(8192);
        for (int k = 0; !stop.load() && k < 200000; ++k) {
            std::memset(block.data(), k & 0xFF, block.size());
            LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int checked = 0;
    // At least one look, even if this thread was kept waiting past the window.
    while (std::chrono::steady_clock::now() < until || checked == 0) {
        std::uint8_t buf[kScopeReadBytes];
        std::int64_t n;
        {
            std::lock_guard<std::mutex> guard(g.lock);
            n = g.stream.Read(buf, kScopeReadBytes);
            g.stream.SetPosition(0);
        }
        for (std::int64_t i = 1; i < n; ++i) ASSERT_EQ(buf[i], buf[0]);
        ++checked;
    }
    stop = true;
    feeder.join();
    EXPECT_GT(checked, 0);
}

// Colour of a pixel, or of any pixel in the 3x3 neighbourhood that has the wanted colour.
bool Near(const QImage& img, int x, int y, QRgb rgb) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.valid(x + dx, y + dy) &&
                (img.pixel(x + dx, y + dy) & 0xFFFFFF) == (rgb & 0xFFFFFF))
                return true;
    return false;
}

struct Canvas {
    QImage image{71, 71, QImage::Format_ARGB32};
    TScopeTrace shown;  // the window's kept trace
    Canvas() { image.fill(Qt::white); }
    int Draw(int& tag, TMemoryStream* stream, std::mutex* lock) {
        image.fill(Qt::white);
        QPainter p(&image);
        return DrawScope(p, 71, tag, shown, 70, kScopeHoldMs, stream, lock);
    }
    bool Traced() const {
        for (int y = 0; y < 71; ++y)
            for (int x = 0; x < 71; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == 0x00FF00) return true;
        return false;
    }
};

constexpr QRgb kBlack = 0xFF000000u, kDiagonal = 0xFF008000u, kTrace = 0xFF00FF00u;

TEST(DrawScope, EmptyScopeThrottleAndPiecesOfTheBlock) {
    ScopeGlobals g;
    SetScopeClockForTest(&FakeClock);
    Canvas c;
    int tag = 0;

    // Before any sound: black square, two dark green diagonals, no trace.
    gSeconds = 1.0;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 0);
    EXPECT_EQ(c.image.pixel(10, 30), kBlack);
    EXPECT_TRUE(Near(c.image, 5, 65, kDiagonal));
    EXPECT_TRUE(Near(c.image, 35, 35, kDiagonal));
    EXPECT_EQ(c.image.pixel(70, 70) & 0xFFFFFF, kDiagonal & 0xFFFFFF);

    // A block of 8192 bytes: the right channel silent, so the trace is the centre row.
    std::vector<std::pair<int, int>> lr;
    for (int i = 0; i < 2048; ++i) lr.push_back({(i * 64) % 65536 - 32768, 0});
    auto block = Frames(lr);
    LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);

    gSeconds = 2.0;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
    EXPECT_EQ(tag, 2000);
    EXPECT_TRUE(Near(c.image, 25, 35, kTrace));
    EXPECT_EQ(c.image.pixel(25, 10), kBlack);
    EXPECT_EQ(g.stream.Position(), 4096);

    // 30 ms later, too soon for a new trace: the same trace again, the tag kept, nothing read.
    gSeconds = 2.030;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
    EXPECT_EQ(tag, 2000);
    EXPECT_TRUE(Near(c.image, 25, 35, kTrace));
    EXPECT_EQ(g.stream.Position(), 4096);

    // 70 ms: the next 4096 bytes.
    gSeconds = 2.070;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
    EXPECT_EQ(tag, 2070);

    // Used up: the last trace stands for the sound still being played for 1100 ms after its
    // bytes were read; the tag moves on every due paint.
    gSeconds = 2.5;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
    EXPECT_EQ(tag, 2500);
    EXPECT_TRUE(Near(c.image, 25, 35, kTrace));
    gSeconds = 3.169;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
    // Then the stream has run dry: the empty scope, also on the paints in between.
    gSeconds = 3.239;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 0);
    EXPECT_EQ(tag, 3239);
    EXPECT_FALSE(c.Traced());
    gSeconds = 3.26;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 0);
    EXPECT_FALSE(c.Traced());

    // Six bytes: one point, which draws no line.
    auto six = Frames({{20000, 0}, {0, 0}});
    LisaProc(1, 1, six.data(), 6, &g.stream);
    gSeconds = 3.5;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 1);
    for (int y = 0; y < 71; ++y)
        for (int x = 0; x < 71; ++x) ASSERT_NE(c.image.pixel(x, y) & 0xFFFFFF, kTrace & 0xFFFFFF);
}

TEST(DrawScope, ThrottleAcrossTheTickWrap) {
    ScopeGlobals g;
    SetScopeClockForTest(&FakeClock);
    Canvas c;
    auto block = Frames({{1000, 0}, {0, 0}, {-1000, 0}});
    LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);
    int tag = INT_MAX - 9;
    gSeconds = (2147483648.0 + 60.0) / 1000.0;  // tick INT_MIN + 60: 70 ms after the tag
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 2);
    EXPECT_EQ(tag, INT_MIN + 60);
}

// 1024 frames on a vertical line: the left sample fixed, the right one rising.
std::vector<std::pair<int, int>> Ramp(int left) {
    std::vector<std::pair<int, int>> lr;
    for (int i = 0; i < 1024; ++i) lr.push_back({left, (i - 512) * 8});
    return lr;
}

// A new window's tag is 0 and the clock counts from boot: whatever the uptime, the first paint
// with sound draws, and so does every paint a timer interval later.
TEST(DrawScope, DrawsAtAnyUptime) {
    constexpr double kDay = 86400.0;
    for (const double days : {24.0, 25.0, 30.0, 49.0, 50.0}) {
        SCOPED_TRACE(days);
        ScopeGlobals g;
        SetScopeClockForTest(&FakeClock);
        Canvas c;
        int tag = 0;
        auto block = Frames(Ramp(12000));
        gSeconds = days * kDay;
        LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);
        EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
        EXPECT_TRUE(c.Traced());
        EXPECT_EQ(tag, ScopeTick());
        EXPECT_EQ(g.stream.Position(), 4096);
        for (int k = 1; k <= 3; ++k) {
            LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);
            gSeconds += 0.070;
            EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512) << k;
            EXPECT_EQ(g.stream.Position(), 4096) << k;  // a fresh trace, not the kept one
        }
    }
}

// Under the repaint timer's jitter (ticks 67 to 72 ms apart) a steadily fed scope draws a
// fresh trace on every paint; once the feed stops, the scope empties.
TEST(DrawScope, FedScopeTracesOnEveryJitteredPaintAndEmptiesWhenDry) {
    ScopeGlobals g;
    SetScopeClockForTest(&FakeClock);
    Canvas c;
    int tag = 0;
    gSeconds = 100.0;
    const int gaps[] = {67, 72, 68, 71, 67, 67, 70, 69, 72, 67, 68, 72, 71, 67};
    int k = 0;
    for (const int gap : gaps) {
        // Each block differs, so a fresh trace shows at another place than the last one.
        const int left = (k++ % 2 == 0) ? 16000 : -16000;
        auto block = Frames(Ramp(left));
        LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);
        gSeconds += gap / 1000.0;
        EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512) << "gap " << gap;
        EXPECT_EQ(g.stream.Position(), 4096) << "gap " << gap;
        EXPECT_TRUE(Near(c.image, static_cast<int>(std::lround(ExpectedX(left, 71))), 35, kTrace))
            << "gap " << gap;
    }
    // A paint in between (the window exposed again) shows the last trace and reads nothing.
    gSeconds += 0.020;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
    EXPECT_TRUE(c.Traced());

    // The feed stops: the rest of the last block is read; the trace stands for the sound
    // still in the playback buffer, and once nothing new came for 1100 ms the scope is empty
    // on every paint, due or not.
    auto last = Frames(std::vector<std::pair<int, int>>(1500, {8000, 8000}));
    LisaProc(1, 1, last.data(), static_cast<DWORD>(last.size()), &g.stream);
    gSeconds += 0.070;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 512);
    gSeconds += 0.070;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 238);  // 476 frames left
    const double lastRead = gSeconds;
    while (gSeconds + 0.072 < lastRead + 1.1) {
        gSeconds += 0.069;
        EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 238);
    }
    gSeconds = lastRead + 1.1;
    for (const int gap : {0, 69, 20, 71, 67}) {
        gSeconds += gap / 1000.0;
        EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 0) << "gap " << gap;
        EXPECT_FALSE(c.Traced()) << "gap " << gap;
    }
}

// With the reduction on, the playback thread buffers each processed frame at once: a burst of
// 20 ms blocks, of which the scope keeps the last, then nothing until the next frame. The
// sound plays on evenly, and so does the trace.
TEST(DrawScope, BurstFedScopeTracesOnEveryPaint) {
    ScopeGlobals g;
    SetScopeClockForTest(&FakeClock);
    Canvas c;
    int tag = 0;
    const int gaps[] = {67, 72, 68, 71, 70, 69};
    for (const double hopMs : {139.0, 279.0, 557.0, 1000.0}) {  // frame hops up to 1 s
        SCOPED_TRACE(hopMs);
        double nextBurst = gSeconds = 200.0;
        for (int paint = 0; paint < 40; ++paint) {
            if (gSeconds >= nextBurst) {
                auto block = Frames(std::vector<std::pair<int, int>>(882, {paint * 500, 4000}));
                block[0] ^= 1;  // not all points alike
                for (int b = 0; b < 14; ++b) {
                    LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);
                }
                nextBurst += hopMs / 1000.0;
            }
            EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 441) << "paint " << paint;
            gSeconds += gaps[paint % 6] / 1000.0;
        }
    }
}

TEST(DrawScope, NeverThrowsWithoutCanvasOrStream) {
    ScopeGlobals g;
    SetScopeClockForTest(&FakeClock);
    gSeconds = 10.0;
    QPainter inactive;  // no device: every call on it fails
    int tag = 0;
    TScopeTrace shown;
    EXPECT_EQ(DrawScope(inactive, 71, tag, shown, 70, kScopeHoldMs, &g.stream, &g.lock), 0);

    // Without the stream (the window released it) a kept trace is dropped, not drawn.
    Canvas c;
    auto block = Frames({{1000, 0}, {0, 0}, {-1000, 0}});
    LisaProc(1, 1, block.data(), static_cast<DWORD>(block.size()), &g.stream);
    tag = 0;
    EXPECT_EQ(c.Draw(tag, &g.stream, &g.lock), 2);
    EXPECT_EQ(c.Draw(tag, nullptr, nullptr), 0);
    EXPECT_EQ(c.image.pixel(10, 30), kBlack);
    EXPECT_FALSE(c.Traced());
    EXPECT_TRUE(c.shown.points.isEmpty());
}

}  // namespace
