/*
 * A checkable button that paints itself. The track is coloured by its enabled and checked state,
 * with the word ON or OFF, a round knob and a dotted focus ring. Every toggle, whether by click or
 * by setChecked, emits Switch().
 */
#include "app/widgets/Switch.h"

#include <QPainter>
#include <QPainterPath>

TSwitch::TSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::toggled, this, [this](bool) { emit Switch(); });
}

QSize TSwitch::sizeHint() const {
    return {58, 24};
}

void TSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps the border inside the widget, and a radius of half the height
    // rounds the ends.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = r.height() / 2;
    const bool on = isChecked();
    const QColor track = !isEnabled() ? QColor(0xD0, 0xD0, 0xD0)
                         : on         ? QColor(0x2E, 0x8B, 0x57)
                                      : QColor(0xB8, 0xB8, 0xB8);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(track);
    p.drawRoundedRect(r, radius, radius);

    // The word on the free side of the knob.
    QFont f = font();
    f.setPixelSize(std::max(8, int(r.height() * 0.45)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The word sits on the side the knob leaves free: on the left when on, and to the right of a
    // knob-wide gap when off.
    const QRectF textRect =
        on ? QRectF(r.left() + 4, r.top(), r.width() - r.height() - 4, r.height())
           : QRectF(r.left() + r.height(), r.top(), r.width() - r.height() - 4, r.height());
    p.drawText(textRect, Qt::AlignCenter, on ? QStringLiteral("ON") : QStringLiteral("OFF"));

    // At the default 58×24 size, r is 56×22 at (1,1), so the knob is 18 wide, at x 3 when off and
    // x 37 when on.
    const qreal d = r.height() - 4;
    const qreal x = on ? r.right() - 2 - d : r.left() + 2;
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
    p.setBrush(QColor(0xFA, 0xFA, 0xFA));
    p.drawEllipse(QRectF(x, r.top() + 2, d, d));

    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}
