#include "ini_checks.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "platform/IniFile.h"

namespace audiotest {

namespace {

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// `bytes` as well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF, no
// sequence cut short; a byte order mark is text like any other) into `text`; false when they
// are not.
bool DecodeUtf8(const QByteArray& bytes, QString& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    text.clear();
    for (qsizetype i = 0; i < n;) {
        const unsigned c = p[i];
        int more = 0;
        unsigned low = 0x80, high = 0xBF;  // the range of the byte after the first
        char32_t code = c;
        if (c < 0x80) {
            more = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (n - i <= more) return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned b = p[i + k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
            code = code << 6 | (b & 0x3F);
        }
        if (code >= 0x10000) {
            text += QChar(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            text += QChar(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            text += QChar(static_cast<char16_t>(code));
        }
        i += more + 1;
    }
    return true;
}

// A line the reading rules keep, as the save writes it: "[name]", "key=value" or any other
// line, trimmed. `units` are the file's own: UTF-16 code units after a UTF-16 mark, otherwise
// bytes (each as one character); `text` is what they say.
struct KeptLine {
    QString units;
    QString text;
    bool section = false;
    bool entry = false;
    QString key, value;  // of an entry, as text
};

// The file as the reading rules describe it, read here without the reader: the mark, then
// UTF-16 (whole code units; a last odd byte is none) or UTF-8, or, where the text is not
// UTF-8, bytes.
std::vector<KeptLine> Oracle(const QByteArray& file) {
    QString units;
    bool utf16 = false;
    bool utf8 = true;
    if (file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF")) {
        utf16 = true;
        const bool little = file.startsWith("\xFF\xFE");
        for (qsizetype i = 2; i + 1 < file.size(); i += 2) {
            const auto a = static_cast<unsigned char>(file[i]);
            const auto b = static_cast<unsigned char>(file[i + 1]);
            units += QChar(static_cast<char16_t>(little ? a | b << 8 : a << 8 | b));
        }
    } else {
        const QByteArray body = file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file;
        QString decoded;
        utf8 = DecodeUtf8(body, decoded);
        units = QString::fromLatin1(body);
    }
    // Lines and their parts are cut at ASCII characters, which are never part of a longer
    // UTF-8 sequence, so that each part decodes on its own.
    const auto text = [&](const QString& u) {
        QString t;
        return utf16 || !utf8 || !DecodeUtf8(u.toLatin1(), t) ? u : t;
    };
    const auto trim = [](const QString& s) {
        qsizetype b = 0, e = s.size();
        while (b < e && s[b].unicode() <= u' ') ++b;
        while (e > b && s[e - 1].unicode() <= u' ') --e;
        return s.mid(b, e - b);
    };

    std::vector<KeptLine> kept;
    bool inSection = false;
    qsizetype start = 0;
    while (start <= units.size()) {
        qsizetype end = start;
        while (end < units.size() && units[end] != u'\r' && units[end] != u'\n') ++end;
        const QString line = trim(units.mid(start, end - start));
        const bool crlf = end + 1 < units.size() && units[end] == u'\r' && units[end + 1] == u'\n';
        start = end + (crlf ? 2 : 1);
        if (line.isEmpty() || line.front() == u';') continue;
        KeptLine k;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            k.section = true;
            k.units = u'[' + trim(line.mid(1, line.size() - 2)) + u']';
            inSection = true;
        } else if (!inSection) {
            continue;
        } else if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            k.entry = true;
            const QString key = trim(line.left(eq)), value = trim(line.mid(eq + 1));
            k.units = key + u'=' + value;
            k.key = text(key);
            k.value = text(value);
        } else {
            k.units = line;
        }
        k.text = text(k.units);
        kept.push_back(k);
    }
    return kept;
}

// What the reader shows of its file: each section's name and the entries of the first section
// of that name, then the value each key reads as.
QStringList Seen(const TIniFile& ini) {
    QStringList seen;
    for (const QString& section : ini.ReadSections()) {
        seen << "[" + section + "]" << ini.ReadSectionValues(section);
        for (const QString& key : ini.ReadSection(section))
            seen << key + " reads " + ini.ReadString(section, key, "<none>");
    }
    return seen;
}

// The same, as the reading rules make it of the kept lines.
QStringList Expected(const std::vector<KeptLine>& kept) {
    QStringList expected;
    for (const KeptLine& s : kept) {
        if (!s.section) continue;
        const QString name = s.text.mid(1, s.text.size() - 2);
        expected << s.text;
        // The first section of that name.
        auto first = kept.begin();
        while (!(first->section && Same(first->text.mid(1, first->text.size() - 2), name))) ++first;
        std::vector<const KeptLine*> entries;
        for (auto e = first + 1; e != kept.end() && !e->section; ++e)
            if (e->entry) entries.push_back(&*e);
        for (const KeptLine* e : entries) expected << e->key + "=" + e->value;
        for (const KeptLine* e : entries) {
            const KeptLine* firstOfKey = e;
            for (const KeptLine* f : entries) {
                if (Same(f->key, e->key)) {
                    firstOfKey = f;
                    break;
                }
            }
            expected << e->key + " reads " + firstOfKey->value;
        }
    }
    return expected;
}

// The kept lines in the file's own units, apart from the entries of the one key the check
// writes.
QStringList UnitsApartFromVolume(const std::vector<KeptLine>& kept) {
    QStringList units;
    for (const KeptLine& k : kept)
        if (!(k.entry && Same(k.key, QStringLiteral("Volume")))) units << k.units;
    return units;
}

std::string Differ(const char* what, const QStringList& want, const QStringList& got) {
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
        if (want.value(i, "<none>") != got.value(i, "<none>"))
            return std::string(what) + " at line " + std::to_string(i) + ": expected \"" +
                   want.value(i, "<none>").toStdString() + "\", got \"" +
                   got.value(i, "<none>").toStdString() + "\"";
    }
    return {};
}

std::string Check(const unsigned char* data, std::size_t size, const std::string& scratch) {
    const QString path = QString::fromStdString(scratch);
    const QByteArray original(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(original) != original.size())
            return "cannot write the scratch file " + scratch;
    }
    try {
        const std::vector<KeptLine> before = Oracle(original);
        const TIniFile first(path);
        if (auto d = Differ("read", Expected(before), Seen(first)); !d.empty()) return d;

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

        // The written file reads as the rules say, and holds every line the original held, in
        // the original's own units (UTF-16 code units, or bytes), apart from the value changed.
        const std::vector<KeptLine> after = Oracle(once);
        if (auto d = Differ("read after the save", Expected(after), Seen(TIniFile(path)));
            !d.empty())
            return d;
        QStringList want = UnitsApartFromVolume(before);
        bool listening = false;
        for (const KeptLine& k : before)
            listening = listening || (k.section && Same(k.text, QStringLiteral("[Listening]")));
        if (!listening) want << QStringLiteral("[Listening]");
        if (auto d = Differ("kept", want, UnitsApartFromVolume(after)); !d.empty()) return d;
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
