// Drawn shapes where Qt has no ready counterpart, shared by the main window and the auxiliary
// windows: a rectangle with an optional fill and an outline, and a line drawn along a widget's
// top edge. UI thread only.
#pragma once

#include <QColor>
#include <QWidget>

// Fills its area (unless the fill is transparent) and draws its outline inside it with round
// joins. Takes no mouse input: clicks reach whatever lies beneath.
class TShapeRectangle : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor)
    Q_PROPERTY(double strokeThickness READ strokeThickness WRITE setStrokeThickness)
public:
    explicit TShapeRectangle(QWidget* parent = nullptr);

    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& c);
    QColor strokeColor() const { return stroke_; }
    void setStrokeColor(const QColor& c);
    double strokeThickness() const { return thickness_; }
    void setStrokeThickness(double t);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor fill_ = Qt::transparent;
    QColor stroke_ = Qt::black;
    double thickness_ = 1.0;
};

// A horizontal line along the top edge of its area. Takes no mouse input.
class TShapeLine : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor)
public:
    explicit TShapeLine(QWidget* parent = nullptr);

    QColor strokeColor() const { return stroke_; }
    void setStrokeColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor stroke_ = Qt::gray;
};
