/*
 * Reads the locale's decimal, date and time separators once into a process-wide TFormatSettings,
 * through a separate locale object so the process's global C locale is neither used nor changed.
 * FloatToStr and FormatFixed2 build C-form text with to_chars and then swap its point for the
 * current decimal separator. The parsers do the reverse: they rewrite the input into C form and
 * hand it to from_chars. The time and date formatters take their separators from the same settings
 * at each call.
 */
#include "platform/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

// Fallbacks for a locale that cannot be opened or that gives no usable separator.
constexpr TFormatSettings kDefaults{u'.', u'/', u':'};

// First character of a UTF-8 text as one UTF-16 code unit (BMP only; anything else or an
// empty text gives the fallback).
char16_t FirstChar(const char* utf8, char16_t fallback) {
    if (utf8 == nullptr || *utf8 == '\0') return fallback;
    const QString s = QString::fromUtf8(utf8);
    // A surrogate means the first character lies outside the basic plane and does not fit one
    // char16_t; a replacement character means the bytes were not valid UTF-8.
    if (s.isEmpty() || s.at(0).isSurrogate() || s.at(0) == QChar::ReplacementCharacter)
        return fallback;
    return s.at(0).unicode();
}

// The separator a date or time pattern such as "%m/%d/%y" or "%H.%M.%S" uses between its
// fields. Patterns like "%Y年%m月%d日" separate by words, not by one mark; the usual mark is
// taken for them.
char16_t PatternSeparator(const char* pattern, char16_t fallback) {
    if (pattern == nullptr) return fallback;
    const QString p = QString::fromUtf8(pattern);
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p.at(i);
        if (c == u'%') {
            // Skip the conversion: flags, then an optional E/O modifier, then its letter.
            ++i;
            while (i < p.size() && !p.at(i).isLetter()) ++i;
            // E or O counts as a modifier only when another character follows it. Otherwise it is
            // the conversion letter itself. The loop's ++i then steps past the letter: for
            // "%m/%d", i moves from '%' to 'm', and then to '/', which is returned.
            if (i + 1 < p.size() && (p.at(i) == u'E' || p.at(i) == u'O')) ++i;
            continue;
        }
        if (c == u'/' || c == u'.' || c == u'-' || c == u':' || c == u' ') {
            // The first literal character decides. A space gives the fallback, as in "%H %M".
            return c == u' ' ? fallback : c.unicode();
        }
        // Any other literal, such as a word character in "%Y年%m月%d日", gives the fallback.
        return fallback;
    }
    return fallback;
}

QString ApplyDecimalSeparator(std::string text) {
    // The input is ASCII digits, signs, 'E' and at most one point, so decoding it as Latin-1 is
    // exact, and that point is the decimal point.
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    out.replace(QLatin1Char('.'), QChar(CurrentFormatSettings().DecimalSeparator));
    return out;
}

QString TwoDigits(std::int64_t v) {
    // Pads to at least two digits. A longer number keeps all its digits.
    return QString::number(v).rightJustified(2, u'0');
}

}  // namespace

TFormatSettings LocaleFormatSettings() {
    TFormatSettings fs = kDefaults;
    // An empty locale name builds the locale from the environment variables. Only the numeric and
    // time categories are loaded.
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return fs;
    fs.DecimalSeparator = FirstChar(nl_langinfo_l(RADIXCHAR, loc), kDefaults.DecimalSeparator);
    fs.DateSeparator = PatternSeparator(nl_langinfo_l(D_FMT, loc), kDefaults.DateSeparator);
    fs.TimeSeparator = PatternSeparator(nl_langinfo_l(T_FMT, loc), kDefaults.TimeSeparator);
    // The strings from nl_langinfo_l belong to `loc`. They were already copied into QStrings
    // above, so freeing it here is in order.
    freelocale(loc);
    return fs;
}

TFormatSettings& CurrentFormatSettings() {
    // A function-local static is initialised on the first call only, and later calls return the
    // same object, so a value a test writes stays in effect.
    static TFormatSettings settings = LocaleFormatSettings();
    return settings;
}

QString FloatToStr(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // -0.0 compares equal to 0.0, so negative zero also gives "0" with no sign.
    if (value == 0.0) return QStringLiteral("0");

    // Round to 15 significant digits first; the notation follows from the rounded value.
    char buf[64];
    // A precision of 14 in scientific notation gives one leading digit and 14 decimals, 15
    // significant digits in all, rounded once. Example: 0.1 + 0.2 gives "3.00000000000000e-01",
    // whose digits trim to "3" with exponent -1, written "0.3".
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const std::string sci(buf, res.ptr);  // "d.dddddddddddddde+XX"
    const auto ePos = sci.find('e');
    // The digits without the point at index 1.
    std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    // Fixed notation covers exponents -5 to 14. Example: 1.5e-6 has exponent -6 and becomes
    // "1.5E-6"; 0.00001 has exponent -5 and becomes "0.00001".
    if (exponent >= -5 && exponent < 15) {
        if (exponent >= 0) {
            const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                // Example: 1500 gives digits "15" and exponent 3, so intDigits is 4 and two zeros
                // are appended: "1500".
                out.append(digits).append(intDigits - digits.size(), '0');
            } else {
                // Example: 12.5 gives digits "125" and exponent 1, so intDigits is 2: "12" + "." +
                // "5".
                out.append(digits, 0, intDigits).append(1, '.').append(digits, intDigits);
            }
        } else {
            // Example: 0.00123 has exponent -3, so two zeros go after the point: "0." + "00" +
            // "123".
            out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
        }
    } else {
        out.append(digits, 0, 1);
        if (digits.size() > 1) out.append(1, '.').append(digits, 1);
        // std::to_string writes no plus sign and no leading zeros: 1e20 gives "1E20".
        out.append(1, 'E').append(std::to_string(exponent));
    }
    return ApplyDecimalSeparator(std::move(out));
}

namespace {
// The number parser behind both entry points; isSeparator tells which characters may stand
// for the decimal separator.
template <class IsSeparator>
bool ParseFloat(const QString& text, double& value, IsSeparator isSeparator) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Every code unit up to and including the space counts as blank, control characters included.
    auto isBlank = [&](qsizetype k) { return text.at(k).unicode() <= u' '; };
    auto isDigit = [&](qsizetype k) { return text.at(k) >= u'0' && text.at(k) <= u'9'; };

    while (i < n && isBlank(i)) ++i;
    std::string normal;  // the number rewritten in the "C" form for from_chars
    // A plus sign is dropped: from_chars does not accept a leading '+'.
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        if (text.at(i) == u'-') normal += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < n && isDigit(i))
        normal += static_cast<char>(text.at(i++).unicode()), ++mantissaDigits;
    // Only one separator is taken. A second one stops the scan, and the final end check then
    // fails.
    if (i < n && isSeparator(text.at(i))) {
        normal += '.';
        ++i;
        while (i < n && isDigit(i))
            normal += static_cast<char>(text.at(i++).unicode()), ++mantissaDigits;
    }
    // Rejects "", "-", "." and "E5". "5." and ".5" pass, since a digit on either side is enough.
    if (mantissaDigits == 0) return false;
    if (i < n && (text.at(i) == u'E' || text.at(i) == u'e')) {
        normal += 'e';
        ++i;
        if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
            normal += static_cast<char>(text.at(i).unicode());
            ++i;
        }
        int expDigits = 0;
        while (i < n && isDigit(i))
            normal += static_cast<char>(text.at(i++).unicode()), ++expDigits;
        // "1E" and "1E+" fail: an exponent needs at least one digit.
        if (expDigits == 0) return false;
    }
    while (i < n && isBlank(i)) ++i;
    // Anything left after the trailing blanks fails, as "1.5x" or "1,234.5" do.
    if (i != n) return false;

    double parsed = 0.0;
    const char* last = normal.data() + normal.size();
    const auto res = std::from_chars(normal.data(), last, parsed, std::chars_format::general);
    // An out-of-range result sets ec, and the finiteness check refuses any infinity. Example:
    // "1e400" fails and `value` keeps its old content.
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace

bool TryStrToFloat(const QString& text, double& value) {
    const QChar sep(CurrentFormatSettings().DecimalSeparator);
    // The separator is read at call time, so a later change to the settings applies to later
    // calls.
    return ParseFloat(text, value, [sep](QChar c) { return c == sep; });
}

bool TryStrToFloatAnySeparator(const QString& text, double& value) {
    const QChar sep(CurrentFormatSettings().DecimalSeparator);
    return ParseFloat(text, value,
                      [sep](QChar c) { return c == sep || c == u'.' || c == u','; });
}

QString FormatFixed2(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // The largest double has 309 integer digits, so with ".00" its fixed form fits in 400 bytes.
    char buf[400];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 2);
    std::string digits(buf, res.ptr);
    // The value rounded to zero: -0.004 gives "0.00", so no minus sign is written.
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    std::string out = value < 0 && !zero ? "-" : "";
    out.append(digits);
    return ApplyDecimalSeparator(std::move(out));
}

QString FormatTime_h_nn_ss(std::int64_t seconds) {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    std::int64_t s = seconds % kDay;
    // In C++ a remainder takes the dividend's sign, so a negative one is moved into 0 to 86399.
    // Example: -1 becomes 86399, "23:59:59"; 90061 becomes 3661, "1:01:01".
    if (s < 0) s += kDay;
    const QChar sep(CurrentFormatSettings().TimeSeparator);
    return QString::number(s / 3600) + sep + TwoDigits(s / 60 % 60) + sep + TwoDigits(s % 60);
}

QString FormatDateTime_yyyymmdd_hhnnss(const QDateTime& time) {
    const TFormatSettings& fs = CurrentFormatSettings();
    const QChar ds(fs.DateSeparator), ts(fs.TimeSeparator);
    const QDate d = time.date();
    const QTime t = time.time();
    // The year is padded to four digits: year 5 gives "0005".
    return QString::number(d.year()).rightJustified(4, u'0') + ds + TwoDigits(d.month()) + ds +
           TwoDigits(d.day()) + u' ' + TwoDigits(t.hour()) + ts + TwoDigits(t.minute()) + ts +
           TwoDigits(t.second());
}

std::int64_t RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable while the int64 maximum is not, so the bound is tested as
    // value >= 2^63.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (value >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    // -2^63 equals the int64 minimum exactly, so it converts without saturating.
    if (value < -kTwo63) return std::numeric_limits<std::int64_t>::min();
    // floor and the subtraction are exact and do not depend on the rounding mode.
    const double f = std::floor(value);
    const double frac = value - f;
    auto fi = static_cast<std::int64_t>(f);
    // Examples: 2.5 has floor 2, an even value, so it stays 2; 3.5 has floor 3, odd, so it becomes
    // 4; -2.5 has floor -3, and -3 % 2 is -1, which is not 0, so it becomes -2.
    if (frac > 0.5 || (frac == 0.5 && (fi % 2 != 0))) ++fi;
    return fi;
}
