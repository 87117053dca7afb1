// Our widgets: values held exactly as set, snapping, clamping, change events only on real
// changes, a drag reported once on release, the expander, the dialogs' filter text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <limits>
#include <memory>

#include "app/widgets/AniIndicator.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/Expander.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"
#include "gui/LinkLabel.h"

// The range's maximum is a float literal and the value is log10(200) worked out in long double and
// narrowed to float. Exact equality shows the bar hands back the very float it was given, with no
// rounding to slider steps.
TEST(ValueBars, HoldSinglePrecisionValuesExactly) {
    TSmallScrollBar bar;
    bar.SetMin(1.0f);
    bar.SetMax(4.380210876464844f);
    // The narrowed float lies just off log10(200), so 10 raised to it comes out near 199.99997
    // rather than 200. The next two checks pin that down.
    const float v = static_cast<float>(std::log10(200.0L));
    bar.SetValue(v);
    EXPECT_EQ(bar.Value(), v);
    // What the band handler makes of it: 199.99997 Hz, not a rounded 200.
    EXPECT_NEAR(std::pow(10.0, double(bar.Value())), 199.99997, 5e-6);
    EXPECT_NE(std::pow(10.0, double(bar.Value())), 200.0);
}

// Each row gives a range, a snap step (Frequency) and an input. Snapping goes to the nearest step:
// with step 0.1, 20.04 gives 20.0 and 20.06 gives 20.1. Clamping pulls values into Min..Max. With
// Frequency 0 the value is kept as set. NaN falls to Min, and a Max below Min leaves Min as the
// only value.
TEST(ValueBars, ClampSnapAndRejectNaN) {
    struct Case {
        float min, max;
        double frequency;
        float set, expect;
    };
    const Case cases[] = {
        {0, 90, 0.1, 20.0f, 20.0f},
        {0, 90, 0.1, 20.04f, 20.0f},
        {0, 90, 0.1, 20.06f, 20.1f},
        {1, 60, 0.1, 15.1f, 15.1f},        // stays the float nearest 15.1
        {1, 60, 0.1, 0.0f, 1.0f},          // below the range
        {0, 90, 0.1, 200.0f, 90.0f},       // above the range
        {-20, 20, 0, 3.14159f, 3.14159f},  // no snapping without Frequency
        {-20, 20, 0, std::numeric_limits<float>::quiet_NaN(), -20.0f},
        {0, -5, 0, 3.0f, 0.0f},  // Max below Min: an empty range at Min
    };
    for (const Case& c : cases) {
        // A fresh bar for every row, so no range or step carries over from the previous row. The
        // setters run in the order min, max, step, value.
        TTrackBar bar;
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetFrequency(c.frequency);
        bar.SetValue(c.set);
        EXPECT_EQ(bar.Value(), c.expect) << "set " << c.set << " in " << c.min << ".." << c.max;
    }
    // This repeats the 15.1 row on its own. After snapping on a 0.1 step, the stored value must
    // be, bit for bit, the float nearest 15.1, compared here after widening both sides to double.
    TTrackBar bar;
    bar.SetMin(1);
    bar.SetMax(60);
    bar.SetFrequency(0.1);
    bar.SetValue(15.1f);
    EXPECT_EQ(double(bar.Value()), double(15.1f));
}

// Change fires only when the stored value really moves. The count runs 0, 1, 1, 2, 2, 3 across the
// calls. Setting 0 on a bar already at 0, or clamping twice to the same Max, adds nothing. A
// SetMax that shrinks the range below the value clamps it and counts as one change.
TEST(ValueBars, ChangeOnlyWhenTheValueChanges) {
    TScrollBar bar;
    bar.SetMin(-0.301f);
    bar.SetMax(0.301f);
    QSignalSpy spy(&bar, &TScrollBar::Change);
    bar.SetValue(0.0f);  // already 0
    EXPECT_EQ(spy.count(), 0);
    bar.SetValue(0.2f);
    EXPECT_EQ(spy.count(), 1);
    bar.SetValue(0.2f);
    EXPECT_EQ(spy.count(), 1);
    bar.SetValue(5.0f);  // clamped to the maximum: a change
    EXPECT_EQ(bar.Value(), 0.301f);
    EXPECT_EQ(spy.count(), 2);
    bar.SetValue(6.0f);  // clamped to the same maximum: none
    EXPECT_EQ(spy.count(), 2);
    bar.SetMax(0.1f);  // the range shrinks under the value: a change
    EXPECT_EQ(bar.Value(), 0.1f);
    EXPECT_EQ(spy.count(), 3);
}

// Keyboard moves go through the same path as SetValue. End and Home land exactly on Max and Min,
// and each fires one Change, so two in all.
TEST(ValueBars, UserMovesChangeTheValue) {
    TTrackBar bar;
    bar.SetMin(-20);
    bar.SetMax(20);
    QSignalSpy spy(&bar, &TTrackBar::Change);
    bar.setFocus();
    QTest::keyClick(&bar, Qt::Key_End);
    EXPECT_EQ(bar.Value(), 20.0f);  // the far end is exactly Max
    QTest::keyClick(&bar, Qt::Key_Home);
    EXPECT_EQ(bar.Value(), -20.0f);
    EXPECT_EQ(spy.count(), 2);
}

// With tracking off, dragging the thumb changes neither Value nor fires Change; only the release
// does.
TEST(ValueBars, WithoutTrackingADragIsReportedOnceOnRelease) {
    TTrackBar bar;
    bar.resize(345, 24);
    bar.SetMax(100);
    bar.SetTracking(false);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // The handle rectangle is asked of the style with the slider's own state, so the press lands
    // on the thumb and starts a drag.
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.orientation = bar.orientation();
    opt.minimum = bar.minimum();
    opt.maximum = bar.maximum();
    opt.sliderPosition = bar.sliderPosition();
    opt.sliderValue = bar.value();
    opt.subControls = QStyle::SC_SliderHandle;
    const QRect handle =
        bar.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &bar);
    QSignalSpy spy(&bar, &TTrackBar::Change);
    const QPoint start = handle.center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, start);
    // Moves go out in 20-pixel steps up to x = 200, each with the left button still held, as a
    // real drag delivers them.
    for (int x = start.x() + 20; x <= 200; x += 20) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, start.y()),
                         bar.mapToGlobal(QPointF(x, start.y())), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&bar, &move);
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(bar.Value(), 0.0f);
    // A value set by code during the drag (the position display's tick) is a change of its own
    // but does not pull the thumb from under the hand.
    bar.SetValue(10.0f);
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(200, start.y()));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_GT(bar.Value(), 40.0f);
    EXPECT_LT(bar.Value(), 70.0f);
}

// Switch is raised only when the checked state flips. Setting false on a fresh, unchecked switch
// raises nothing. Both SetIsChecked(true) and a click flip it, and each raises once.
TEST(Switch, RaisesSwitchOnEveryChangeOnly) {
    TSwitch s;
    QSignalSpy spy(&s, &TSwitch::Switch);
    s.SetIsChecked(false);
    EXPECT_EQ(spy.count(), 0);
    s.SetIsChecked(true);
    EXPECT_TRUE(s.IsChecked());
    EXPECT_EQ(spy.count(), 1);
    s.click();
    EXPECT_FALSE(s.IsChecked());
    EXPECT_EQ(spy.count(), 2);
}

// SetValue takes a double, rounds it to a whole number and clamps it to the range. Halves go to
// the even neighbour (2.5 gives 2, 3.5 gives 4), and -0.4 gives 0.
TEST(SpinBox, WholeNumbersClampedChangeOnlyOnChange) {
    TSpinBox spin;
    spin.setRange(-7, 7);
    QSignalSpy spy(&spin, &TSpinBox::Change);
    const struct {
        double set, expect;
    } cases[] = {{3.0, 3}, {2.5, 2}, {3.5, 4}, {-12.0, -7}, {99.0, 7}, {-0.4, 0}};
    for (const auto& c : cases) {
        spin.SetValue(c.set);
        EXPECT_EQ(spin.Value(), c.expect) << c.set;
    }
    // The last row left the value at 0, so setting 0 again must add no Change to the count taken
    // here.
    const int changes = spy.count();
    spin.SetValue(0.0);
    EXPECT_EQ(spy.count(), changes);
}

// Selecting the current index again raises nothing, while a new index raises one Change. An index
// past the three entries leaves none selected, and ItemIndex then reports -1.
TEST(PopupBox, IndexOutsideTheEntriesSelectsNone) {
    TPopupBox box;
    box.addItems({"a", "b", "c"});
    box.SetItemIndex(1);
    QSignalSpy spy(&box, &TPopupBox::Change);
    box.SetItemIndex(1);
    EXPECT_EQ(spy.count(), 0);
    box.SetItemIndex(2);
    EXPECT_EQ(spy.count(), 1);
    box.SetItemIndex(5);
    EXPECT_EQ(box.ItemIndex(), -1);
}

// The header is 25 pixels high, the 249 total less the 224 of content. Collapsing shrinks the
// expander to 25, hides children placed below the header and keeps those inside it, here y 3 to
// 22, visible. Expanding restores 249 and leaves the toggle checked.
TEST(Expander, CollapsesToItsHeaderAndHidesTheContent) {
    TExpander e;
    e.SetContentSize(224);
    e.resize(505, 249);
    auto* content = new QWidget(&e);
    content->setGeometry(0, 25, 505, 224);
    auto* inHeader = new QWidget(&e);
    inHeader->setGeometry(410, 3, 90, 19);
    e.show();
    QSignalSpy spy(&e, &TExpander::Resized);
    e.Toggle()->click();
    EXPECT_FALSE(e.IsExpanded());
    EXPECT_EQ(e.height(), 25);
    EXPECT_FALSE(content->isVisible());
    EXPECT_TRUE(inHeader->isVisible());
    EXPECT_GE(spy.count(), 1);
    e.SetIsExpanded(true);
    EXPECT_EQ(e.height(), 249);
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(e.Toggle()->isChecked());
}

// The filter text alternates label and pattern, split by bars. A label without parentheses gets
// its patterns appended, with semicolons turned to blanks. A label that already carries them is
// kept as written. Entries join with ";;", a trailing bar adds no entry, and empty text stays
// empty.
TEST(FileDialogs, FilterTextBecomesQtFilters) {
    EXPECT_EQ(ToQtFilter("All Supported|*.wav;*.mp3;*.ogg|Wave (*.wav)|*.wav"),
              "All Supported (*.wav *.mp3 *.ogg);;Wave (*.wav)");
    // The destination dialog's filter ends with a bar.
    EXPECT_EQ(ToQtFilter("MP3 (*.mp3)|*.mp3|FLAC (*.flac)|*.flac|"), "MP3 (*.mp3);;FLAC (*.flac)");
    EXPECT_EQ(ToQtFilter(""), "");
}

// The hook is static and replaces the real dialog. It sees the dialog's Filter and writes the
// chosen name. When it returns false, FileName keeps its earlier value.
TEST(FileDialogs, HookStandsInForTheDialog) {
    TOpenDialog open;
    open.Filter = "Wave (*.wav)|*.wav";
    QString seenFilter;
    TOpenDialog::SetExecuteHook([&](QString& name, const QString& filter) {
        seenFilter = filter;
        name = "/music/a.wav";
        return true;
    });
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName, "/music/a.wav");
    EXPECT_EQ(seenFilter, open.Filter);
    TOpenDialog::SetExecuteHook([](QString&, const QString&) { return false; });
    open.FileName = "/kept.wav";
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName, "/kept.wav");
    // Clearing the static hook keeps it from standing in for dialogs in later tests.
    TOpenDialog::SetExecuteHook({});
}

namespace {
// This builds the URL list a file manager puts in a drag. The QMimeData has no parent, so the
// caller owns it.
QMimeData* FilesData(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}
}  // namespace

// The box reports the dragged files on enter. A move event is accepted exactly when the DragOver
// handler sets its flag. A drop passes the same files on but puts nothing into the box's text.
TEST(DropTargets, ReportTheFilesAndLetTheHandlerDecide) {
    TDropEdit edit;
    edit.resize(225, 24);
    QStringList entered, dropped;
    bool acceptWanted = false;
    QObject::connect(&edit, &TDropEdit::DragEnter, [&](const QStringList& f) { entered = f; });
    QObject::connect(&edit, &TDropEdit::DragOver,
                     [&](const QStringList&, bool& accept) { accept = acceptWanted; });
    QObject::connect(&edit, &TDropEdit::DragDrop, [&](const QStringList& f) { dropped = f; });

    std::unique_ptr<QMimeData> data(FilesData({"/music/a.wav", "/music/b.mp3"}));
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    EXPECT_EQ(entered, QStringList({"/music/a.wav", "/music/b.mp3"}));

    QDragMoveEvent refused(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &refused);
    EXPECT_FALSE(refused.isAccepted());
    acceptWanted = true;
    QDragMoveEvent taken(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &taken);
    EXPECT_TRUE(taken.isAccepted());

    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &drop);
    EXPECT_EQ(dropped, entered);
    EXPECT_TRUE(edit.text().isEmpty());  // the handler, not the box, decides what goes in

    // Dragged text carries no files.
    QMimeData text;
    // Plain text with no URLs makes DragEnter report an empty list, overwriting the earlier file
    // list.
    text.setText("hello");
    QDragEnterEvent textEnter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &textEnter);
    EXPECT_TRUE(entered.isEmpty());
}

// What file managers put in a drag: a file URL names a local file only without a host, or
// with this machine's; "file://server/x" is no local "/server/x". Names keep every character.
TEST(DropTargets, FileUrlsOfTheDrag) {
    // The buffer is zeroed and only 255 bytes are offered, so the host name stays terminated even
    // if gethostname truncates it. That name feeds the case for this machine's host.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const struct {
        QByteArray uriList;
        QStringList files;
    } cases[] = {
        {"file:///m/a%20b%C3%A9.wav\r\n", {"/m/a bé.wav"}},
        {"file:///m/%E5%A4%9C.wav\r\nfile:///m/two.wav\r\n", {"/m/夜.wav", "/m/two.wav"}},
        {"file:///m/line%0Abreak%22quoted%22.wav\r\n", {"/m/line\nbreak\"quoted\".wav"}},
        {"file://localhost/m/a.wav\r\n", {"/m/a.wav"}},
        {"file://" + QByteArray(host) + "/m/a.wav\r\n", {"/m/a.wav"}},
        {"file://server/share/a.wav\r\n", {}},
        {"http://example.com/a.wav\r\nsmb://server/share/b.wav\r\nfile:///m/c.wav\r\n",
         {"/m/c.wav"}},
    };
    // Each row is set as raw text/uri-list bytes with CRLF line ends. Percent escapes decode as
    // UTF-8, including line breaks and quotes. Hosts other than none, localhost or this machine,
    // and schemes other than file, yield no path.
    for (const auto& c : cases) {
        QMimeData data;
        data.setData("text/uri-list", c.uriList);
        EXPECT_EQ(DraggedFiles(&data), c.files) << c.uriList.toStdString();
    }
}

// A click counts only when the release lands inside the label. Enter and leave are sent as bare
// events and counted once each. The colour and underline setters read back as set.
TEST(LinkLabel, ReportsClickEnterAndLeaveAndKeepsItsOwnLook) {
    TLinkLabel label;
    label.resize(80, 18);
    int clicks = 0, enters = 0, leaves = 0;
    QObject::connect(&label, &TLinkLabel::Click, [&] { ++clicks; });
    QObject::connect(&label, &TLinkLabel::MouseEnter, [&] { ++enters; });
    QObject::connect(&label, &TLinkLabel::MouseLeave, [&] { ++leaves; });
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    // A press that is released outside the label is no click.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(clicks, 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&label, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
    label.SetFontColor(QColor(0, 0, 255));
    label.SetUnderline(true);
    EXPECT_EQ(label.FontColor(), QColor(0, 0, 255));
    EXPECT_TRUE(label.Underline());
}

// The indicator turns only while it is enabled and its host is shown; either condition alone is
// not enough. Hiding the host stops it, showing it again resumes it, and disabling stops it even
// while shown.
TEST(AniIndicator, TurnsOnlyWhileEnabledAndShown) {
    QWidget host;
    auto* indicator = new TAniIndicator(&host);
    indicator->SetEnabled(false);
    host.show();
    EXPECT_FALSE(indicator->IsAnimating());
    indicator->SetEnabled(true);
    EXPECT_TRUE(indicator->IsAnimating());
    host.hide();
    EXPECT_FALSE(indicator->IsAnimating());
    host.show();
    EXPECT_TRUE(indicator->IsAnimating());
    indicator->SetEnabled(false);
    EXPECT_FALSE(indicator->IsAnimating());
}
