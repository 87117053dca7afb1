/*
 * A centred whole-number spin box that forwards each value change as Change().
 */
#include "app/widgets/SpinBox.h"

#include <algorithm>
#include <cmath>

TSpinBox::TSpinBox(QWidget* parent) : QSpinBox(parent) {
    setAlignment(Qt::AlignCenter);
    connect(this, &QSpinBox::valueChanged, this, [this](int) { emit Change(); });
}

void TSpinBox::SetValue(double v) {
    // std::clamp passes NaN through, so NaN becomes the minimum first.
    if (std::isnan(v)) v = minimum();
    v = std::clamp(std::nearbyint(v), double(minimum()), double(maximum()));
    setValue(static_cast<int>(v));
}
