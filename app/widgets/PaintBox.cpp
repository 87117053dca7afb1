/*
 * Each paint event hands a painter on the box to the Paint() handlers.
 */
#include "app/widgets/PaintBox.h"

#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    emit Paint(p);
}
