// The window as a user meets it: geometry the code depends on, start states, the expander's
// resize of the window, names for screen readers, and the close.
#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <vector>

#include "window_fixture.h"
#include "app/engine/MemoryStream.h"
#include "gui/LinkLabel.h"
#include "app/widgets/CalloutPanel.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/Expander.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/PaintBox.h"
#include "app/widgets/Shapes.h"
#include "app/widgets/ValueBars.h"
#include "audio/AudioLib.h"
#include "toolkit/MemoryQueue.h"

using LayoutTest = WindowTest;

TEST_F(LayoutTest, GeometryAndStartStates) {
    TForm1& f = Open();
    EXPECT_EQ(f.PaintBox1->Tag, 0);  // at creation; the first drawn scope sets it to the tick
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.windowTitle(), "Tamberlo");
    EXPECT_EQ(f.width(), 523);
    EXPECT_EQ(f.minimumSize(), f.maximumSize());  // fixed size
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.Expander1->geometry(), QRect(8, 248, 505, 249));
    EXPECT_EQ(f.PaintBox1->size(), QSize(71, 71));
    EXPECT_EQ(f.GroupBox1->size(), QSize(505, 113));
    EXPECT_EQ(f.GroupBox1->title(), QString(22, QChar(0x3000)));
    EXPECT_EQ(f.WritingView->geometry(), f.rect());
    EXPECT_FALSE(f.WritingView->isVisible());
    EXPECT_FALSE(f.CalloutPanel1->isVisible());
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_TRUE(f.Edit2->isReadOnly());
    EXPECT_FALSE(f.Edit1->isReadOnly());
    EXPECT_EQ(f.QualitySelecter->currentText(), "ノーマル");
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_FALSE(f.TrackPosition->Tracking());
    EXPECT_EQ(f.TrackPosition->Tag, 0);
    EXPECT_EQ(f.VersionLabel->text(), "Ver. 1.01");
    EXPECT_EQ(f.Label17->text(), "0:00:00");
    // Before the first position tick every transport control is enabled, even with no file.
    for (QWidget* w : {static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.Button1),
                       static_cast<QWidget*>(f.ProcessingButton), static_cast<QWidget*>(f.Button4),
                       static_cast<QWidget*>(f.Button5)}) {
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_EQ(f.Timer1->interval(), 70);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(f.Timer2->interval(), 1000);
    EXPECT_TRUE(f.Timer2->isActive());
    EXPECT_EQ(f.Timer3->interval(), 250);
    EXPECT_FALSE(f.Timer3->isActive());
    EXPECT_EQ(f.OpenDialog1->Filter,
              "All Supported|*.wav;*.mp3;*.ogg|Wave (*.wav)|*.wav|MP3 (*.mp3)|*.mp3|"
              "Ogg Vorbis (*.ogg)|*.ogg");
}

TEST_F(LayoutTest, TheWindowFollowsTheExpander) {
    TForm1& f = Open();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.height(), 512);  // 248 + 249 + 15
    f.Expander1->SetIsExpanded(false);
    EXPECT_EQ(f.height(), TExpander::kHeaderHeight + 263);
    EXPECT_EQ(f.WritingView->height(), f.height());
    f.Expander1->SetIsExpanded(true);
    EXPECT_EQ(f.height(), 512);
    EXPECT_EQ(f.WritingView->height(), 512);
}

TEST_F(LayoutTest, EveryControlHasANameForScreenReaders) {
    TForm1& f = Open();
    const auto widgets = f.findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* w : widgets) {
        const bool interactive = qobject_cast<QAbstractButton*>(w) ||
                                 qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QAbstractSpinBox*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w) || qobject_cast<TPaintBox*>(w);
        if (!interactive || !w->focusPolicy()) continue;
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;  // a spin box's or combo box's own editor
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
        QString name = w->accessibleName();
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty()) name = b->text();
        EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

namespace {
// Every name a screen reader would read out in the tree under `iface`, with its object's name.
void CollectAccessibleNames(QAccessibleInterface* iface, QList<QPair<QString, QString>>& out,
                            int depth = 0) {
    if (!iface || depth > 30) return;
    const QString who = iface->object() ? iface->object()->objectName() : QString();
    out.append({who, iface->text(QAccessible::Name)});
    for (int i = 0; i < iface->childCount(); ++i)
        CollectAccessibleNames(iface->child(i), out, depth + 1);
}
}  // namespace

// What a screen reader hears: the player group by a name although its caption is a row of
// blanks (kept for the title picture), no name made of blanks anywhere, and the destination
// box as a read-only box beside the editable source box.
TEST_F(LayoutTest, ScreenReadersHearTheGroupsNameAndTheReadOnlyDestination) {
    TForm1& f = Open();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

    EXPECT_EQ(f.GroupBox1->title(), QString(22, QChar(0x3000)));
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(f.GroupBox1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("プレイヤー"));

    QList<QPair<QString, QString>> names;
    CollectAccessibleNames(QAccessible::queryAccessibleInterface(&f), names);
    EXPECT_GT(names.size(), 50);
    for (const auto& [who, name] : names) {
        EXPECT_TRUE(name.isEmpty() || !name.trimmed().isEmpty())
            << "blank name on '" << who.toStdString() << "'";
    }

    struct Case {
        QLineEdit* edit;
        bool readOnly;
        QString name;
    };
    for (const Case& c : {Case{f.Edit2, true, QStringLiteral("保存先ファイル")},
                          Case{f.Edit1, false, QStringLiteral("入力ファイル")}}) {
        SCOPED_TRACE(c.edit->objectName().toStdString());
        ASSERT_EQ(c.edit->isReadOnly(), c.readOnly);
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(c.edit);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(bool(box->state().readOnly), c.readOnly);
        EXPECT_EQ(bool(box->state().editable), !c.readOnly);
        EXPECT_EQ(box->role(), QAccessible::EditableText);
        EXPECT_EQ(box->text(QAccessible::Name), c.name);
        // The path itself is read out, whole or in part, and past its end without harm.
        c.edit->setText(QStringLiteral("/tmp/曲.mp3"));
        EXPECT_EQ(box->text(QAccessible::Value), QStringLiteral("/tmp/曲.mp3"));
        QAccessibleTextInterface* text = box->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->characterCount(), 10);
        EXPECT_EQ(text->text(0, 10), QStringLiteral("/tmp/曲.mp3"));
        EXPECT_EQ(text->text(5, 200), QStringLiteral("曲.mp3"));
        text->setSelection(0, 5, 6);
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        EXPECT_EQ(start, 5);
        EXPECT_EQ(end, 6);
        EXPECT_EQ(c.edit->selectedText(), QStringLiteral("曲"));
        EXPECT_TRUE(text->characterRect(5).isValid());
    }
    // The read-only destination offers nothing to type with.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.Edit2)->editableTextInterface(), nullptr);
    EXPECT_NE(QAccessible::queryAccessibleInterface(f.Edit1)->editableTextInterface(), nullptr);
}

// A screen reader asks for the word or sentence around the cursor, wherever it stands: at the
// end of a box, in a path without blanks. Each answer comes back, lies inside the text and is
// the text between its bounds.
TEST_F(LayoutTest, ScreenReadersFindWordsAnywhereInTheBoxes) {
    TForm1& f = Open();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    struct Case {
        QWidget* box;
        QString text;
        int offset;
        QString word;  // null: only the bounds are checked
    };
    const QString path = QStringLiteral("/tmp/曲.mp3");
    const QString words = QStringLiteral("abc def");
    const Case cases[] = {
        {f.Edit2, path, 0, QString()},  {f.Edit2, path, 10, QString()},
        {f.Edit2, path, 6, QString()},  {f.Edit1, path, 10, QString()},
        {f.Edit1, words, 1, QStringLiteral("abc")}, {f.Edit1, words, 5, QStringLiteral("def")},
        {f.Edit1, words, 7, QString()}, {f.Memo1, words, 5, QStringLiteral("def")},
        {f.Memo1, words, 7, QString()}, {f.Memo1, QStringLiteral("x\ny"), 3, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString() + " '" + c.text.toStdString() + "' at " +
                     std::to_string(c.offset));
        if (auto* line = qobject_cast<QLineEdit*>(c.box)) line->setText(c.text);
        if (auto* memo = qobject_cast<QPlainTextEdit*>(c.box)) memo->setPlainText(c.text);
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(c.box)->textInterface();
        ASSERT_NE(text, nullptr);
        const int n = text->characterCount();
        ASSERT_EQ(n, c.text.size());
        for (auto boundary : {QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
            int start = -2, end = -2;
            const QString got = text->textAtOffset(c.offset, boundary, &start, &end);
            if (got.isEmpty()) continue;
            EXPECT_LE(0, start);
            EXPECT_LE(start, end);
            EXPECT_LE(end, n);
            EXPECT_EQ(got, c.text.mid(start, end - start));
            if (boundary == QAccessible::WordBoundary && !c.word.isNull()) {
                EXPECT_EQ(got, c.word);
            }
        }
    }
}

TEST_F(LayoutTest, ClosingReleasesOnceAndStopsTheTimers) {
    TForm1& f = Open();
    f.show();
    EXPECT_NE(f.SoundQueue, nullptr);
    EXPECT_NE(LisaLock, nullptr);
    EXPECT_EQ(Form1, &f);
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.Closing);
    EXPECT_EQ(f.SoundQueue, nullptr);
    EXPECT_EQ(LisaLock, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Encoders[i], nullptr);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_FALSE(f.Timer2->isActive());
    f.FormClose();  // a second close does nothing
    EXPECT_TRUE(messages.isEmpty());
    form.reset();
    EXPECT_EQ(Form1, nullptr);
}

TEST_F(LayoutTest, AWindowDestroyedWithoutACloseStillReleases) {
    Open();
    EXPECT_NE(PrevInputQueue, nullptr);
    form.reset();
    EXPECT_EQ(PrevInputQueue, nullptr);
    EXPECT_EQ(LisaStream, nullptr);
    EXPECT_FALSE(QFileInfo::exists(SettingsFile()));  // only a close writes the settings
}

namespace {
// A stream procedure that uses the window's objects as the reduction's and the scope's do.
std::atomic<int> gCalls{0};
void TouchWindowObjects(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* queue = static_cast<TMemoryQueue*>(user);
    queue->Write(buffer, static_cast<int>(length));
    char sink[64];
    queue->Read(sink, sizeof sink);
    {
        std::lock_guard<std::mutex> lock(*LisaLock);
        LisaStream->SetSize(0);
        LisaStream->Write(buffer, length);
    }
    gCalls.fetch_add(1);
}
}  // namespace

TEST_F(LayoutTest, ClosingWhileAStreamPlaysStopsTheLibraryBeforeReleasing) {
    TForm1& f = Open();
    // A short playback buffer keeps the procedure running block after block.
    BASS_SetConfig(BASS_CONFIG_BUFFER, 50);
    dwPushStream = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(dwPushStream, 0u);
    std::vector<char> silence(5 * 44100 * 4, 0);
    BASS_StreamPutData(dwPushStream, silence.data(), static_cast<DWORD>(silence.size()));
    gCalls = 0;
    ASSERT_NE(BASS_ChannelSetDSP(dwPushStream, &TouchWindowObjects, f.SoundQueue, 0), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(dwPushStream, -1));
    QDeadlineTimer deadline(10000);
    while (gCalls.load() < 5 && !deadline.hasExpired()) QThread::msleep(5);
    ASSERT_GE(gCalls.load(), 5) << "the playback thread never ran";
    // Under the address sanitizer a release before the library stops shows as a use after free.
    EXPECT_TRUE(f.close());
    const int calls = gCalls.load();
    QThread::msleep(50);
    EXPECT_EQ(gCalls.load(), calls);
    dwPushStream = 0;
}
