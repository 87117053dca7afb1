/*
 * Maps the source box's text to a file path; WithHomeFolder is the last step of SourcePath.
 */
#include "app/SourcePath.h"

#include <QDir>
#include <QFileInfo>

QString SourcePath(const QString& text) {
    if (text.isEmpty() || QFileInfo::exists(text)) return text;
    QString path = text.trimmed();
    if (path.size() >= 2) {
        const QChar first = path.front();
        if ((first == u'"' || first == u'\'') && path.back() == first)
            path = path.mid(1, path.size() - 2);
    }
    return WithHomeFolder(path);
}

QString WithHomeFolder(const QString& path) {
    // Only a bare tilde or one followed by a slash expands; "~name" stays as written.
    if (path == u'~' || path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}
