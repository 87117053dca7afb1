#include "app/widgets/DropTargets.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QStringList DraggedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files << url.toLocalFile();
    }
    return files;
}

namespace {
// The enter event is always taken, so that the move events follow and decide.
template <class Target>
void Enter(Target* t, QDragEnterEvent* e) {
    emit t->DragEnter(DraggedFiles(e->mimeData()));
    e->acceptProposedAction();
}

template <class Target>
void Move(Target* t, QDragMoveEvent* e) {
    bool accept = false;
    emit t->DragOver(DraggedFiles(e->mimeData()), accept);
    if (accept) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

template <class Target>
void Drop(Target* t, QDropEvent* e) {
    e->acceptProposedAction();
    emit t->DragDrop(DraggedFiles(e->mimeData()));
}
}  // namespace

TDropImage::TDropImage(QWidget* parent) : QLabel(parent) {
    setAcceptDrops(true);
}
void TDropImage::dragEnterEvent(QDragEnterEvent* e) {
    Enter(this, e);
}
void TDropImage::dragMoveEvent(QDragMoveEvent* e) {
    Move(this, e);
}
void TDropImage::dropEvent(QDropEvent* e) {
    Drop(this, e);
}

TDropEdit::TDropEdit(QWidget* parent) : QLineEdit(parent) {
    setAcceptDrops(true);
}
void TDropEdit::dragEnterEvent(QDragEnterEvent* e) {
    Enter(this, e);
}
void TDropEdit::dragMoveEvent(QDragMoveEvent* e) {
    Move(this, e);
}
void TDropEdit::dropEvent(QDropEvent* e) {
    Drop(this, e);
}
