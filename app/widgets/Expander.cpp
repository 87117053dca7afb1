/*
 * Builds the header's checkable tool button and keeps it, the expanded flag and the box height in
 * step. Toggling the button calls SetIsExpanded, which updates the arrow and shows or hides the
 * children below the header. It then resizes the box to kHeaderHeight, plus contentSize_ when
 * expanded. Every resize is passed on as Resized().
 */
#include "app/widgets/Expander.h"

#include <QChildEvent>
#include <QPainter>
#include <QToolButton>

TExpander::TExpander(QWidget* parent) : QWidget(parent) {
    toggle_ = new QToolButton(this);
    toggle_->setObjectName(QStringLiteral("ExpanderToggle"));
    toggle_->setCheckable(true);
    toggle_->setChecked(true);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::DownArrow);
    toggle_->setGeometry(2, 1, 200, kHeaderHeight - 2);
    QFont f = toggle_->font();
    f.setBold(true);
    toggle_->setFont(f);
    connect(toggle_, &QToolButton::toggled, this, [this](bool on) { SetIsExpanded(on); });
}

QString TExpander::Text() const {
    return toggle_->text();
}

void TExpander::SetText(const QString& text) {
    toggle_->setText(text);
    toggle_->setAccessibleName(text);
}

void TExpander::SetContentSize(int size) {
    // Negative sizes are clamped to 0, which leaves only the header.
    contentSize_ = std::max(0, size);
    ApplyHeight();
}

void TExpander::SetIsExpanded(bool on) {
    if (on == expanded_) return;
    expanded_ = on;
    {
        // Blocking the button's signals stops setChecked from re-entering this method through
        // toggled when the change came from outside.
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(on);
    }
    toggle_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    ShowContent(on);
    ApplyHeight();
}

void TExpander::ApplyHeight() {
    resize(width(), kHeaderHeight + (expanded_ ? contentSize_ : 0));
}

// Content children (everything below the header row) are hidden while collapsed, so that
// neither the keyboard nor a screen reader reaches controls that cannot be seen.
void TExpander::ShowContent(bool on) {
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == toggle_ || w->isWindow()) continue;
        if (w->y() >= kHeaderHeight) w->setVisible(on);
    }
}

void TExpander::childEvent(QChildEvent* e) {
    QWidget::childEvent(e);
    // Each newly added child lowers the toggle beneath it, so controls added to the header row
    // stay above the 200 px-wide button. toggle_ is still null while the constructor adds the
    // button itself.
    if (toggle_ && e->type() == QEvent::ChildAdded) toggle_->lower();
}

void TExpander::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    emit Resized();
}

void TExpander::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect header(0, 0, width(), kHeaderHeight);
    p.fillRect(header, QColor(0xEC, 0xEC, 0xEC));
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawLine(0, kHeaderHeight - 1, width(), kHeaderHeight - 1);
}
