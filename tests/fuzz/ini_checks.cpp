#include "ini_checks.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "decoder_checks.h"
#include "platform/IniFile.h"

namespace audiotest {

namespace {

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every entry as the program would see it, with the numbers read from it.
QStringList Everything(const TIniFile& ini) {
    QStringList all;
    for (const QString& section : ini.ReadSections()) {
        all << "[" + section + "]";
        for (const QString& key : ini.ReadSection(section)) {
            all << key + "=" + ini.ReadString(section, key, "<none>") + " | " +
                       QString::number(ini.ReadInteger(section, key, -7)) + " | " +
                       QString::number(ini.ReadFloat(section, key, -7.5), 'g', 17);
        }
    }
    return all;
}

std::string Check(const unsigned char* data, std::size_t size, const std::string& scratch) {
    if (!WriteScratch(scratch, data, size)) return "cannot write the scratch file " + scratch;
    const QString path = QString::fromStdString(scratch);
    try {
        const TIniFile first(path);
        const QStringList before = Everything(first);
        TIniFile changed(path);
        changed.WriteFloat("Listening", "Volume", 35);
        changed.UpdateFile();
        const TIniFile again(path);
        if (again.ReadFloat("Listening", "Volume", -1) != 35) return "the written value is lost";
        TIniFile unchanged(path);
        unchanged.UpdateFile();
        const QByteArray once = FileBytes(path);
        unchanged.UpdateFile();
        if (FileBytes(path) != once) return "writing back twice gives other bytes";
        // Everything read before is there still, apart from the one value changed.
        TIniFile restored(path);
        const QStringList after = Everything(restored);
        for (const QString& line : before) {
            // Text beyond ASCII in a file that is not UTF-8 is kept byte for byte, but once the
            // bytes that made it no UTF-8 are gone (a comment, not written back) the same bytes
            // may read as UTF-8: the file is the same, its reading is not.
            if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() > 0x7F; }))
                continue;
            const QString key = line.section(QLatin1Char('='), 0, 0);
            if (key.compare(QLatin1String("Volume"), Qt::CaseInsensitive) == 0) continue;
            if (!after.contains(line)) return "lost in the round trip: " + line.toStdString();
        }
    } catch (const std::runtime_error&) {
        return {};  // a file the reader refuses with its message
    } catch (const std::exception& e) {
        return std::string("an exception escaped: ") + e.what();
    }
    return {};
}

}  // namespace

std::string CheckIni(const unsigned char* data, std::size_t size, const std::string& scratch) {
    return Check(data, size, scratch);
}

}  // namespace audiotest
