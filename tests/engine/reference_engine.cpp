/*
 * Cuts the queued byte stream into frames of N stereo sample frames that overlap by a quarter,
 * then processes each one. Each frame is split into scaled left and right blocks, transformed,
 * judged bin by bin and transformed back. The result replaces the frame's samples, or with inverse
 * set is subtracted from them. The first quarter is then crossfaded with the last quarter of the
 * previous output, and the first three quarters are emitted. The three FIFOs carry the unread
 * input, the overlap tail and the last output from one call to the next.
 */
#include "tests/engine/reference_engine.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "tests/engine/reference_centre_bins.h"
#include "tests/engine/reference_transforms.h"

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
// Index counts 16-bit slots, not bytes; values outside the int16 range are clamped, so 40000 is
// written as 32767.
void Set16(std::vector<std::uint8_t>& b, int index, std::int64_t v) {
    if (v < -32768) v = -32768;
    if (v > 32767) v = 32767;
    const auto s = static_cast<std::int16_t>(v);
    std::memcpy(b.data() + 2 * index, &s, 2);
}

}  // namespace

std::vector<std::int16_t> ReferenceEngine::Call(const std::vector<std::int16_t>& block,
                                                const ReferenceParams& p) {
    std::vector<std::int16_t> emitted;
    Put(sound, reinterpret_cast<const std::uint8_t*>(block.data()), int(block.size() * 2));
    const int N = p.N;
    // B is the frame length in bytes: N sample frames of two 16-bit channels.
    const int B = 4 * N;
    // Short of a full frame nothing is emitted; the block stays queued for a later call.
    if (int(sound.size()) < B) return emitted;
    do {
        std::vector<std::uint8_t> frame(B), prev(B);
        std::vector<double> left(N), right(N);
        // The first N bytes (N/4 sample frames) are the tail carried from the previous frame, zero
        // before the first frame; the frame's last N bytes become the next frame's carry.
        Take(prevIn, frame.data(), N);
        Take(sound, frame.data() + N, 3 * N);
        Put(prevIn, frame.data() + 3 * N, N);
        // Even slots are left and odd slots right; dividing by 32768 scales a sample into [-1, 1).
        for (int i = 0; i < N; ++i) {
            left[i] = Get16(frame, 2 * i) / 32768.0;
            right[i] = Get16(frame, 2 * i + 1) / 32768.0;
        }
        // Transforms and bins by the oracle's own transcriptions, not the toolkit's components.
        const reference::Spectrum specL = reference::Forward(left);
        const reference::Spectrum specR = reference::Forward(right);
        reference::CentreBinSettings bins;
        bins.fa = p.fa;
        bins.fb = p.fb;
        bins.rate = double(p.rate);
        bins.pan = p.pan;
        bins.amplitude = p.amplitude;
        bins.phase = p.phase;
        const reference::HalfSpectra h = reference::JudgeCentreBins(specL, specR, bins);
        left = reference::InverseFromPolar(h.ampL, h.phaseL);
        right = reference::InverseFromPolar(h.ampR, h.phaseR);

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

        // prev is the previous frame's output, all zeros before the first frame.
        Take(prevOut, prev.data(), B);
        const int Q = N / 4;
        for (int i = 0; i < Q; ++i) {
            // t runs from 0 to pi/2 over Q - 1 steps and a + b = 1; for N = 256, Q = 64, i = 0
            // keeps only the previous sample and i = 63 only the new one.
            const double t = i * (std::numbers::pi / 2) / (Q - 1);
            const double a = std::cos(t) * std::cos(t);
            const double b = std::sin(t) * std::sin(t);
            for (int ch = 0; ch < 2; ++ch) {
                const double v =
                    Get16(prev, 2 * (3 * Q + i) + ch) * a + Get16(frame, 2 * i + ch) * b;
                Set16(frame, 2 * i + ch, static_cast<std::int64_t>(std::nearbyint(v)));
            }
        }
        // The whole frame is kept for the next crossfade, but only its first 3N/2 values are
        // emitted, as many as the 3N new bytes it took.
        Put(prevOut, frame.data(), B);
        for (int i = 0; i < 3 * N / 2; ++i) emitted.push_back(Get16(frame, i));
    } while (int(sound.size()) > B);
    return emitted;
}
