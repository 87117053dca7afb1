// The external encoder's command line: quoting, the order of the placeholder replacements and
// the template lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ExportCommandLine.h"
#include "audio/Encoder.h"

namespace {

struct CommandCase {
    const char* what;
    const char* tmpl;
    const char* output;
    const char* title;
    const char* artist;
    const char* expected;
};

// A program named `program` in `folder` of a fresh temporary folder (removed with the
// object) that notes the arguments it gets and reads its input to the end.
class RecordingProgram {
public:
    RecordingProgram(const std::string& folder, const std::string& program)
        : base_(std::filesystem::temp_directory_path() /
                ("tamberlo_argv_" + std::to_string(::getpid()))),
          folder_(base_ / folder),
          record_((base_ / "argv").string()) {
        std::filesystem::create_directories(folder_);
        const std::string script = (folder_ / program).string();
        {
            std::ofstream f(script);
            f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << record_
              << "'\ncat > /dev/null\n";
        }
        ::chmod(script.c_str(), 0755);
    }
    ~RecordingProgram() { std::filesystem::remove_all(base_); }

    // The folder that holds the program, with a trailing "/".
    QString Folder() const { return QString::fromStdString(folder_.string() + "/"); }

    // Starts the command line and waits for its end: the arguments the program got. Fails
    // the test when it cannot be started or does not complete.
    std::vector<std::string> Run(const QString& line) const {
        std::filesystem::remove(record_);
        const auto encoder = tamberlo::audio::StartProcessEncoder(line.toStdString());
        EXPECT_NE(encoder, nullptr) << line.toStdString();
        if (encoder == nullptr) return {};
        EXPECT_TRUE(encoder->Stop());
        std::ifstream in(record_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::string> argv;
        for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
             start = end + 1) {
            argv.push_back(bytes.substr(start, end - start));
        }
        return argv;
    }

private:
    std::filesystem::path base_;
    std::filesystem::path folder_;
    std::string record_;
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
        // What a placeholder inserts is never read as a placeholder.
        {"title holding <ARTIST>", "<TITLE>", "o", "x<ARTIST>y", "Band",
         R"("/opt/addon.mac/lame" "x<ARTIST>y")"},
        {"artist holding placeholders", "<ARTIST>", "o", "T", "<TITLE><ARTIST>",
         R"("/opt/addon.mac/lame" "<TITLE><ARTIST> [Reduced]")"},
        {"output holding placeholders", "<OUTPUT> <TITLE>", "/m/<SFREQ>/<TITLE>.mp3", "T", "A",
         R"("/opt/addon.mac/lame" "/m/<SFREQ>/<TITLE>.mp3" "T")"},
        {"placeholders side by side", "<TITLE><ARTIST><SFREQ><OUTPUT>", "<TITLE>", "<OUTPUT>",
         "<SFREQ>", R"("/opt/addon.mac/lame" "<OUTPUT>""<SFREQ> [Reduced]"48000"<TITLE>")"},
        {"a half placeholder", "<TITLE <TITLE>> <<SFREQ>", "o", "t", "",
         R"("/opt/addon.mac/lame" <TITLE "t"> <48000)"},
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

TEST(ExportCommandLine, OnlyTheTemplateIsSearched) {
    EXPECT_EQ(BuildEncoderCommandLine("/opt/<OUTPUT>/", "<TITLE>", "-o <OUTPUT>", "o", 1, "t", "a"),
              R"("/opt/<OUTPUT>/<TITLE>" -o "o")");
}

// A real program started from the command line gets each tag and the destination as exactly
// one argument with its text unchanged, whatever they hold: placeholders, quotes, blanks, a
// leading dash, line breaks. A file's tags can never add options of their own.
TEST(ExportCommandLine, EachValueReachesTheEncoderAsOneArgumentVerbatim) {
    const RecordingProgram program("", "record.sh");
    const char* const values[] = {
        "<TITLE>", "<ARTIST>",       "<OUTPUT>",
        "<SFREQ>", "say \"hi\"",     "\"",
        "\"\"",    " two  blanks ",  "-o /tmp/elsewhere",
        "--out",   "line 1\nline 2", "x\r\ny",
        "",        "夜に駆ける",     "<TITLE><ARTIST>\"<OUTPUT>\" -x <SFREQ>",
    };
    const QString tmpl = "--tt <TITLE> --ta <ARTIST> -s <SFREQ> -o <OUTPUT> -";
    const std::size_t n = std::size(values);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string title = values[i];
        const std::string artist = values[(i + 3) % n];
        const std::string output =
            "/tmp/out <TITLE> \"" + std::string(values[(i + 7) % n]) + ".mp3";
        SCOPED_TRACE("title: " + title + " | artist: " + artist + " | output: " + output);
        const QString line = BuildEncoderCommandLine(
            program.Folder(), "record.sh", tmpl, QString::fromStdString(output), 44100,
            QString::fromStdString(title), QString::fromStdString(artist));
        const std::vector<std::string> expected = {
            "--tt", title, "--ta", artist + " [Reduced]", "-s", "44100", "-o", output, "-"};
        EXPECT_EQ(program.Run(line), expected);
    }
}

// A template may put double quotes of its own around a placeholder: the value then joins the
// template's quoted word, still verbatim, and still cannot split it or add options.
TEST(ExportCommandLine, PlaceholdersInsideTheTemplatesOwnQuotesStayOneArgument) {
    const RecordingProgram program("", "record.sh");
    const QString title = "x -o \"/tmp/elsewhere\" \"";
    const QString output = "/tmp/my \"song\".mp3";
    struct Case {
        const char* tmpl;
        std::vector<std::string> argv;
    };
    const std::string t = title.toStdString();
    const std::string o = output.toStdString();
    const Case cases[] = {
        {R"(-o "<OUTPUT>" --tt "<TITLE>")", {"-o", o, "--tt", t}},
        {R"(--tt "Live: <TITLE>!" -)", {"--tt", "Live: " + t + "!", "-"}},
        {R"(TITLE="<TITLE>" "<SFREQ> Hz")", {"TITLE=" + t, "44100 Hz"}},
        {R"("say ""<TITLE>""" <TITLE>)", {"say \"" + t + "\"", t}},
        {R"("<ARTIST>""<OUTPUT>")", {"a b [Reduced]\"" + o}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        const QString line = BuildEncoderCommandLine(program.Folder(), "record.sh", c.tmpl, output,
                                                     44100, title, "a b");
        EXPECT_EQ(program.Run(line), c.argv);
    }
}

// The add-on folder is wherever the program was installed, and its path may hold double
// quotes and blanks: the encoder in it is still the one started, with its own arguments.
TEST(ExportCommandLine, TheProgramIsFoundWhateverItsFolderIsCalled) {
    const char* const folders[] = {
        "say \"hi\" there",  // even: unquoted, it would name the folder "say hi there"
        "one \" quote",      // odd: unquoted, it would swallow the arguments that follow
        "\"\"",
    };
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const RecordingProgram program(folder, "rec \"1\".sh");
        const QString line =
            BuildEncoderCommandLine(program.Folder(), "rec \"1\".sh", "-t <TITLE> -o <OUTPUT>",
                                    "/tmp/o.mp3", 44100, "a b", "");
        EXPECT_EQ(program.Run(line), (std::vector<std::string>{"-t", "a b", "-o", "/tmp/o.mp3"}));
    }
}

// The system refuses to start a program with an argument longer than 128 KiB; a tag of a
// source file may be longer still. Each tag is cut to its first kTagArgumentLimit characters
// (never inside a character) so that the encoder starts; the artist's mark is kept.
TEST(ExportCommandLine, ATagTooLongForTheSystemIsCutAndTheEncoderStarts) {
    const RecordingProgram program("", "record.sh");
    const qsizetype limit = kTagArgumentLimit;
    const QString emoji = QString::fromUtf8("😀");  // two UTF-16 units
    struct Case {
        const char* what;
        QString title;
        QString artist;
        QString titleGiven;
        QString artistGiven;
    };
    const Case cases[] = {
        {"as long as allowed", QString(limit, 'x'), QString(limit, '"'), QString(limit, 'x'),
         QString(limit, '"')},
        {"far too long", QString(300000, 'x'), QString(200000, QChar(0x97F3)), QString(limit, 'x'),
         QString(limit, QChar(0x97F3))},
        {"a character across the cut", QString(limit - 1, 'y') + emoji + "z",
         QString(limit - 1, 'q') + emoji, QString(limit - 1, 'y'), QString(limit - 1, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString line =
            BuildEncoderCommandLine(program.Folder(), "record.sh", "<TITLE> <ARTIST> <OUTPUT>",
                                    "/tmp/o.mp3", 44100, c.title, c.artist);
        const std::vector<std::string> expected = {
            c.titleGiven.toStdString(), c.artistGiven.toStdString() + " [Reduced]", "/tmp/o.mp3"};
        EXPECT_TRUE(program.Run(line) == expected);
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
