// Helpers for driving modal windows in tests without ever blocking: every modal run gets a
// deadline after which the window is ended, and message dialogs are recorded, not shown.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <vector>

#include "gui/MessageDlg.h"

struct TShownMessage {
    QString text;
    TMsgDlgType type;
    unsigned buttons;
};

// Records every message dialog while it lives and answers with `answer` (mbOK by default).
class TMessageRecorder {
public:
    explicit TMessageRecorder(unsigned answer = mbOK) {
        SetMessageDlgHook([this, answer](const QString& m, TMsgDlgType t, unsigned b) {
            shown.push_back({m, t, b});
            return answer;
        });
    }
    ~TMessageRecorder() { SetMessageDlgHook({}); }
    std::vector<TShownMessage> shown;
};

// Runs `dialog` modally; `whileOpen` runs inside the modal run. A dialog still open after
// `limitMs` is ended with result -1, so a test can never hang here.
inline int ExecBounded(QDialog* dialog, const std::function<void()>& whileOpen,
                       int limitMs = 10000) {
    QPointer<QDialog> guard(dialog);
    QTimer::singleShot(0, dialog, whileOpen);
    QTimer::singleShot(limitMs, dialog, [guard] {
        if (guard && guard->isVisible()) guard->done(-1);
    });
    return dialog->exec();
}

// A control and the geometry the window's layout gives it.
struct TPlace {
    QWidget* w;
    QRect r;
};

// Expects every control at its place; a failure names the control.
inline void ExpectPlaces(std::initializer_list<TPlace> places) {
    for (const TPlace& p : places) {
        EXPECT_EQ(p.w->geometry(), p.r) << p.w->objectName().toStdString();
    }
}
