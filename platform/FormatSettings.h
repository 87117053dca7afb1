// Locale-dependent number, date and time texts, written the way the settings file, the
// position display and the debug panel show them.
//
// Threads: CurrentFormatSettings() is a process-wide value meant for the UI thread; the pure
// formatting functions take the separators from it at the moment of the call and are otherwise
// free of shared state. Nothing here allocates beyond the returned string or blocks.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// The three separators the program takes from the user's locale.
struct TFormatSettings {
    char16_t DecimalSeparator;
    char16_t DateSeparator;
    char16_t TimeSeparator;
};

// The separators in effect, initialised once from the user's locale (LC_NUMERIC for the
// decimal point, LC_TIME for the date and time separators; "." "/" ":" when the locale cannot
// be read). The reference stays valid for the whole run; tests may overwrite the value.
TFormatSettings& CurrentFormatSettings();

// The separators of the user's locale as read from the environment right now.
TFormatSettings LocaleFormatSettings();

// General number text: up to 15 significant digits, no trailing zeros, no thousands separator,
// the current decimal separator. Fixed notation from 0.00001 up to 15 integer digits,
// otherwise a mantissa, "E" and the exponent (minus sign only when negative, no leading
// zeros): 1E20, 1.5E-6. Not-a-number and infinities are written "NAN", "INF", "-INF".
QString FloatToStr(double value);

// Parses a number written with the current decimal separator: optional blanks, an optional
// sign, digits with at most one decimal separator, an optional exponent ("E" or "e", optional
// sign, digits), optional blanks. No thousands separator, no "INF"/"NAN". Returns false (and
// leaves `value` alone) when the text is not such a number or overflows a double.
bool TryStrToFloat(const QString& text, double& value);

// The same for numbers that this program wrote itself (the settings file): the decimal
// separator may be the current one, a point or a comma, so that a file written under one
// locale reads under another. FloatToStr never writes a thousands separator, so a point or a
// comma is always the decimal separator: "1,234" reads as 1.234 whatever the locale, and
// "1,234.5" (two separators) is no number.
bool TryStrToFloatAnySeparator(const QString& text, double& value);

// "%f": fixed notation with exactly two decimals and the current decimal separator; a minus
// sign only when the rounded value is not zero.
QString FormatFixed2(double value);

// "h:nn:ss" of the time of day `seconds` after midnight: hours without a leading zero, wrapping
// at 24 hours; the colon is the current time separator.
QString FormatTime_h_nn_ss(std::int64_t seconds);

// "yyyy/mm/dd hh:nn:ss" of a local date and time, "/" and ":" written as the current date and
// time separators.
QString FormatDateTime_yyyymmdd_hhnnss(const QDateTime& time);

// Nearest integer, exact halves to the even neighbour, whatever the floating-point rounding
// mode. NaN gives 0; values beyond the 64-bit range give its nearest end.
std::int64_t RoundHalfEven(double value);
