#include "platform/CodePage.h"

#include <iconv.h>

#include <QSysInfo>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

QString& Override() {
    static QString name;
    return name;
}

struct LanguagePage {
    std::string_view language;
    int codePage;
};

// The Windows ANSI code page of each language that has one besides 1252.
constexpr std::array<LanguagePage, 38> kPages{{
    {"ja", 932},  {"ko", 949},  {"th", 874},  {"vi", 1258}, {"el", 1253}, {"tr", 1254},
    {"az", 1254}, {"uz", 1254}, {"he", 1255}, {"yi", 1255}, {"ar", 1256}, {"fa", 1256},
    {"ur", 1256}, {"ps", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257}, {"ru", 1251},
    {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"mk", 1251}, {"sr", 1251}, {"kk", 1251},
    {"ky", 1251}, {"tt", 1251}, {"mn", 1251}, {"tg", 1251}, {"cs", 1250}, {"sk", 1250},
    {"pl", 1250}, {"hu", 1250}, {"sl", 1250}, {"hr", 1250}, {"bs", 1250}, {"ro", 1250},
    {"sq", 1250}, {"tk", 1250},
}};

const char* IconvName(int codePage) {
    switch (codePage) {
        case 874:
            return "CP874";
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 949:
            return "CP949";
        case 950:
            return "CP950";
        case 1250:
            return "CP1250";
        case 1251:
            return "CP1251";
        case 1253:
            return "CP1253";
        case 1254:
            return "CP1254";
        case 1255:
            return "CP1255";
        case 1256:
            return "CP1256";
        case 1257:
            return "CP1257";
        case 1258:
            return "CP1258";
        default:
            return "CP1252";
    }
}

const char* Utf16Name() {
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

// One converter for the duration of a call.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`; on a unit that cannot be converted, appends `replacement` and skips
    // `unit` bytes of the input, then goes on.
    std::string Run(const char* in, size_t inLeft, size_t unit, std::string_view replacement) {
        std::string out;
        char buf[1024];
        char* src = const_cast<char*>(in);
        while (inLeft > 0) {
            char* dst = buf;
            size_t outLeft = sizeof buf;
            const size_t r = iconv(cd_, &src, &inLeft, &dst, &outLeft);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ (cannot be represented or invalid) or EINVAL (cut off at the end). Some
            // converters (1255, 1258) hold a letter back until they know whether a combining
            // mark follows: it comes before the refused unit, so it is written out first.
            Flush(out, buf, sizeof buf);
            out.append(replacement);
            const size_t skip = inLeft < unit ? inLeft : unit;
            src += skip;
            inLeft -= skip;
        }
        Flush(out, buf, sizeof buf);
        return out;
    }

private:
    // Writes out what the converter holds back and returns it to its initial state.
    void Flush(std::string& out, char* buf, size_t size) {
        char* dst = buf;
        size_t outLeft = size;
        iconv(cd_, nullptr, nullptr, &dst, &outLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
    }

    iconv_t cd_;
};

}  // namespace

int CodePageOfLocale(const QString& localeName) {
    const QString name = localeName.trimmed();
    qsizetype end = 0;
    while (end < name.size() && name.at(end).isLetter()) ++end;
    const std::string language = name.left(end).toLower().toStdString();
    if (language == "zh") {
        // Traditional script in Taiwan, Hong Kong and Macao; simplified elsewhere.
        const QString region = name.mid(end + 1, 2).toUpper();
        const bool traditional = region == u"TW" || region == u"HK" || region == u"MO" ||
                                 name.contains(QStringLiteral("Hant"), Qt::CaseInsensitive);
        return traditional ? 950 : 936;
    }
    if (language == "sr" && name.contains(QStringLiteral("latin"), Qt::CaseInsensitive))
        return 1250;
    for (const LanguagePage& p : kPages)
        if (p.language == language) return p.codePage;
    return 1252;
}

QString UserLocaleName() {
    if (!Override().isEmpty()) return Override();
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != '\0') return QString::fromLocal8Bit(value);
    }
    return QStringLiteral("C");
}

void SetUserLocaleOverride(const QString& localeName) {
    Override() = localeName;
}

int UserCodePage() {
    return CodePageOfLocale(UserLocaleName());
}

std::string UnicodeToCodePage(const QString& text, int codePage) {
    if (text.isEmpty()) return {};
    Converter conv(IconvName(codePage), Utf16Name());
    if (!conv.ok()) return std::string(static_cast<size_t>(text.size()), '?');
    return conv.Run(reinterpret_cast<const char*>(text.utf16()),
                    static_cast<size_t>(text.size()) * 2, 2, "?");
}

QString CodePageToUnicode(const std::string& bytes, int codePage) {
    if (bytes.empty()) return {};
    Converter conv(Utf16Name(), IconvName(codePage));
    if (!conv.ok()) return QString(static_cast<qsizetype>(bytes.size()), u'?');
    // "?" as one UTF-16 code unit in the machine's byte order, as the converter writes.
    const char16_t question = u'?';
    const std::string utf16 =
        conv.Run(bytes.data(), bytes.size(), 1,
                 std::string_view(reinterpret_cast<const char*>(&question), 2));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.data()),
                              static_cast<qsizetype>(utf16.size() / 2));
}
