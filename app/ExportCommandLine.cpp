#include "app/ExportCommandLine.h"

namespace {
// The text with every double quote doubled: inside double quotes it stands for itself.
QString DoubledQuotes(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return doubled;
}
}  // namespace

QString QuoteArgument(const QString& text) {
    return QLatin1Char('"') + DoubledQuotes(text) + QLatin1Char('"');
}

QString ValueOfKey(const QStringList& lines, const QString& key) {
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        if (line.left(eq).compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return QString();
}

namespace {
// A tag's first kTagArgumentLimit units, never ending inside a surrogate pair: the system
// starts no program with an argument over 128 KiB, and a source's tag may be longer.
QString TagArgument(const QString& tag) {
    if (tag.size() <= kTagArgumentLimit) return tag;
    qsizetype n = kTagArgumentLimit;
    if (tag[n - 1].isHighSurrogate()) --n;
    return tag.left(n);
}
}  // namespace

QString BuildEncoderCommandLine(const QString& encodeDir, const QString& program,
                                const QString& argumentTemplate, const QString& output,
                                unsigned sampleRate, const QString& title, const QString& artist) {
    // The program path is quoted like every other value: the folder is wherever the program
    // was installed, and a double quote in it must neither name another program nor open a
    // quote that swallows the arguments after it.
    QString cmd = QuoteArgument(encodeDir + program) + QLatin1Char(' ');
    // One pass over the template: what a placeholder inserts (a tag, the destination) is never
    // read as a placeholder itself, so a file's tags cannot add arguments or options. A value
    // is quoted where it stands alone; inside double quotes of the template's own it joins
    // their word with its quotes doubled, as a quoted value of its own would end the template's
    // quote there and let its blanks split it.
    const struct {
        QLatin1StringView placeholder;
        QString value;
        bool quote;
    } values[] = {
        {QLatin1StringView("<OUTPUT>"), output, true},
        {QLatin1StringView("<SFREQ>"), QString::number(sampleRate), false},
        {QLatin1StringView("<TITLE>"), TagArgument(title), true},
        {QLatin1StringView("<ARTIST>"), TagArgument(artist) + QStringLiteral(" [Reduced]"), true},
    };
    bool quoted = false;  // inside double quotes of the template, as SplitCommandLine reads it
    for (qsizetype i = 0; i < argumentTemplate.size();) {
        bool replaced = false;
        for (const auto& v : values) {
            if (QStringView(argumentTemplate).mid(i).startsWith(v.placeholder, Qt::CaseSensitive)) {
                if (!v.quote)
                    cmd += v.value;
                else
                    cmd += quoted ? DoubledQuotes(v.value) : QuoteArgument(v.value);
                i += v.placeholder.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        const QChar c = argumentTemplate[i++];
        cmd += c;
        if (c != QLatin1Char('"')) continue;
        if (quoted && i < argumentTemplate.size() && argumentTemplate[i] == QLatin1Char('"')) {
            cmd += argumentTemplate[i++];  // "" inside quotes: one double quote, still quoted
        } else {
            quoted = !quoted;
        }
    }
    return cmd;
}
