/*
 * Paints the panel as one outlined path: a rounded box, joined with a triangular pointer below it
 * when PointerBottom is set. Double-clicks are passed to the frame first, then raised as DblClick.
 */
#include "app/widgets/CalloutPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TCalloutPanel::TCalloutPanel(QWidget* parent) : QFrame(parent) {}

void TCalloutPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The pointer's length is taken off the box's height, so the tip stays inside the widget.
    if (pointerBottom_) box.setBottom(box.bottom() - calloutLength_);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    if (pointerBottom_) {
        // The pointer's centre sits 8 px plus half its width in from the right edge, then moves by
        // calloutOffset_; with the default width of 23, that is 19.5 px left of the edge.
        const qreal tipX = box.right() - 8 - calloutWidth_ / 2.0 + calloutOffset_;
        QPainterPath pointer;
        pointer.moveTo(tipX - calloutWidth_ / 2.0, box.bottom() - 1);
        pointer.lineTo(tipX, box.bottom() + calloutLength_);
        pointer.lineTo(tipX + calloutWidth_ / 2.0, box.bottom() - 1);
        pointer.closeSubpath();
        path = path.united(pointer);
    }
    p.setPen(QPen(QColor(0xA8, 0xA8, 0xA8), 1));
    p.setBrush(QColor(0xF7, 0xF7, 0xF7));
    p.drawPath(path);
}

void TCalloutPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    QFrame::mouseDoubleClickEvent(e);
    emit DblClick();
}
