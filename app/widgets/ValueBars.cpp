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

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::valueChanged, this, &TTrackBar::OnPosition);
    Sync();
}

void TTrackBar::SetMin(float v) {
    const bool changed = model_.SetMin(v);
    Sync();
    if (changed) emit Change();
}

void TTrackBar::SetMax(float v) {
    const bool changed = model_.SetMax(v);
    Sync();
    if (changed) emit Change();
}

void TTrackBar::SetValue(float v) {
    const bool changed = model_.SetValue(v);
    Sync();
    if (changed) emit Change();
}

void TTrackBar::SetFrequency(double f) {
    model_.SetFrequency(f);
    SetValue(model_.Value());
}

void TTrackBar::Sync() {
    syncing_ = true;
    const int steps = model_.Steps();
    setRange(0, steps);
    setSingleStep(1);
    setPageStep(std::max(1, steps / 10));
    // Never pull the thumb from under the user's hand; the release reports where it went.
    if (!isSliderDown()) {
        setSliderPosition(model_.PositionOf(model_.Value()));
        setValue(model_.PositionOf(model_.Value()));
    }
    syncing_ = false;
}

void TTrackBar::OnPosition(int position) {
    if (syncing_) return;
    if (model_.SetValue(model_.ValueAt(position))) emit Change();
}

// ---------------------------------------------------------------------------------------------

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::valueChanged, this, &TScrollBar::OnPosition);
    Sync();
}

void TScrollBar::SetMin(float v) {
    const bool changed = model_.SetMin(v);
    Sync();
    if (changed) emit Change();
}

void TScrollBar::SetMax(float v) {
    const bool changed = model_.SetMax(v);
    Sync();
    if (changed) emit Change();
}

void TScrollBar::SetValue(float v) {
    const bool changed = model_.SetValue(v);
    Sync();
    if (changed) emit Change();
}

void TScrollBar::SetFrequency(double f) {
    model_.SetFrequency(f);
    SetValue(model_.Value());
}

void TScrollBar::Sync() {
    syncing_ = true;
    const int steps = model_.Steps();
    setRange(0, steps);
    // The step buttons move by an automatic step: a hundredth of the range.
    setSingleStep(std::max(1, steps / 100));
    setPageStep(std::max(1, steps / 10));
    // Never pull the thumb from under the user's hand; the release reports where it went.
    if (!isSliderDown()) {
        setSliderPosition(model_.PositionOf(model_.Value()));
        setValue(model_.PositionOf(model_.Value()));
    }
    syncing_ = false;
}

void TScrollBar::OnPosition(int position) {
    if (syncing_) return;
    if (model_.SetValue(model_.ValueAt(position))) emit Change();
}

TSmallScrollBar::TSmallScrollBar(QWidget* parent) : TScrollBar(parent) {}

QSize TSmallScrollBar::sizeHint() const {
    QSize s = TScrollBar::sizeHint();
    if (orientation() == Qt::Horizontal) s.setHeight(std::max(10, s.height() * 2 / 3));
    return s;
}
