// The open and save dialogs as the handlers use them: a filter in the form
// "Caption|patterns|Caption|patterns" (patterns separated by ";"), the chosen file name and
// file type, and Execute(), which runs the dialog modally and returns true when a file was
// chosen. Tests replace the dialog with a hook so that nothing modal ever opens.
// UI thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// The hook gets the file name the dialog would start with and the filter; it sets the chosen
// name and returns true, or returns false for a cancelled dialog.
using TFileDialogHook = std::function<bool(QString& fileName, const QString& filter)>;
// The same, also given the file type: `filterIndex` holds the type the dialog starts with
// (FilterIndex) and the hook sets the type the user chose.
using TFileDialogTypeHook =
    std::function<bool(QString& fileName, const QString& filter, int& filterIndex)>;

// "A|*.x;*.y|B|*.z" -> "A (*.x *.y);;B (*.z)"; a caption that already ends with its
// patterns in brackets is kept as it is.
QString ToQtFilter(const QString& filter);

// The extension, without its dot, that file type `filterIndex` (1 = the first) of a filter
// stands for: "mp3" for a type whose first pattern is "*.mp3". Empty when there is no such
// type or its pattern names no single extension ("*", "*.*", "*.mp?").
QString FilterTypeSuffix(const QString& filter, int filterIndex);

// What the two dialogs share: the owner, the filter, the chosen file name and file type.
class TFileDialog {
public:
    explicit TFileDialog(QWidget* owner) : owner_(owner) {}

    QString Filter;
    QString FileName;
    // The chosen file type, 1 for the first type of the filter.
    int FilterIndex = 1;

protected:
    QWidget* owner_;
};

class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(QWidget* owner = nullptr) : TFileDialog(owner) {}

    bool Execute();

    static void SetExecuteHook(TFileDialogHook hook);
};

// A name typed without an extension (no "." after the last "/") gets the extension of the
// chosen file type, so that the type chosen in the dialog is the type of the file written; so
// does a name whose apparent extension KeepsExtension refuses ("Vol.2 live", "my.song"). A
// typed extension that it takes is kept as it is. Blanks and dots that end a typed name are
// dropped first ("song.mp3 " is "song.mp3"), and a typed name is one name, double quotes
// included. In the real dialog a typed name stands in the folder shown unless it is a path
// (a leading "~" is the home folder); the name of an existing folder opens that folder, and
// whenever the completed name is an existing file the dialog asks, naming that file, before
// it replaces it: "no" keeps the dialog open. Return and the Save button confirm alike.
class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(QWidget* owner = nullptr) : TFileDialog(owner) {}

    bool Execute();

    // Whether the extension of a typed name (the text from its last ".") is one to keep.
    // Unset: every extension is kept.
    std::function<bool(const QString& fileName)> KeepsExtension;

    // A hook that does not choose a file type leaves FilterIndex as it was.
    static void SetExecuteHook(TFileDialogHook hook);
    static void SetExecuteTypeHook(TFileDialogTypeHook hook);
};
