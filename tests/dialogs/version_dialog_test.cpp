/*
 * Tests the version dialog TVersionDlg: its title, fixed size, tool-window flags and placement,
 * the label texts and geometry, the stacking order and visual effects, and the link label's hover
 * look. It also checks that the background picture and frame let clicks pass through, and that a
 * modal run ends only through Button6. A UrlRecorder takes over the URL launcher hook for its
 * lifetime, so a link click is recorded instead of opened. ExecBounded runs the dialog modally
 * while its lambda drives the input.
 */
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QTest>

#include "gui/FormHelper.h"
#include "gui/LinkLabel.h"
#include "gui/Shapes.h"
#include "dialogs/Unit3.h"
#include "platform/MakerSite.h"
#include "platform/OpenUrl.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

class UrlRecorder {
public:
    // The hook captures this, so the recorder must outlive every click that could reach it; the
    // destructor installs an empty hook before opened is destroyed.
    UrlRecorder() {
        SetUrlLauncherHook([this](const QString& u) { opened << u; });
    }
    ~UrlRecorder() { SetUrlLauncherHook({}); }
    QStringList opened;
};

TEST(VersionDialog, LayoutAndCreation) {
    QWidget owner;
    TVersionDlg dlg(&owner);
    dlg.ensurePolished();  // fonts given in the layout's style sheets apply from here on
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("バージョン情報"));
    EXPECT_EQ(dlg.size(), QSize(454, 280));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    // A tool window whose title bar holds no buttons.
    const Qt::WindowFlags flags = dlg.windowFlags();
    // Masking with Qt::WindowType_Mask isolates the window type from the hint bits tested below.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_EQ(FormPosition(&dlg), TFormPosition::poOwnerFormCenter);

    EXPECT_EQ(dlg.Label2->text(), QStringLiteral("1.01 (OSX)"));  // never "1.xx"
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Version"));
    EXPECT_EQ(dlg.Label18->text(), QStringLiteral("閉じる"));
    // The caption is a child of Button6 placed at 0,0 with the button's full 201x41 size, so it
    // covers the whole button.
    EXPECT_EQ(dlg.Label18->parentWidget(), dlg.Button6);
    EXPECT_TRUE(dlg.Label18->font().bold());
    EXPECT_EQ(dlg.Label18->font().pixelSize(), 14);
    EXPECT_EQ(dlg.Label3->text(), QStringLiteral("tamberlo.example"));
    EXPECT_TRUE(dlg.Label3->alignment() & Qt::AlignRight);
    EXPECT_EQ(dlg.Label3->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(dlg.Label4->text().startsWith(QStringLiteral("Powered by")));

    ExpectPlaces({{dlg.Image1, {0, 0, 454, 280}},
                  {dlg.Rectangle1, {0, 0, 454, 280}},
                  {dlg.Button6, {24, 208, 201, 41}},
                  {dlg.Label18, {0, 0, 201, 41}},
                  {dlg.Label1, {24, 80, 49, 17}},
                  {dlg.Label2, {64, 80, 89, 17}},
                  {dlg.Label3, {296, 176, 136, 17}},
                  {dlg.Label4, {24, 96, 177, 41}}});
    // Later controls lie above earlier ones.
    const QObjectList& kids = dlg.children();
    // Qt paints later siblings above earlier ones, so this order puts the frame over the picture
    // and the button over both.
    EXPECT_LT(kids.indexOf(dlg.Image1), kids.indexOf(dlg.Rectangle1));
    EXPECT_LT(kids.indexOf(dlg.Rectangle1), kids.indexOf(dlg.Button6));

    ASSERT_FALSE(dlg.Image1->pixmap().isNull());
    EXPECT_EQ(dlg.Image1->pixmap().size(), QSize(454, 280));
    EXPECT_FALSE(dlg.Image1->hasScaledContents());
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(dlg.Button6->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    EXPECT_DOUBLE_EQ(opacity->opacity(), 0.6);
    EXPECT_EQ(dlg.Rectangle1->fillColor().alpha(), 0);
    EXPECT_EQ(dlg.Rectangle1->strokeColor(), QColor(0xAD, 0xD8, 0xE6));
    EXPECT_DOUBLE_EQ(dlg.Rectangle1->strokeThickness(), 1.5);
}

// The picture and the frame take no mouse input: what lies under the pointer is the control
// beneath them, or nothing.
TEST(VersionDialog, PictureAndFrameLetClicksThrough) {
    TVersionDlg dlg(nullptr);
    EXPECT_EQ(dlg.childAt(dlg.Button6->geometry().center()), dlg.Button6);
    EXPECT_EQ(dlg.childAt(dlg.Label3->geometry().center()), dlg.Label3);
    // Point (400, 30) falls outside every control except Image1 and Rectangle1, so a null result
    // shows that both ignore the mouse; (1, 1) checks the same at the corner.
    EXPECT_EQ(dlg.childAt(QPoint(400, 30)), nullptr);
    EXPECT_EQ(dlg.childAt(QPoint(1, 1)), nullptr);
}

// The dialog's modal run ends only through Button6, with the close result; the link opens the
// maker's site and leaves the dialog open.
TEST(VersionDialog, ModalRunEndsOnlyThroughButton6) {
    UrlRecorder urls;
    QWidget owner;
    owner.setGeometry(100, 100, 523, 497);
    TVersionDlg dlg(&owner);
    std::vector<bool> openAfter;
    // Each step before the Button6 click must leave the dialog visible: first Escape, then
    // close(), then the link click, then a click on the bare background.
    const int result = ExecBounded(&dlg, [&] {
        QTest::keyClick(&dlg, Qt::Key_Escape);
        openAfter.push_back(dlg.isVisible());
        dlg.close();
        openAfter.push_back(dlg.isVisible());
        QTest::mouseClick(dlg.Label3, Qt::LeftButton);
        openAfter.push_back(dlg.isVisible());
        // The click goes to the dialog itself at a spot covered only by the picture and frame.
        QTest::mouseClick(dlg.Image1->parentWidget(), Qt::LeftButton, {}, QPoint(400, 30));
        openAfter.push_back(dlg.isVisible());
        dlg.Button6->click();
    });
    EXPECT_EQ(result, TVersionDlg::kModalResultClose);
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, true, true}));
    // Exactly one URL is expected, from the Label3 click; the background click must open nothing.
    EXPECT_EQ(urls.opened, QStringList{QString::fromStdString(MakerSiteUrl())});
}

TEST(VersionDialog, LinkLooks) {
    TVersionDlg dlg(nullptr);
    const QFont before = dlg.Label3->font();
    EXPECT_FALSE(before.underline());
    dlg.Label3MouseEnter(dlg.Label3);
    EXPECT_TRUE(dlg.Label3->font().underline());
    // In QRgb form 0xFF0000FF is opaque blue and 0xFF000000 is opaque black.
    EXPECT_EQ(dlg.Label3->palette().color(QPalette::WindowText).rgba(), 0xFF0000FFu);
    dlg.Label3MouseLeave(dlg.Label3);
    EXPECT_FALSE(dlg.Label3->font().underline());
    EXPECT_FALSE(dlg.Label3->font().bold());
    EXPECT_EQ(dlg.Label3->palette().color(QPalette::WindowText).rgba(), 0xFF000000u);
    // Family and size still come from the style.
    EXPECT_EQ(dlg.Label3->font().family(), before.family());
    EXPECT_EQ(dlg.Label3->font().pointSizeF(), before.pointSizeF());

    // The events of the label reach the handlers.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(dlg.Label3, &enter);
    EXPECT_TRUE(dlg.Label3->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(dlg.Label3, &leave);
    EXPECT_FALSE(dlg.Label3->font().underline());
}

}  // namespace
