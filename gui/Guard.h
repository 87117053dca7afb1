// The boundary between Qt's event loop and the handlers. A handler that fails throws; the
// binding wraps every handler in Guarded(), which shows the failure's message in an error
// dialog (what the original framework's default handler did) so that no exception ever
// crosses the event loop. UI thread only.
#pragma once

#include <QString>
#include <exception>
#include <new>

#include "gui/MessageDlg.h"

// The message of the exception in flight, as the user reads it; call only inside a catch
// block.
QString CurrentExceptionText();
// Shows that message in an error dialog; call only inside a catch block.
void ShowCurrentException() noexcept;

template <class F>
void Guarded(F&& f) noexcept {
    try {
        f();
    } catch (...) {
        ShowCurrentException();
    }
}
