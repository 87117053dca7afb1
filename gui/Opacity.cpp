/*
 * Gives `w` a new opacity effect it owns, replacing any earlier one.
 */
#include "gui/Opacity.h"

#include <QGraphicsOpacityEffect>

void SetOpacity(QWidget* w, qreal opacity) {
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(opacity);
    w->setGraphicsEffect(effect);
}
