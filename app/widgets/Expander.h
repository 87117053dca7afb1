// A collapsible box: a header row with a toggle and a caption, and a content area under it.
// Collapsing shrinks the box to its header (the content is hidden); expanding gives it back
// the content's height. Resized() is raised on every change of the box's size. Other
// controls may sit in the header row (at its right end) as children of the box.
// UI thread only.
#pragma once

#include <QWidget>

class QToolButton;

class TExpander : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int ContentSize READ ContentSize WRITE SetContentSize)
    Q_PROPERTY(bool IsExpanded READ IsExpanded WRITE SetIsExpanded)
public:
    static constexpr int kHeaderHeight = 25;

    explicit TExpander(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    int ContentSize() const { return contentSize_; }
    void SetContentSize(int size);
    bool IsExpanded() const { return expanded_; }
    void SetIsExpanded(bool on);

    QToolButton* Toggle() const { return toggle_; }

signals:
    void Resized();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    void ApplyHeight();
    void ShowContent(bool on);
    QToolButton* toggle_ = nullptr;
    int contentSize_ = 224;
    bool expanded_ = true;
};
