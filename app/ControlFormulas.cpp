/*
 * Converts between the reduction controls' bar values and the tempo, gain, band and FFT parameters
 * they steer, each in both directions where the settings file needs it.
 */
#include "app/ControlFormulas.h"

#include <cmath>

#include "platform/FormatSettings.h"

double TempoPercentOf(double barValue) {
    double t = (std::pow(10.0, barValue) - 1.0) * 100.0;
    // A bar value of 0.02 gives 10^0.02 ≈ 1.047, so about 4.7 %, which falls inside the dead zone
    // and becomes 0.
    if (std::fabs(t) <= 5.0) t = 0.0;
    return t;
}

double VolumeGainOf(double attenuationDb) {
    return std::pow(10.0, -attenuationDb / 20.0);
}

double BandHzOf(double barValue) {
    return std::pow(10.0, barValue);
}

QString BandLabelOf(double hz) {
    return QString::number(RoundHalfEven(hz * 0.1) * 10) + QStringLiteral(" Hz");
}

std::int32_t FFTPointOf(int entry) {
    if (entry < 0 || entry > 2) entry = 1;
    // Entry 1 gives 1 << 14 = 16384.
    return std::int32_t{1} << (entry + 13);
}

int FFTEntryOf(std::int64_t samples) {
    if (samples <= 0) return 1;
    // 16384 samples gives log2 = 14, so entry 1.
    const float entry = std::nearbyint(std::log2(static_cast<float>(samples)) - 13.0f);
    if (!(entry >= 0.0f && entry <= 2.0f)) return 1;
    return static_cast<int>(entry);
}

double TempoBarOf(double percent) {
    // A NaN also fails this test, so it reads as 0 % and gives log10(1) = 0.
    if (!(percent > -100.0)) percent = 0.0;
    return std::log10(percent / 100.0 + 1.0);
}
