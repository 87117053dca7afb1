// The open and save dialogs as the handlers use them: a filter in the form
// "Caption|patterns|Caption|patterns" (patterns separated by ";"), the chosen file name, and
// Execute(), which runs the dialog modally and returns true when a file was chosen.
// Tests replace the dialog with a hook so that nothing modal ever opens.
// UI thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// The hook gets the file name the dialog would start with and the filter; it sets the chosen
// name and returns true, or returns false for a cancelled dialog.
using TFileDialogHook = std::function<bool(QString& fileName, const QString& filter)>;

// "A|*.x;*.y|B|*.z" -> "A (*.x *.y);;B (*.z)"; a caption that already ends with its
// patterns in brackets is kept as it is.
QString ToQtFilter(const QString& filter);

// What the two dialogs share: the owner, the filter and the chosen file name.
class TFileDialog {
public:
    explicit TFileDialog(QWidget* owner) : owner_(owner) {}

    QString Filter;
    QString FileName;

protected:
    QWidget* owner_;
};

class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(QWidget* owner = nullptr) : TFileDialog(owner) {}

    bool Execute();

    static void SetExecuteHook(TFileDialogHook hook);
};

class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(QWidget* owner = nullptr) : TFileDialog(owner) {}

    bool Execute();

    static void SetExecuteHook(TFileDialogHook hook);
};
