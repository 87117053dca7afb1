#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "toolkit/WaveFFT.h"
#include "toolkit/WeightWindows.h"

namespace {

using W = TWindowType;

std::vector<double> Weights(W type, int N) {
    TWaveFFT f;
    std::vector<double> w(static_cast<std::size_t>(N));
    f.GetWeightWindow(1000, w, type);  // the Count argument is not used: N is w.size()
    return w;
}

}  // namespace

// Tabled values of every window, read through GetWeightWindow.
TEST(WeightWindows, TabledValues) {
    struct Case {
        W type;
        int N;
        std::vector<std::pair<int, double>> points;  // (i, weight)
        double tol;
    } cases[] = {
        {W::wtHANNING,
         9,
         {{0, 0},
          {1, 0.146447},
          {2, 0.5},
          {3, 0.853553},
          {4, 1},
          {5, 0.853553},
          {6, 0.5},
          {7, 0.146447},
          {8, 0}},
         1e-6},
        {W::wtHAMMING, 9, {{0, 0.07672}, {4, 1}, {8, 0.07672}}, 1e-9},
        {W::wtBLACKMAN, 9, {{0, 0}, {4, 1}, {8, 0}}, 1e-12},
        {W::wtBLACKMANHARRIS, 9, {{0, 0.0042}, {4, 1.0002}, {8, 0.0042}}, 1e-12},
        {W::wtFLATTOP, 9, {{0, -0.0417934}, {4, 1.000001}, {8, -0.0417934}}, 1e-12},
        {W::wtSINE, 9, {{0, 0}, {1, 0.382683}, {2, 0.707107}, {3, 0.92388}, {4, 1}, {8, 0}}, 1e-6},
        {W::wtCUBICSINE, 9, {{0, 0}, {2, 0.353553}, {4, 1}}, 1e-6},
        {W::wtGAUSSIAN, 9, {{4, 0.882497}, {5, 0.882497}, {0, 4.00653e-5}}, 1e-6},
        {W::wtGAUSSIAN, 8, {{4, 1}, {0, 2.89778e-5}, {7, 0.00280164}}, 1e-8},
        {W::wtLOGGEDSQUARESINE,
         9,
         {{0, 0},
          {1, 0.584963},
          {2, 1},
          {3, 0.584963},
          {4, 1},
          {5, 0.584963},
          {6, 1},
          {7, 0.584963},
          {8, 0}},
         1e-6},
        {W::wtKAISER, 8, {{4, 1}, {3, 0.335666}, {5, 0.335666}, {0, 3.25914e-11}}, 1e-6},
        {W::wtLANCZOS, 8, {{0, -0.120846}, {4, 1}, {7, 0.161128}}, 1e-6},
        {W::wtRECTANGULAR, 7, {{0, 1}, {3, 1}, {6, 1}}, 0},
    };
    for (const Case& c : cases) {
        const auto w = Weights(c.type, c.N);
        ASSERT_EQ(w.size(), static_cast<std::size_t>(c.N));
        for (auto [i, want] : c.points) {
            const double tol = c.tol * std::max(1.0, std::fabs(want)) +
                               (want != 0 && std::fabs(want) < 1e-4 ? std::fabs(want) * 1e-5 : 0);
            EXPECT_NEAR(w[static_cast<std::size_t>(i)], want, tol)
                << "window " << int(c.type) << " N=" << c.N << " i=" << i;
        }
    }
    // The Kaiser window's first sample of an even frame is 1/I0(beta).
    EXPECT_DOUBLE_EQ(WinKaiser(8, 0), 1.0 / BesselI0F(8.5 * std::numbers::pi));
}

// N = 1 would divide by zero in most formulas: every window but the custom one gives 1.
TEST(WeightWindows, SingleSampleFrameWeighsOne) {
    for (int t = 0; t <= static_cast<int>(W::wtLOGGEDSQUARESINE); ++t) {
        const auto w = Weights(static_cast<W>(t), 1);
        EXPECT_EQ(w[0], 1.0) << "window " << t;
    }
}

// Above N = 46341 the square of N-1 no longer fits 32 bits; the Gaussian must still peak at 1
// in the middle and fall smoothly to about e^-8 at the ends.
TEST(WeightWindows, GaussianLargeFrameDoesNotOverflow) {
    const int N = 50000;
    EXPECT_EQ(WinGaussian(N, N / 2), 1.0);
    EXPECT_NEAR(WinGaussian(N, 0), std::exp(-8.0), 1e-6);
    EXPECT_NEAR(WinGaussian(N, N - 1), WinGaussian(N, 0), 1e-6);
}

TEST(WeightWindows, CustomTableAndBounds) {
    TWaveFFT f;
    f.SetCount(4);
    f.SetWindowType(W::wtBLACKMAN);
    const std::vector<double> six = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    f.SetCustomWeightWindow(six);
    EXPECT_EQ(f.WindowType(), W::wtBLACKMAN);
    std::vector<double> w(6, -7.0);
    f.GetWeightWindow(0, w, W::wtCUSTOM);
    // The table holds Count = 4 values; beyond it the custom window gives 0.
    EXPECT_EQ(w, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.0, 0.0}));
    // Fewer values than Count: the rest of the table becomes 0.
    f.SetCustomWeightWindow(std::vector<double>{9.0});
    std::vector<double> w4(4);
    f.GetWeightWindow(4, w4, W::wtCUSTOM);
    EXPECT_EQ(w4, (std::vector<double>{9.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(WinCustom(std::vector<double>{1.0, 2.0}, -1), 0.0);
    EXPECT_EQ(WinCustom(std::vector<double>{1.0, 2.0}, 1), 2.0);
}

TEST(WeightWindows, BesselAndZeroFilter) {
    EXPECT_EQ(BesselI0F(0.0), 1.0);
    EXPECT_NEAR(BesselI0F(1.0), 1.266066, 1e-6);
    EXPECT_EQ(BesselI0F(-1.0), BesselI0F(1.0));
    EXPECT_EQ(BesselI0F(-5.0), BesselI0F(5.0));
    // Both approximations meet at 3.75 within their error.
    EXPECT_NEAR(BesselI0F(std::nextafter(3.75, 0.0)), 9.118946, 2e-5);
    EXPECT_NEAR(BesselI0F(3.75), 9.118946, 2e-5);
    EXPECT_NEAR(BesselI0F(8.5 * std::numbers::pi) / 3.068e10, 1.0, 1e-3);
    // Against the series sum of I0 away from the seam.
    for (double x : {0.5, 2.0, 3.0, 5.0, 10.0, 20.0}) {
        long double sum = 0, term = 1;
        for (int k = 1; k < 200; ++k) {
            sum += term;
            term *= (x / 2) * (x / 2) / (static_cast<long double>(k) * k);
        }
        EXPECT_NEAR(BesselI0F(x) / static_cast<double>(sum), 1.0, 2e-7) << x;
    }
    struct {
        double in, out;
    } zf[] = {{-0.5, 0.0}, {0.25, 0.25}, {0.0, 0.0}, {-1e-300, 0.0}, {7.0, 7.0}};
    for (auto c : zf) EXPECT_EQ(ZeroFilter(c.in), c.out) << c.in;
}
