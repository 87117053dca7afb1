#include "app/engine/CrossFade.h"

#include <cmath>
#include <numbers>

#include "app/engine/SampleConvert.h"

void TCrossFade::Prepare(int N) {
    if (N == FN) return;
    const int Q = N / 4;
    if (static_cast<std::size_t>(Q) > FPrevW.size()) {
        std::vector<double> prev(static_cast<std::size_t>(Q));
        std::vector<double> cur(static_cast<std::size_t>(Q));
        FPrevW.swap(prev);
        FCurW.swap(cur);
    }
    for (int i = 0; i < Q; ++i) {
        const double t = i * (std::numbers::pi / 2) / (Q - 1);
        const double c = std::cos(t);
        const double s = std::sin(t);
        FPrevW[i] = c * c;
        FCurW[i] = s * s;
    }
    FN = N;
}

void TCrossFade::Apply(const std::int16_t* prev, std::int16_t* current) const {
    const int Q = FN / 4;
    const std::int16_t* tail = prev + 2 * (3 * Q);  // stereo sample frame 3N/4
    for (int i = 0; i < Q; ++i) {
        const double a = FPrevW[i];
        const double b = FCurW[i];
        for (int ch = 0; ch < 2; ++ch) {
            const double p = tail[2 * i + ch];
            const double c = current[2 * i + ch];
            // The weights add up to 1 within rounding, so the clamp never changes a value;
            // it only keeps the narrowing well defined.
            current[2 * i + ch] = ClampToSample(RoundHalfEvenToInt64(p * a + c * b));
        }
    }
}
