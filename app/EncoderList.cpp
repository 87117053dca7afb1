/*
 * Reads the encoder list's "key=value" lines. It builds the save dialog's filter from the encoders
 * whose extension is known and whose program is present, and picks an encoder from a destination's
 * extension. The add-on folder can be redirected for tests through a process-wide override.
 */
#include "app/EncoderList.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/ExportCommandLine.h"

namespace {
// Empty until SetAddonDirOverride stores a folder. Empty means the default folder next to the
// executable.
QString& AddonDirOverride() {
    static QString dir;
    return dir;
}

// Splits a "key=value" line at its first "=".
void SplitEntry(const QString& line, QString& key, QString& value) {
    // Splitting at the first "=" keeps later ones in the value. For example, "lame=MP3 (a=b)"
    // gives the key "lame" and the value "MP3 (a=b)".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
        // A line without "=" is all key with an empty value, so in the extension list it can only
        // match a file name with no extension.
        key = line;
        value.clear();
    } else {
        key = line.left(eq);
        value = line.mid(eq + 1);
    }
}

QChar FoldAscii(QChar c) {
    const char16_t u = c.unicode();
    // Only A to Z are folded, so letters outside ASCII must match exactly.
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + (u'a' - u'A'))) : c;
}
}  // namespace

QString AddonDir() {
    if (!AddonDirOverride().isEmpty()) {
        QString dir = AddonDirOverride();
        // Callers append file names directly, so the override always gets its trailing "/".
        if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
        return dir;
    }
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kAddonFolder);
}

void SetAddonDirOverride(const QString& dir) {
    AddonDirOverride() = dir;
}

QString BuildEncoderFilter(const QStringList& encoders, const QStringList& extensions,
                           const QString& encodeDir,
                           const std::function<bool(const QString& path)>& fileExists) {
    QString filter;
    for (const QString& line : encoders) {
        QString name, description;
        SplitEntry(line, name, description);
        const QString extension = ValueOfKey(extensions, name);
        // An encoder with no extension entry is left out of the filter.
        if (extension.isEmpty() || name.isEmpty()) continue;
        // Names such as "<WAVE>" skip the file test, because no program file stands behind them.
        if (!name.startsWith(QLatin1Char('<')) && !fileExists(encodeDir + name)) continue;
        // The description "MP3" with the extension ".mp3" adds "MP3 (*.mp3)|*.mp3|".
        filter += QStringLiteral("%1 (*%2)|*%2|").arg(description, extension);
    }
    return filter;
}

QString FileExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    // A dot before the last "/" belongs to a folder: "a.b/file" has no extension.
    if (dot < 0 || dot < slash) return QString();
    return fileName.mid(dot);
}

bool SameTextAscii(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

QString ChooseEncoderByExtension(const QStringList& extensions, const QString& fileName) {
    const QString extension = FileExtension(fileName);
    for (const QString& line : extensions) {
        QString key, value;
        SplitEntry(line, key, value);
        // The first matching line wins, so an earlier duplicate extension hides later ones.
        if (SameTextAscii(value, extension)) return key;
    }
    return QString();
}

bool EncoderFileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}
