#include "toolkit/FFTKernels.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

// The kernels compute exactly what the plain loops compute (see the reference transcription in
// the tests), but faster, by changes that keep every bit:
//  - the butterflies of one stage touch disjoint elements, so they run block by block with the
//    twiddle index innermost and contiguous, which the compiler vectorises;
//  - a butterfly depends only on its own block, so blocks that fit the cache run all their
//    later stages at once (depth first) instead of the whole array sweeping stage by stage;
//  - each twiddle factor comes from a table whose entry is computed once by the very same
//    expression (same angle, same doubling or halving of the step), hence the same double;
//  - the bit-reversal permutation, pure data movement, comes from a precomputed plan.
// Every butterfly still does the same operations on the same inputs in the same precision.
// Tables are built once per size per process and published lock-free; once published they
// are read-only, so the kernels stay reentrant. Sizes beyond the tabled range, overlapping
// arrays, or a failed table allocation fall back to the plain loops.

namespace {

constexpr int kMaxTabledLog2 = 18;  // up to 262144 points: a few MB of tables at most
// Below this many butterflies per block the blocked loop order does not pay.
constexpr int kMinBlockRun = 8;
// Points whose real and imaginary parts (16 bytes each) sit comfortably in the L1 cache.
constexpr int kCacheChunk = 1024;

bool IsPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

int Log2(int n) {
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

void BitReverse(int n, double* ar, double* ai) {
    int j = 0;
    for (int i = 1; i <= n - 2; ++i) {
        int k = mshr(n, 1);
        j ^= k;
        while (k > j) {
            k = mshr(k, 1);
            j ^= k;
        }
        if (i < j) {
            double t = ar[i];
            ar[i] = ar[j];
            ar[j] = t;
            t = ai[i];
            ai[i] = ai[j];
            ai[j] = t;
        }
    }
}

void DirectFftMain(int n, double* ar, double* ai, bool inverse) {
    BitReverse(n, ar, ai);
    double theta = inverse ? 2.0 * std::numbers::pi : -2.0 * std::numbers::pi;
    for (int m = 1; 2 * m <= n; m = mshl(m, 1)) {
        theta = theta / 2.0;
        for (int j = 0; j < m; ++j) {
            const double wr = std::cos(j * theta);
            const double wi = std::sin(j * theta);
            for (int i = j; i < n; i += 2 * m) {
                const int k = i + m;
                const double tr = wr * ar[k] - wi * ai[k];
                const double ti = wr * ai[k] + wi * ar[k];
                ar[k] = ar[i] - tr;
                ai[k] = ai[i] - ti;
                ar[i] = ar[i] + tr;
                ai[i] = ai[i] + ti;
            }
        }
    }
    if (inverse) {
        const double s = 1.0 / n;
        for (int i = 0; i < n; ++i) {
            ar[i] = ar[i] * s;
            ai[i] = ai[i] * s;
        }
    }
}

void DirectSplitRadix(int n, double* ar, double* ai) {
    double e = -2.0 * std::numbers::pi / n;
    for (int L = n; L > 2; L = mshr(L, 1)) {
        const int Q = mshr(L, 2);
        for (int j = 0; j < Q; ++j) {
            const double cc1 = std::cos(j * e);
            const double ss1 = std::sin(j * e);
            const double cc3 = std::cos(j * (3.0 * e));
            const double ss3 = std::sin(j * (3.0 * e));
            for (long id = L; id <= n; id *= 4) {
                for (long is = id - L + j; is < n; is += 2 * id) {
                    const long i1 = is + Q, i2 = i1 + Q, i3 = i2 + Q;
                    double r1 = ar[is] - ar[i2];
                    double s1 = ai[is] - ai[i2];
                    ar[is] = ar[is] + ar[i2];
                    ai[is] = ai[is] + ai[i2];
                    const double r2 = ar[i3] - ar[i1];
                    const double s2 = ai[i3] - ai[i1];
                    ar[i1] = ar[i1] + ar[i3];
                    ai[i1] = ai[i1] + ai[i3];
                    double s3 = r1 - s2;
                    double r3 = s1 + r2;
                    ar[i2] = cc1 * s3 - ss1 * r3;
                    ai[i2] = cc1 * r3 + ss1 * s3;
                    s3 = r1 + s2;
                    r3 = s1 - r2;
                    ar[i3] = cc3 * s3 - ss3 * r3;
                    ai[i3] = cc3 * r3 + ss3 * s3;
                }
            }
        }
        e = 2.0 * e;
    }
    for (long id = 2; id <= n; id *= 4) {
        for (long is = id - 2; is < n; is += 2 * id) {
            const double r1 = ar[is] - ar[is + 1];
            const double s1 = ai[is] - ai[is + 1];
            ar[is] = ar[is] + ar[is + 1];
            ai[is] = ai[is] + ai[is + 1];
            ar[is + 1] = r1;
            ai[is + 1] = s1;
        }
    }
    BitReverse(n, ar, ai);
}

struct SplitRadixTable {
    // Per stage (L = n, n/2, ..., 4) Q = L/4 entries each of cc1, ss1, cc3, ss3, stored as
    // four consecutive runs of Q doubles starting at offset[stage].
    std::vector<double> tw;
    std::vector<std::size_t> offset;
};

struct Radix2Table {
    // Stage m (1, 2, 4, ..., n/2) holds m cosines then m sines, starting at index 2m - 2.
    std::vector<double> tw;
};

// The bit-reversal permutation moves data only, so any order of the moves gives the same
// result. Done pair by pair it thrashes the cache (partners lie a power of two apart), so
// larger sizes move 16 x 16 tiles through a small local buffer instead: with
// i = a*S + b*16 + c (S = n/16), rev(i) = revTile(c)*S + rev(b)*16 + revTile(a).
constexpr int kTileBits = 4;
constexpr int kTile = 1 << kTileBits;

struct SwapTable {
    int bits = 0;                      // log2 n
    std::vector<std::uint32_t> pairs;  // small sizes: i, j with i < j
    std::vector<std::uint32_t> mid;    // tiled sizes: b, rev(b) with b <= rev(b)
};

std::atomic<const SplitRadixTable*> gSplit[kMaxTabledLog2 + 1];
std::atomic<const Radix2Table*> gRadix2[2][kMaxTabledLog2 + 1];
std::atomic<const SwapTable*> gSwap[kMaxTabledLog2 + 1];

// Returns the published table, building and publishing it first if needed; nullptr when the
// allocation fails. The tables are never freed: they live as long as the process.
template <typename T, typename Build>
const T* GetOrBuild(std::atomic<const T*>& slot, Build build) noexcept {
    const T* p = slot.load(std::memory_order_acquire);
    if (p) return p;
    try {
        auto fresh = std::make_unique<T>();
        build(*fresh);
        const T* expected = nullptr;
        if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            return fresh.release();
        return expected;  // another thread published the same table first
    } catch (...) {
        return nullptr;
    }
}

const SplitRadixTable* SplitTableFor(int n) noexcept {
    return GetOrBuild(gSplit[Log2(n)], [n](SplitRadixTable& t) {
        std::size_t total = 0;
        for (int L = n; L > 2; L >>= 1) total += static_cast<std::size_t>(L);  // 4 * (L/4)
        t.tw.resize(total);
        double e = -2.0 * std::numbers::pi / n;
        std::size_t at = 0;
        for (int L = n; L > 2; L = mshr(L, 1)) {
            const int Q = mshr(L, 2);
            t.offset.push_back(at);
            double* cc1 = t.tw.data() + at;
            double* ss1 = cc1 + Q;
            double* cc3 = ss1 + Q;
            double* ss3 = cc3 + Q;
            for (int j = 0; j < Q; ++j) {
                cc1[j] = std::cos(j * e);
                ss1[j] = std::sin(j * e);
                cc3[j] = std::cos(j * (3.0 * e));
                ss3[j] = std::sin(j * (3.0 * e));
            }
            at += 4 * static_cast<std::size_t>(Q);
            e = 2.0 * e;
        }
    });
}

const Radix2Table* Radix2TableFor(int n, bool inverse) noexcept {
    return GetOrBuild(gRadix2[inverse ? 1 : 0][Log2(n)], [n, inverse](Radix2Table& t) {
        t.tw.resize(n >= 2 ? 2 * static_cast<std::size_t>(n) - 2 : 0);
        double theta = inverse ? 2.0 * std::numbers::pi : -2.0 * std::numbers::pi;
        for (int m = 1; 2 * m <= n; m = mshl(m, 1)) {
            theta = theta / 2.0;
            double* wr = t.tw.data() + (2 * static_cast<std::size_t>(m) - 2);
            double* wi = wr + m;
            for (int j = 0; j < m; ++j) {
                wr[j] = std::cos(j * theta);
                wi[j] = std::sin(j * theta);
            }
        }
    });
}

const SwapTable* SwapTableFor(int n) noexcept {
    return GetOrBuild(gSwap[Log2(n)], [n](SwapTable& t) {
        t.bits = Log2(n);
        if (t.bits >= 2 * kTileBits) {
            const int midBits = t.bits - 2 * kTileBits;
            for (std::uint32_t b = 0; b < (1u << midBits); ++b) {
                std::uint32_t r = 0;
                for (int q = 0; q < midBits; ++q) r |= ((b >> q) & 1u) << (midBits - 1 - q);
                if (b <= r) {
                    t.mid.push_back(b);
                    t.mid.push_back(r);
                }
            }
            return;
        }
        int j = 0;
        for (int i = 1; i <= n - 2; ++i) {
            int k = mshr(n, 1);
            j ^= k;
            while (k > j) {
                k = mshr(k, 1);
                j ^= k;
            }
            if (i < j) {
                t.pairs.push_back(static_cast<std::uint32_t>(i));
                t.pairs.push_back(static_cast<std::uint32_t>(j));
            }
        }
    });
}

void TiledReverse(const SwapTable& t, double* x) {
    static constexpr auto revTile = [] {
        std::array<std::uint8_t, kTile> r{};
        for (int v = 0; v < kTile; ++v)
            for (int q = 0; q < kTileBits; ++q)
                if (v & (1 << q)) r[v] |= static_cast<std::uint8_t>(1 << (kTileBits - 1 - q));
        return r;
    }();
    const std::size_t S = std::size_t{1} << (t.bits - kTileBits);
    double bufA[kTile * kTile];
    double bufB[kTile * kTile];
    for (std::size_t q = 0; q < t.mid.size(); q += 2) {
        double* A = x + static_cast<std::size_t>(t.mid[q]) * kTile;
        double* B = x + static_cast<std::size_t>(t.mid[q + 1]) * kTile;
        for (int a = 0; a < kTile; ++a)
            for (int c = 0; c < kTile; ++c) bufA[a * kTile + c] = A[a * S + c];
        if (A == B) {
            for (int p = 0; p < kTile; ++p)
                for (int c = 0; c < kTile; ++c)
                    A[p * S + c] = bufA[revTile[c] * kTile + revTile[p]];
            continue;
        }
        for (int a = 0; a < kTile; ++a)
            for (int c = 0; c < kTile; ++c) bufB[a * kTile + c] = B[a * S + c];
        for (int p = 0; p < kTile; ++p)
            for (int c = 0; c < kTile; ++c) {
                A[p * S + c] = bufB[revTile[c] * kTile + revTile[p]];
                B[p * S + c] = bufA[revTile[c] * kTile + revTile[p]];
            }
    }
}

void ApplySwaps(const SwapTable& t, double* ar, double* ai) {
    if (t.bits >= 2 * kTileBits) {
        TiledReverse(t, ar);
        TiledReverse(t, ai);
        return;
    }
    const std::uint32_t* p = t.pairs.data();
    const std::size_t count = t.pairs.size();
    for (std::size_t q = 0; q < count; q += 2) {
        const std::uint32_t i = p[q], j = p[q + 1];
        double x = ar[i];
        ar[i] = ar[j];
        ar[j] = x;
        x = ai[i];
        ai[i] = ai[j];
        ai[j] = x;
    }
}

// Whether [a, a+n) and [b, b+n) share a cell (compared as addresses: the arrays are unrelated).
bool Overlap(const double* a, const double* b, int n) {
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = static_cast<std::uintptr_t>(n) * sizeof(double);
    return pa < pb + bytes && pb < pa + bytes;
}

// One split-radix block of L = 4Q points: the four quarters at re[0], re[Q], re[2Q], re[3Q].
void SplitBlock(int Q, double* __restrict r0, double* __restrict r1, double* __restrict r2,
                double* __restrict r3, double* __restrict i0, double* __restrict i1,
                double* __restrict i2, double* __restrict i3, const double* __restrict cc1,
                const double* __restrict ss1, const double* __restrict cc3,
                const double* __restrict ss3) {
    for (int j = 0; j < Q; ++j) {
        const double a0 = r0[j], a1 = r1[j], a2 = r2[j], a3 = r3[j];
        const double b0 = i0[j], b1 = i1[j], b2 = i2[j], b3 = i3[j];
        const double x1 = a0 - a2;
        const double y1 = b0 - b2;
        r0[j] = a0 + a2;
        i0[j] = b0 + b2;
        const double x2 = a3 - a1;
        const double y2 = b3 - b1;
        r1[j] = a1 + a3;
        i1[j] = b1 + b3;
        double s3 = x1 - y2;
        double t3 = y1 + x2;
        r2[j] = cc1[j] * s3 - ss1[j] * t3;
        i2[j] = cc1[j] * t3 + ss1[j] * s3;
        s3 = x1 + y2;
        t3 = y1 - x2;
        r3[j] = cc3[j] * s3 - ss3[j] * t3;
        i3[j] = cc3[j] * t3 + ss3[j] * s3;
    }
}

// Every stage of the split-radix tree below one block of n points at ar, ai, the block's own
// stage first; `stage` is the table index of that first stage. Ends with the length-2
// butterflies but without the permutation.
void SplitStages(int n, std::size_t stage, double* ar, double* ai, const SplitRadixTable& t) {
    for (int L = n; L > 2; L >>= 1, ++stage) {
        const int Q = L >> 2;
        const double* cc1 = t.tw.data() + t.offset[stage];
        const double* ss1 = cc1 + Q;
        const double* cc3 = ss1 + Q;
        const double* ss3 = cc3 + Q;
        if (Q >= kMinBlockRun) {
            for (long id = L; id <= n; id *= 4) {
                for (long base = id - L; base < n; base += 2 * id) {
                    double* r = ar + base;
                    double* i = ai + base;
                    SplitBlock(Q, r, r + Q, r + 2 * Q, r + 3 * Q, i, i + Q, i + 2 * Q, i + 3 * Q,
                               cc1, ss1, cc3, ss3);
                }
            }
            continue;
        }
        // Short quarters: a call per block would cost more than the block itself, so keep
        // the twiddles in registers and walk the blocks for each index.
        for (int j = 0; j < Q; ++j) {
            const double c1 = cc1[j], s1 = ss1[j], c3 = cc3[j], s3 = ss3[j];
            for (long id = L; id <= n; id *= 4) {
                for (long is = id - L + j; is < n; is += 2 * id) {
                    const long i1 = is + Q, i2 = i1 + Q, i3 = i2 + Q;
                    const double a0 = ar[is], a1 = ar[i1], a2 = ar[i2], a3 = ar[i3];
                    const double b0 = ai[is], b1 = ai[i1], b2 = ai[i2], b3 = ai[i3];
                    const double x1 = a0 - a2;
                    const double y1 = b0 - b2;
                    ar[is] = a0 + a2;
                    ai[is] = b0 + b2;
                    const double x2 = a3 - a1;
                    const double y2 = b3 - b1;
                    ar[i1] = a1 + a3;
                    ai[i1] = b1 + b3;
                    double u = x1 - y2;
                    double v = y1 + x2;
                    ar[i2] = c1 * u - s1 * v;
                    ai[i2] = c1 * v + s1 * u;
                    u = x1 + y2;
                    v = y1 - x2;
                    ar[i3] = c3 * u - s3 * v;
                    ai[i3] = c3 * v + s3 * u;
                }
            }
        }
    }
    for (long id = 2; id <= n; id *= 4) {
        for (long is = id - 2; is < n; is += 2 * id) {
            const double r1 = ar[is] - ar[is + 1];
            const double s1 = ai[is] - ai[is + 1];
            ar[is] = ar[is] + ar[is + 1];
            ai[is] = ai[is] + ai[is + 1];
            ar[is + 1] = r1;
            ai[is + 1] = s1;
        }
    }
}

// The split-radix tree is recursive: a block of L points, once its own butterflies are done,
// leaves an L/2-point block and two L/4-point blocks that never touch each other again.
// Walking the tree depth first until a block fits the cache, and running its whole subtree
// there, does every butterfly on exactly the same inputs as the stage-by-stage order.
void SplitDepthFirst(int L, std::size_t stage, double* ar, double* ai, const SplitRadixTable& t) {
    if (L <= kCacheChunk) return SplitStages(L, stage, ar, ai, t);
    const int Q = L >> 2;
    const double* cc1 = t.tw.data() + t.offset[stage];
    const double* ss1 = cc1 + Q;
    const double* cc3 = ss1 + Q;
    const double* ss3 = cc3 + Q;
    SplitBlock(Q, ar, ar + Q, ar + 2 * Q, ar + 3 * Q, ai, ai + Q, ai + 2 * Q, ai + 3 * Q, cc1, ss1,
               cc3, ss3);
    SplitDepthFirst(L / 2, stage + 1, ar, ai, t);
    SplitDepthFirst(L / 4, stage + 2, ar + L / 2, ai + L / 2, t);
    SplitDepthFirst(L / 4, stage + 2, ar + 3 * (L / 4), ai + 3 * (L / 4), t);
}

void TabledSplitRadix(int n, double* ar, double* ai, const SplitRadixTable& t,
                      const SwapTable& sw) {
    SplitDepthFirst(n, 0, ar, ai, t);
    ApplySwaps(sw, ar, ai);
}

// One radix-2 block: pairs (re[j], re[m + j]) for j in 0..m-1.
void Radix2Block(int m, double* __restrict ur, double* __restrict ui, double* __restrict vr,
                 double* __restrict vi, const double* __restrict wr, const double* __restrict wi) {
    for (int j = 0; j < m; ++j) {
        const double xr = vr[j], xi = vi[j];
        const double tr = wr[j] * xr - wi[j] * xi;
        const double ti = wr[j] * xi + wi[j] * xr;
        const double pr = ur[j], pi = ui[j];
        vr[j] = pr - tr;
        vi[j] = pi - ti;
        ur[j] = pr + tr;
        ui[j] = pi + ti;
    }
}

// Two consecutive stages m and 2m over one block of 4m points, done in registers: for each j
// the stage-m butterflies (p0, p1) and (p2, p3), then the stage-2m butterflies (p0, p2) and
// (p1, p3) on their results, with pK = j + K m. The same butterflies on the same inputs as
// two separate sweeps, with half the trips through memory.
void Radix2TwoStages(int m, double* __restrict r0, double* __restrict r1, double* __restrict r2,
                     double* __restrict r3, double* __restrict i0, double* __restrict i1,
                     double* __restrict i2, double* __restrict i3, const double* __restrict wr,
                     const double* __restrict wi, const double* __restrict vr,
                     const double* __restrict vi) {
    const double* __restrict vr2 = vr + m;
    const double* __restrict vi2 = vi + m;
    for (int j = 0; j < m; ++j) {
        // Stage m, pair (p0, p1).
        double xr = r1[j], xi = i1[j];
        double tr = wr[j] * xr - wi[j] * xi;
        double ti = wr[j] * xi + wi[j] * xr;
        const double a0r = r0[j] + tr, a0i = i0[j] + ti;
        const double a1r = r0[j] - tr, a1i = i0[j] - ti;
        // Stage m, pair (p2, p3).
        xr = r3[j];
        xi = i3[j];
        tr = wr[j] * xr - wi[j] * xi;
        ti = wr[j] * xi + wi[j] * xr;
        const double a2r = r2[j] + tr, a2i = i2[j] + ti;
        const double a3r = r2[j] - tr, a3i = i2[j] - ti;
        // Stage 2m, pair (p0, p2) with twiddle j.
        tr = vr[j] * a2r - vi[j] * a2i;
        ti = vr[j] * a2i + vi[j] * a2r;
        r2[j] = a0r - tr;
        i2[j] = a0i - ti;
        r0[j] = a0r + tr;
        i0[j] = a0i + ti;
        // Stage 2m, pair (p1, p3) with twiddle j + m.
        tr = vr2[j] * a3r - vi2[j] * a3i;
        ti = vr2[j] * a3i + vi2[j] * a3r;
        r3[j] = a1r - tr;
        i3[j] = a1i - ti;
        r1[j] = a1r + tr;
        i1[j] = a1i + ti;
    }
}

void Scale(int n, double* __restrict ar, double* __restrict ai) {
    const double s = 1.0 / n;
    for (int i = 0; i < n; ++i) {
        ar[i] = ar[i] * s;
        ai[i] = ai[i] * s;
    }
}

// Stages m = mFrom, 2 mFrom, ... while 2m <= len, over the len points at ar, ai.
void Radix2Stages(int len, int mFrom, double* ar, double* ai, const Radix2Table& t) {
    const int n = len;
    for (int m = mFrom; 2 * m <= n; m <<= 1) {
        const double* wr = t.tw.data() + (2 * static_cast<std::size_t>(m) - 2);
        const double* wi = wr + m;
        if (m >= kMinBlockRun && 4 * m <= n) {
            const double* vr = t.tw.data() + (4 * static_cast<std::size_t>(m) - 2);
            const double* vi = vr + 2 * m;
            for (int base = 0; base < n; base += 4 * m) {
                double* r = ar + base;
                double* i = ai + base;
                Radix2TwoStages(m, r, r + m, r + 2 * m, r + 3 * m, i, i + m, i + 2 * m, i + 3 * m,
                                wr, wi, vr, vi);
            }
            m <<= 1;  // two stages done
            continue;
        }
        if (m >= kMinBlockRun) {
            for (int base = 0; base < n; base += 2 * m)
                Radix2Block(m, ar + base, ai + base, ar + base + m, ai + base + m, wr, wi);
            continue;
        }
        for (int j = 0; j < m; ++j) {
            const double c = wr[j], s = wi[j];
            for (int i = j; i < n; i += 2 * m) {
                const int k = i + m;
                const double xr = ar[k], xi = ai[k];
                const double tr = c * xr - s * xi;
                const double ti = c * xi + s * xr;
                const double pr = ar[i], pi = ai[i];
                ar[k] = pr - tr;
                ai[k] = pi - ti;
                ar[i] = pr + tr;
                ai[i] = pi + ti;
            }
        }
    }
}

// A butterfly of stage m only needs its own block of 2m points, finished by the stages
// before. So all stages whose blocks fit in a cache-sized chunk run chunk by chunk, and only
// the few wider stages sweep the whole array. Every butterfly sees exactly the same inputs.
void TabledFftMain(int n, double* ar, double* ai, bool inverse, const Radix2Table& t,
                   const SwapTable& sw) {
    ApplySwaps(sw, ar, ai);
    const int chunk = n < kCacheChunk ? n : kCacheChunk;
    for (int base = 0; base < n; base += chunk) Radix2Stages(chunk, 1, ar + base, ai + base, t);
    Radix2Stages(n, chunk, ar, ai, t);
    if (inverse) Scale(n, ar, ai);
}

}  // namespace

std::int32_t mshr(std::int32_t value, std::uint8_t count) {
    if (count >= 32) return value < 0 ? -1 : 0;
    return value >> count;  // arithmetic in C++20
}

std::int32_t mshl(std::int32_t value, std::uint8_t count) {
    if (count >= 32) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << count);
}

void PrepareFFT(int n) noexcept {
    if (!IsPowerOfTwo(n) || Log2(n) > kMaxTabledLog2) return;
    SplitTableFor(n);
    Radix2TableFor(n, true);
    SwapTableFor(n);
}

void fft(int n, double* ar, double* ai) {
    splitradixfft(n, ar, ai);
}

void ifft(int n, double* ar, double* ai) {
    fftmain(n, ar, ai, true);
}

void splitradixfft(int n, double* ar, double* ai) {
    if (!IsPowerOfTwo(n)) return;
    if (Log2(n) <= kMaxTabledLog2 && !Overlap(ar, ai, n)) {
        const SplitRadixTable* t = SplitTableFor(n);
        const SwapTable* sw = SwapTableFor(n);
        if (t && sw) return TabledSplitRadix(n, ar, ai, *t, *sw);
    }
    DirectSplitRadix(n, ar, ai);
}

void fftmain(int n, double* ar, double* ai, bool inverse) {
    if (!IsPowerOfTwo(n)) return;
    if (Log2(n) <= kMaxTabledLog2 && !Overlap(ar, ai, n)) {
        const Radix2Table* t = Radix2TableFor(n, inverse);
        const SwapTable* sw = SwapTableFor(n);
        if (t && sw) return TabledFftMain(n, ar, ai, inverse, *t, *sw);
    }
    DirectFftMain(n, ar, ai, inverse);
}

double LegalizeAngle(double a) {
    const double sn = std::sin(a);
    const double s = sn < 0.0 ? -1.0 : (sn > 0.0 ? 1.0 : 0.0);
    const double c = std::cos(a);
    const double r = std::atan2(std::sqrt((1.0 + c) * (1.0 - c)), c);
    return s * r;
}
