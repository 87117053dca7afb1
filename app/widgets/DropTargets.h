// Controls that take files dropped on them: a picture and an edit box. They report the list of
// dragged file paths (empty when the drag carries no files) when a drag enters, while it moves
// (the handler decides whether the drop would be taken) and when it is dropped.
// The signals carry references and must be connected directly. UI thread only.
#pragma once

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

class QMimeData;

// The local file paths of a drag, in the drag's order: of its file URLs those without a host
// or with this machine's; other URLs (http:, smb:, another host's files) are left out.
QStringList DraggedFiles(const QMimeData* data);

// The drag handling of both controls over Qt's `QtBase`; `Target` is the concrete control,
// which declares the signals (a QObject subclass with signals cannot be a template itself).
template <class Target, class QtBase>
class TDropTarget : public QtBase {
public:
    explicit TDropTarget(QWidget* parent) : QtBase(parent) { this->setAcceptDrops(true); }

protected:
    // The enter event is always taken, so that the move events follow and decide.
    void dragEnterEvent(QDragEnterEvent* e) override {
        emit self()->DragEnter(DraggedFiles(e->mimeData()));
        e->acceptProposedAction();
    }

    void dragMoveEvent(QDragMoveEvent* e) override {
        bool accept = false;
        emit self()->DragOver(DraggedFiles(e->mimeData()), accept);
        if (accept) {
            e->acceptProposedAction();
        } else {
            e->ignore();
        }
    }

    void dropEvent(QDropEvent* e) override {
        e->acceptProposedAction();
        emit self()->DragDrop(DraggedFiles(e->mimeData()));
    }

private:
    Target* self() { return static_cast<Target*>(this); }
};

class TDropImage : public TDropTarget<TDropImage, QLabel> {
    Q_OBJECT
public:
    explicit TDropImage(QWidget* parent = nullptr) : TDropTarget(parent) {}

signals:
    void DragEnter(const QStringList& files);
    void DragOver(const QStringList& files, bool& accept);
    void DragDrop(const QStringList& files);
};

class TDropEdit : public TDropTarget<TDropEdit, QLineEdit> {
    Q_OBJECT
public:
    explicit TDropEdit(QWidget* parent = nullptr) : TDropTarget(parent) {}

signals:
    void DragEnter(const QStringList& files);
    void DragOver(const QStringList& files, bool& accept);
    void DragDrop(const QStringList& files);
};
