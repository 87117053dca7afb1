// The sample conversions and the cross-fade, against the standard library's rounding.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "app/engine/CrossFade.h"
#include "app/engine/SampleConvert.h"

TEST(SampleConvert, RoundsHalfToEvenLikeNearbyint) {
    // nearbyint follows the current rounding mode. The comparison means half-to-even only under
    // round-to-nearest, so the mode is checked before anything else.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    const double ties[] = {0.5,
                           1.5,
                           2.5,
                           3.5,
                           -0.5,
                           -1.5,
                           -2.5,
                           -3.5,
                           32766.5,
                           32767.5,
                           -32768.5,
                           4503599627370495.5 / 4,
                           1125899906842623.5};
    std::vector<double> values(std::begin(ties), std::end(ties));
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-70000.0, 70000.0);
    for (int i = 0; i < 200000; ++i) values.push_back(u(rng));
    const std::size_t base = values.size();
    // The loop is bounded by base because it appends to values. Each value gets its two
    // neighbouring doubles, so a tie such as 2.5 is also tried just above and just below, where it
    // must go to 3 and to 2.
    for (std::size_t i = 0; i < base; ++i) {
        values.push_back(std::nextafter(values[i], 1e300));
        values.push_back(std::nextafter(values[i], -1e300));
    }
    for (double v : values)
        ASSERT_EQ(RoundHalfEvenToInt64(v), static_cast<std::int64_t>(std::nearbyint(v))) << v;

    // Out of range and not a number: saturated, or 0.
    EXPECT_EQ(RoundHalfEvenToInt64(1e300), std::int64_t{1} << 51);
    // Beyond the range the result saturates at plus or minus 2^51 and keeps the sign of the input.
    EXPECT_EQ(RoundHalfEvenToInt64(-std::numeric_limits<double>::infinity()),
              -(std::int64_t{1} << 51));
    EXPECT_EQ(RoundHalfEvenToInt64(std::nan("")), 0);
}

TEST(SampleConvert, ProcessedSamplesAreRoundedAndClamped) {
    // In plain mode a row expects round-half-even(x * 32768) clamped to [-32768, 32767]: 3.5/32768
    // gives 4, and 1.0 gives 32768, which clamps to 32767. In inverse mode it expects input minus
    // that rounded value, clamped: 1000 - 100 = 900, and 7 - 2 = 5. NaN gives 0 in plain mode and
    // leaves the input unchanged in inverse mode.
    const struct {
        double x;  // processed value as a fraction of full scale
        bool inverse;
        std::int16_t input;
        std::int16_t out;
    } table[] = {
        {2.5 / 32768, false, 0, 2},
        {3.5 / 32768, false, 0, 4},
        {-2.5 / 32768, false, 0, -2},
        {1.0, false, 0, 32767},
        {5.0, false, 0, 32767},
        {-1.0, false, 0, -32768},
        {-1.5, false, 0, -32768},
        {32767.0 / 32768, false, 0, 32767},
        {100.0 / 32768, true, -32768, -32768},  // -32768 - 100 stays at the bottom
        {-100.0 / 32768, true, 32767, 32767},
        {100.0 / 32768, true, 1000, 900},
        {2.5 / 32768, true, 7, 5},
        {1e300, true, 0, -32768},
        {std::nan(""), false, 0, 0},
        {std::nan(""), true, 1234, 1234},
    };
    for (const auto& t : table)
        EXPECT_EQ(ProcessedToSample(t.x, t.inverse, t.input), t.out)
            << t.x << " inverse " << t.inverse << " input " << t.input;
}

TEST(SampleConvert, SplitIsExactAndJoinAsksForTheModeAtEveryPosition) {
    // The frame is interleaved left and right, so l takes elements 0, 2 and 4 and r takes 1, 3 and
    // 5. Dividing by 32768 maps -32768 exactly to -1.0.
    const std::vector<std::int16_t> frame = {-32768, 32767, 0, 1, -1, 12345};
    std::vector<double> l(3), r(3);
    SplitToDoubles(frame.data(), 3, l.data(), r.data());
    EXPECT_EQ(l, (std::vector<double>{-1.0, 0.0, -1.0 / 32768}));
    EXPECT_EQ(r, (std::vector<double>{32767.0 / 32768, 1.0 / 32768, 12345.0 / 32768}));

    // Inverse switched on from position 2: earlier positions are plain, later ones are
    // subtracted from the frame's own input.
    const int n = 5;
    std::vector<double> pl(n, 10.0 / 32768), pr(n, -20.0 / 32768);
    std::vector<std::int16_t> f = {100, 200, 100, 200, 100, 200, 100, 200, 100, 200};
    // The callback answers false at positions 0 and 1 and true from then on. Positions 0 and 1
    // therefore become 10 and -20, and the later ones become 100 - 10 = 90 and 200 + 20 = 220.
    // asked == n shows it is consulted once per position.
    int asked = 0;
    JoinFromDoubles(pl.data(), pr.data(), n, f.data(), [&] { return asked++ >= 2; });
    EXPECT_EQ(asked, n);
    EXPECT_EQ(f, (std::vector<std::int16_t>{10, -20, 10, -20, 90, 220, 90, 220, 90, 220}));
}

TEST(CrossFade, WeightsEndsAndValues) {
    for (int N : {8, 256, 16384}) {
        SCOPED_TRACE(N);
        TCrossFade fade;
        fade.Prepare(N);
        const int Q = N / 4;
        EXPECT_EQ(fade.PrevWeight(0), 1.0);
        EXPECT_EQ(fade.CurWeight(0), 0.0);
        EXPECT_LT(fade.PrevWeight(Q - 1), 1e-30);
        EXPECT_EQ(fade.CurWeight(Q - 1), 1.0);
        for (int i = 0; i < Q; ++i) {
            ASSERT_NEAR(fade.PrevWeight(i) + fade.CurWeight(i), 1.0, 4.5e-16) << i;
            if (i > 0) {
                ASSERT_LE(fade.PrevWeight(i), fade.PrevWeight(i - 1));
            }
        }

        std::mt19937 rng(N);
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<std::int16_t> prev(2 * N), cur(2 * N);
        for (auto& s : prev) s = static_cast<std::int16_t>(d(rng));
        for (auto& s : cur) s = static_cast<std::int16_t>(d(rng));
        // The extremes sit where one weight is exactly 1: the previous frame's first faded left
        // sample and the current frame's last faded right sample.
        prev[2 * (3 * Q)] = -32768;  // extremes at the ends
        cur[2 * (Q - 1) + 1] = 32767;
        std::vector<std::int16_t> out = cur;
        // Apply blends, in place, previous sample frames 3Q to 4Q-1 into the first Q frames of
        // out. For N = 8, Q = 2, so out frames 0 and 1 take previous frames 6 and 7.
        fade.Apply(prev.data(), out.data());
        for (int i = 0; i < Q; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const double t = i * (std::numbers::pi / 2) / (Q - 1);
                const double v = prev[2 * (3 * Q + i) + ch] * (std::cos(t) * std::cos(t)) +
                                 cur[2 * i + ch] * (std::sin(t) * std::sin(t));
                ASSERT_EQ(out[2 * i + ch], static_cast<std::int16_t>(std::nearbyint(v)))
                    << i << "/" << ch;
            }
        // The ends: the previous frame's sample at 3N/4, the current frame's own at Q - 1.
        EXPECT_EQ(out[0], prev[2 * 3 * Q]);
        EXPECT_EQ(out[1], prev[2 * 3 * Q + 1]);
        EXPECT_EQ(out[2 * (Q - 1)], cur[2 * (Q - 1)]);
        EXPECT_EQ(out[2 * (Q - 1) + 1], cur[2 * (Q - 1) + 1]);
        // The rest of the frame is not touched.
        for (int i = 2 * Q; i < 2 * N; ++i) ASSERT_EQ(out[i], cur[i]);
    }
}

// Shrinking and growing again reuses the tables without stale weights.
TEST(CrossFade, ChangingTheLengthRecomputesTheWeights) {
    TCrossFade a, b;
    a.Prepare(1024);
    // a shrinks from 1024 while b starts at 64, and equal weights over all 16 = 64/4 positions
    // show nothing is left over from the longer table. Growing to 4096 then compares all 1024
    // positions.
    a.Prepare(64);
    b.Prepare(64);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(a.PrevWeight(i), b.PrevWeight(i));
    a.Prepare(4096);
    b.Prepare(4096);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(a.CurWeight(i), b.CurWeight(i));
}
