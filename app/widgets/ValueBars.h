// Track bars and scroll bars that hold a single-precision value exactly as it was set.
//
// Qt's sliders hold integers; these bars keep their own float Min, Max and Value and use the
// inner integer position only to draw the thumb and to read what the user does with it. A value
// set from code is stored unchanged (after clamping into the range, and snapping to multiples
// of Frequency where one is set), so a bar set to log10(200) as float gives back exactly that
// float. Change() is raised only when the stored value actually changes, whether the user or
// code changed it; with Tracking off a drag is reported once, when the thumb is released.
//
// UI thread only.
#pragma once

#include <QScrollBar>
#include <QSlider>
#include <algorithm>

// The value model the three bars share: range, value, snapping and the mapping to the inner
// integer position. Not a widget; the bars forward to it.
class TBarModel {
public:
    float Min() const { return min_; }
    float Max() const { return max_; }
    float Value() const { return value_; }
    double Frequency() const { return frequency_; }

    // Each returns true when the stored value changed.
    bool SetMin(float v);
    bool SetMax(float v);
    bool SetValue(float v);
    void SetFrequency(double f) { frequency_ = f > 0 ? f : 0; }

    // The value brought into the range and onto the snapping grid.
    float Fit(float v) const;

    // Inner integer positions: 0..Steps().
    int Steps() const;
    int PositionOf(float v) const;
    float ValueAt(int position) const;

private:
    float min_ = 0.0f;
    float max_ = 100.0f;
    float value_ = 0.0f;
    double frequency_ = 0.0;
};

// What the bars have in common over Qt's slider or scroll bar `QtBar`: the stored value, its
// range and snapping, and keeping the inner integer position in step with it. `Bar` is the
// concrete bar (it declares the Change() signal and its own single step). A template rather
// than a widget class of its own, because a QObject subclass with signals cannot be generic.
template <class Bar, class QtBar>
class TValueBar : public QtBar {
public:
    explicit TValueBar(QWidget* parent) : QtBar(Qt::Horizontal, parent) {
        QObject::connect(this, &QAbstractSlider::valueChanged, this, &TValueBar::OnPosition);
        Sync();
    }

    float Min() const { return model_.Min(); }
    float Max() const { return model_.Max(); }
    float Value() const { return model_.Value(); }
    double Frequency() const { return model_.Frequency(); }
    bool Tracking() const { return this->hasTracking(); }
    void SetMin(float v) { Changed(model_.SetMin(v)); }
    void SetMax(float v) { Changed(model_.SetMax(v)); }
    void SetValue(float v) { Changed(model_.SetValue(v)); }
    void SetFrequency(double f) {
        model_.SetFrequency(f);
        SetValue(model_.Value());
    }
    void SetTracking(bool on) { this->setTracking(on); }

    int Tag = 0;

private:
    void Changed(bool changed) {
        Sync();
        if (changed) emit static_cast<Bar*>(this)->Change();
    }

    void Sync() {
        syncing_ = true;
        const int steps = model_.Steps();
        this->setRange(0, steps);
        this->setSingleStep(Bar::SingleStepOf(steps));
        this->setPageStep(std::max(1, steps / 10));
        // Never pull the thumb from under the user's hand; the release reports where it went.
        if (!this->isSliderDown()) {
            this->setSliderPosition(model_.PositionOf(model_.Value()));
            this->setValue(model_.PositionOf(model_.Value()));
        }
        syncing_ = false;
    }

    void OnPosition(int position) {
        if (syncing_) return;
        if (model_.SetValue(model_.ValueAt(position))) emit static_cast<Bar*>(this)->Change();
    }

    TBarModel model_;
    bool syncing_ = false;
};

class TTrackBar : public TValueBar<TTrackBar, QSlider> {
    Q_OBJECT
    Q_PROPERTY(float Min READ Min WRITE SetMin)
    Q_PROPERTY(float Max READ Max WRITE SetMax)
    Q_PROPERTY(float Value READ Value WRITE SetValue)
    Q_PROPERTY(double Frequency READ Frequency WRITE SetFrequency)
    Q_PROPERTY(bool Tracking READ Tracking WRITE SetTracking)
public:
    explicit TTrackBar(QWidget* parent = nullptr) : TValueBar(parent) {}

    // The arrow keys move by one inner position.
    static int SingleStepOf(int) { return 1; }

signals:
    void Change();
};

class TScrollBar : public TValueBar<TScrollBar, QScrollBar> {
    Q_OBJECT
    Q_PROPERTY(float Min READ Min WRITE SetMin)
    Q_PROPERTY(float Max READ Max WRITE SetMax)
    Q_PROPERTY(float Value READ Value WRITE SetValue)
    Q_PROPERTY(double Frequency READ Frequency WRITE SetFrequency)
    Q_PROPERTY(bool Tracking READ Tracking WRITE SetTracking)
public:
    explicit TScrollBar(QWidget* parent = nullptr) : TValueBar(parent) {}

    // The step buttons move by an automatic step: a hundredth of the range.
    static int SingleStepOf(int steps) { return std::max(1, steps / 100); }

signals:
    void Change();
};

// The same bar, drawn thinner.
class TSmallScrollBar : public TScrollBar {
    Q_OBJECT
public:
    explicit TSmallScrollBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};
