// The external encoder's command line: quoting, the order of the placeholder replacements and
// the template lookup.
#include <gtest/gtest.h>

#include "app/ExportCommandLine.h"

namespace {

struct CommandCase {
    const char* what;
    const char* tmpl;
    const char* output;
    const char* title;
    const char* artist;
    const char* expected;
};

TEST(ExportCommandLine, PlaceholdersQuotingAndOrder) {
    const CommandCase cases[] = {
        {"plain template", "-b 128 - <OUTPUT>", "/tmp/out file.mp3", "T", "A",
         R"("/opt/addon.mac/lame" -b 128 - "/tmp/out file.mp3")"},
        {"every placeholder", "-s <SFREQ> --tt <TITLE> --ta <ARTIST> - <OUTPUT>", "/o.mp3", "Song",
         "Band", R"("/opt/addon.mac/lame" -s 48000 --tt "Song" --ta "Band [Reduced]" - "/o.mp3")"},
        {"every occurrence", "<SFREQ>,<SFREQ> <OUTPUT><OUTPUT>", "x", "", "",
         R"("/opt/addon.mac/lame" 48000,48000 "x""x")"},
        {"missing tags", "<TITLE> <ARTIST>", "o", "", "",
         R"("/opt/addon.mac/lame" "" " [Reduced]")"},
        {"no template", "", "o", "t", "a", R"("/opt/addon.mac/lame" )"},
        {"double quotes doubled", "<OUTPUT> <TITLE> <ARTIST>", R"(/tmp/say "hi".mp3)", R"(a "b" c)",
         R"(")", R"("/opt/addon.mac/lame" "/tmp/say ""hi"".mp3" "a ""b"" c" """ [Reduced]")"},
        // The title is inserted before the artist, so an "<ARTIST>" inside it is replaced.
        {"title holding <ARTIST>", "<TITLE>", "o", "x<ARTIST>y", "Band",
         R"("/opt/addon.mac/lame" "x"Band [Reduced]"y")"},
        // The artist comes last: a "<TITLE>" inside it stays, and so does its own placeholder.
        {"artist holding placeholders", "<ARTIST>", "o", "T", "<TITLE><ARTIST>",
         R"("/opt/addon.mac/lame" "<TITLE><ARTIST> [Reduced]")"},
        {"output holding placeholders", "<OUTPUT>", "/m/<SFREQ>/<TITLE>.mp3", "T", "A",
         R"("/opt/addon.mac/lame" "/m/48000/"T".mp3")"},
        {"matching is case-sensitive", "<output> <Sfreq> <OUTPUT>", "o", "", "",
         R"("/opt/addon.mac/lame" <output> <Sfreq> "o")"},
        {"non-ASCII text kept", "--tt <TITLE> <OUTPUT>", "/音楽/歌.mp3", "夜に駆ける", "",
         R"("/opt/addon.mac/lame" --tt "夜に駆ける" "/音楽/歌.mp3")"},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(BuildEncoderCommandLine("/opt/addon.mac/", "lame", QString::fromUtf8(c.tmpl),
                                          QString::fromUtf8(c.output), 48000,
                                          QString::fromUtf8(c.title), QString::fromUtf8(c.artist)),
                  QString::fromUtf8(c.expected))
            << c.what;
    }
}

TEST(ExportCommandLine, TemplateLookupIsByKeyWithoutRegardToCase) {
    const QStringList lines = {"flac=-8 -o <OUTPUT> -", "LAME=-b 128 - <OUTPUT>", "lame=second",
                               "noequals", "oggenc=a=b"};
    EXPECT_EQ(ValueOfKey(lines, "lame"), "-b 128 - <OUTPUT>");  // first match wins
    EXPECT_EQ(ValueOfKey(lines, "Flac"), "-8 -o <OUTPUT> -");
    EXPECT_EQ(ValueOfKey(lines, "oggenc"), "a=b");  // split at the first "="
    EXPECT_EQ(ValueOfKey(lines, "noequals"), "");
    EXPECT_EQ(ValueOfKey(lines, "opusenc"), "");
    EXPECT_EQ(ValueOfKey({}, "lame"), "");
}

TEST(ExportCommandLine, QuoteArgument) {
    EXPECT_EQ(QuoteArgument(""), R"("")");
    EXPECT_EQ(QuoteArgument(R"(a"b)"), R"("a""b")");
    EXPECT_EQ(QuoteArgument(R"("")"), R"("""""")");
}

}  // namespace
