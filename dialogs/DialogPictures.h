// The auxiliary windows' pictures live in a static library, whose resources are not registered
// by themselves: each window registers them before its layout first uses them. UI thread only.
#pragma once

#include <QtGlobal>

inline void InitDialogPictures() {
    Q_INIT_RESOURCE(tamberlo_dialogs);
}
