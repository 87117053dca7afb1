#include "app/widgets/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <utility>

#include "app/SourcePath.h"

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

// The save dialog decides itself which file a confirmed name stands for, whether it came with
// Return, the Save button or a double click: Qt's dialog would ask about an existing file
// before our completion (and, while the name box has the focus, its own check keeps the name
// as typed even after the completed one was selected), so that the completed name replaced a
// file unasked. Qt's test for a folder also takes a relative name as relative to the working
// directory, and it reads text with double quotes as a list of quoted names ("a" "b"), of
// which a save takes the first: "my "best" song" would write "best". Here a typed name is one
// name, quotes and all; the name of an existing folder opens that folder; and the question
// about an existing file is asked about the file that will be written.
class CompletingSaveDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::function<QString(const QString&)> complete;
    // The file chosen, once the dialog has been confirmed with a typed name.
    QString chosen;

    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit != nullptr ? edit->text() : QString();
        // Nothing typed: Qt's own handling, which opens the folder shown.
        if (typed.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        const QString path = TypedPath(typed);
        if (QFileInfo(path).isDir()) {
            OpenFolder(edit, path);
            return;
        }
        Choose(edit, complete ? complete(path) : path);
    }

private:
    // The typed name as a path: as it stands in the folder shown (or as typed, when absolute),
    // otherwise with a leading "~" for the home folder.
    QString TypedPath(const QString& typed) const {
        const QString inFolder = directory().absoluteFilePath(typed);
        if (QFileInfo::exists(inFolder)) return inFolder;
        return directory().absoluteFilePath(WithHomeFolder(typed));
    }

    void OpenFolder(QLineEdit* edit, const QString& folder) {
        setDirectory(folder);
        edit->clear();
    }

    void Choose(QLineEdit* edit, const QString& path) {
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
        chosen = path;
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
        dialog.complete = [&dialog, &types, this](const QString& typed) {
            const int type = int(types.indexOf(dialog.selectedNameFilter())) + 1;
            return Completed(typed, FilterTypeSuffix(Filter, type), KeepsExtension);
        };
        if (dialog.exec() != QDialog::Accepted) return false;
        if (!dialog.chosen.isEmpty()) {
            name = dialog.chosen;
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
