#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/Form1.h"
#include "gui/LinkLabel.h"
#include "app/widgets/CalloutPanel.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/Shapes.h"
#include "app/widgets/ValueBars.h"

TEST(WindowSmoke, ConstructsShowsAndCloses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TForm1::SetSettingsPathOverride(dir.filePath("Tamberlo.ini"));
    {
        TForm1 form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Tamberlo"));
        EXPECT_EQ(form.width(), 523);
        EXPECT_EQ(form.QualitySelecter->currentIndex(), 1);
        EXPECT_EQ(form.PopboxFFT->ItemIndex(), 1);
        EXPECT_FALSE(form.CalloutPanel1->isVisibleTo(&form));
        EXPECT_FALSE(form.WritingView->isVisibleTo(&form));
        EXPECT_EQ(form.VersionLabel->text(), QStringLiteral("Ver. 1.01"));
        form.show();
        EXPECT_TRUE(form.close());
    }
    TForm1::SetSettingsPathOverride(QString());
}

namespace {
// Records every warning Qt prints while it lives; the previous handler is put back after.
class WarningRecorder {
public:
    WarningRecorder() {
        Messages().clear();
        previous_ = qInstallMessageHandler(&Record);
    }
    ~WarningRecorder() { qInstallMessageHandler(previous_); }
    static QStringList& Messages() {
        static QStringList messages;
        return messages;
    }

private:
    static void Record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) Messages() << message;
    }
    QtMessageHandler previous_;
};

// Reads every text of the window the way screen readers do: the whole text, more than there
// is, characters, lines and runs around and past the end.
int ReadLikeAScreenReader(QAccessibleInterface* iface, int depth = 0) {
    if (!iface || depth > 30) return 0;
    int texts = 0;
    iface->text(QAccessible::Name);
    iface->text(QAccessible::Value);
    iface->state();
    if (QAccessibleTextInterface* text = iface->textInterface()) {
        ++texts;
        const int n = text->characterCount();
        int start = 0, end = 0;
        text->text(0, n);
        text->text(0, n + 200);
        text->text(n + 10, n + 200);
        for (int offset : {0, n, n + 1, n + 200}) {
            text->textAtOffset(offset, QAccessible::CharBoundary, &start, &end);
            text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            text->textAfterOffset(offset, QAccessible::LineBoundary, &start, &end);
            text->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &end);
            text->attributes(offset, &start, &end);
            text->characterRect(offset);
        }
        text->cursorPosition();
        text->selectionCount();
    }
    for (int i = 0; i < iface->childCount(); ++i)
        texts += ReadLikeAScreenReader(iface->child(i), depth + 1);
    return texts;
}
}  // namespace

// Creating and showing the window prints nothing, and neither does a screen reader that reads
// it (it asks for more text than a box holds; the debug panel is read empty and filled).
TEST(WindowSmoke, NoQtWarningWhenCreatedAndReadByAScreenReader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TForm1::SetSettingsPathOverride(dir.filePath("Tamberlo.ini"));
    WarningRecorder warnings;
    QAccessible::setActive(true);  // as when a screen reader is running
    {
        TForm1 form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_GE(ReadLikeAScreenReader(QAccessible::queryAccessibleInterface(&form)), 3);
        form.CheckBox1->setChecked(true);
        form.Timer3Timer();  // the debug panel's text
        ASSERT_FALSE(form.Memo1->toPlainText().isEmpty());
        ReadLikeAScreenReader(QAccessible::queryAccessibleInterface(form.Memo1));
        form.Memo1->clear();
        ReadLikeAScreenReader(QAccessible::queryAccessibleInterface(form.Memo1));
        EXPECT_TRUE(form.close());
    }
    QAccessible::setActive(false);
    TForm1::SetSettingsPathOverride(QString());
    EXPECT_TRUE(WarningRecorder::Messages().isEmpty())
        << WarningRecorder::Messages().join(QLatin1Char('\n')).toStdString();
}
