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

QString BuildEncoderCommandLine(const QString& encodeDir, const QString& program,
                                const QString& argumentTemplate, const QString& output,
                                unsigned sampleRate, const QString& title, const QString& artist) {
    // The program path is quoted as it stands: a path holding a double quote cannot be
    // started through this command line anyway, and doubling would name another file.
    QString cmd = QLatin1Char('"') + encodeDir + program + QStringLiteral("\" ") + argumentTemplate;
    // QString::replace scans once and never rescans what it inserted.
    cmd.replace(QStringLiteral("<OUTPUT>"), QuoteArgument(output), Qt::CaseSensitive);
    cmd.replace(QStringLiteral("<SFREQ>"), QString::number(sampleRate), Qt::CaseSensitive);
    cmd.replace(QStringLiteral("<TITLE>"), QuoteArgument(title), Qt::CaseSensitive);
    cmd.replace(QStringLiteral("<ARTIST>"), QuoteArgument(artist + QStringLiteral(" [Reduced]")),
                Qt::CaseSensitive);
    return cmd;
}
