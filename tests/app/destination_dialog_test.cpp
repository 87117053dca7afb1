// The destination dialog's file type: a name typed without an extension takes the extension
// of the type chosen in the dialog, so the chosen type decides the encoder; a typed extension
// still decides by itself.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "graph_fixtures.h"

namespace graphtest {
namespace {

const char kList[] =
    "[ENCODERS]\n<WAVE>=WAVE\nlame=MP3\nflac=FLAC\n\n"
    "[EXTENSION]\n<WAVE>=.wav\nlame=.mp3\nflac=.flac\n\n"
    "[PARAMETER-MD]\nlame=-r - <OUTPUT>\n\n";

class DestinationDialog : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        addon = Path("addon.mac/");
        ASSERT_TRUE(QDir().mkpath(addon));
        WriteFile(addon + "encoder.inf", kList);
        WriteFile(addon + "lame", "");  // the program only has to be there to be offered
        SetAddonDirOverride(addon);
    }
    static void WriteFile(const QString& path, const char* text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Confirms `typed` with file type `type` (1 = the first offered) in the dialog.
    void Choose(const QString& typed, int type) {
        TSaveDialog::SetExecuteTypeHook([&](QString& name, const QString&, int& index) {
            name = typed;
            index = type;
            return true;
        });
        form->Button2Click(form->Button2);
    }
    QString addon;
};

TEST_F(DestinationDialog, TheChosenTypeCompletesANameWithoutExtension) {
    const struct {
        const char* typed;
        int type;
        const char* destination;
        const char* encoder;
    } cases[] = {
        {"song", 2, "song.mp3", "lame"},      // MP3 chosen, no extension typed
        {"song", 1, "song.wav", "<WAVE>"},
        {"song.wav", 2, "song.wav", "<WAVE>"},  // a typed extension decides
        {"song.MP3", 1, "song.MP3", "lame"},
        {"song.xyz", 2, "song.xyz", ""},        // even one that no encoder writes
        {"song.", 2, "song.", ""},              // a final dot is an (empty) extension
        {"dir.d/song", 2, "dir.d/song.mp3", "lame"},  // a dot in a folder is no extension
        {"song", 0, "song", ""},                // no type chosen: nothing to add
        {"song", 3, "song", ""},                // FLAC's program is missing: not offered
    };
    ASSERT_TRUE(QDir().mkpath(Path("dir.d")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Choose(Path(c.typed), c.type);
        EXPECT_EQ(form->Edit2->text(), Path(c.destination));
        EXPECT_EQ(form->EncodeProgram, c.encoder);
    }
}

// A hook that only gives a name leaves the type as it was: the first offered at the start.
TEST_F(DestinationDialog, ATypeKeptFromBeforeCompletesTheName) {
    TSaveDialog::SetExecuteHook([&](QString& name, const QString&) {
        name = Path("first");
        return true;
    });
    form->Button2Click(form->Button2);
    EXPECT_EQ(form->Edit2->text(), Path("first.wav"));
    Choose(Path("second"), 2);
    TSaveDialog::SetExecuteHook([&](QString& name, const QString&) {
        name = Path("third");
        return true;
    });
    form->Button2Click(form->Button2);
    EXPECT_EQ(form->Edit2->text(), Path("third.mp3"));
    EXPECT_EQ(form->EncodeProgram, "lame");
}

// The user's case end to end: a name without extension, the WAVE type, an export that writes
// the file instead of refusing for want of an encoder.
TEST_F(DestinationDialog, AnExportToANameTypedWithoutExtension) {
    form->Edit1->setText(MakeWav("in.wav", 1.0));
    Choose(Path("out"), 1);
    try {
        form->Button5Click(form->Button5);
    } catch (const std::exception& e) {
        messages.push_back({QString::fromUtf8(e.what()), TMsgDlgType::mtError});
    }
    QStringList texts;
    for (const auto& m : messages) texts << m.text;
    EXPECT_EQ(texts, QStringList{"書き出しが完了しました。"});
    const Decoded out = ReadSound(Path("out.wav"));
    EXPECT_EQ(out.channels, 2);
    EXPECT_GT(out.Frames(), 0);
}

}  // namespace
}  // namespace graphtest
