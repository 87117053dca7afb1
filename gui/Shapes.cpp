/*
 * Two widgets that let mouse input pass through, keep their colours and thickness in fields, and
 * call update() from each setter so that the next paintEvent draws with the new values.
 */
#include "gui/Shapes.h"

#include <QPainter>

TShapeRectangle::TShapeRectangle(QWidget* parent) : QWidget(parent) {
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
    // A negative thickness is clamped to 0, which paintEvent treats as no outline.
    thickness_ = t < 0 ? 0 : t;
    update();
}

void TShapeRectangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline lies wholly inside the widget, half its thickness in from each edge.
    const double h = thickness_ / 2.0;
    // Example: thickness 4 insets the rectangle by 2 on each side, so the 4-wide pen, centred on
    // that path, covers the pixels from the edge to 4 inside it.
    const QRectF r = QRectF(rect()).adjusted(h, h, -h, -h);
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
    // With no antialiasing, a 1-pixel pen at y = 0 paints only the top row, whatever the widget's
    // height.
    p.drawLine(0, 0, width(), 0);
}
