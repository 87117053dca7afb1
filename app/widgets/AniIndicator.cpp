/*
 * Draws twelve dots on a ring, each fading with how far it trails a rotating phase; an 80 ms timer
 * advances the phase and repaints. The timer runs only while the widget is both enabled and
 * visible: enable, show and hide events all lead to UpdateAnimation, which starts or stops it.
 */
#include "app/widgets/AniIndicator.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kDots = 12;
}

TAniIndicator::TAniIndicator(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % kDots;
        update();
    });
}

void TAniIndicator::UpdateAnimation() {
    const bool run = isEnabled() && isVisible();
    if (run && !timer_.isActive()) timer_.start();
    if (!run && timer_.isActive()) timer_.stop();
    update();
}

void TAniIndicator::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) UpdateAnimation();
}

void TAniIndicator::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    UpdateAnimation();
}

void TAniIndicator::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    UpdateAnimation();
}

void TAniIndicator::paintEvent(QPaintEvent*) {
    if (!isEnabled()) return;  // a stopped indicator is not shown at all
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const qreal radius = std::min(width(), height()) * 0.32;
    const qreal dot = std::max(2.0, radius * 0.22);
    for (int i = 0; i < kDots; ++i) {
        const double a = 2 * M_PI * i / kDots;
        // age counts the steps dot i trails the phase, wrapping around: with phase_ 2, dot 2 has
        // age 0 and full opacity, while dot 3 has age 11 and alpha 0.23.
        const int age = (phase_ - i + kDots) % kDots;
        QColor col(0x30, 0x30, 0x30);
        col.setAlphaF(1.0 - 0.07 * age);
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawEllipse(QPointF(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a)), dot,
                      dot);
    }
}
