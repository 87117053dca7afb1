/*
 * Two in-place complex FFT kernels over separate real and imaginary arrays. fftmain is a radix-2
 * decimation-in-time transform that permutes first and then runs its butterfly stages.
 * splitradixfft runs split-radix decimation-in-frequency butterflies and permutes last. Both
 * recompute every twiddle with cos and sin where it is used, and n must be a power of two.
 */
#include "reference_fft.h"

#include <cmath>
#include <numbers>

namespace reference {

namespace {

// j tracks the bit reversal of i through a reversed increment: flip the top bit, and while that
// cleared it (k > j), carry into the next lower bit. For n = 8 this swaps (1,4) and (3,6). 0 and
// n-1 are their own reverses, and the i < j test swaps each pair once.
void BitReverse(int n, double* ar, double* ai) {
    int j = 0;
    for (int i = 1; i <= n - 2; ++i) {
        int k = n >> 1;
        j = j ^ k;
        while (k > j) {
            k = k >> 1;
            j = j ^ k;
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

}  // namespace

void fftmain(int n, double* ar, double* ai, bool inverse) {
    BitReverse(n, ar, ai);
    // Forward uses the negative exponent and inverse the positive. Theta is halved before each
    // stage, so half-block size m uses angles j * (±pi/m), and m = 1 uses only w = 1.
    double theta = inverse ? 2.0 * std::numbers::pi : -2.0 * std::numbers::pi;
    int m = 1;
    while (2 * m <= n) {
        theta = theta / 2.0;
        for (int j = 0; j <= m - 1; ++j) {
            const double wr = std::cos(j * theta);
            const double wi = std::sin(j * theta);
            int i = j;
            while (i < n) {
                const int k = i + m;
                const double tr = wr * ar[k] - wi * ai[k];
                const double ti = wr * ai[k] + wi * ar[k];
                // Position k is written before position i, so both outputs are built from the old
                // value at i.
                ar[k] = ar[i] - tr;
                ai[k] = ai[i] - ti;
                ar[i] = ar[i] + tr;
                ai[i] = ai[i] + ti;
                i = i + 2 * m;
            }
        }
        m = m << 1;
    }
    // Only the inverse scales by 1/n, so forward followed by inverse returns the input up to
    // rounding.
    if (inverse) {
        for (int i = 0; i <= n - 1; ++i) {
            ar[i] = ar[i] * (1.0 / n);
            ai[i] = ai[i] * (1.0 / n);
        }
    }
}

void splitradixfft(int n, double* ar, double* ai) {
    // e is -2pi/L for the current block length L and doubles as L halves, giving twiddles at
    // angles j*e and 3j*e for the Q = L/4 indices.
    double e = -2.0 * std::numbers::pi / n;
    int L = n;
    while (L > 2) {
        const int Q = L >> 2;
        for (int j = 0; j <= Q - 1; ++j) {
            const double cc1 = std::cos(j * e);
            const double ss1 = std::sin(j * e);
            const double cc3 = std::cos(j * (3 * e));
            const double ss3 = std::sin(j * (3 * e));
            int id = L;
            // id and is enumerate the blocks of length L. For L = n/4 they start at 0 and n/2 (id
            // = n/4) and at 3n/4 (id = n), which are the blocks the first stage leaves.
            while (id <= n) {
                int is = id - L + j;
                while (is < n) {
                    const int i1 = is + Q;
                    const int i2 = i1 + Q;
                    const int i3 = i2 + Q;
                    double r1 = ar[is] - ar[i2];
                    double s1 = ai[is] - ai[i2];
                    ar[is] = ar[is] + ar[i2];
                    ai[is] = ai[is] + ai[i2];
                    double r2 = ar[i3] - ar[i1];
                    double s2 = ai[i3] - ai[i1];
                    ar[i1] = ar[i1] + ar[i3];
                    ai[i1] = ai[i1] + ai[i3];
                    // s3 + i r3 is (x0 - x2) - i(x1 - x3), rotated below by the j*e twiddle; the
                    // second pair forms (x0 - x2) + i(x1 - x3) for the 3j*e twiddle.
                    double s3 = r1 - s2;
                    double r3 = s1 + r2;
                    ar[i2] = cc1 * s3 - ss1 * r3;
                    ai[i2] = cc1 * r3 + ss1 * s3;
                    s3 = r1 + s2;
                    r3 = s1 - r2;
                    ar[i3] = cc3 * s3 - ss3 * r3;
                    ai[i3] = cc3 * r3 + ss3 * s3;
                    is = is + 2 * id;
                }
                id = id << 2;
            }
        }
        e = 2 * e;
        L = L >> 1;
    }
    // The remaining length-2 blocks get a sum and a difference. For n = 16 they start at 0, 4, 8,
    // 12 (id = 2) and at 6 (id = 8).
    int id = 2;
    while (id <= n) {
        int is = id - 2;
        while (is < n) {
            const double r1 = ar[is] - ar[is + 1];
            const double s1 = ai[is] - ai[is + 1];
            ar[is] = ar[is] + ar[is + 1];
            ai[is] = ai[is] + ai[is + 1];
            ar[is + 1] = r1;
            ai[is + 1] = s1;
            is = is + 2 * id;
        }
        id = id << 2;
    }
    // The frequency-decimated stages leave the bins in bit-reversed order, and this puts them back
    // in natural order.
    BitReverse(n, ar, ai);
}

}  // namespace reference
