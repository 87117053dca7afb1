// Builds the external encoder's command line for an export from the chosen encoder, its
// argument template and the source's sample rate and tags. Pure text work, no I/O; any thread.
#pragma once

#include <QString>
#include <QStringList>

// The most characters (UTF-16 units) of a tag that reach the encoder's command line.
inline constexpr int kTagArgumentLimit = 4096;

// A value wrapped in double quotes with every double quote inside it doubled, so that the
// audio layer's command-line splitter gives the value back as one word.
QString QuoteArgument(const QString& text);

// The value of the first "key=value" line whose key equals `key` without regard to letter
// case; empty when no line has that key. Lines without "=" have no key.
QString ValueOfKey(const QStringList& lines, const QString& key);

// The command line: the program path (encodeDir + program), a blank and the template, with
// every "<OUTPUT>", "<SFREQ>", "<TITLE>" and "<ARTIST>" of the template replaced (matched
// case-sensitively) in one pass over the template: the text inserted for a placeholder is
// never searched for another, so each tag and the destination reach the encoder as one
// argument, verbatim. The program path, the tags and the destination are quoted
// (QuoteArgument), or, inside double quotes of the template, join the template's word with
// their double quotes doubled; each tag is cut to its first kTagArgumentLimit units (never inside a
// character) and the artist is marked " [Reduced]".
QString BuildEncoderCommandLine(const QString& encodeDir, const QString& program,
                                const QString& argumentTemplate, const QString& output,
                                unsigned sampleRate, const QString& title, const QString& artist);
