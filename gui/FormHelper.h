// Placement of a window over its reference window, used when an auxiliary window opens.
//
// Each window carries a placement setting (`Position`, stored as a dynamic property so that any
// QWidget can have one). UpdateFormPosition centres the window over the main form or over its
// owner by that setting; any other placement leaves it where it is.
//
// UI thread only.
#pragma once

#include <QWidget>

enum class TFormPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter,
};

// The placement setting of a window (poDesigned when none was set).
TFormPosition FormPosition(const QWidget* form);
void SetFormPosition(QWidget* form, TFormPosition position);

class TFormHelper {
public:
    // Centres `form` by its placement setting: over the main form (poMainFormCenter) or over
    // its owner when that is a window (poOwnerFormCenter). The offsets are the halved size
    // differences rounded to the nearest integer, ties to even, from the reference window's
    // current position on the screen; the form keeps its size. Without a reference window,
    // nothing changes.
    static void UpdateFormPosition(QWidget* form);

    // The application's main form, the reference of poMainFormCenter (none until set; a
    // destroyed main form counts as none).
    static void SetMainForm(QWidget* form);
    static QWidget* MainForm();
};
