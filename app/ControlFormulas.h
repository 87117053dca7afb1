// The conversions between the reduction controls' values and the parameters they steer.
// Pure functions; any thread.
#pragma once

#include <QString>
#include <cstdint>

// Tempo bar (base-10 logarithm of the speed factor) -> speed change in percent; within +-5 %
// (both ends included) the change is 0.
double TempoPercentOf(double barValue);

// Volume bar (attenuation in dB) -> linear gain.
double VolumeGainOf(double attenuationDb);

// Band bar (base-10 logarithm of Hz) -> Hz, unrounded.
double BandHzOf(double barValue);

// "<n> Hz" with the band edge rounded to the nearest 10 Hz, an exact 5 going to the even ten.
QString BandLabelOf(double hz);

// FFT popup entry -> frame length: 8192, 16384, 32768 for entries 0, 1, 2; an entry the popup
// does not have (none selected, or past its end) gives the middle entry's length.
std::int32_t FFTPointOf(int entry);

// Stored frame length -> FFT popup entry: the nearest integer to log2(samples) - 13 (log2 in
// single precision, halves to even). A length the popup does not offer (entry outside 0-2, or
// no length at all) gives the middle entry.
int FFTEntryOf(std::int64_t samples);

// Stored tempo in percent -> tempo bar value. A tempo of -100 % or less has no position on the
// bar and reads as normal speed.
double TempoBarOf(double percent);
