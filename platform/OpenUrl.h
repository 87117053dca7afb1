// Shows a web page in the user's default browser.
//
// Runs `xdg-open` with the address as its single argument: no shell, so nothing in the
// address is interpreted, and no waiting for the browser; the child is reaped in the
// background. Text that begins with "-" goes as "./" and the text, so that it is never taken
// for an option. When xdg-open or a browser is missing nothing is reported.
//
// Threads: UI thread. Tests replace the launcher so that nothing is really opened.
#pragma once

#include <QString>
#include <functional>

void OpenUrl(const QString& url);

// Replaces the launcher (an empty function restores xdg-open).
using TUrlLauncher = std::function<void(const QString& url)>;
void SetUrlLauncherHook(TUrlLauncher hook);
