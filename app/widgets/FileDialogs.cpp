#include "app/widgets/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>
#include <utility>

namespace {
TFileDialogHook& OpenHook() {
    static TFileDialogHook hook;
    return hook;
}
TFileDialogHook& SaveHook() {
    static TFileDialogHook hook;
    return hook;
}
}  // namespace

QString ToQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString caption = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(' ');
        const QString bracketed = QStringLiteral("(") + patterns + QStringLiteral(")");
        out << (caption.endsWith(bracketed) ? caption : caption + QLatin1Char(' ') + bracketed);
    }
    return out.join(QStringLiteral(";;"));
}

void TOpenDialog::SetExecuteHook(TFileDialogHook hook) {
    OpenHook() = std::move(hook);
}
void TSaveDialog::SetExecuteHook(TFileDialogHook hook) {
    SaveHook() = std::move(hook);
}

bool TOpenDialog::Execute() {
    if (OpenHook()) return OpenHook()(FileName, Filter);
    const QString name =
        QFileDialog::getOpenFileName(owner_, QString(), FileName, ToQtFilter(Filter));
    if (name.isEmpty()) return false;
    FileName = name;
    return true;
}

bool TSaveDialog::Execute() {
    if (SaveHook()) return SaveHook()(FileName, Filter);
    const QString name =
        QFileDialog::getSaveFileName(owner_, QString(), FileName, ToQtFilter(Filter));
    if (name.isEmpty()) return false;
    FileName = name;
    return true;
}
