#include "toolkit/FFTKernels.h"

#include <cmath>
#include <numbers>

namespace {

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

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

}  // namespace

std::int32_t mshr(std::int32_t value, std::uint8_t count) {
    if (count >= 32) return value < 0 ? -1 : 0;
    return value >> count;  // arithmetic in C++20
}

std::int32_t mshl(std::int32_t value, std::uint8_t count) {
    if (count >= 32) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << count);
}

void fft(int n, double* ar, double* ai) { splitradixfft(n, ar, ai); }

void ifft(int n, double* ar, double* ai) { fftmain(n, ar, ai, true); }

void PrepareFFT(int) noexcept {}

void fftmain(int n, double* ar, double* ai, bool inverse) {
    if (!IsPowerOfTwo(n)) return;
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

void splitradixfft(int n, double* ar, double* ai) {
    if (!IsPowerOfTwo(n)) return;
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

double LegalizeAngle(double a) {
    const double sn = std::sin(a);
    const double s = sn < 0.0 ? -1.0 : (sn > 0.0 ? 1.0 : 0.0);
    const double c = std::cos(a);
    const double r = std::atan2(std::sqrt((1.0 + c) * (1.0 - c)), c);
    return s * r;
}
