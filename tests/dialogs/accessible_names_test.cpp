// What a screen reader hears in the auxiliary windows: every control that a user can reach
// and that shows no text of its own (the buttons carry their captions in labels laid over
// them, the message box has none) is named by the caption the user sees for it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"

namespace {

QString NameHeard(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

// The caption as it is read: the blanks that only space it out on screen left out.
QString Caption(const QLabel* label) {
    return label->text().remove(QLatin1Char(' '));
}

// Every control that takes the focus and is a button or a text box has a name that is not
// blank; returns how many there were.
int ExpectEveryReachableControlNamed(QWidget& window) {
    int checked = 0;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->focusPolicy()) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QPlainTextEdit*>(w)) continue;
        EXPECT_FALSE(NameHeard(w).trimmed().isEmpty()) << w->objectName().toStdString();
        ++checked;
    }
    return checked;
}

TEST(AccessibleNames, EachControlIsNamedByItsCaption) {
    QWidget owner;
    TFormSendMessage message(&owner);
    TVersionDlg version(&owner);
    EXPECT_EQ(ExpectEveryReachableControlNamed(message), 3);
    EXPECT_EQ(ExpectEveryReachableControlNamed(version), 1);

    struct Case {
        QWidget* control;
        QString name;
    };
    const Case cases[] = {
        {message.Memo1, message.Label1->text()},
        {message.Button1, Caption(message.Label18)},
        {message.Button2, Caption(message.Label3)},
        {version.Button6, Caption(version.Label18)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameHeard(c.control).toStdString(), c.name.toStdString())
            << c.control->objectName().toStdString();
    }
    EXPECT_EQ(NameHeard(message.Button1).toStdString(), "送る");
    EXPECT_EQ(NameHeard(version.Button6).toStdString(), "閉じる");
}

}  // namespace
