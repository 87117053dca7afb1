#include "app/widgets/ValueBars.h"

#include <algorithm>
#include <cmath>

namespace {
// Inner positions of a bar without a snapping grid: fine enough for any drag by hand.
constexpr int kFreeSteps = 1000;
// Upper bound on the positions of a snapping bar (a tiny Frequency over a wide range).
constexpr int kMaxSteps = 1000000;
}  // namespace

float TBarModel::Fit(float v) const {
    // A NaN has no place on the bar; it lands on the minimum like any out-of-range value.
    if (std::isnan(v)) return min_;
    const float hi = std::max(min_, max_);  // a Max below Min leaves an empty range at Min
    v = std::clamp(v, min_, hi);
    if (frequency_ > 0) {
        const double snapped = std::nearbyint(double(v) / frequency_) * frequency_;
        v = std::clamp(static_cast<float>(snapped), min_, hi);
    }
    return v;
}

bool TBarModel::SetMin(float v) {
    if (std::isnan(v)) return false;
    min_ = v;
    return SetValue(value_);
}

bool TBarModel::SetMax(float v) {
    if (std::isnan(v)) return false;
    max_ = v;
    return SetValue(value_);
}

bool TBarModel::SetValue(float v) {
    const float fitted = Fit(v);
    if (fitted == value_) return false;
    value_ = fitted;
    return true;
}

int TBarModel::Steps() const {
    const double span = double(max_) - double(min_);
    if (!(span > 0)) return 0;
    if (frequency_ > 0) {
        const double steps = std::nearbyint(span / frequency_);
        return static_cast<int>(std::clamp(steps, 1.0, double(kMaxSteps)));
    }
    return kFreeSteps;
}

int TBarModel::PositionOf(float v) const {
    const int steps = Steps();
    if (steps == 0) return 0;
    const double span = double(max_) - double(min_);
    const double p = std::nearbyint((double(v) - double(min_)) / span * steps);
    return static_cast<int>(std::clamp(p, 0.0, double(steps)));
}

float TBarModel::ValueAt(int position) const {
    const int steps = Steps();
    if (steps == 0) return min_;
    if (position >= steps) return max_;  // the far end is exactly Max, not a rounded neighbour
    const double span = double(max_) - double(min_);
    return Fit(static_cast<float>(double(min_) + span * position / steps));
}

// ---------------------------------------------------------------------------------------------

TSmallScrollBar::TSmallScrollBar(QWidget* parent) : TScrollBar(parent) {}

QSize TSmallScrollBar::sizeHint() const {
    QSize s = TScrollBar::sizeHint();
    if (orientation() == Qt::Horizontal) s.setHeight(std::max(10, s.height() * 2 / 3));
    return s;
}
