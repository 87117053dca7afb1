/*
 * A label that emits Click for a left press followed by a left release inside it, and MouseEnter
 * and MouseLeave as the pointer crosses it. SetLinkLook gives any label one of two looks by
 * clearing bold, italic and strike-out, setting the underline and setting the text colour in its
 * palette.
 */
#include "gui/LinkLabel.h"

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
    // Remembers that the press began on this label.
    if (e->button() == Qt::LeftButton) pressed_ = true;
    QLabel::mousePressEvent(e);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the label, after dragging off it, is not a click.
    const bool click =
        pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // Cleared before anything else, so a later release without a new press is not taken for a
    // click.
    pressed_ = false;
    QLabel::mouseReleaseEvent(e);
    // Emitted after the base handling, so a handler that reacts to the click sees the label's
    // release already processed.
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

void SetLinkLook(QLabel* label, bool hover) {
    if (label == nullptr) return;
    QFont f = label->font();
    f.setBold(false);
    f.setItalic(false);
    f.setStrikeOut(false);
    f.setUnderline(hover);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText,
                 hover ? QColor::fromRgba(0xFF0000FFu) : QColor::fromRgba(0xFF000000u));
    label->setPalette(pal);
}

void SetLinkLook(QObject* sender, QLabel* fallback, bool hover) {
    // qobject_cast yields null for a null sender or one that is not a label, which selects the
    // fallback.
    auto* label = qobject_cast<QLabel*>(sender);
    SetLinkLook(label != nullptr ? label : fallback, hover);
}
