#include "app/PositionDisplay.h"

#include "platform/FormatSettings.h"

double ClampedPosition(double seconds) { return seconds >= 0.0 ? seconds : 0.0; }

QString PositionLabel(double seconds) {
    return FormatTime_h_nn_ss(RoundHalfEven(ClampedPosition(seconds)));
}
