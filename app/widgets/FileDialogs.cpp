#include "app/widgets/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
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

// `name` without the blanks and dots that end it ("song.mp3 ", "song."), which are hardly
// ever meant and would hide the extension. A last part that is nothing else stays as it is.
QString WithoutTrailingBlanksAndDots(const QString& name) {
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1] == u'.' || name[end - 1].isSpace())) --end;
    if (end <= name.lastIndexOf(QLatin1Char('/')) + 1) return name;
    return name.left(end);
}

// `name` with the extension `suffix` (without its dot) unless it has an extension to keep.
QString Completed(const QString& typed, const QString& suffix,
                  const std::function<bool(const QString&)>& keeps) {
    const QString name = WithoutTrailingBlanksAndDots(typed);
    if (suffix.isEmpty() || name.isEmpty() || name.endsWith(QLatin1Char('/'))) return name;
    if (HasExtension(name) && (!keeps || keeps(name))) return name;
    return name + QLatin1Char('.') + suffix;
}

// The save dialog completes the typed name as it is confirmed, before its own check for an
// existing file, so that the overwrite question names the file that will be written. (Its own
// default suffix only covers names without any ".".) The name of an existing folder opens
// that folder, as Save does in any file dialog.
//
// Qt's dialog reads text with double quotes as a list of quoted names ("a" "b"), of which a
// save takes the first: "my "best" song" would write "best". A typed name is one name here,
// quotes and all, and this dialog confirms it itself.
class CompletingSaveDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::function<QString(const QString&)> complete;
    // The name confirmed as typed, when it held a double quote.
    QString literal;

    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit != nullptr ? edit->text() : QString();
        if (!typed.isEmpty()) {
            const QString inFolder = directory().absoluteFilePath(typed);
            // Qt's own test for a folder takes a relative name as relative to the working
            // directory, and so gives the folder's name the type's extension.
            if (QFileInfo(inFolder).isDir()) {
                OpenFolder(edit, inFolder);
                return;
            }
            if (typed.contains(QLatin1Char('"'))) {
                AcceptLiteral(edit, inFolder);
                return;
            }
        }
        const QStringList files = selectedFiles();
        if (files.size() == 1 && complete) {
            const QString done = complete(files.first());
            if (done != files.first()) selectFile(done);
        }
        QFileDialog::accept();
    }

private:
    void OpenFolder(QLineEdit* edit, const QString& folder) {
        setDirectory(folder);
        edit->clear();
    }

    void AcceptLiteral(QLineEdit* edit, QString path) {
        if (complete) path = complete(path);
        const QFileInfo info(path);
        if (info.isDir()) {
            OpenFolder(edit, path);
            return;
        }
        if (info.exists() && !testOption(DontConfirmOverwrite)) {
            const auto answer = QMessageBox::warning(
                this, windowTitle(),
                tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) return;
        }
        literal = path;
        QDialog::accept();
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
        const QStringList types =
            ToQtFilter(Filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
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
        if (dialog.exec() != QDialog::Accepted) return false;
        if (!dialog.literal.isEmpty()) {
            name = dialog.literal;
        } else {
            const QStringList files = dialog.selectedFiles();
            if (files.isEmpty()) return false;
            name = files.first();
        }
        if (name.isEmpty()) return false;
        const qsizetype chosen = types.indexOf(dialog.selectedNameFilter());
        if (chosen >= 0) index = int(chosen) + 1;
    }
    FileName = Completed(name, FilterTypeSuffix(Filter, index), KeepsExtension);
    FilterIndex = index;
    return true;
}
