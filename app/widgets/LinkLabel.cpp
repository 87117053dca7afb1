/*
 * A left press marks the label pressed, and a left release inside its rectangle after such a press
 * emits Click(), so dragging off before releasing cancels it. Entering and leaving emit
 * MouseEnter() and MouseLeave(). Colour and underline are stored in the label's own palette and
 * font.
 */
#include "app/widgets/LinkLabel.h"

#include <QMouseEvent>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
}

QColor TLinkLabel::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void TLinkLabel::SetFontColor(const QColor& c) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
}

void TLinkLabel::SetUnderline(bool on) {
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void TLinkLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressed_ = true;
    QLabel::mousePressEvent(e);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    const bool click =
        pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(e);
    // Emitted last, after pressed_ is cleared and the base handler has run.
    if (click) emit Click();
}

void TLinkLabel::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    emit MouseEnter();
}

void TLinkLabel::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    emit MouseLeave();
}
