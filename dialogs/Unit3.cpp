/*
 * Builds the version dialog from its generated form, copies the control pointers into the public
 * fields and wires Button6 and the link label Label3 to their handlers. Button6 ends the modal run
 * with kModalResultClose. Label3 opens the maker's site when clicked and changes its link look on
 * hover, each handler run through Guarded so that a thrown exception ends in an error dialog.
 * Escape and close requests are refused. FormCreate runs last in the constructor and fills in the
 * version text.
 */
#include "dialogs/Unit3.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "gui/FormHelper.h"
#include "gui/Guard.h"
#include "gui/LinkLabel.h"
#include "gui/Opacity.h"
#include "gui/Shapes.h"
#include "dialogs/DialogPictures.h"
#include "platform/MakerSite.h"
#include "platform/OpenUrl.h"
#include "ui_Unit3.h"

QPointer<TVersionDlg> VersionDlg;

TVersionDlg::TVersionDlg(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TVersionDlg>()) {
    InitDialogPictures();
    ui_->setupUi(this);
    // The fields alias widgets that the dialog owns through Qt parenting; they must be set before
    // the connections and FormCreate, which use them.
    Image1 = ui_->Image1;
    Rectangle1 = ui_->Rectangle1;
    Button6 = ui_->Button6;
    Label18 = ui_->Label18;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label4 = ui_->Label4;

    // A tool window with a title but no buttons in it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Only stores the placement setting; TFormHelper::UpdateFormPosition applies it, centring over
    // the owner when that is a window.
    SetFormPosition(this, TFormPosition::poOwnerFormCenter);
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Later controls lie above earlier ones, so these two pass mouse events on to whatever lies
    // beneath them.
    Label18->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetOpacity(Button6, 0.6);

    // exec() then returns 8.
    connect(Button6, &QPushButton::clicked, this, [this] { done(kModalResultClose); });
    // Label3 is passed as the sender so that SetLinkLook restyles that label.
    connect(Label3, &TSiteLinkLabel::Click, this,
            [this] { Guarded([&] { Label3Click(Label3); }); });
    connect(Label3, &TSiteLinkLabel::MouseEnter, this,
            [this] { Guarded([&] { Label3MouseEnter(Label3); }); });
    connect(Label3, &TSiteLinkLabel::MouseLeave, this,
            [this] { Guarded([&] { Label3MouseLeave(Label3); }); });

    FormCreate(this);
}

TVersionDlg::~TVersionDlg() = default;

void TVersionDlg::FormCreate(QObject*) {
    Label2->setText(QStringLiteral("1.01 ") + QStringLiteral("(OSX)"));
}

void TVersionDlg::Label3Click(QObject*) {
    OpenUrl(QString::fromStdString(MakerSiteUrl()));
}

void TVersionDlg::Label3MouseEnter(QObject* Sender) {
    // With a null or non-label Sender, as in tests calling with the default, Label3 is restyled.
    SetLinkLook(Sender, Label3, true);
}

void TVersionDlg::Label3MouseLeave(QObject* Sender) {
    SetLinkLook(Sender, Label3, false);
}

void TVersionDlg::keyPressEvent(QKeyEvent* e) {
    // Escape would end the modal run; only Button6 may.
    if (e->key() == Qt::Key_Escape) {
        // Accepting keeps the key from reaching QDialog's handling.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TVersionDlg::closeEvent(QCloseEvent* e) {
    // Closing from the window manager (a shortcut, a menu) is refused as well.
    e->ignore();
}
