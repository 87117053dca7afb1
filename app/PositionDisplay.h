// The position display's text: whole seconds of the playing position as "h:nn:ss". UI thread.
#pragma once

#include <QString>

// The position in seconds as the display uses it: negative values, the audio layer's failure
// result and not-a-number read as 0.
double ClampedPosition(double seconds);

// The label for a position: rounded to whole seconds (halves to even), as a time of day
// ("h:nn:ss", hours wrapping at 24) with the current locale's time separator.
QString PositionLabel(double seconds);
