#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>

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
