// An on/off switch drawn as a sliding pill. Switch() is raised whenever the state changes,
// by the user or by code. UI thread only.
#pragma once

#include <QAbstractButton>

class TSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked)
public:
    explicit TSwitch(QWidget* parent = nullptr);

    bool IsChecked() const { return isChecked(); }
    void SetIsChecked(bool on) { setChecked(on); }

    QSize sizeHint() const override;

signals:
    void Switch();

protected:
    void paintEvent(QPaintEvent* e) override;
};
