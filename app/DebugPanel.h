// The fourteen lines of the debug panel: the live reduction and playback parameters with the
// current date and time, written with the current locale's separators. UI thread only.
#pragma once

#include <QDateTime>
#include <QStringList>

struct TVRParams;

// The panel's text for the given parameters at the given local time.
QStringList DebugPanelLines(const TVRParams& params, const QDateTime& now);
