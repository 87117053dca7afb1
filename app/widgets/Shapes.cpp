/*
 * Draws the dashed separator line and sets up the borderless grey overlay rectangle.
 */
#include "app/widgets/Shapes.h"

#include <QPainter>

TLine::TLine(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen pen(color_, thickness_, Qt::DashLine);
    p.setPen(pen);
    // The line runs along the longer side, through the middle of the shorter one; a square control
    // draws it horizontally.
    if (width() >= height()) {
        const qreal y = height() / 2.0;
        p.drawLine(QPointF(0, y), QPointF(width(), y));
    } else {
        const qreal x = width() / 2.0;
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
}

TRectangle::TRectangle(QWidget* parent) : TShapeRectangle(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFillColor(QColor(0xE0, 0xE0, 0xE0));
    setStrokeThickness(0);
}
