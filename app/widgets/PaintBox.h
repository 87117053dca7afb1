// A plain drawing surface: every paint raises Paint() with a painter on the box, and the
// handler connected to it draws. UI thread only.
#pragma once

#include <QWidget>

class QPainter;

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);

    int Tag = 0;

signals:
    void Paint(QPainter& canvas);

protected:
    void paintEvent(QPaintEvent* e) override;
};
