#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/FormatSettings.h"

// The forms of text the file may come in, each known by its byte order mark: UTF-8 with and
// without one, UTF-16 in either byte order.
const TIniFile::TextForm TIniFile::kForms[] = {
    {"\xEF\xBB\xBF", QStringConverter::Utf8},
    {"\xFF\xFE", QStringConverter::Utf16LE},
    {"\xFE\xFF", QStringConverter::Utf16BE},
    {"", QStringConverter::Utf8},
};

namespace {

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Blanks as the INI rules count them: every character up to and including the space.
QString TrimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= u' ') ++b;
    while (e > b && s.at(e - 1).unicode() <= u' ') --e;
    return s.mid(b, e - b);
}

bool HasLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

[[noreturn]] void Refuse(const char* what, const QString& name) {
    throw std::invalid_argument(QStringLiteral("INI ファイルに書けない%1です: %2")
                                    .arg(QString::fromUtf8(what), name)
                                    .toStdString());
}

// Strict integer text: optional blanks, then "0x"/"0X" and 1 to 8 hexadecimal digits, or an
// optional sign and decimal digits within the 32-bit range; nothing may follow.
bool ParseInteger(const QString& text, int& out) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).unicode() <= u' ') ++i;
    if (n - i > 2 && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        i += 2;
        if (n - i > 8) return false;
        quint32 v = 0;
        for (; i < n; ++i) {
            const char16_t c = text.at(i).unicode();
            quint32 d = 0;
            if (c >= u'0' && c <= u'9') {
                d = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                d = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                d = c - u'A' + 10;
            } else {
                return false;
            }
            v = v * 16 + d;
        }
        out = static_cast<int>(v);
        return true;
    }
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) negative = text.at(i++) == u'-';
    if (i == n) return false;
    long long v = 0;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c.unicode() - u'0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    out = static_cast<int>(v);
    return true;
}

// A file that cannot be read, for reading, or cannot be written, for an update.
[[noreturn]] void FileFailure(TIniFile::Use use, const QString& fileName, const QString& reason) {
    const QString text = use == TIniFile::Use::kRead
                             ? QStringLiteral("ファイル「%1」を読み込めません: %2")
                             : QStringLiteral("ファイル「%1」に書き込めません: %2");
    throw std::runtime_error(text.arg(fileName, reason).toStdString());
}

// Writes every byte. A write that stops short (a full disk) is given the rest again, so that
// the failure comes back with the system's reason rather than as a count that falls short.
bool WriteAll(QSaveFile& file, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

TIniFile::TIniFile(QString fileName, Use use) : fileName_(std::move(fileName)) {
    const QFileInfo info(fileName_);
    if (!info.exists()) return;
    QFile file(fileName_);
    // Only a plain file is opened: a named pipe would hold the caller until its writer goes,
    // a device might never end.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = info.isDir() ? QStringLiteral("フォルダーです")
                               : !info.isFile() ? QStringLiteral("通常のファイルではありません")
                                                : file.errorString();
        FileFailure(use, fileName_, reason);
    }
    const QByteArray bytes = file.readAll();
    // The byte order mark names the form; without one the text is taken as UTF-8.
    for (const TextForm& form : kForms) {
        if (bytes.startsWith(form.bom)) {
            form_ = &form;
            break;
        }
    }
    QByteArrayView body = QByteArrayView(bytes).sliced(form_->bom.size());
    // UTF-16 comes in whole code units, and any of them is text that a save writes back as it
    // came. A stray last byte (as `echo >> file` leaves after UTF-16 text) is none: it is
    // dropped, and the next save leaves it out.
    if (form_->encoding != QStringConverter::Utf8) body.chop(body.size() % 2);
    // A second mark after the first is text and stays.
    QStringDecoder decode(
        form_->encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decode(body);
    if (decode.hasError()) {
        // Not UTF-8: every byte is kept as it is, so that a write gives the same bytes back.
        bytes_ = true;
        text = QString::fromLatin1(body);
    }
    Parse(text);
}

void TIniFile::Parse(const QString& text) {
    Section* current = nullptr;
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QString& raw : normal.split(u'\n')) {
        const QString line = TrimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            sections_.push_back(Section{TrimBlanks(line.mid(1, line.size() - 2)), {}});
            current = &sections_.back();
            continue;
        }
        if (current == nullptr) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            current->lines.push_back(Line{false, QString(), line});
        } else {
            current->lines.push_back(
                Line{true, TrimBlanks(line.left(eq)), TrimBlanks(line.mid(eq + 1))});
        }
    }
}

const TIniFile::Section* TIniFile::FindSection(const QString& section) const {
    for (const Section& s : sections_)
        if (Same(s.name, section)) return &s;
    return nullptr;
}

TIniFile::Section* TIniFile::FindSection(const QString& section) {
    return const_cast<Section*>(std::as_const(*this).FindSection(section));
}

const TIniFile::Line* TIniFile::FindLine(const Section& s, const QString& ident) {
    for (const Line& l : s.lines)
        if (l.isEntry && Same(l.key, ident)) return &l;
    return nullptr;
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (const Section& s : sections_) out << s.name;
    return out;
}

bool TIniFile::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    const Section* s = FindSection(section);
    return s != nullptr && FindLine(*s, ident) != nullptr;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList out;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (l.isEntry) out << l.key;
    return out;
}

QStringList TIniFile::ReadSectionValues(const QString& section) const {
    QStringList out;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (l.isEntry) out << l.key + u'=' + l.value;
    return out;
}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& def) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return def;
    const Line* l = FindLine(*s, ident);
    return l != nullptr ? l->value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    int v = 0;
    return ParseInteger(ReadString(section, ident, QString()), v) ? v : def;
}

double TIniFile::ReadFloat(const QString& section, const QString& ident, double def) const {
    double v = def;
    return TryStrToFloatAnySeparator(ReadString(section, ident, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    if (HasLineBreak(section) || section.contains(u'[') || section.contains(u']') ||
        TrimBlanks(section).isEmpty())
        Refuse("セクション名", section);
    if (HasLineBreak(ident) || ident.contains(u'=') || TrimBlanks(ident).startsWith(u';'))
        Refuse("キー", ident);
    if (HasLineBreak(value)) Refuse("値", value);

    Section* s = FindSection(section);
    if (s == nullptr) {
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (Line& l : s->lines) {
        if (l.isEntry && Same(l.key, ident)) {
            l.key = ident;
            l.value = value;
            return;
        }
    }
    s->lines.push_back(Line{true, ident, value});
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteFloat(const QString& section, const QString& ident, double value) {
    WriteString(section, ident, FloatToStr(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TIniFile::Text() const {
    QString out;
    for (const Section& s : sections_) {
        out += u'[' + s.name + QStringLiteral("]\n");
        for (const Line& l : s.lines) out += (l.isEntry ? l.key + u'=' + l.value : l.value) + u'\n';
        out += u'\n';
    }
    return out;
}

void TIniFile::UpdateFile() const {
    const QString text = Text();
    QByteArray bytes;
    const bool fitsLatin1 =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (bytes_ && fitsLatin1) {
        bytes = form_->bom.toByteArray() + text.toLatin1();
    } else {
        QStringEncoder encode(form_->encoding);
        bytes = form_->bom.toByteArray() + QByteArray(encode(text));
    }
    QSaveFile file(fileName_);
    // A writable file in a folder where no temporary file can be made is still written.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || !WriteAll(file, bytes) || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        FileFailure(Use::kUpdate, fileName_, reason);
    }
}
