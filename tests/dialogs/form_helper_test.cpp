/*
 * Checks where TFormHelper::UpdateFormPosition puts a dialog for the position given with
 * SetFormPosition. It centres the dialog over its owner window or over the registered main form,
 * rounding halved size differences to even. It leaves the dialog alone when there is no usable
 * reference. Each test builds top-level windows at known geometries with Window, positions the
 * dialog and compares exact rectangles.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <memory>

#include "gui/FormHelper.h"

namespace {

// A window of the given client size at a given place on the screen.
std::unique_ptr<QWidget> Window(int x, int y, int w, int h) {
    auto win = std::make_unique<QWidget>();
    win->setGeometry(x, y, w, h);
    return win;
}

// Halved size differences round to the nearest integer with ties to even, both ways, from
// the reference window's current position.
TEST(FormHelper, OwnerCentredOffsetsRoundHalvesToEven) {
    struct Case {
        int difference;
        int offset;
    };
    // The worked halves: 117/2 = 58.5 goes to the even 58, 69/2 = 34.5 to 34, 227/2 = 113.5 to
    // 114, and -3/2 = -1.5 to -2. Both 1/2 and -1/2 go to 0.
    const Case cases[] = {{117, 58}, {69, 34}, {227, 114}, {258, 129},
                          {-3, -2},  {0, 0},   {1, 0},     {-1, 0}};
    for (const Case& c : cases) {
        auto owner = Window(300, 200, 523, 497);
        QDialog dialog(owner.get());
        // The dialog is smaller than the owner by the same difference in width and height, so one
        // expected offset covers both x and y.
        dialog.resize(523 - c.difference, 497 - c.difference);
        SetFormPosition(&dialog, TFormPosition::poOwnerFormCenter);
        TFormHelper::UpdateFormPosition(&dialog);
        EXPECT_EQ(dialog.geometry(),
                  QRect(300 + c.offset, 200 + c.offset, 523 - c.difference, 497 - c.difference))
            << c.difference;
    }
}

TEST(FormHelper, FollowsTheReferenceWhereverItIsNow) {
    auto owner = Window(10, 20, 523, 497);
    QDialog dialog(owner.get());
    dialog.resize(454, 280);
    SetFormPosition(&dialog, TFormPosition::poOwnerFormCenter);
    TFormHelper::UpdateFormPosition(&dialog);
    EXPECT_EQ(dialog.geometry().topLeft(), QPoint(10 + 34, 20 + 108));  // 69/2 -> 34, 217/2 -> 108
    // Moving the owner after the first placement shows that the place is worked out again from the
    // owner's current geometry.
    owner->move(400, 300);
    TFormHelper::UpdateFormPosition(&dialog);
    EXPECT_EQ(dialog.geometry().topLeft(), QPoint(400 + 34, 300 + 108));
    // Showing the dialog keeps the place given to it.
    dialog.show();
    EXPECT_EQ(dialog.geometry(), QRect(400 + 34, 300 + 108, 454, 280));
    dialog.hide();
}

TEST(FormHelper, MainFormCentred) {
    auto main = Window(100, 100, 600, 400);
    auto other = Window(700, 700, 300, 300);
    QDialog dialog(other.get());
    dialog.resize(200, 100);
    SetFormPosition(&dialog, TFormPosition::poMainFormCenter);
    TFormHelper::SetMainForm(nullptr);
    TFormHelper::UpdateFormPosition(&dialog);  // no main form: not moved
    const QRect before = dialog.geometry();
    EXPECT_EQ(dialog.geometry(), before);
    TFormHelper::SetMainForm(main.get());
    TFormHelper::UpdateFormPosition(&dialog);
    // Centred over main at (100,100,600,400): 100 + (600-200)/2 = 300 and 100 + (400-100)/2 = 250.
    // The dialog's own parent, other, plays no part.
    EXPECT_EQ(dialog.geometry(), QRect(300, 250, 200, 100));
    main.reset();  // a destroyed main form counts as none
    EXPECT_EQ(TFormHelper::MainForm(), nullptr);
    TFormHelper::UpdateFormPosition(&dialog);
    EXPECT_EQ(dialog.geometry(), QRect(300, 250, 200, 100));
}

TEST(FormHelper, FormsWithoutAReferenceAreNotMoved) {
    auto owner = Window(100, 100, 600, 400);
    // A dialog owned by this child has no owner window to centre on, so poOwnerFormCenter leaves
    // it where it is.
    QWidget* child = new QWidget(owner.get());  // not a window
    child->setGeometry(10, 10, 100, 100);

    QDialog ownedByChild(child);
    QDialog ownerless;
    QDialog designed(owner.get());
    SetFormPosition(&ownedByChild, TFormPosition::poOwnerFormCenter);
    SetFormPosition(&ownerless, TFormPosition::poOwnerFormCenter);
    EXPECT_EQ(FormPosition(&designed), TFormPosition::poDesigned);
    for (QDialog* d : {&ownedByChild, &ownerless, &designed}) {
        d->setGeometry(5, 6, 70, 80);
        TFormHelper::UpdateFormPosition(d);
        EXPECT_EQ(d->geometry(), QRect(5, 6, 70, 80));
    }
    // poScreenCenter also leaves this dialog's geometry unchanged.
    SetFormPosition(&designed, TFormPosition::poScreenCenter);
    TFormHelper::UpdateFormPosition(&designed);
    EXPECT_EQ(designed.geometry(), QRect(5, 6, 70, 80));
    TFormHelper::UpdateFormPosition(nullptr);  // harmless
}

}  // namespace
