// What the destination dialog offers from the encoder list, and which encoder a destination's
// extension chooses.
#include <gtest/gtest.h>

#include <QSet>

#include "app/EncoderList.h"
#include "app/widgets/FileDialogs.h"

namespace {

TEST(EncoderList, FilterOffersUsableEncodersInListOrder) {
    const QStringList encoders = {
        "<WAVE>=WAVE",        // pseudo-encoder: offered without a file test
        "lame=MP3",           // program present
        "oggenc=Ogg Vorbis",  // program missing: not offered
        "flac=FLAC",          // no extension entry: not offered
        "=Nameless",          // empty name: not offered
        "opusenc=Opus",       // empty extension value: not offered
        "<OTHER>=Other",      // any "<" name is offered
        "lame=MP3 again",     // listed twice: offered twice
    };
    const QStringList extensions = {"<wave>=.wav", "LAME=.mp3",    "oggenc=.ogg",
                                    "opusenc=",    "<OTHER>=.oth", "=.none"};
    QStringList asked;
    const QSet<QString> present = {"/add/lame", "/add/flac"};
    const QString filter =
        BuildEncoderFilter(encoders, extensions, "/add/", [&](const QString& path) {
            asked << path;
            return present.contains(path);
        });
    EXPECT_EQ(filter,
              "WAVE (*.wav)|*.wav|MP3 (*.mp3)|*.mp3|Other (*.oth)|*.oth|"
              "MP3 again (*.mp3)|*.mp3|");
    EXPECT_FALSE(asked.contains("/add/<WAVE>"));
    EXPECT_FALSE(asked.contains("/add/<OTHER>"));
    EXPECT_TRUE(asked.contains("/add/oggenc"));
}

TEST(EncoderList, FilterIsEmptyWithoutEntries) {
    EXPECT_EQ(BuildEncoderFilter({}, {}, "/add/", [](const QString&) { return true; }), "");
    EXPECT_EQ(BuildEncoderFilter({"lame=MP3"}, {}, "/add/", [](const QString&) { return true; }),
              "");
}

TEST(EncoderList, ChoiceByExtension) {
    const QStringList extensions = {"<WAVE>=.wav", "lame=.mp3", "other-mp3=.mp3", "oggenc=.ogg",
                                    "weird=.Ém"};
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"/music/out.mp3", "lame"},  // the first entry with the extension wins
        {"/music/OUT.MP3", "lame"},  // ASCII case ignored
        {"/music/out.Wav", "<WAVE>"}, {"/music/a.tar.ogg", "oggenc"},  // from the last dot
        {"/music/out.flac", ""},                                       // no entry
        {"/music/out", ""},                                            // no extension
        {"/music.mp3/out", ""},  // a dot in a folder name is no extension
        {"/music/out.Ém", "weird"},   {"/music/out.ém", ""},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseEncoderByExtension(extensions, QString::fromUtf8(c.file)),
                  QString::fromUtf8(c.expected))
            << c.file;
    }
}

// The extension a file type of the save dialog's filter stands for, counted from 1.
TEST(EncoderList, ExtensionOfAFileType) {
    const QString filter = "WAVE (*.wav)|*.wav|MP3 (*.mp3)|*.mp3|Any (*)|*|Two|*.ogg;*.oga|"
                           "Odd|*.mp?|Dotted|*.tar.gz|Bare|mp3|";
    const struct {
        int index;
        const char* suffix;
    } cases[] = {{1, "wav"}, {2, "mp3"}, {3, ""},  {4, "ogg"}, {5, ""},
                 {6, ""},    {7, ""},    {0, ""},  {-1, ""},   {8, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(FilterTypeSuffix(filter, c.index), QString(c.suffix)) << c.index;
    }
    EXPECT_EQ(FilterTypeSuffix("", 1), "");
}

TEST(EncoderList, FileExtension) {
    EXPECT_EQ(FileExtension("/a/b.mp3"), ".mp3");
    EXPECT_EQ(FileExtension("/a/b."), ".");
    EXPECT_EQ(FileExtension("/a.d/b"), "");
    EXPECT_EQ(FileExtension(""), "");
}

}  // namespace
