// The online help, the version link and the launch of the auxiliary windows.
#include <QLabel>
#include <QPointer>

#include "app/Form1.h"
#include "gui/FormHelper.h"
#include "gui/LinkLabel.h"
#include "gui/MessageDlg.h"
#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"
#include "platform/MakerSite.h"
#include "platform/OpenUrl.h"

namespace {

// Creates the window with `owner` as its owner, centres it, runs it modally and releases it
// afterwards, also when centring or showing fails (the failure then goes on to the caller).
template <class TWindow>
void RunAuxiliaryWindow(QPointer<TWindow>& variable, QWidget* owner) {
    TWindow* window = new TWindow(owner);
    variable = window;
    try {
        TFormHelper::UpdateFormPosition(window);
        window->exec();
    } catch (...) {
        window->deleteLater();
        throw;
    }
    window->deleteLater();
}

}  // namespace

void TForm1::Button7Click(QObject*) {
    if (MessageDlg(QStringLiteral("オンラインヘルプを開きますか？"), TMsgDlgType::mtConfirmation,
                   mbYes | mbNo) == mbYes) {
        OpenUrl(QString::fromStdString(OnlineManualUrl()));
    }
}

void TForm1::Button6Click(QObject*) {
    RunAuxiliaryWindow(FormSendMessage, this);
}

void TForm1::VersionLabelClick(QObject*) {
    RunAuxiliaryWindow(VersionDlg, this);
}

void TForm1::VersionLabelMouseEnter(QObject* Sender) {
    SetLinkLook(Sender, VersionLabel, true);
}

void TForm1::VersionLabelMouseLeave(QObject* Sender) {
    SetLinkLook(Sender, VersionLabel, false);
}
