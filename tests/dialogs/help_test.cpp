// The main window's help button, version link and message button: the question, the opening
// of the manual, and the auxiliary windows created over the main window, run modally and
// released afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Form1.h"
#include "gui/LinkLabel.h"
#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"
#include "platform/MakerSite.h"
#include "platform/OpenUrl.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

// The halved difference rounded to the nearest integer, ties to even, worked out on integers.
int HalfToEven(int d) {
    if (d % 2 == 0) return d / 2;
    const int below = d < 0 ? d / 2 - 1 : d / 2;  // the integer just below d/2
    return below % 2 == 0 ? below : below + 1;
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        TForm1::SetSettingsPathOverride(dir_.filePath("Tamberlo.ini"));
        SetUrlLauncherHook([this](const QString& u) { opened_ << u; });
        form_ = std::make_unique<TForm1>();
        form_->move(120, 80);
        form_->show();
    }
    void TearDown() override {
        form_.reset();
        SetUrlLauncherHook({});
        TForm1::SetSettingsPathOverride(QString());
    }

    // Runs `open` (which shows a window modally); `inside` runs in the modal run with the
    // window that is then active. Any window still open after 10 s is ended.
    static void WhileModal(const std::function<void()>& open,
                           const std::function<void(QDialog*)>& inside) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ran = true;
            inside(dlg);
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(-1);
        });
        guard.start(10000);
        open();
        EXPECT_TRUE(ran);
    }

    static void ReleasePending() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir_;
    QStringList opened_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(HelpTest, HelpQuestionOpensTheManualOnlyOnYes) {
    for (const unsigned answer : {unsigned{mbNo}, 0u, unsigned{mbYes}}) {
        TMessageRecorder messages(answer);
        form_->Button7->click();  // through the binding
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("オンラインヘルプを開きますか？"));
        EXPECT_EQ(messages.shown[0].type, TMsgDlgType::mtConfirmation);
        EXPECT_EQ(messages.shown[0].buttons, unsigned{mbYes | mbNo});
    }
    EXPECT_EQ(opened_, QStringList{QString::fromStdString(OnlineManualUrl())});
}

// The version dialog opens over the main window, wherever it stands, and is released after
// each showing; the next click makes a new one.
TEST_F(HelpTest, VersionDialogIsCentredOverTheMainWindowAndReleased) {
    for (const QPoint place : {QPoint(120, 80), QPoint(333, 211)}) {
        form_->move(place);
        const QRect main = form_->geometry();
        QRect seen;
        QString version;
        QObject* parent = nullptr;
        WhileModal([&] { form_->VersionLabel->Click(); },  // through the binding
                   [&](QDialog* dlg) {
                       ASSERT_NE(dlg, nullptr);
                       ASSERT_EQ(dlg, VersionDlg.data());
                       seen = dlg->geometry();
                       parent = dlg->parent();
                       version = VersionDlg->Label2->text();
                       VersionDlg->Button6->click();
                   });
        EXPECT_EQ(parent, form_.get());
        EXPECT_EQ(version, QStringLiteral("1.01 (OSX)"));
        EXPECT_EQ(seen, QRect(main.x() + HalfToEven(main.width() - 454),
                              main.y() + HalfToEven(main.height() - 280), 454, 280));
        ASSERT_FALSE(VersionDlg.isNull());  // released only once the event is done
        ReleasePending();
        EXPECT_TRUE(VersionDlg.isNull());
    }
}

TEST_F(HelpTest, MessageWindowStartsEmptyEveryTime) {
    for (int round = 0; round < 2; ++round) {
        const QRect main = form_->geometry();
        QRect seen;
        QString text = QStringLiteral("<not run>");
        WhileModal([&] { form_->Button6->click(); },
                   [&](QDialog* dlg) {
                       ASSERT_EQ(dlg, FormSendMessage.data());
                       seen = dlg->geometry();
                       text = FormSendMessage->Memo1->toPlainText();
                       FormSendMessage->Memo1->setPlainText(QStringLiteral("left behind"));
                       FormSendMessage->Button2->click();
                   });
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(seen, QRect(main.x() + HalfToEven(main.width() - 406),
                              main.y() + HalfToEven(main.height() - 249), 406, 249));
        ReleasePending();
        EXPECT_TRUE(FormSendMessage.isNull());
    }
}

TEST_F(HelpTest, VersionLabelLooks) {
    form_->VersionLabelMouseEnter(form_->VersionLabel);
    EXPECT_TRUE(form_->VersionLabel->Underline());
    EXPECT_EQ(form_->VersionLabel->FontColor().rgba(), 0xFF0000FFu);
    form_->VersionLabelMouseLeave(form_->VersionLabel);
    EXPECT_FALSE(form_->VersionLabel->Underline());
    EXPECT_EQ(form_->VersionLabel->FontColor().rgba(), 0xFF000000u);
    emit form_->VersionLabel->MouseEnter();  // through the binding
    EXPECT_TRUE(form_->VersionLabel->Underline());
    emit form_->VersionLabel->MouseLeave();
    EXPECT_FALSE(form_->VersionLabel->Underline());
}

}  // namespace
