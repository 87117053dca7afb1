// A label that works as a link, for the main window and the auxiliary windows alike: it
// reports clicks and the mouse entering and leaving it. Its font style and colour are its own,
// so that whoever handles those events can change them (SetLinkLook). UI thread only.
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

// The auxiliary windows' name for the same link label; a class of its own so that their
// layouts and style sheets keep addressing it by that name.
class TSiteLinkLabel : public TLinkLabel {
    Q_OBJECT
public:
    using TLinkLabel::TLinkLabel;
};

// The two looks of a link label: hover (underlined, opaque blue) or normal (no style, black).
void SetLinkLook(QLabel* label, bool hover);
// The same for the label that raised a mouse event: `sender` when it is a label, otherwise
// `fallback`.
void SetLinkLook(QObject* sender, QLabel* fallback, bool hover);
