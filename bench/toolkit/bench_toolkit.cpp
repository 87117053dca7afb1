// Time per call of the FFT kernels and of one engine-like frame. The input is reloaded
// before every call (outside the timed region): repeated inverse transforms would otherwise
// shrink the data into denormals and measure those instead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "reference_fft.h"
#include "toolkit/FFTKernels.h"
#include "toolkit/WaveFFT.h"
#include "toolkit/WaveIFFT.h"

namespace {

std::vector<double> RandomBlock(int n, unsigned seed, double scale) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-scale, scale);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = d(gen);
    return v;
}

template <TFFTProcedure Proc>
void BM_Kernel(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto re0 = RandomBlock(n, 1, 32768.0), im0 = RandomBlock(n, 2, 32768.0);
    std::vector<double> re(re0.size()), im(im0.size());
    PrepareFFT(n);
    for (auto _ : state) {
        state.PauseTiming();
        re = re0;
        im = im0;
        state.ResumeTiming();
        Proc(n, re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
}

void PlainInverse(int n, double* ar, double* ai) {
    reference::fftmain(n, ar, ai, true);
}
void BM_PlainFft(benchmark::State& s) {
    BM_Kernel<&reference::splitradixfft>(s);
}
void BM_PlainIfft(benchmark::State& s) {
    BM_Kernel<&PlainInverse>(s);
}

void BM_Fft(benchmark::State& s) {
    BM_Kernel<&fft>(s);
}
void BM_Ifft(benchmark::State& s) {
    BM_Kernel<&ifft>(s);
}

// Forward plus inverse at n points, the pair that one channel of a frame costs.
void BM_FftPlusIfft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto re0 = RandomBlock(n, 1, 32768.0), im0 = RandomBlock(n, 2, 32768.0);
    std::vector<double> re(re0.size()), im(im0.size());
    PrepareFFT(n);
    for (auto _ : state) {
        state.PauseTiming();
        re = re0;
        im = im0;
        state.ResumeTiming();
        fft(n, re.data(), im.data());
        ifft(n, re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
    }
}

// What the engine does per frame of N samples: two forward components, polar read-out of the
// lower half, two inverse components loaded with SetSourcePolar, and the results copied out.
void BM_EngineFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto left = RandomBlock(n, 3, 32768.0), right = RandomBlock(n, 4, 32768.0);
    TWaveFFT f1, f2;
    TWaveIFFT i1, i2;
    for (TWaveFFT* f : {&f1, &f2}) {
        f->SetWindowType(TWindowType::wtRECTANGULAR);
        f->SetCount(n);
    }
    i1.SetCount(n / 2);
    i2.SetCount(n / 2);
    std::vector<double> a1(n / 2), p1(n / 2), a2(n / 2), p2(n / 2), out1(n), out2(n);
    for (auto _ : state) {
        f1.SetCount(n);
        f1.SetSourceByArray(std::span<const double>(left));
        f1.Execute();
        f2.SetCount(n);
        f2.SetSourceByArray(std::span<const double>(right));
        f2.Execute();
        const double* r1 = f1.ResultReData();
        const double* m1 = f1.ResultImData();
        const double* r2 = f2.ResultReData();
        const double* m2 = f2.ResultImData();
        for (int k = 0; k < n / 2; ++k) {
            a1[k] = TWaveFFT::AmplitudeOf(r1[k], m1[k]);
            p1[k] = TWaveFFT::PhaseOf(r1[k], m1[k]);
            a2[k] = TWaveFFT::AmplitudeOf(r2[k], m2[k]);
            p2[k] = TWaveFFT::PhaseOf(r2[k], m2[k]);
        }
        i1.SetCount(n / 2);
        i2.SetCount(n / 2);
        i1.SetSourcePolar(a1, p1);
        i2.SetSourcePolar(a2, p2);
        i1.Execute();
        i2.Execute();
        i1.GetResultToArray(std::span<double>(out1));
        i2.GetResultToArray(std::span<double>(out2));
        benchmark::DoNotOptimize(out1.data());
        benchmark::DoNotOptimize(out2.data());
    }
}

}  // namespace

BENCHMARK(BM_Fft)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ifft)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFft)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIfft)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftPlusIfft)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrame)->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
