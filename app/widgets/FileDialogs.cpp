#include "app/widgets/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>
#include <utility>

namespace {
// Each kind of dialog has its own hook.
template <class Dialog>
TFileDialogHook& HookOf() {
    static TFileDialogHook hook;
    return hook;
}

// Runs the hook when one is set, otherwise asks the user through `ask` (given the filter in
// Qt's form); a chosen name replaces `fileName`, a cancelled dialog leaves it as it was.
template <class Dialog, class Ask>
bool Run(QString& fileName, const QString& filter, Ask ask) {
    if (HookOf<Dialog>()) return HookOf<Dialog>()(fileName, filter);
    const QString name = ask(ToQtFilter(filter));
    if (name.isEmpty()) return false;
    fileName = name;
    return true;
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
    HookOf<TOpenDialog>() = std::move(hook);
}
void TSaveDialog::SetExecuteHook(TFileDialogHook hook) {
    HookOf<TSaveDialog>() = std::move(hook);
}

bool TOpenDialog::Execute() {
    return Run<TOpenDialog>(FileName, Filter, [this](const QString& filter) {
        return QFileDialog::getOpenFileName(owner_, QString(), FileName, filter);
    });
}

bool TSaveDialog::Execute() {
    return Run<TSaveDialog>(FileName, Filter, [this](const QString& filter) {
        return QFileDialog::getSaveFileName(owner_, QString(), FileName, filter);
    });
}
