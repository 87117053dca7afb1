// Controls that take files dropped on them: a picture and an edit box. They report the list of
// dragged file paths (empty when the drag carries no files) when a drag enters, while it moves
// (the handler decides whether the drop would be taken) and when it is dropped.
// The signals carry references and must be connected directly. UI thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStringList>

class QMimeData;

// The local file paths of a drag, in the drag's order.
QStringList DraggedFiles(const QMimeData* data);

class TDropImage : public QLabel {
    Q_OBJECT
public:
    explicit TDropImage(QWidget* parent = nullptr);

signals:
    void DragEnter(const QStringList& files);
    void DragOver(const QStringList& files, bool& accept);
    void DragDrop(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class TDropEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDropEdit(QWidget* parent = nullptr);

signals:
    void DragEnter(const QStringList& files);
    void DragOver(const QStringList& files, bool& accept);
    void DragDrop(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};
