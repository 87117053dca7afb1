// The destination dialog's file type: a name typed without an extension, or with one that
// chooses no encoder, takes the extension of the type chosen in the dialog, so the chosen type
// decides the encoder; a typed extension that chooses one still decides by itself.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "graph_fixtures.h"

namespace graphtest {
namespace {

const char kList[] =
    "[ENCODERS]\n<WAVE>=WAVE\nlame=MP3\nflac=FLAC\n\n"
    "[EXTENSION]\n<WAVE>=.wav\nlame=.mp3\nflac=.flac\n\n"
    "[PARAMETER-MD]\nlame=-r - <OUTPUT>\n\n";

// A name typed in the dialog with the file type chosen (1-based, 0 none), and the destination
// and encoder that follow from them.
struct TypedName {
    const char* typed;
    int type;
    const char* destination;
    const char* encoder;
};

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
    const TypedName cases[] = {
        {"song", 2, "song.mp3", "lame"},  // MP3 chosen, no extension typed
        {"song", 1, "song.wav", "<WAVE>"},
        {"song.wav", 2, "song.wav", "<WAVE>"},  // a typed extension decides
        {"song.MP3", 1, "song.MP3", "lame"},
        {"song.flac", 2, "song.flac", "flac"},  // also one whose program is missing
        // An apparent extension that chooses no encoder is part of the name.
        {"song.xyz", 2, "song.xyz.mp3", "lame"},
        {"Vol.2 live", 2, "Vol.2 live.mp3", "lame"},
        {"my.song", 1, "my.song.wav", "<WAVE>"},
        {"song.", 2, "song.mp3", "lame"},             // a final dot takes the extension
        {"song.xyz", 0, "song.xyz", ""},              // no type chosen: nothing to add
        {"dir.d/song", 2, "dir.d/song.mp3", "lame"},  // a dot in a folder is no extension
        {"song", 0, "song", ""},                      // no type chosen: nothing to add
        {"song", 3, "song", ""},                      // FLAC's program is missing: not offered
        // Blanks and dots that end a typed name are dropped before the type decides.
        {"song.mp3 ", 1, "song.mp3", "lame"},
        {"song.wav.", 2, "song.wav", "<WAVE>"},
        {"song  ", 2, "song.mp3", "lame"},
        {"song . ", 1, "song.wav", "<WAVE>"},
        {"song.mp3 ", 0, "song.mp3", "lame"},
    };
    ASSERT_TRUE(QDir().mkpath(Path("dir.d")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Choose(Path(c.typed), c.type);
        EXPECT_EQ(form->Edit2->text().toStdString(), Path(c.destination).toStdString());
        EXPECT_EQ(form->EncodeProgram, c.encoder);
    }
}

// The real dialog, in the temporary folder with file type `type` (1 = the first offered):
// each of `typed` is typed in turn and Save pressed, an overwrite question answered with yes
// and noted, and the dialog closed if it is still open at the end.
QStringList TypeInRealDialog(const QStringList& typed, int type, const QString& folder,
                             TForm1& form) {
    TSaveDialog::SetExecuteTypeHook({});
    QStringList questions;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(folder);
        // Chosen as the user chooses it: the dialog then says so.
        const QString filter = dialog->nameFilters().value(type - 1);
        dialog->selectNameFilter(filter);
        emit dialog->filterSelected(filter);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        for (const QString& text : typed) {
            if (!dialog->isVisible()) break;
            name->setText(text);
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) return;
                questions << box->text();
                box->button(QMessageBox::Yes)->click();
            });
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);  // Save
        }
        if (dialog->isVisible()) dialog->reject();
    });
    form.Button2Click(form.Button2);
    return questions;
}

// The real dialog completes such a name before it asks about an existing file, so that the
// question is about the file that will be written.
TEST_F(DestinationDialog, TheRealDialogAsksAboutTheFileItWillWrite) {
    WriteFile(Path("Vol.2 live.mp3"), "an earlier export");
    const QStringList questions = TypeInRealDialog({"Vol.2 live"}, 2, Path(""), *form);  // MP3
    if (auto* left = QApplication::activeModalWidget()) left->close();
    EXPECT_EQ(form->Edit2->text(), Path("Vol.2 live.mp3"));
    EXPECT_EQ(form->EncodeProgram, "lame");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("Vol.2 live.mp3")))
        << questions[0].toStdString();
}

// Qt's dialog reads text in double quotes as a list of names ("a" "b"); a name typed with
// quotes in it is the name of the file written, and the question about an existing file
// names that file.
TEST_F(DestinationDialog, ANameWithQuotesIsTakenAsTyped) {
    const TypedName cases[] = {
        {"my \"best\" song", 2, "my \"best\" song.mp3", "lame"},
        {"say \"hi\".wav", 2, "say \"hi\".wav", "<WAVE>"},
        {"\"quoted\"", 1, "\"quoted\".wav", "<WAVE>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form->Edit2->clear();
        EXPECT_TRUE(TypeInRealDialog({c.typed}, c.type, Path(""), *form).isEmpty());
        EXPECT_EQ(form->Edit2->text().toStdString(), Path(c.destination).toStdString());
        EXPECT_EQ(form->EncodeProgram, c.encoder);
    }

    WriteFile(Path("my \"best\" song.mp3"), "an earlier export");
    const QStringList questions = TypeInRealDialog({"my \"best\" song"}, 2, Path(""), *form);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("my \"best\" song.mp3")) << questions[0].toStdString();
    EXPECT_EQ(form->Edit2->text(), Path("my \"best\" song.mp3"));
}

// The name of an existing folder opens that folder, as Save does in any file dialog, instead of
// becoming a file of that name with the type's extension beside it.
TEST_F(DestinationDialog, AFolderNameOpensTheFolder) {
    ASSERT_TRUE(QDir().mkpath(Path("Music")));
    ASSERT_TRUE(QDir().mkpath(Path("Vol.2")));
    for (const char* folder : {"Music", "Vol.2"}) {
        SCOPED_TRACE(folder);
        TypeInRealDialog({folder, "take"}, 2, Path(""), *form);
        EXPECT_EQ(form->Edit2->text().toStdString(), (Path(folder) + "/take.mp3").toStdString());
        EXPECT_FALSE(QFileInfo::exists(Path(folder) + ".mp3"));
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
