/*
 * Forwards every change of the current index as Change().
 */
#include "app/widgets/PopupBox.h"

TPopupBox::TPopupBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit Change(); });
}
