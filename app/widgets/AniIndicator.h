// A busy sign: a ring of dots that turns while the indicator is enabled and shown.
// UI thread only.
#pragma once

#include <QTimer>
#include <QWidget>

class TAniIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TAniIndicator(QWidget* parent = nullptr);

    void SetEnabled(bool on) { setEnabled(on); }
    bool IsAnimating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void UpdateAnimation();
    QTimer timer_;
    int phase_ = 0;
};
