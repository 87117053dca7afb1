/*
 * Shows a modal QMessageBox unless a hook is set, in which case the hook answers instead. The icon
 * follows the message type, the title is the application name and the buttons come from the flags.
 * The button pressed is mapped back to its flag.
 */
#include "gui/MessageDlg.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

namespace {
TMessageDlgHook& Hook() {
    static TMessageDlgHook hook;
    return hook;
}
}  // namespace

void SetMessageDlgHook(TMessageDlgHook hook) { Hook() = std::move(hook); }

unsigned MessageDlg(const QString& msg, TMsgDlgType type, unsigned buttons) {
    // A non-empty hook replaces the box entirely, so nothing is shown.
    if (Hook()) return Hook()(msg, type, buttons);

    // Parented to the active window, or to none when no window is active.
    QMessageBox box(QApplication::activeWindow());
    switch (type) {
        case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
        case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
        case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
        case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    }
    box.setWindowTitle(QApplication::applicationName());
    box.setText(msg);
    QMessageBox::StandardButtons std;
    if (buttons & mbYes) std |= QMessageBox::Yes;
    if (buttons & mbNo) std |= QMessageBox::No;
    if (buttons & mbOK) std |= QMessageBox::Ok;
    // Flags with none of the three bits still give the box an OK button.
    if (!std) std = QMessageBox::Ok;
    box.setStandardButtons(std);
    switch (box.exec()) {
        case QMessageBox::Yes: return mbYes;
        case QMessageBox::No: return mbNo;
        case QMessageBox::Ok: return mbOK;
        // Any other result, such as a box dismissed without one of these buttons, gives 0.
        default: return 0;
    }
}
