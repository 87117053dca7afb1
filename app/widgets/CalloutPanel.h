// A panel drawn as a callout: a rounded box, optionally with a pointer on its bottom edge.
// DblClick() is raised on a double-click anywhere on it. UI thread only.
#pragma once

#include <QFrame>

class TCalloutPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool PointerBottom READ PointerBottom WRITE SetPointerBottom)
    Q_PROPERTY(int CalloutWidth READ CalloutWidth WRITE SetCalloutWidth)
    Q_PROPERTY(int CalloutLength READ CalloutLength WRITE SetCalloutLength)
    Q_PROPERTY(int CalloutOffset READ CalloutOffset WRITE SetCalloutOffset)
public:
    explicit TCalloutPanel(QWidget* parent = nullptr);

    bool PointerBottom() const { return pointerBottom_; }
    void SetPointerBottom(bool on) {
        pointerBottom_ = on;
        update();
    }
    int CalloutWidth() const { return calloutWidth_; }
    void SetCalloutWidth(int w) {
        calloutWidth_ = w;
        update();
    }
    int CalloutLength() const { return calloutLength_; }
    void SetCalloutLength(int l) {
        calloutLength_ = l;
        update();
    }
    // Offset of the pointer from the right end of the edge (negative = leftwards).
    int CalloutOffset() const { return calloutOffset_; }
    void SetCalloutOffset(int o) {
        calloutOffset_ = o;
        update();
    }

signals:
    void DblClick();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool pointerBottom_ = false;
    int calloutWidth_ = 23;
    int calloutLength_ = 11;
    int calloutOffset_ = 0;
};
