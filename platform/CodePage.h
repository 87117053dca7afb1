// Conversion between UTF-16 text and the 8-bit legacy code page of the user's locale
// language: 932 (Shift_JIS) for Japanese, the language's usual Windows ANSI code page
// otherwise, 1252 for a language without one of its own.
//
// Threads: any thread; each call uses its own converter. The language override is meant to be
// set by tests before use, not while other threads convert.
#pragma once

#include <QString>
#include <string>

// The code page of a locale name such as "ja_JP.UTF-8", "ru", "zh_TW" or "C".
int CodePageOfLocale(const QString& localeName);

// The user's locale as the program uses it: LC_ALL, else LC_MESSAGES, else LANG (the first
// that is set and not empty), else "C"; or the override when one is set.
QString UserLocaleName();

// Replaces the user's locale name for tests (an empty name removes the override).
void SetUserLocaleOverride(const QString& localeName);

// The code page of the user's locale.
int UserCodePage();

// UTF-16 text to 8-bit text in `codePage`; each UTF-16 code unit the code page cannot hold
// (a character it lacks, each half of a pair outside the basic plane, a lone surrogate) becomes
// "?". A code page this system has no converter for is taken as 1252.
std::string UnicodeToCodePage(const QString& text, int codePage);

// 8-bit text in `codePage` back to UTF-16; each byte that does not start a valid character
// becomes "?".
QString CodePageToUnicode(const std::string& bytes, int codePage);

// The same in the user's code page.
inline std::string UnicodeToAnsi(const QString& text) {
    return UnicodeToCodePage(text, UserCodePage());
}
inline QString AnsiToUnicode(const std::string& bytes) {
    return CodePageToUnicode(bytes, UserCodePage());
}
