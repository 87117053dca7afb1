// Simple drawn shapes of the window: a dashed separator line and a filled rectangle (the
// export overlay). UI thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include "gui/Shapes.h"

// A dashed line along the longer side of the control.
class TLine : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor StrokeColor READ StrokeColor WRITE SetStrokeColor)
    Q_PROPERTY(double Thickness READ Thickness WRITE SetThickness)
public:
    explicit TLine(QWidget* parent = nullptr);

    QColor StrokeColor() const { return color_; }
    void SetStrokeColor(const QColor& c) {
        color_ = c;
        update();
    }
    double Thickness() const { return thickness_; }
    void SetThickness(double t) {
        thickness_ = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor color_ = QColor(0xCF, 0xCF, 0xCF);
    double thickness_ = 1.0;
};

// A rectangle filled with one colour, without a border: the shared rectangle under the main
// window's property names. Unlike the auxiliary windows' rectangles it takes the mouse, so that
// nothing beneath the export overlay can be clicked while it shows.
class TRectangle : public TShapeRectangle {
    Q_OBJECT
    Q_PROPERTY(QColor FillColor READ FillColor WRITE SetFillColor)
public:
    explicit TRectangle(QWidget* parent = nullptr);

    QColor FillColor() const { return fillColor(); }
    void SetFillColor(const QColor& c) { setFillColor(c); }
};
