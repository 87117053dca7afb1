// Renders the version dialog and the short-message window (with a sample text) to PNG files
// in the folder given as the first argument, so that they can be looked at without a display.
#include <QApplication>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>

#include "gui/LinkLabel.h"
#include "gui/Shapes.h"
#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The program's own font, so that the pictures show what the user sees.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("VL PGothic"), QStringLiteral("VL Gothic")});
    QApplication::setFont(font);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    {
        TVersionDlg dlg(nullptr);
        dlg.show();
        app.processEvents();
        ok &= dlg.grab().save(dir + "/version_dialog.png");
        dlg.Label3MouseEnter(dlg.Label3);
        app.processEvents();
        ok &= dlg.grab().save(dir + "/version_dialog_hover.png");
    }
    {
        TFormSendMessage w(nullptr);
        w.Memo1->setPlainText(QStringLiteral("いつも使っています。\nありがとうございます！"));
        w.show();
        app.processEvents();
        ok &= w.grab().save(dir + "/send_message.png");
    }
    return ok ? 0 : 1;
}
