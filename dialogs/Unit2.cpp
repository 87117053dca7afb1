/*
 * The message window's behaviour. The constructor builds the layout, exposes its controls by name
 * and wires the send and close buttons. Sending reads the memo, builds a GET address from the
 * service address and the text, and judges the reply by its exact body. A process-wide override,
 * read on every send, replaces the service's address when it is not empty.
 */
#include "dialogs/Unit2.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "gui/FormHelper.h"
#include "gui/Guard.h"
#include "gui/MessageDlg.h"
#include "gui/Shapes.h"
#include "dialogs/DialogPictures.h"
#include "platform/CodePage.h"
#include "platform/HttpEncode.h"
#include "platform/MakerSite.h"
#include "ui_Unit2.h"

QPointer<TFormSendMessage> FormSendMessage;

namespace {

std::string& ServiceUrlOverride() {
    // Being function-local, the override exists on first use whatever the static initialisation
    // order.
    static std::string url;
    return url;
}

}  // namespace

TFormSendMessage::TFormSendMessage(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormSendMessage>()) {
    // The pictures must be registered before setupUi, whose layout first uses them.
    InitDialogPictures();
    ui_->setupUi(this);
    Rectangle1 = ui_->Rectangle1;
    Line1 = ui_->Line1;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Memo1 = ui_->Memo1;
    Button1 = ui_->Button1;
    Image7 = ui_->Image7;
    Label18 = ui_->Label18;
    Button2 = ui_->Button2;
    Image1 = ui_->Image1;
    Label3 = ui_->Label3;

    // A fixed border whose title bar offers only the close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    SetFormPosition(this, TFormPosition::poOwnerFormCenter);
    // Icons and captions drawn over the buttons let clicks through, so pressing on them still
    // presses the button beneath.
    for (QLabel* inButton : {Image7, Label18, Image1, Label3})
        inButton->setAttribute(Qt::WA_TransparentForMouseEvents);

    IdHTTP1.SetAccept("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    IdHTTP1.SetUserAgent("Mozilla/3.0 (compatible; Indy Library)");

    connect(Button1, &QPushButton::clicked, this,
            [this] { Guarded([&] { Button1Click(Button1); }); });
    // Ends the modal showing with kModalResultClose rather than a plain close.
    connect(Button2, &QPushButton::clicked, this, [this] { done(kModalResultClose); });
}

TFormSendMessage::~TFormSendMessage() = default;

void TFormSendMessage::SetServiceUrlOverride(const std::string& url) {
    ServiceUrlOverride() = url;
}

std::string TFormSendMessage::MessageRequestUrl(const std::string& serviceUrl,
                                                const QString& text) {
    // The text and the product string each pass through UnicodeToAnsi and then HTTPEncode before
    // they enter the query.
    const std::string main = HTTPEncode(UnicodeToAnsi(text));
    const std::string soft = HTTPEncode(UnicodeToAnsi(
        QString::fromUtf8(kProductString.data(), static_cast<qsizetype>(kProductString.size()))));
    // The "?" is appended unconditionally, so serviceUrl must carry no query of its own.
    return serviceUrl + "?Pass=" + std::string(kMessageAccessCode) + "&Main=" + main +
           "&soft=" + soft;
}

void TFormSendMessage::Button1Click(QObject*) {
    // The memo's lines joined by line feeds, without a break after the last line.
    const QString text = Memo1->toPlainText();
    // Only a truly empty memo returns; text made only of spaces is still sent.
    if (text.isEmpty()) return;

    const std::string service =
        ServiceUrlOverride().empty() ? MessageServiceUrl() : ServiceUrlOverride();
    const std::string body = IdHTTP1.Get(MessageRequestUrl(service, text));

    // The comparison is exact, so a body with a trailing newline counts as a failure and the
    // window stays open.
    if (body == "Successful!") {
        MessageDlg(QStringLiteral("送信が完了しました。"), TMsgDlgType::mtInformation, mbOK);
        close();
    } else {
        MessageDlg(QStringLiteral("送信に失敗しました。時間をおいてもう一度お試しください。"),
                   TMsgDlgType::mtError, mbOK);
    }
}

void TFormSendMessage::keyPressEvent(QKeyEvent* e) {
    // Escape would close the window and lose the text; it closes only by its buttons and its
    // title bar.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
