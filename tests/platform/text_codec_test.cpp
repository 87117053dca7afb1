// The conversion of message text to the locale's 8-bit code page and its form URL encoding.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/HttpEncode.h"
#include "platform/MakerSite.h"

namespace {

class UserLocale {
public:
    explicit UserLocale(const QString& name) { SetUserLocaleOverride(name); }
    ~UserLocale() { SetUserLocaleOverride(QString()); }
};

TEST(CodePage, OfLocaleLanguage) {
    struct Case {
        const char* locale;
        int page;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", 932},   {"ja", 932},          {"en_US.UTF-8", 1252}, {"C", 1252},
        {"POSIX", 1252},        {"", 1252},           {"de_DE@euro", 1252},  {"fr_CA", 1252},
        {"ru_RU.KOI8-R", 1251}, {"uk_UA", 1251},      {"pl_PL", 1250},       {"cs", 1250},
        {"el_GR", 1253},        {"tr_TR", 1254},      {"he_IL", 1255},       {"ar_EG", 1256},
        {"lt_LT", 1257},        {"vi_VN", 1258},      {"th_TH", 874},        {"ko_KR.EUC-KR", 949},
        {"zh_CN.UTF-8", 936},   {"zh_TW.UTF-8", 950}, {"zh_HK", 950},        {"zh_SG", 936},
        {"sr_RS@latin", 1250},  {"sr_RS", 1251},      {"sw_KE", 1252},       {"japanese", 1252},
    };
    for (const Case& c : cases) EXPECT_EQ(CodePageOfLocale(c.locale), c.page) << c.locale;
}

TEST(CodePage, UserLocaleFollowsTheEnvironmentAndTheOverride) {
    {
        const UserLocale ja(QStringLiteral("ja_JP.UTF-8"));
        EXPECT_EQ(UserCodePage(), 932);
    }
    const char* saved[3];
    const char* vars[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string copies[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = std::getenv(vars[i]);
        if (saved[i]) copies[i] = saved[i];
    }
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(UserCodePage(), 1251);  // LC_MESSAGES before LANG; an empty LC_ALL does not count
    setenv("LC_ALL", "el_GR.UTF-8", 1);
    EXPECT_EQ(UserCodePage(), 1253);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(UserCodePage(), 932);
    unsetenv("LANG");
    EXPECT_EQ(UserCodePage(), 1252);
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(vars[i], copies[i].c_str(), 1);
        else
            unsetenv(vars[i]);
    }
}

// Each UTF-16 code unit that the code page lacks becomes one "?": a character outside the
// basic plane is two code units and so two marks.
TEST(CodePage, UnicodeToCodePage) {
    struct Case {
        const char16_t* text;
        int page;
        const char* bytes;
    };
    const Case cases[] = {
        {u"abc 123", 932, "abc 123"},
        {u"\u3042", 932, "\x82\xA0"},                          // あ
        {u"\u65E5\u672C\uFF76", 932, "\x93\xFA\x96\x7B\xB6"},  // 日本ｶ (half-width kana: 1 byte)
        {u"\u00E9", 932, "?"},                                 // é is not in Shift_JIS
        {u"a\U0001F600b", 932, "a??b"},                        // outside the basic plane
        {u"a\xD800"
         u"b",
         932, "a?b"},                         // a lone surrogate
        {u"\u00E9\u20AC", 1252, "\xE9\x80"},  // é €
        {u"\u3042", 1252, "?"},
        {u"\u0416", 1251, "\xC6"},  // Ж
        {u"\u0416\u00E9", 1251, "\xC6?"},
        {u"", 932, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnicodeToCodePage(QString::fromUtf16(c.text), c.page), std::string(c.bytes))
            << c.page;
    }
    // Many failures in a long text: the loop keeps going to the end.
    QString mixed;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        mixed += (i % 2) ? QChar(u'\u3042') : QChar(u'\u00E9');
        expected += (i % 2) ? "\x82\xA0" : "?";
    }
    EXPECT_EQ(UnicodeToCodePage(mixed, 932), expected);
}

TEST(CodePage, CodePageToUnicode) {
    EXPECT_EQ(CodePageToUnicode("\x82\xA0"
                                "abc",
                                932),
              QString::fromUtf16(u"\u3042abc"));
    EXPECT_EQ(CodePageToUnicode("\xE9\x80", 1252), QString::fromUtf16(u"\u00E9\u20AC"));
    EXPECT_EQ(CodePageToUnicode("a\x82", 932), "a?");  // cut off after a lead byte
    EXPECT_EQ(CodePageToUnicode("a\xFD"
                                "b",
                                932),
              "a?b");  // no character
    const QString round = QString::fromUtf16(u"\u30D0\u30FC\u30B8\u30E7\u30F3 1.01");
    EXPECT_EQ(CodePageToUnicode(UnicodeToCodePage(round, 932), 932), round);
}

// Code pages whose converter holds a letter back until it knows whether a combining mark
// follows: a byte without a character right after such a letter costs that byte alone.
TEST(CodePage, HeldBackLetterSurvivesAByteWithoutACharacter) {
    struct Case {
        const char* bytes;
        int page;
        const char16_t* text;
    };
    const Case cases[] = {
        {"a\x81"
         "b",
         1258, u"a?b"},
        {"xc\x9E"
         "d",
         1258, u"xc?d"},
        {"\xC3\x9E", 1258, u"\u0102?"},  // Ă, then no character
        {"a\x81", 1258, u"a?"},
        {"\xE0\xFF"
         "b",
         1255, u"\u05D0?b"},  // alef, then no character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodePageToUnicode(c.bytes, c.page), QString::fromUtf16(c.text))
            << c.page << " " << c.bytes;
    }
}

TEST(HttpEncode, ByteRules) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"a b&c", "a+b%26c"},
        {"100%", "100%25"},
        {"ab\ncd", "ab%0Acd"},
        {"\n", "%0A"},
        {"AZaz09*@._-$!'()", "AZaz09*@._-$!'()"},
        {"~+=/?#:;,\"<>[]{}|\\^`", "%7E%2B%3D%2F%3F%23%3A%3B%2C%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
        {"\x82\xA0\xFF\x7F\x01", "%82%A0%FF%7F%01"},
        {std::string("ab\0cd", 5), "ab"},  // ends at a zero byte
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HTTPEncode(c.in), c.out) << c.in;
}

// What the message service receives for a message under each locale.
TEST(HttpEncode, MessageTextThroughTheLocaleCodePage) {
    const UserLocale ja(QStringLiteral("ja_JP.UTF-8"));
    EXPECT_EQ(HTTPEncode(UnicodeToAnsi(QString::fromUtf16(u"\u3042"))), "%82%A0");
    EXPECT_EQ(HTTPEncode(UnicodeToAnsi(QString::fromUtf16(u"\u00E9"))), "%3F");
    EXPECT_EQ(
        HTTPEncode(UnicodeToAnsi(QString::fromUtf8(kProductString.data(), kProductString.size()))),
        "Tamberlo+1.01");
    {
        const UserLocale en(QStringLiteral("en_GB.UTF-8"));
        EXPECT_EQ(HTTPEncode(UnicodeToAnsi(QString::fromUtf16(u"caf\u00E9 \u3042"))), "caf%E9+%3F");
    }
}

TEST(MakerSite, AddressesAndAccessCode) {
    EXPECT_EQ(MakerSiteUrl(), std::string(kMakerHost) + "/");
    EXPECT_EQ(OnlineManualUrl(),
              std::string(kMakerHost) + "/onlinemanual/tamberlo/r01/manual.html");
    EXPECT_EQ(MessageServiceUrl(), std::string(kMakerHost) + "/cgi-bin/Quillnote/message.cgi");
    ASSERT_EQ(kMessageAccessCode.size(), 8u);
    for (const char c : kMessageAccessCode)
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
}

}  // namespace
