// A label that works as a link: it reports clicks and the mouse entering and leaving it.
// Its font style and colour are its own, so that whoever handles those events can change
// them. UI thread only.
#pragma once

#include <QColor>
#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    QColor FontColor() const;
    void SetFontColor(const QColor& c);
    bool Underline() const { return font().underline(); }
    void SetUnderline(bool on);

signals:
    void Click();
    void MouseEnter();
    void MouseLeave();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool pressed_ = false;
};
