#include "app/ExportCommandLine.h"

QString QuoteArgument(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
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
    // read as a placeholder itself, so a file's tags cannot add arguments or options.
    const struct {
        QLatin1StringView placeholder;
        QString value;
    } values[] = {
        {QLatin1StringView("<OUTPUT>"), QuoteArgument(output)},
        {QLatin1StringView("<SFREQ>"), QString::number(sampleRate)},
        {QLatin1StringView("<TITLE>"), QuoteArgument(TagArgument(title))},
        {QLatin1StringView("<ARTIST>"),
         QuoteArgument(TagArgument(artist) + QStringLiteral(" [Reduced]"))},
    };
    for (qsizetype i = 0; i < argumentTemplate.size();) {
        bool replaced = false;
        for (const auto& v : values) {
            if (QStringView(argumentTemplate).mid(i).startsWith(v.placeholder, Qt::CaseSensitive)) {
                cmd += v.value;
                i += v.placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) cmd += argumentTemplate[i++];
    }
    return cmd;
}
