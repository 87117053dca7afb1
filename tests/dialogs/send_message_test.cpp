// The short-message window against a message service that the test starts on 127.0.0.1.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/FormHelper.h"
#include "gui/Shapes.h"
#include "dialogs/Unit2.h"
#include "platform/CodePage.h"
#include "platform/MakerSite.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/platform/loopback_http_server.h"

namespace {

using Response = TLoopbackHttpServer::Response;

// These are the exact texts of the outcome dialogs. A dialog for a thrown failure must differ from
// both.
const QString kDone = QStringLiteral("送信が完了しました。");
const QString kFailed = QStringLiteral("送信に失敗しました。時間をおいてもう一度お試しください。");
// UseService appends this path to the loopback server's base, and every expected request line
// starts with it.
const std::string kPath = "/cgi-bin/Quillnote/message.cgi";

// Returns the first line of a raw request head, up to the first CRLF, or the whole head when there
// is no CRLF.
std::string RequestLine(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

// Builds the request line expected for an already encoded Main value: the access code, the text
// and the fixed soft tag in a GET over HTTP/1.1. For example, main "a+b%26c" gives "GET
// <path>?Pass=<code>&Main=a+b%26c&soft=Tamberlo+1.01 HTTP/1.1".
std::string Expected(const std::string& main) {
    return "GET " + kPath + "?Pass=" + std::string(kMessageAccessCode) + "&Main=" + main +
           "&soft=Tamberlo+1.01 HTTP/1.1";
}

class SendMessageTest : public ::testing::Test {
protected:
    // The locale decides the code page the text is converted to. Each test therefore starts from a
    // fixed Japanese locale, and TearDown clears both overrides so later tests inherit neither.
    void SetUp() override { SetUserLocaleOverride(QStringLiteral("ja_JP.UTF-8")); }
    void TearDown() override {
        TFormSendMessage::SetServiceUrlOverride({});
        SetUserLocaleOverride({});
    }
    static void UseService(const std::string& base) {
        TFormSendMessage::SetServiceUrlOverride(base + kPath);
    }
};

TEST_F(SendMessageTest, Layout) {
    QWidget owner;
    TFormSendMessage w(&owner);
    w.ensurePolished();  // fonts given in the layout's style sheets apply from here on
    EXPECT_EQ(w.windowTitle(), QStringLiteral("一言メッセージ送信"));
    EXPECT_EQ(w.size(), QSize(406, 249));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(FormPosition(&w), TFormPosition::poOwnerFormCenter);

    EXPECT_EQ(w.Label1->text(), QStringLiteral("一言メッセージ"));
    EXPECT_EQ(w.Label1->font().pixelSize(), 20);
    EXPECT_TRUE(w.Label1->font().bold());
    EXPECT_EQ(w.Label2->text(),
              QStringLiteral("作者へメッセージを送ることができます。お気軽にご利用ください。"));
    EXPECT_EQ(w.Label18->text(), QStringLiteral("  送 る"));
    EXPECT_EQ(w.Label3->text(), QStringLiteral(" 閉じる"));
    EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(w.Rectangle1->fillColor(), QColor(Qt::white));
    EXPECT_EQ(w.Line1->strokeColor(), QColor(128, 128, 128));
    EXPECT_FALSE(w.Image7->pixmap().isNull());
    EXPECT_FALSE(w.Image1->pixmap().isNull());
    // Image7 and Label18 lie inside Button1, and Image1 and Label3 inside Button2, so their places
    // are relative to the button.
    ExpectPlaces({{w.Rectangle1, {0, 0, 406, 65}},
                  {w.Line1, {0, 65, 406, 8}},
                  {w.Label1, {16, 8, 177, 25}},
                  {w.Label2, {32, 32, 449, 25}},
                  {w.Memo1, {8, 72, 393, 137}},
                  {w.Button1, {128, 216, 73, 25}},
                  {w.Image7, {0, 0, 26, 25}},
                  {w.Label18, {26, 0, 47, 25}},
                  {w.Button2, {208, 216, 73, 25}},
                  {w.Image1, {0, 0, 26, 25}},
                  {w.Label3, {26, 0, 47, 25}}});
    // The pictures and captions inside the buttons leave the clicks to the buttons.
    EXPECT_EQ(w.childAt(w.Button1->geometry().topLeft() + QPoint(5, 5)), w.Button1);
    EXPECT_EQ(w.childAt(w.Button2->geometry().center()), w.Button2);
}

// The text as the service receives it: converted to the locale's code page and form encoded.
TEST_F(SendMessageTest, RequestCarriesTheEncodedTextExactly) {
    // This server answers every request with the success body, so only the recorded request lines
    // matter here.
    TLoopbackHttpServer server([](const std::string&) {
        return Response{200, "OK", "Successful!", {}};
    });
    UseService(server.Base());
    struct Case {
        const char16_t* text;
        const char* locale;
        std::string main;
    };
    // Space becomes +, & becomes %26, % becomes %25 and a line break becomes %0A. U+3042 is two
    // bytes in the Japanese code page. A character the locale's code page lacks becomes ? (%3F),
    // as é does under ja_JP and U+3042 does under fr_FR.
    const Case cases[] = {
        {u"a b&c", "ja_JP.UTF-8", "a+b%26c"},
        {u"100%", "ja_JP.UTF-8", "100%25"},
        {u"ab\ncd", "ja_JP.UTF-8", "ab%0Acd"},
        {u"\n", "ja_JP.UTF-8", "%0A"},  // only an empty second line
        {u"\u3042", "ja_JP.UTF-8", "%82%A0"},
        {u"\u00E9", "ja_JP.UTF-8", "%3F"},
        {u"\u00E9", "fr_FR.UTF-8", "%E9"},
        {u"\u3042", "fr_FR.UTF-8", "%3F"},
    };
    // The recorder swallows the outcome dialogs, so Button1Click never waits on a modal box.
    TMessageRecorder messages;
    for (const Case& c : cases) {
        SetUserLocaleOverride(QString::fromLatin1(c.locale));
        // Each case gets a fresh window, so no text or state carries over from the one before.
        TFormSendMessage w(nullptr);
        w.Memo1->setPlainText(QString::fromUtf16(c.text));
        w.Button1Click(w.Button1);
    }
    const auto requests = server.Requests();
    // There is one request per case, in order, so requests[i] pairs with cases[i].
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(RequestLine(requests[i]), Expected(cases[i].main)) << i;
        // Every request must carry these exact Accept and User-Agent lines and no Authorization
        // header.
        EXPECT_NE(requests[i].find("\r\nAccept: text/html,application/xhtml+xml,application/xml;"
                                   "q=0.9,*/*;q=0.8\r\n"),
                  std::string::npos);
        EXPECT_NE(requests[i].find("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"),
                  std::string::npos);
        EXPECT_EQ(requests[i].find("Authorization"), std::string::npos);
    }
}

TEST_F(SendMessageTest, EmptyTextSendsNothing) {
    TLoopbackHttpServer server([](const std::string&) {
        return Response{200, "OK", "Successful!", {}};
    });
    UseService(server.Base());
    TMessageRecorder messages;
    TFormSendMessage w(nullptr);
    w.show();
    w.Button1->click();
    // An empty memo sends no request and shows no dialog, and the window stays open.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(w.isVisible());
}

// Each reply, sent through the button as the user would: the dialogs shown and whether the
// window is still open with its text.
TEST_F(SendMessageTest, OutcomeOfEachReply) {
    struct Case {
        const char* name;
        int status;  // 0: nothing listens
        std::string body;
        std::vector<QString> dialogs;  // texts; an empty text stands for the error dialog of a
                                       // thrown failure, checked by its type
        bool open;
    };
    // Only the exact body "Successful!" with status 200 counts as success. A trailing newline,
    // lower case or an empty body shows kFailed and keeps the window open. A non-200 status or an
    // unreachable port shows some other error dialog.
    const Case cases[] = {
        {"success", 200, "Successful!", {kDone}, false},
        {"line break", 200, "Successful!\n", {kFailed}, true},
        {"lower case", 200, "successful!", {kFailed}, true},
        {"empty body", 200, "", {kFailed}, true},
        {"not found", 404, "Successful!", {QString()}, true},
        {"server error", 500, "", {QString()}, true},
        {"closed port", 0, "", {QString()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is built from the current case, and the server lives only for this iteration.
        TLoopbackHttpServer server([&](const std::string&) {
            return Response{c.status, c.status == 200 ? "OK" : "Failed", c.body, {}};
        });
        // For status 0 the service points at a port where nothing listens, so the send fails
        // before any server sees it and the request count stays 0.
        UseService(c.status == 0
                       ? "http://127.0.0.1:" + std::to_string(TLoopbackHttpServer::ClosedPort())
                       : server.Base());
        TMessageRecorder messages;
        TFormSendMessage w(nullptr);
        w.show();
        w.Memo1->setPlainText(QStringLiteral("こんにちは\nsecond line"));
        w.Button1->click();  // through the binding, as a click
        ASSERT_EQ(messages.shown.size(), c.dialogs.size());
        for (size_t i = 0; i < c.dialogs.size(); ++i) {
            if (c.dialogs[i].isEmpty()) {
                EXPECT_EQ(messages.shown[i].type, TMsgDlgType::mtError);
                EXPECT_NE(messages.shown[i].text, kFailed);
                EXPECT_NE(messages.shown[i].text, kDone);
                // A closed port has no status, so the check for the code in the text applies only
                // when a server replied.
                if (c.status != 0) {
                    EXPECT_TRUE(messages.shown[i].text.contains(QString::number(c.status)))
                        << messages.shown[i].text.toStdString();
                }
            } else {
                EXPECT_EQ(messages.shown[i].text, c.dialogs[i]);
                // Success shows an information dialog and failure an error dialog, so the expected
                // type follows whether the window stays open.
                EXPECT_EQ(messages.shown[i].type,
                          c.open ? TMsgDlgType::mtError : TMsgDlgType::mtInformation);
                EXPECT_EQ(messages.shown[i].buttons, unsigned{mbOK});
            }
        }
        EXPECT_EQ(w.isVisible(), c.open);
        // The typed text survives every outcome, success included.
        EXPECT_EQ(w.Memo1->toPlainText(), QStringLiteral("こんにちは\nsecond line"));
        EXPECT_EQ(server.Requests().size(), c.status == 0 ? 0u : 1u);
    }
}

// In a modal run: a successful send ends the run by the window's own close; Button2 ends it
// with the close result; a failure leaves it running.
TEST_F(SendMessageTest, ModalRun) {
    // The reply is chosen by the request head: Main=bad gets a non-success body and anything else
    // gets success. One server thus serves both sends in the modal run.
    TLoopbackHttpServer server([](const std::string& head) {
        return head.find("Main=bad") != std::string::npos ? Response{200, "OK", "no", {}}
                                                          : Response{200, "OK", "Successful!", {}};
    });
    UseService(server.Base());
    TMessageRecorder messages;
    QWidget owner;
    {
        TFormSendMessage w(&owner);
        bool openAfterFailure = false;
        // Both clicks run inside the modal loop. The failed send must leave the window visible,
        // and the successful one closes it, ending exec.
        const int result = ExecBounded(&w, [&] {
            w.Memo1->setPlainText(QStringLiteral("bad"));
            w.Button1->click();
            openAfterFailure = w.isVisible();
            w.Memo1->setPlainText(QStringLiteral("good"));
            w.Button1->click();
        });
        EXPECT_TRUE(openAfterFailure);
        // When the window closes itself after a successful send, exec returns QDialog::Rejected,
        // not the close result that Button2 gives.
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(w.isVisible());
    }
    {
        TFormSendMessage w(&owner);
        EXPECT_EQ(ExecBounded(&w, [&] { w.Button2->click(); }),
                  TFormSendMessage::kModalResultClose);
    }
    // Only the failed and the successful send show dialogs, in that order. Button2 shows none, so
    // exactly two are recorded.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, kFailed);
    EXPECT_EQ(messages.shown[1].text, kDone);
}

}  // namespace
