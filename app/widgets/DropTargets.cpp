#include "app/widgets/DropTargets.h"

#include <unistd.h>

#include <QMimeData>
#include <QUrl>

namespace {
// Whether a file URL's host is this machine: none, "localhost" or the machine's own name. A
// file URL of another host ("file://server/share/x") names no local file; its path read
// alone ("/server/share/x") would be another file or none.
bool IsThisHost(const QString& host) {
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return false;
    return host.compare(QString::fromLocal8Bit(name), Qt::CaseInsensitive) == 0;
}
}  // namespace

QStringList DraggedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !IsThisHost(url.host())) continue;
        // Read without the host, which toLocalFile() would keep as a leading "//host".
        QUrl local(url);
        local.setHost(QString());
        files << local.toLocalFile();
    }
    return files;
}
