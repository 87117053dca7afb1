#include "tests/engine/reference_engine.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "toolkit/FFTKernels.h"

namespace {

// Reads up to n bytes; bytes the FIFO cannot deliver stay as they were (zero).
void Take(std::deque<std::uint8_t>& q, std::uint8_t* out, int n) {
    for (int i = 0; i < n && !q.empty(); ++i) {
        out[i] = q.front();
        q.pop_front();
    }
}
void Put(std::deque<std::uint8_t>& q, const std::uint8_t* in, int n) {
    q.insert(q.end(), in, in + n);
}

std::int16_t Get16(const std::vector<std::uint8_t>& b, int index) {
    std::int16_t v;
    std::memcpy(&v, b.data() + 2 * index, 2);
    return v;
}
void Set16(std::vector<std::uint8_t>& b, int index, std::int64_t v) {
    if (v < -32768) v = -32768;
    if (v > 32767) v = 32767;
    const auto s = static_cast<std::int16_t>(v);
    std::memcpy(b.data() + 2 * index, &s, 2);
}

}  // namespace

ReferenceEngine::ReferenceEngine() {
    for (TWaveFFT* c : {&fft1, &fft2}) {
        c->SetCount(2);
        c->SetSamplingRate(44100.0);
        c->SetWindowType(TWindowType::wtRECTANGULAR);
        c->SetRadix(0);
    }
    ifft1.SetCount(2);
    ifft2.SetCount(2);
}

std::vector<std::int16_t> ReferenceEngine::Call(const std::vector<std::int16_t>& block,
                                                const ReferenceParams& p) {
    std::vector<std::int16_t> emitted;
    Put(sound, reinterpret_cast<const std::uint8_t*>(block.data()), int(block.size() * 2));
    const int N = p.N;
    const int B = 4 * N;
    if (int(sound.size()) < B) return emitted;
    do {
        std::vector<std::uint8_t> frame(B), prev(B);
        std::vector<double> left(N), right(N);
        std::vector<double> aL(N / 2), pL(N / 2), aR(N / 2), pR(N / 2);
        Take(prevIn, frame.data(), N);
        Take(sound, frame.data() + N, 3 * N);
        Put(prevIn, frame.data() + 3 * N, N);
        for (int i = 0; i < N; ++i) {
            left[i] = Get16(frame, 2 * i) / 32768.0;
            right[i] = Get16(frame, 2 * i + 1) / 32768.0;
        }
        fft1.SetCount(N);
        fft1.SetSourceByArray(std::span<const double>(left));
        fft1.Execute();
        fft2.SetCount(N);
        fft2.SetSourceByArray(std::span<const double>(right));
        fft2.Execute();

        const double fLo = p.fa < p.fb ? p.fa : p.fb;
        const double fHi = p.fa < p.fb ? p.fb : p.fa;
        fft1.SetSamplingRate(double(p.rate));
        for (int k = 0; k < N / 2; ++k) {
            aL[k] = fft1.ResultAmplitude(k);
            pL[k] = fft1.ResultPhase(k);
            aR[k] = fft2.ResultAmplitude(k);
            pR[k] = fft2.ResultPhase(k);
            if (!std::isfinite(aL[k]) || !std::isfinite(aR[k]) || !std::isfinite(pL[k]) ||
                !std::isfinite(pR[k]))
                continue;
            double wL = 1, wR = 1;
            const auto W = [](double x) {
                const double c = std::cos(2 * std::numbers::pi * x / 20);
                return 2 * (c * c) + 1;
            };
            if (p.pan > 0) wL = W(p.pan);
            if (p.pan < 0) wR = W(-p.pan);
            const double f = fft1.QueryFrequency(k);
            bool judge = fLo < f && f < fHi;
            const double r = std::fabs(fft2.ResultAmplitude(k)) <= 1e-12
                                 ? fft1.ResultAmplitude(k) / (fft2.ResultAmplitude(k) + 1e100)
                                 : fft1.ResultAmplitude(k) / fft2.ResultAmplitude(k);
            const double D = r > 0 ? 20 * std::log10(r) : 0;
            if (judge) judge = std::fabs(D - (-p.pan)) <= 12;
            if (judge) judge = std::fabs(D) < std::fabs(p.amplitude);
            if (judge)
                judge = p.phase > LegalizeAngle(fft1.ResultPhase(k) - fft2.ResultPhase(k)) *
                                      57.29577951308232;
            if (judge) {
                const double l = aL[k] * wL - aR[k] * wR;
                const double rr = aR[k] * wR - aL[k] * wL;
                aL[k] = (l > 0 ? l : 0) / (wL + wR);
                aR[k] = (rr > 0 ? rr : 0) / (wL + wR);
            }
        }

        ifft1.SetCount(N / 2);
        ifft2.SetCount(N / 2);
        ifft1.SetSourcePolar(aL, pL);
        ifft2.SetSourcePolar(aR, pR);
        ifft1.Execute();
        ifft2.Execute();
        ifft1.GetResultToArray(std::span<double>(left));
        ifft2.GetResultToArray(std::span<double>(right));

        for (int i = 0; i < N; ++i) {
            const auto l = static_cast<std::int64_t>(std::nearbyint(left[i] * 32768.0));
            const auto r = static_cast<std::int64_t>(std::nearbyint(right[i] * 32768.0));
            if (p.inverse) {
                Set16(frame, 2 * i, Get16(frame, 2 * i) - l);
                Set16(frame, 2 * i + 1, Get16(frame, 2 * i + 1) - r);
            } else {
                Set16(frame, 2 * i, l);
                Set16(frame, 2 * i + 1, r);
            }
        }

        Take(prevOut, prev.data(), B);
        const int Q = N / 4;
        for (int i = 0; i < Q; ++i) {
            const double t = i * (std::numbers::pi / 2) / (Q - 1);
            const double a = std::cos(t) * std::cos(t);
            const double b = std::sin(t) * std::sin(t);
            for (int ch = 0; ch < 2; ++ch) {
                const double v =
                    Get16(prev, 2 * (3 * Q + i) + ch) * a + Get16(frame, 2 * i + ch) * b;
                Set16(frame, 2 * i + ch, static_cast<std::int64_t>(std::nearbyint(v)));
            }
        }
        Put(prevOut, frame.data(), B);
        for (int i = 0; i < 3 * N / 2; ++i) emitted.push_back(Get16(frame, i));
    } while (int(sound.size()) > B);
    return emitted;
}
