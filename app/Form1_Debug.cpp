// The debug panel: shown with the check box, rewritten by Timer3 while shown.
#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/DebugPanel.h"
#include "app/Form1.h"
#include "app/widgets/CalloutPanel.h"

void TForm1::CheckBox1Change(QObject* /*Sender*/) {
    CalloutPanel1->setVisible(CheckBox1->isChecked());
    // The panel's own visibility flag, read back (not whether the window is on screen).
    if (!CalloutPanel1->isHidden()) {
        if (!Timer3->isActive()) Timer3->start();
    } else {
        Timer3->stop();
    }
}

void TForm1::Timer3Timer(QObject* /*Sender*/) {
    Memo1->setPlainText(
        DebugPanelLines(VRParams, QDateTime::currentDateTime()).join(QLatin1Char('\n')));
}
