#include "app/widgets/FileDialogs.h"

#include <QFileDialog>
#include <QObject>
#include <QStringList>
#include <utility>

namespace {
TFileDialogHook& OpenHook() {
    static TFileDialogHook hook;
    return hook;
}

TFileDialogTypeHook& SaveHook() {
    static TFileDialogTypeHook hook;
    return hook;
}

// Whether the last part of a path (after its last "/") holds a ".".
bool HasExtension(const QString& fileName) {
    return fileName.lastIndexOf(QLatin1Char('.')) > fileName.lastIndexOf(QLatin1Char('/'));
}

// `name` with the extension `suffix` (without its dot) unless it has an extension to keep.
// A name that ends with its dot takes the extension after that dot.
QString Completed(const QString& name, const QString& suffix,
                  const std::function<bool(const QString&)>& keeps) {
    if (suffix.isEmpty() || name.isEmpty() || name.endsWith(QLatin1Char('/'))) return name;
    if (HasExtension(name) && (!keeps || keeps(name))) return name;
    return name.endsWith(QLatin1Char('.')) ? name + suffix : name + QLatin1Char('.') + suffix;
}

// The save dialog completes the typed name as it is confirmed, before its own check for an
// existing file, so that the overwrite question names the file that will be written. (Its own
// default suffix only covers names without any ".".)
class CompletingSaveDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::function<QString(const QString&)> complete;

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && complete) {
            const QString done = complete(files.first());
            if (done != files.first()) selectFile(done);
        }
        QFileDialog::accept();
    }
};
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

QString FilterTypeSuffix(const QString& filter, int filterIndex) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    const qsizetype at = 2 * (qsizetype{filterIndex} - 1) + 1;
    if (filterIndex < 1 || at >= parts.size()) return QString();
    const QStringList patterns = parts[at].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (patterns.isEmpty()) return QString();
    const QString pattern = patterns.first().trimmed();
    if (!pattern.startsWith(QLatin1String("*."))) return QString();
    const QString suffix = pattern.mid(2);
    for (const QChar c : suffix) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u'.' || c == u'/' || c.isSpace())
            return QString();
    }
    return suffix;
}

void TOpenDialog::SetExecuteHook(TFileDialogHook hook) {
    OpenHook() = std::move(hook);
}

void TSaveDialog::SetExecuteHook(TFileDialogHook hook) {
    if (!hook) {
        SaveHook() = {};
        return;
    }
    SaveHook() = [hook = std::move(hook)](QString& fileName, const QString& filter, int&) {
        return hook(fileName, filter);
    };
}

void TSaveDialog::SetExecuteTypeHook(TFileDialogTypeHook hook) {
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
    QString name = FileName;
    int index = FilterIndex;
    if (SaveHook()) {
        if (!SaveHook()(name, Filter, index)) return false;
    } else {
        CompletingSaveDialog dialog(owner_);
        // The platform's own dialog would skip the completion before its overwrite question.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        const QStringList types = ToQtFilter(Filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
        if (!types.isEmpty()) dialog.setNameFilters(types);
        if (index >= 1 && index <= types.size()) dialog.selectNameFilter(types[index - 1]);
        if (!FileName.isEmpty()) dialog.selectFile(FileName);
        // The dialog completes a name typed without an extension itself, with the extension
        // of the type shown at that moment, and then asks about an existing file of that name.
        const auto follow = [&dialog, &types, this](const QString& type) {
            dialog.setDefaultSuffix(FilterTypeSuffix(Filter, int(types.indexOf(type)) + 1));
        };
        follow(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
        dialog.complete = [&dialog, &types, this](const QString& typed) {
            const int type = int(types.indexOf(dialog.selectedNameFilter())) + 1;
            return Completed(typed, FilterTypeSuffix(Filter, type), KeepsExtension);
        };
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        name = dialog.selectedFiles().first();
        if (name.isEmpty()) return false;
        const qsizetype chosen = types.indexOf(dialog.selectedNameFilter());
        if (chosen >= 0) index = int(chosen) + 1;
    }
    FileName = Completed(name, FilterTypeSuffix(Filter, index), KeepsExtension);
    FilterIndex = index;
    return true;
}
