// The position display and the transport buttons' states with real streams, seeking with the
// position bar, and the source selection that stops the tempo stream.
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "app/widgets/DropTargets.h"
#include "app/widgets/ValueBars.h"
#include "graph_fixtures.h"
#include "platform/FormatSettings.h"
#include "tests/common/plain_formats.h"

namespace graphtest {
namespace {

struct Enables {
    bool edit, open, play, pause, exportButton;
    bool operator==(const Enables&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Enables& e) {
    return os << "edit " << e.edit << " open " << e.open << " play " << e.play << " pause "
              << e.pause << " export " << e.exportButton;
}

class Transport : public FormTest {
protected:
    Enables Tick() {
        form->Timer2Timer();
        return {form->Edit1->isEnabled(), form->Button1->isEnabled(),
                form->ProcessingButton->isEnabled(), form->Button4->isEnabled(),
                form->Button5->isEnabled()};
    }
    void Play() { form->ProcessingButtonClick(form->ProcessingButton); }
    PlainFormats formats;
};

constexpr Enables kPlaying{false, false, false, true, false};
constexpr Enables kPaused{true, true, true, false, true};
constexpr Enables kStoppedWithPath{true, true, true, false, true};
constexpr Enables kStoppedEmpty{true, true, false, false, false};
constexpr Enables kOther{true, true, false, false, false};

TEST_F(Transport, ButtonTableFollowsTheTempoStream) {
    // Nothing built yet: handle 0 reads as stopped; the path alone decides Play and Export.
    EXPECT_EQ(Tick(), kStoppedEmpty);
    EXPECT_EQ(form->Label17->text(), "0:00:00");
    EXPECT_EQ(form->TrackPosition->Value(), 0.0f);
    form->Edit1->setText("/no/such/file.wav");  // only the text's length counts
    EXPECT_EQ(Tick(), kStoppedWithPath);

    form->Edit1->setText(MakeWav("a.wav", 3.0));
    Play();
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(Tick(), kPlaying);

    form->Button4Click(form->Button4);
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(Tick(), kPaused);

    // Stopped by a new choice of source.
    BASS_ChannelStop(form->dwFxStream);
    EXPECT_EQ(Tick(), kStoppedWithPath);
    form->Edit1->clear();
    EXPECT_EQ(Tick(), kStoppedEmpty);
}

TEST_F(Transport, EndOfSourceEnablesPlayAndExportAgain) {
    form->Edit1->setText(MakeWav("short.wav", 0.3));
    Play();
    ASSERT_TRUE(WaitUntil(
        [&] { return BASS_ChannelIsActive(form->dwFxStream) == BASS_ACTIVE_STOPPED; }, 10000));
    EXPECT_EQ(Tick(), kStoppedWithPath);
}

TEST_F(Transport, LabelAndBarFollowTheDecodingPositionAndOnlyTheUserSeeks) {
    const int rate = 8000;
    form->dwStream = BASS_StreamCreateFile(0, MakeWav("long.wav", 70.0, rate).utf16(), 0, 0,
                                           BASS_UNICODE | BASS_STREAM_DECODE);
    ASSERT_NE(form->dwStream, 0u);
    const DWORD s = form->dwStream;

    // 59.5 s: the label rounds to even whole seconds, the bar keeps the exact position.
    BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 59.5), BASS_POS_BYTE);
    const QWORD before = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
    form->Timer2Timer();
    EXPECT_EQ(form->Label17->text(), "0:01:00");
    EXPECT_EQ(form->TrackPosition->Value(), 59.5f);
    EXPECT_EQ(form->TrackPosition->Max(), 70.0f);
    EXPECT_EQ(form->TrackPosition->Tag, 0);
    // The tick's own assignments never reposition the source.
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), before);

    BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 2.5), BASS_POS_BYTE);
    form->Timer2Timer();
    EXPECT_EQ(form->Label17->text(), "0:00:02");

    // The user releases the thumb at 42 s.
    form->TrackPosition->SetValue(42.0f);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(s, 42.0));
    EXPECT_EQ(form->TrackPosition->Value(), 42.0f);
}

TEST_F(Transport, SourceChoiceStopsTheTempoStreamAndCancelKeepsEverything) {
    const QString first = MakeWav("first.wav", 3.0);
    const QString second = MakeWav("second.wav", 1.0, 22050);
    form->Edit1->setText(first);
    Play();
    ASSERT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);

    TOpenDialog::SetExecuteHook([](QString&, const QString&) { return false; });
    form->Button1Click(form->Button1);
    EXPECT_EQ(form->Edit1->text(), first);
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);

    QString offeredFilter;
    TOpenDialog::SetExecuteHook([&](QString& name, const QString& filter) {
        offeredFilter = filter;
        name = second;
        return true;
    });
    form->Button4Click(form->Button4);  // picking while paused ends the pause
    form->Button1Click(form->Button1);
    EXPECT_EQ(form->Edit1->text(), second);
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(offeredFilter.startsWith("All Supported|"));

    // The next Play opens the new file instead of resuming.
    Play();
    EXPECT_EQ(form->ChInfo.freq, 22050u);
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);
}

TEST_F(Transport, DroppingAFile) {
    const QString path = MakeWav("drop.wav", 3.0);
    form->Edit1->setText(path);
    Play();

    bool accept = false;
    form->Edit1DragEnter(form->Image6, {});
    form->Edit1DragOver(form->Image6, {}, accept);  // dragged text: no file, not accepted
    EXPECT_FALSE(accept);
    EXPECT_TRUE(form->sDropPath.isEmpty());

    form->Edit1DragEnter(form->Image6, {"/m/one.xyz", "/m/two.wav"});
    EXPECT_TRUE(form->sDropPath.isEmpty());
    form->Edit1DragOver(form->Image6, {"/m/one.xyz", "/m/two.wav"}, accept);
    EXPECT_TRUE(accept);
    EXPECT_EQ(form->sDropPath, "/m/one.xyz");  // the first, whatever its extension
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);

    form->Edit1DragDrop(form->Image6, {"/m/one.xyz", "/m/two.wav"});
    EXPECT_EQ(form->Edit1->text(), "/m/one.xyz");
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_STOPPED);

    // A new drag that enters clears the remembered path.
    form->Edit1DragEnter(form->Edit1, {"/m/three.wav"});
    EXPECT_TRUE(form->sDropPath.isEmpty());

    // Typing a path stops nothing; Play fails on a file it cannot decode, at Play.
    EXPECT_THROW(Play(), std::runtime_error);
}

// A file dropped with a name that holds a line break and quotes, as a file manager sends it
// (percent-encoded in a file URL), reaches the box and plays as it is named.
TEST_F(Transport, DroppedFileWithAnOddNamePlays) {
    form->Edit1->setText(MakeWav("first.wav", 3.0));
    Play();
    const QString odd = MakeWav("line\nbreak \"q\" 'é'.wav", 0.5, 22050);
    QMimeData data;
    data.setData("text/uri-list", QUrl::fromLocalFile(odd).toEncoded() + "\r\n");
    EXPECT_TRUE(DragAndDrop(form->Edit1, data));
    EXPECT_EQ(form->Edit1->text(), odd);
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_STOPPED);
    Play();
    EXPECT_EQ(form->ChInfo.freq, 22050u);
}

// A path typed or pasted into the box with blanks around it, in quotes, or beginning with "~"
// names the file it shows; a name that really is so spelled is taken as it is. The export's
// refusal to write over its source sees the same file.
TEST_F(Transport, TypedPathWithBlanksQuotesOrTilde) {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir.path().toUtf8());
    const QString path = MakeWav("typed song.wav", 0.5, 22050);
    const QString blankName = MakeWav(" blank .wav", 0.5, 32000);
    const struct {
        QString typed;
        unsigned rate;
    } cases[] = {
        {path, 22050},
        {"  " + path + "  ", 22050},
        {path + "\n", 22050},
        {"\"" + path + "\"", 22050},
        {" '" + path + "' ", 22050},
        {"~/typed song.wav", 22050},
        {blankName, 32000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        form->ChInfo.freq = 0;
        form->Edit1->setText(c.typed);
        EXPECT_NO_THROW(form->ProcessingButtonClick());
        EXPECT_EQ(form->ChInfo.freq, c.rate);

        form->Edit2->setText(c.rate == 22050 ? path : blankName);
        form->EncodeProgram = "<WAVE>";
        try {
            form->Button5Click(form->Button5);
            ADD_FAILURE() << "the export wrote over its source";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "書き出し先が入力ファイルと同じです");
        }
    }
    EXPECT_EQ(ReadSound(path).Frames(), 11025);
    qputenv("HOME", home);
}

// Sources that cannot be opened fail at Play with the format message, at once: a folder, a
// FIFO (whose open would wait for a writer), a device, a path through a file, a link loop, a
// path longer than the system takes, an empty box.
TEST_F(Transport, SourcesThatCannotBeOpenedFailAtPlay) {
    const QString wav = MakeWav("a.wav", 0.5);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Path("loop"), Path("loop")));
    const QString paths[] = {dir.path(), Path("fifo"), "/dev/zero",
                             wav + "/x", Path("loop"), "/" + QString(5000, 'x') + ".wav",
                             ""};
    for (const QString& p : paths) {
        SCOPED_TRACE(p.left(80).toStdString());
        form->Edit1->setText(p);
        try {
            Play();
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "対応していないファイル形式です");
        }
        EXPECT_EQ(form->dwStream, 0u);
    }
}

}  // namespace
}  // namespace graphtest
