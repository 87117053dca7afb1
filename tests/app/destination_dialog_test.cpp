// The destination dialog's file type: a name typed without an extension, or with one that
// chooses no encoder, takes the extension of the type chosen in the dialog, so the chosen type
// decides the encoder; a typed extension that chooses one still decides by itself.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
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

// $HOME set to `folder` for the scope, put back afterwards.
class ScopedHome {
public:
    explicit ScopedHome(const QString& folder) : saved_(qgetenv("HOME")) {
        qputenv("HOME", QFile::encodeName(folder));
    }
    ~ScopedHome() { qputenv("HOME", saved_); }

private:
    QByteArray saved_;
};

// How a name typed in the real dialog is confirmed.
enum class Confirm { kReturn, kSaveButton };

// What the real dialog showed while names were typed into it.
struct RealDialogRun {
    QStringList questions;  // the overwrite questions' texts, in order
    // After each confirmation: the folder the dialog shows, or "" once it has closed.
    QStringList folders;
};

// The real dialog, opened in `folder` with file type `type` (1 = the first offered), driven as
// a user drives it: each of `typed` is typed over the name box's text with the keyboard and
// confirmed with Return or the Save button. An overwrite question is noted and answered with
// the next of `answers` (yes once they are used up). The dialog is closed if it is still open
// at the end.
RealDialogRun TypeInRealDialog(const QStringList& typed, int type, const QString& folder,
                               TForm1& form, Confirm how = Confirm::kReturn,
                               QList<QMessageBox::StandardButton> answers = {}) {
    TSaveDialog::SetExecuteTypeHook({});
    RealDialogRun run;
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
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QAbstractButton* save = buttons->button(QDialogButtonBox::Save);
        ASSERT_NE(save, nullptr);
        // The question is modal: it is answered from inside its own event loop.
        QTimer answerer;
        answerer.setSingleShot(true);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            run.questions << box->text();
            box->button(answers.isEmpty() ? QMessageBox::Yes : answers.takeFirst())->click();
        });
        QApplication::setActiveWindow(dialog);
        for (const QString& text : typed) {
            if (!dialog->isVisible()) break;
            name->setFocus();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, text);
            answerer.start(0);
            if (how == Confirm::kReturn) {
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                QTest::mouseClick(save, Qt::LeftButton);
            }
            answerer.stop();
            run.folders << (dialog->isVisible() ? dialog->directory().absolutePath() : QString());
        }
        if (dialog->isVisible()) dialog->reject();
    });
    form.Button2Click(form.Button2);
    return run;
}

// Whenever the file to be written exists, whatever completion made its name, the dialog asks
// before it replaces it and names it; "no" keeps the dialog open and the destination as it
// was, "yes" chooses it. A typed folder, with "~" for the home folder, opens that folder.
TEST_F(DestinationDialog, EveryNameOfAnExistingFileAsksBeforeReplacingIt) {
    const QString home = Path("home");
    ASSERT_TRUE(QDir().mkpath(home + "/Music"));
    ASSERT_TRUE(QDir().mkpath(Path("sub")));
    const ScopedHome scopedHome(home);
    const struct {
        QString typed;
        QString existing;  // the file that will be written, there before
    } cases[] = {
        {"my.song", Path("my.song.mp3")},
        {"Vol.2 live", Path("Vol.2 live.mp3")},
        {"song.mp3 ", Path("song.mp3")},
        {"song.", Path("song.mp3")},
        {"take", Path("take.mp3")},
        {"take.mp3", Path("take.mp3")},
        {Path("my.song"), Path("my.song.mp3")},
        {"sub/Vol.2 live", Path("sub/Vol.2 live.mp3")},
        {"~/Music/my.song", home + "/Music/my.song.mp3"},
        {"~/Music/song.mp3 ", home + "/Music/song.mp3"},
    };
    for (const Confirm how : {Confirm::kReturn, Confirm::kSaveButton}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed.toStdString() + (how == Confirm::kReturn ? " Return" : " Save"));
            WriteFile(c.existing, "an earlier export");
            form->Edit2->setText(Path("before.wav"));
            const RealDialogRun no = TypeInRealDialog({c.typed}, 2, Path(""), *form, how,
                                                      {QMessageBox::No});
            EXPECT_EQ(no.questions.size(), 1);
            EXPECT_TRUE(no.questions.value(0).contains(QFileInfo(c.existing).fileName()))
                << no.questions.value(0).toStdString();
            ASSERT_EQ(no.folders.size(), 1);
            EXPECT_NE(no.folders[0], QString());  // still open
            EXPECT_EQ(form->Edit2->text().toStdString(), Path("before.wav").toStdString());

            const RealDialogRun yes = TypeInRealDialog({c.typed}, 2, Path(""), *form, how);
            EXPECT_EQ(yes.questions.size(), 1);
            EXPECT_EQ(yes.folders, QStringList{QString()});  // closed
            EXPECT_EQ(form->Edit2->text().toStdString(), c.existing.toStdString());
            EXPECT_EQ(form->EncodeProgram, "lame");
            QFile::remove(c.existing);
        }
        SCOPED_TRACE(how == Confirm::kReturn ? "~/Music, Return" : "~/Music, Save");
        form->Edit2->setText(Path("before.wav"));
        const RealDialogRun folder = TypeInRealDialog({"~/Music"}, 2, Path(""), *form, how);
        EXPECT_TRUE(folder.questions.isEmpty());
        EXPECT_EQ(folder.folders.join('|').toStdString(),
                  QDir(home + "/Music").absolutePath().toStdString());
        EXPECT_EQ(form->Edit2->text().toStdString(), Path("before.wav").toStdString());
    }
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
        EXPECT_TRUE(TypeInRealDialog({c.typed}, c.type, Path(""), *form).questions.isEmpty());
        EXPECT_EQ(form->Edit2->text().toStdString(), Path(c.destination).toStdString());
        EXPECT_EQ(form->EncodeProgram, c.encoder);
    }

    WriteFile(Path("my \"best\" song.mp3"), "an earlier export");
    const QStringList questions =
        TypeInRealDialog({"my \"best\" song"}, 2, Path(""), *form).questions;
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
