/*
 * Clamps the playing position and turns it into the display's rounded time label, and maps the
 * tempo stream's state and whether a source path exists to the five transport controls' enabled
 * flags.
 */
#include "app/PositionDisplay.h"

#include "platform/FormatSettings.h"

double ClampedPosition(double seconds) {
    return seconds >= 0.0 ? seconds : 0.0;
}

QString PositionLabel(double seconds) {
    return FormatTime_h_nn_ss(RoundHalfEven(ClampedPosition(seconds)));
}

TTransportEnables TransportEnables(const std::function<DWORD()>& state, bool havePath) {
    if (state() == BASS_ACTIVE_PLAYING) return {false, false, false, true, false};
    if (state() == BASS_ACTIVE_PAUSED) return {true, true, true, false, true};
    if (state() == BASS_ACTIVE_STOPPED) return {true, true, havePath, false, havePath};
    return {true, true, false, false, false};
}
