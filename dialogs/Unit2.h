// The short-message window: the user writes a message to the author and sends it with one
// HTTP GET to the maker's message service. Created for one showing with the main window as
// owner, shown modally and released afterwards; the HTTP client and the cookies it keeps live
// as long as the window.
//
// UI thread only. Sending blocks the UI thread until the reply, an error or the client's
// time-out (10 s to connect, 30 s in all); the sound keeps playing meanwhile.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <string>

#include "platform/HttpClient.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TShapeLine;
class TShapeRectangle;
namespace Ui {
class TFormSendMessage;
}

class TFormSendMessage : public QDialog {
    Q_OBJECT
public:
    static constexpr int kModalResultClose = 8;

    explicit TFormSendMessage(QWidget* owner);
    ~TFormSendMessage() override;

    // Sends the text of Memo1. An empty text sends nothing. A reply of exactly "Successful!"
    // is announced and closes the window; any other reply is reported as a failure and the
    // window stays open with the text. A transport failure or an HTTP error status is thrown
    // (std::runtime_error) for the caller's error dialog; the window stays open with the text.
    void Button1Click(QObject* Sender = nullptr);

    // The address Button1Click sends to, built from the service's address and the text.
    static std::string MessageRequestUrl(const std::string& serviceUrl, const QString& text);

    // Replaces the service's address in tests (an empty text restores the maker's service).
    static void SetServiceUrlOverride(const std::string& url);

    // Controls, in the order of the layout.
    TShapeRectangle* Rectangle1 = nullptr;
    TShapeLine* Line1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Image7 = nullptr;
    QLabel* Label18 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label3 = nullptr;

    // The HTTP client of this window.
    THttpClient IdHTTP1;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::TFormSendMessage> ui_;
};

// The window of the latest showing; cleared by itself once the window is destroyed.
extern QPointer<TFormSendMessage> FormSendMessage;
