// The position display: whole seconds of the playing position as "h:nn:ss", and which
// transport controls the tempo stream's state allows. UI thread.
#pragma once

#include <QString>
#include <functional>

#include "audio/AudioLib.h"

// The position in seconds as the display uses it: negative values, the audio layer's failure
// result and not-a-number read as 0.
double ClampedPosition(double seconds);

// The label for a position: rounded to whole seconds (halves to even), as a time of day
// ("h:nn:ss", hours wrapping at 24) with the current locale's time separator.
QString PositionLabel(double seconds);

// Which of the source box, the open, Play, Pause and export buttons can be used.
struct TTransportEnables {
    bool Edit1, Button1, ProcessingButton, Button4, Button5;
    bool operator==(const TTransportEnables&) const = default;
};

// The enabled states for the tempo stream's state, asked through `state` afresh for each test
// in the order playing, paused, stopped; any other state (stalled, say) leaves only the source
// box and the open button. Stopped allows Play and export only with a source path.
TTransportEnables TransportEnables(const std::function<DWORD()>& state, bool havePath);
