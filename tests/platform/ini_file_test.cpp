#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>

#include "ini_checks.h"
#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/plain_formats.h"

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString& name = QStringLiteral("Tamberlo.ini")) const {
        return dir_.filePath(name);
    }
    void Put(const QByteArray& bytes, const QString& name = QStringLiteral("Tamberlo.ini")) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Get(const QString& name = QStringLiteral("Tamberlo.ini")) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir_;

private:
    PlainFormats formats_;
};

TEST_F(IniFileTest, MissingFileHasNoSectionsAndReadsDefaults) {
    const TIniFile ini(Path(QStringLiteral("none.ini")));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_EQ(ini.ReadString("Listening", "Volume", "d"), "d");
    EXPECT_EQ(ini.ReadFloat("Listening", "Volume", 20.0), 20.0);
    EXPECT_EQ(ini.ReadInteger("Parameters", "FFTPoint", 16384), 16384);
    EXPECT_TRUE(ini.ReadBool("Parameters", "Enable", true));
    EXPECT_TRUE(ini.ReadSection("ENCODERS").isEmpty());
    EXPECT_TRUE(ini.ReadSectionValues("ENCODERS").isEmpty());
}

// The layout of an existing file after a write: unknown sections and keys stay where they
// were, a key present is updated in place (in any letter case), new keys go to the end of
// their section, new sections to the end of the file; comments and blank lines go, and every
// section is followed by exactly one empty line.
TEST_F(IniFileTest, WriteKeepsUnknownContentAndNormalisesLayout) {
    Put("; written by hand\r\n"
        "stray=before any section\r\n"
        "[listening]\r\n"
        "VOLUME = 35 \r\n"
        "\r\n"
        "\r\n"
        "[Mine]\n"
        "  ; a comment inside a section\n"
        "Colour=blue\n"
        "just a line\n"
        "[Parameters]\n"
        "Tempo=3\n"
        "Extra=keep=me\n");
    TIniFile ini(Path());
    ini.WriteFloat("Listening", "Volume", 20.5);
    ini.WriteBool("Parameters", "Enable", true);
    ini.WriteFloat("Parameters", "TEMPO", 0.0);
    ini.WriteInteger("Parameters", "FFTPoint", 32768);
    ini.WriteString("New", "Key", "value with  blanks");
    ini.UpdateFile();
    EXPECT_EQ(Get(),
              "[listening]\n"
              "Volume=20.5\n"
              "\n"
              "[Mine]\n"
              "Colour=blue\n"
              "just a line\n"
              "\n"
              "[Parameters]\n"
              "TEMPO=0\n"
              "Extra=keep=me\n"
              "Enable=1\n"
              "FFTPoint=32768\n"
              "\n"
              "[New]\n"
              "Key=value with  blanks\n"
              "\n");
    // Written once more, the file does not change.
    TIniFile again(Path());
    again.UpdateFile();
    EXPECT_EQ(Get(), TIniFile(Path()).Text().toUtf8());
    EXPECT_EQ(again.ReadString("mine", "colour", ""), "blue");
}

// The reading rules of the encoder list: split at the first "=", blanks trimmed around the
// line, the key and the value, empty and ";" lines ignored, order kept, names compared
// without regard to case, the first of two equal names wins.
TEST_F(IniFileTest, ReadingRules) {
    Put("ignored=1\n"
        "[ENCODERS]\n"
        "  lame = MP3 Audio = best \n"
        "<WAVE>=WAVE\n"
        "=no name\n"
        "\t\n"
        ";oggenc=commented out\n"
        "flac=\n"
        "LAME=second\n"
        "[ encoders ]\n"
        "late=ignored because the first section of this name wins\n"
        "[EXTENSION]\n"
        "lame=.mp3\n");
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadSections(), (QStringList{"ENCODERS", "encoders", "EXTENSION"}));
    EXPECT_EQ(ini.ReadSection("Encoders"), (QStringList{"lame", "<WAVE>", "", "flac", "LAME"}));
    EXPECT_EQ(
        ini.ReadSectionValues("encoders"),
        (QStringList{"lame=MP3 Audio = best", "<WAVE>=WAVE", "=no name", "flac=", "LAME=second"}));
    EXPECT_EQ(ini.ReadString("ENCODERS", "Lame", "x"), "MP3 Audio = best");
    EXPECT_EQ(ini.ReadString("ENCODERS", "flac", "x"), "");  // present but empty
    EXPECT_EQ(ini.ReadString("ENCODERS", "oggenc", "x"), "x");
    EXPECT_EQ(ini.ReadString("ENCODERS", "ignored", "x"), "x");
    EXPECT_EQ(ini.ReadString("ENCODERS", "late", "x"), "x");
    EXPECT_EQ(ini.ReadString("extension", "LAME", "x"), ".mp3");
    EXPECT_TRUE(ini.ValueExists("ENCODERS", "FLAC"));
    EXPECT_FALSE(ini.ValueExists("ENCODERS", "just"));
}

TEST_F(IniFileTest, NumbersAndBooleans) {
    Put("[S]\n"
        "dec=16384\nneg=-12\nplus=+7\nhex=0x4000\nhexup=0XfF\nhexmax=0xFFFFFFFF\n"
        "hexlong=0x100000000\nhexempty=0x\nhexbad=0x1G\nfloat=1.5\nbig=2147483648\n"
        "min=-2147483648\nword=abc\nempty=\nspaced=1 2\n"
        "f1=15.1000003814697\nf2=1E20\nf3=-2.5E-10\nfcomma=1,5\nfint=20\n"
        "b0=0\nb1=1\nb2=2\nbm=-1\nbx=yes\n");
    const TIniFile ini(Path());
    struct IntCase {
        const char* key;
        int value;
    };
    const IntCase ints[] = {{"dec", 16384},     {"neg", -12},   {"plus", 7},    {"hex", 16384},
                            {"HEX", 16384},     {"hexup", 255}, {"hexmax", -1}, {"hexlong", -5},
                            {"hexempty", -5},   {"hexbad", -5}, {"float", -5},  {"big", -5},
                            {"min", INT32_MIN}, {"word", -5},   {"empty", -5},  {"spaced", -5},
                            {"missing", -5}};
    for (const IntCase& c : ints) EXPECT_EQ(ini.ReadInteger("S", c.key, -5), c.value) << c.key;

    EXPECT_EQ(ini.ReadFloat("S", "f1", 0), 15.1000003814697);
    EXPECT_EQ(static_cast<float>(ini.ReadFloat("S", "f1", 0)), 15.1f);
    EXPECT_EQ(ini.ReadFloat("S", "f2", 0), 1e20);
    EXPECT_EQ(ini.ReadFloat("S", "f3", 0), -2.5e-10);
    EXPECT_EQ(ini.ReadFloat("S", "fcomma", 60.0), 1.5);  // written under a comma locale
    EXPECT_EQ(ini.ReadFloat("S", "fint", 60.0), 20.0);
    EXPECT_EQ(ini.ReadFloat("S", "word", 60.0), 60.0);
    EXPECT_EQ(ini.ReadFloat("S", "empty", 60.0), 60.0);

    EXPECT_FALSE(ini.ReadBool("S", "b0", true));
    EXPECT_TRUE(ini.ReadBool("S", "b1", false));
    EXPECT_TRUE(ini.ReadBool("S", "b2", false));
    EXPECT_TRUE(ini.ReadBool("S", "bm", false));
    EXPECT_FALSE(ini.ReadBool("S", "bx", false));
    EXPECT_TRUE(ini.ReadBool("S", "bx", true));
}

// Numbers are written with the locale's decimal separator and read back under either
// separator, so a file written under one locale keeps its values under another.
TEST_F(IniFileTest, DecimalSeparatorOfTheLocale) {
    const struct {
        char16_t written, read;
        const char* text;
    } cases[] = {
        {u',', u'.', "[Parameters]\nParamPhase=15,1000003814697\nParamAmplitude=60\n\n"},
        {u'.', u',', "[Parameters]\nParamPhase=15.1000003814697\nParamAmplitude=60\n\n"},
    };
    for (const auto& c : cases) {
        QFile::remove(Path());
        CurrentFormatSettings().DecimalSeparator = c.written;
        {
            TIniFile ini(Path());
            ini.WriteFloat("Parameters", "ParamPhase", static_cast<double>(15.1f));
            ini.WriteFloat("Parameters", "ParamAmplitude", 60.0);
            ini.UpdateFile();
        }
        EXPECT_EQ(Get(), c.text);
        CurrentFormatSettings().DecimalSeparator = c.read;
        const TIniFile ini(Path());
        EXPECT_EQ(ini.ReadFloat("Parameters", "ParamPhase", 30.0), 15.1000003814697) << c.text;
        EXPECT_EQ(ini.ReadFloat("Parameters", "ParamAmplitude", 70.0), 60.0) << c.text;
    }
}

TEST_F(IniFileTest, TextThatTheFileCannotHoldIsRefused) {
    TIniFile ini(Path());
    EXPECT_THROW(ini.WriteString("S", "a=b", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "a\nb", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", ";a", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "a", "v\r\n[Evil]"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S]", "a", "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("", "a", "v"), std::invalid_argument);
    EXPECT_TRUE(ini.ReadSections().isEmpty());  // nothing half-written
    ini.WriteString("S", "a", "x=y;z [w]");
    ini.UpdateFile();
    EXPECT_EQ(TIniFile(Path()).ReadString("S", "a", ""), "x=y;z [w]");
}

TEST_F(IniFileTest, UnwritableAndUnreadablePlacesRaiseClearErrors) {
    // A folder that cannot hold the file (its "folder" is a plain file): this fails for every
    // user, root included, and leaves the file in its way alone.
    Put("not a folder", QStringLiteral("plain"));
    TIniFile ini(Path(QStringLiteral("plain/Tamberlo.ini")));
    ini.WriteFloat("Listening", "Volume", 20.0);
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const QString msg = QString::fromUtf8(e.what());
        EXPECT_TRUE(msg.contains(QStringLiteral("書き込めません"))) << e.what();
        EXPECT_TRUE(msg.contains(Path(QStringLiteral("plain/Tamberlo.ini")))) << e.what();
    }
    EXPECT_EQ(Get(QStringLiteral("plain")), "not a folder");

    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("adir.ini")));
    EXPECT_THROW(TIniFile(Path(QStringLiteral("adir.ini"))), std::runtime_error);
}

// A named pipe in the file's place is refused at once: reading it would wait for its writer to
// go (for ever at the program's start when it has none) and a write would replace it.
TEST_F(IniFileTest, ANamedPipeIsRefusedRatherThanWaitedFor) {
    const QByteArray fifo = Path().toLocal8Bit();
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // A writer that stays, so that an attempt to read the pipe blocks rather than fails; the
    // writer is released after a while so that a blocked read ends and the test can report.
    const int writer = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "[S]\nk=1\n", 8), 8);
    auto reading = std::async(std::launch::async, [&] {
        try {
            TIniFile ini(Path());
            return std::string("read ") + std::to_string(ini.ReadInteger("S", "k", 0));
        } catch (const std::runtime_error& e) {
            return std::string("refused: ") + e.what();
        }
    });
    const bool answered = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer);
    const std::string outcome = reading.get();
    EXPECT_TRUE(answered) << outcome;
    EXPECT_EQ(outcome.rfind("refused: ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find(Path().toStdString()), std::string::npos) << outcome;
    EXPECT_TRUE(QFileInfo(Path()).exists() && !QFileInfo(Path()).isFile());
}

// A write that stops part way (the disk full, here a file-size limit that every user, root
// included, is held to) keeps the old file whole and names the system's reason.
TEST_F(IniFileTest, ASaveThatFailsPartWayKeepsTheOldFileAndSaysWhy) {
    Put("[Listening]\nVolume=35\n");
    TIniFile ini(Path());
    ini.WriteString("Big", "k", QString(100000, u'x'));

    std::string error = "<no error>";
    {
        const FileSizeLimit limit(4096);
        try {
            ini.UpdateFile();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }
    EXPECT_NE(error.find(Path().toStdString()), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(Get(), "[Listening]\nVolume=35\n");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"Tamberlo.ini"});
}

// An existing file is replaced whole, also when the new text is shorter.
TEST_F(IniFileTest, UpdateReplacesTheWholeFile) {
    Put("[A]\nk=1\n[B]\nlong=" + QByteArray(5000, 'x') + "\n");
    {
        TIniFile ini(Path());
        ini.WriteString("B", "long", "short");
        ini.UpdateFile();
    }
    EXPECT_EQ(Get(), "[A]\nk=1\n\n[B]\nlong=short\n\n");
}

// A settings file that is a symbolic link stays one: the file it points to is updated.
TEST_F(IniFileTest, WritesThroughASymbolicLink) {
    Put("[S]\nk=1\n", QStringLiteral("real.ini"));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("real.ini")), Path(QStringLiteral("link.ini"))));
    TIniFile ini(Path(QStringLiteral("link.ini")));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    ini.WriteInteger("S", "k", 2);
    ini.UpdateFile();
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link.ini"))).isSymLink());
    EXPECT_EQ(Get(QStringLiteral("real.ini")), "[S]\nk=2\n\n");
}

TEST_F(IniFileTest, TextThatIsNotUtf8SurvivesByteForByte) {
    const QByteArray latin = "[S]\nname=caf\xE9\nother=\x82\xA0\n";
    Put(latin);
    TIniFile ini(Path());
    ini.WriteString("S", "added", "1");
    ini.UpdateFile();
    EXPECT_EQ(Get(), "[S]\nname=caf\xE9\nother=\x82\xA0\nadded=1\n\n");

    // A byte order mark ahead of text that is not UTF-8 stays as well.
    Put("\xEF\xBB\xBF[S]\nname=caf\xE9\n");
    TIniFile marked(Path());
    marked.WriteString("S", "added", "1");
    marked.UpdateFile();
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[S]\nname=caf\xE9\nadded=1\n\n");

    Put("\xEF\xBB\xBF[S]\nname=\xE3\x81\x82\n");  // UTF-8 with a byte order mark
    TIniFile utf(Path());
    EXPECT_EQ(utf.ReadString("s", "name", ""), QString::fromUtf8("\xE3\x81\x82"));
    utf.UpdateFile();
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[S]\nname=\xE3\x81\x82\n\n");
}

// The files that once made the fuzz target for this reader fail pass its checks: whatever a
// file holds, it reads as the reading rules say, the value the program writes into it reads
// back, and every line it held survives the save.
TEST_F(IniFileTest, FilesThatOnceFailedKeepWhatIsWrittenIntoThem) {
    int replayed = 0;
    for (const QFileInfo& input : QDir(TAMBERLO_INI_REGRESSIONS).entryInfoList(QDir::Files)) {
        SCOPED_TRACE(input.fileName().toStdString());
        QFile in(input.filePath());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        EXPECT_EQ(audiotest::CheckIni(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size()),
                                      Path().toStdString()),
                  "");
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

// A file that an editor saved as UTF-16 with a byte order mark is read as such and written
// back in the same form, so that its entries count and survive. So is one with a stray byte
// after its whole code units (as `echo >> Tamberlo.ini` leaves it): that byte is no text and
// is not written back.
TEST_F(IniFileTest, Utf16WithAByteOrderMarkIsReadAndWrittenInItsOwnForm) {
    const QString text = QStringLiteral("[Listening]\r\nVolume=35\r\n[Mine]\r\nname=") +
                         QString::fromUtf16(u"\u3042\U0001F600") + QStringLiteral("\r\n");
    const QString written = QStringLiteral("[Listening]\nVolume=40\n\n[Mine]\nname=") +
                            QString::fromUtf16(u"\u3042\U0001F600") + QStringLiteral("\n\n");
    const struct {
        const char* bom;
        QStringEncoder::Encoding encoding;
    } forms[] = {{"\xFF\xFE", QStringEncoder::Utf16LE}, {"\xFE\xFF", QStringEncoder::Utf16BE}};
    for (const auto& form : forms) {
        for (const QByteArray& stray : {QByteArray(), QByteArray("\n"), QByteArray(1, '\0')}) {
            SCOPED_TRACE(QByteArray(form.bom).toHex().toStdString() + " + " +
                         stray.toHex().toStdString());
            QStringEncoder encode(form.encoding);
            Put(QByteArray(form.bom) + QByteArray(encode(text)) + stray);
            TIniFile ini(Path());
            EXPECT_EQ(ini.ReadFloat("Listening", "Volume", 20.0), 35.0);
            EXPECT_EQ(ini.ReadString("Mine", "name", ""), QString::fromUtf16(u"\u3042\U0001F600"));
            ini.WriteFloat("Listening", "Volume", 40.0);
            ini.UpdateFile();
            EXPECT_EQ(Get().toHex(), (QByteArray(form.bom) + QByteArray(encode(written))).toHex());
            const TIniFile again(Path());
            EXPECT_EQ(again.ReadFloat("Listening", "Volume", 20.0), 40.0);
            EXPECT_EQ(again.ReadString("Mine", "name", ""),
                      QString::fromUtf16(u"\u3042\U0001F600"));
        }
    }
}

}  // namespace
