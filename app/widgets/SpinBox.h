// A spin box of whole numbers whose value reads and writes as a double, as the settings and
// handlers treat every control value. Change() is raised only when the value changes, by the
// user or by code. UI thread only.
#pragma once

#include <QSpinBox>

class TSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinBox(QWidget* parent = nullptr);

    double Value() const { return value(); }
    // Rounded to the nearest whole number (halves to even) and clamped into the range.
    void SetValue(double v);

signals:
    void Change();
};
