/*
 * Small painted widgets and a link-like label for the dialogs. Each shape widget ignores the mouse
 * and repaints whenever a setter changes it. The link label emits Click only for a left press
 * followed by a release inside it, and signals hover through MouseEnter and MouseLeave, which a
 * caller can pair with SetLinkLook.
 */
#include "dialogs/DialogWidgets.h"

#include <QMouseEvent>
#include <QPainter>

TShapeRectangle::TShapeRectangle(QWidget* parent) : QWidget(parent) {
    // Clicks pass through the shape to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShapeRectangle::setFillColor(const QColor& c) {
    fill_ = c;
    update();
}

void TShapeRectangle::setStrokeColor(const QColor& c) {
    stroke_ = c;
    update();
}

void TShapeRectangle::setStrokeThickness(double t) {
    // A negative thickness is stored as zero, which paintEvent treats as no outline.
    thickness_ = t < 0 ? 0 : t;
    update();
}

void TShapeRectangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline lies wholly inside the widget, half its thickness in from each edge.
    const double h = thickness_ / 2.0;
    const QRectF r = QRectF(rect()).adjusted(h, h, -h, -h);
    // The fill uses the full rect, not r. With thickness 4 on a 100×40 widget, the fill covers all
    // 100×40 while the pen's centre runs along the 96×36 rectangle inset by 2.
    if (fill_.alpha() > 0) p.fillRect(rect(), fill_);
    if (thickness_ > 0 && stroke_.alpha() > 0) {
        p.setPen(QPen(stroke_, thickness_, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
}

TShapeLine::TShapeLine(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShapeLine::setStrokeColor(const QColor& c) {
    stroke_ = c;
    update();
}

void TShapeLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(stroke_, 1.0));
    // Only the top pixel row is drawn, across the full width.
    p.drawLine(0, 0, width(), 0);
}

TSiteLinkLabel::TSiteLinkLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_Hover, true);
}

void TSiteLinkLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressed_ = true;
    QLabel::mousePressEvent(e);
}

void TSiteLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    const bool click =
        pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // Clearing the flag here gives each press at most one Click, emitted after the base handler.
    pressed_ = false;
    QLabel::mouseReleaseEvent(e);
    if (click) emit Click();
}

void TSiteLinkLabel::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    emit MouseEnter();
}

void TSiteLinkLabel::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    emit MouseLeave();
}

void SetLinkLook(QLabel* label, bool hover) {
    if (label == nullptr) return;
    QFont f = label->font();
    // Bold, italic and strike-out are reset on every call; only the underline follows hover.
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
