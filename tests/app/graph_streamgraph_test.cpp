// Play and Pause: building the chain of streams, resuming, the failures, the tags; the scope
// and the debug panel of a running window; the controls moved while the reduction plays.
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <functional>
#include <utility>

#include "app/Scope.h"
#include "app/widgets/CalloutPanel.h"
#include "app/widgets/PaintBox.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"
#include "graph_fixtures.h"
#include "platform/FormatSettings.h"
#include "tests/common/plain_formats.h"
#include "toolkit/FFTKernels.h"
#include "toolkit/MemoryQueue.h"

namespace graphtest {
namespace {

class StreamGraph : public FormTest {
protected:
    void Play() { form->ProcessingButtonClick(form->ProcessingButton); }
    std::string Tag(const char* name) { return TagValue(*form->ChTag, name); }
};

TEST_F(StreamGraph, PlayBuildsTheChainAndPauseResumesWithoutReopening) {
    form->Edit1->setText(MakeWav("a.wav", 4.0, 48000, 2, "Song", "Band"));
    Play();
    const DWORD source = form->dwStream, tempo = form->dwFxStream, push = dwPushStream;
    ASSERT_NE(source, 0u);
    ASSERT_NE(tempo, 0u);
    ASSERT_NE(push, 0u);
    EXPECT_EQ(form->ChInfo.freq, 48000u);
    EXPECT_EQ(form->ChInfo.chans, 2u);
    EXPECT_EQ(BASS_ChannelIsActive(tempo), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(BASS_ChannelIsActive(push), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(Tag("TITLE"), "Song");
    EXPECT_EQ(Tag("ARTIST"), "Band");
    EXPECT_EQ(form->ChTag->size(), 5u);

    // The heard block reaches the scope's stream.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(*LisaLock);
            return LisaStream->Size() > 0;
        },
        5000));

    form->Button4Click(form->Button4);
    EXPECT_EQ(BASS_ChannelIsActive(tempo), BASS_ACTIVE_PAUSED);
    const QWORD pausedAt = BASS_ChannelGetPosition(source, BASS_POS_BYTE);

    // Play while paused resumes the same chain, even with another path typed in; the overlap
    // queues start afresh.
    PrevInputQueue->Write("abcd", 4);
    form->Edit1->setText("/typed/elsewhere.wav");
    Play();
    EXPECT_EQ(form->dwStream, source);
    EXPECT_EQ(form->dwFxStream, tempo);
    EXPECT_EQ(dwPushStream, push);
    EXPECT_EQ(PrevInputQueue->TrueLength(), 0);
    EXPECT_EQ(BASS_ChannelIsActive(tempo), BASS_ACTIVE_PLAYING);
    EXPECT_GE(BASS_ChannelGetPosition(source, BASS_POS_BYTE), pausedAt);
}

TEST_F(StreamGraph, PlayWhilePlayingStartsAgainAndNoSenderNeverResumes) {
    form->Edit1->setText(MakeWav("a.wav", 3.0));
    Play();
    const DWORD first = form->dwFxStream;
    Play();
    EXPECT_NE(form->dwFxStream, first);
    EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_STOPPED);  // freed
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);

    form->Button4Click();
    const DWORD paused = form->dwFxStream;
    form->ProcessingButtonClick();  // as the export calls it: a new chain of decoding streams
    EXPECT_NE(form->dwFxStream, paused);
    EXPECT_NE(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PAUSED);
    char block[4096];
    EXPECT_GT(static_cast<int>(BASS_ChannelGetData(form->dwFxStream, block, sizeof block)), 0);
}

TEST_F(StreamGraph, UnusableSourcesRaiseTheirMessages) {
    form->Edit1->setText(MakeWav("ok.wav", 1.0));
    Play();
    const DWORD oldTempo = form->dwFxStream, oldPush = dwPushStream;
    const BASS_CHANNELINFO oldInfo = form->ChInfo;

    const QString notSound = Path("text.wav");
    {
        QFile f(notSound);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no sound file");
    }
    const struct {
        QString path;
        const char* message;
    } cases[] = {
        {"", "対応していないファイル形式です"},
        {Path("missing.wav"), "対応していないファイル形式です"},
        {notSound, "対応していないファイル形式です"},
        {MakeWav("empty.wav", 0.0), "対応していないファイル形式です"},  // no sound frame at all
        {MakeWav("mono.wav", 0.5, 44100, 1), "対応していないチャンネル数です (Ch=1)"},
        {MakeWav("three.wav", 0.5, 44100, 3), "対応していないチャンネル数です (Ch=3)"},
        {MakeWav("six.wav", 0.5, 44100, 6), "対応していないチャンネル数です (Ch=6)"},
    };
    for (const auto& c : cases) {
        form->Edit1->setText(c.path);
        try {
            Play();
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.path.toStdString();
        }
        // The old chain is gone; its handles stay as they were; nothing plays.
        EXPECT_EQ(form->dwFxStream, oldTempo);
        EXPECT_EQ(dwPushStream, oldPush);
        EXPECT_EQ(BASS_ChannelIsActive(oldTempo), BASS_ACTIVE_STOPPED);
    }
    // After the channel-count error the rejected stream is open and described.
    EXPECT_NE(form->dwStream, 0u);
    EXPECT_EQ(form->ChInfo.chans, 6u);
    form->Edit1->setText("");
    EXPECT_THROW(Play(), std::runtime_error);
    EXPECT_EQ(form->dwStream, 0u);
    EXPECT_EQ(form->ChInfo.chans, 6u);  // unchanged by a file that did not open
    (void)oldInfo;
}

TEST_F(StreamGraph, TagsInAnyScriptAndMissingTags) {
    form->Edit1->setText(MakeWav("jp.wav", 0.5, 44100, 2, "夜に駆ける", "ヨルシカ"));
    form->ProcessingButtonClick();
    EXPECT_EQ(Tag("TITLE"), "夜に駆ける");
    EXPECT_EQ(Tag("ARTIST"), "ヨルシカ");

    form->Edit1->setText(MakeWav("plain.wav", 0.5));
    form->ProcessingButtonClick();
    ASSERT_EQ(form->ChTag->size(), 5u);
    EXPECT_EQ(Tag("TITLE"), "");
    EXPECT_EQ((*form->ChTag)[4], "YEAR\x1E");
}

// Each tag keeps to its own field: a title that holds a line break followed by what reads as
// another tag's line, or a NUL, takes nothing from the artist that the export passes on.
TEST_F(StreamGraph, ATagCannotStandInForAnother) {
    form->Edit1->setText(
        MakeWav("lines.wav", 0.5, 44100, 2, "Song\nARTIST\x1E--exec evil", "Band"));
    form->ProcessingButtonClick();
    EXPECT_EQ(Tag("TITLE"), "Song");  // a value ends at its line break
    EXPECT_EQ(Tag("ARTIST"), "Band");
    EXPECT_EQ(form->ChTag->size(), 5u);

    const QString flac = Path("nul.flac");
    ASSERT_TRUE(
        WriteSound(flac, 44100, 2, TestSignal(44100, 2, 22050), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    {
        TagLib::FLAC::File f(flac.toUtf8().constData());
        ASSERT_TRUE(f.isValid());
        f.xiphComment(true)->setTitle(TagLib::String(std::string("A\0B", 3), TagLib::String::UTF8));
        f.xiphComment(true)->setArtist("Band");
        f.xiphComment(true)->setAlbum("Album");
        ASSERT_TRUE(f.save());
    }
    form->Edit1->setText(flac);
    form->ProcessingButtonClick();
    EXPECT_EQ(Tag("TITLE"), "A");  // a NUL ends the value
    EXPECT_EQ(Tag("ARTIST"), "Band");
    EXPECT_EQ(Tag("ALBUM"), "Album");
    EXPECT_EQ(form->ChTag->size(), 5u);
}

TEST_F(StreamGraph, ScopeOfTheRunningWindow) {
    QImage image(71, 71, QImage::Format_ARGB32);
    auto paint = [&] {
        image.fill(Qt::white);
        QPainter p(&image);
        form->PaintBox1Paint(form->PaintBox1, p);
    };
    auto traced = [&] {
        for (int y = 0; y < 71; ++y)
            for (int x = 0; x < 71; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == 0x00FF00) return true;
        return false;
    };
    paint();
    EXPECT_FALSE(traced());
    EXPECT_EQ(image.pixel(10, 30), 0xFF000000u);

    form->Edit1->setText(MakeWav("a.wav", 3.0));
    form->ProcessingButtonClick(form->ProcessingButton);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(*LisaLock);
            return LisaStream->Size() > 0;
        },
        5000));
    form->PaintBox1->Tag = ScopeTick() - 1000;
    paint();
    EXPECT_TRUE(traced());

    // Once the window is closing, the scope stays empty.
    form->Closing = true;
    form->PaintBox1->Tag = ScopeTick() - 1000;
    {
        std::lock_guard<std::mutex> lock(*LisaLock);
        LisaStream->SetPosition(0);
    }
    paint();
    EXPECT_FALSE(traced());
    form->Closing = false;
}

TEST_F(StreamGraph, DebugPanelAtStartWithoutSettingsFile) {
    const PlainFormats formats;  // put back also when an assertion ends the test early
    EXPECT_TRUE(form->CalloutPanel1->isHidden());
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());

    form->CheckBox1->setChecked(true);  // the bound change handler runs
    EXPECT_FALSE(form->CalloutPanel1->isHidden());
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_EQ(form->Timer3->interval(), 250);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());  // written at the first tick

    ASSERT_TRUE(WaitUntil([&] { return !form->Memo1->toPlainText().isEmpty(); }, 3000));
    const QStringList lines = form->Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "Tamberlo ver1.01");
    EXPECT_EQ(
        lines.mid(2),
        (QStringList{"----------------------", "VREnable:False", "FFTPoint:16384",
                     "AParam  :70.00 [dB]", "PParam  :15.00 [Deg]", "PanPot  :0.00",
                     "Band-1  :200 [Hz]", "Band-2  :16500 [Hz]", "Inverse :False",
                     "----------------------", "Pitch   :0 [semitone]", "Speed   :0 [percent]"}));

    form->CheckBox1->setChecked(false);
    EXPECT_TRUE(form->CalloutPanel1->isHidden());
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(form->Memo1->toPlainText().split('\n').size(), 14);  // the text stays
}

// Frames the reduction has made: its left transform runs once per frame.
std::atomic<int> gFramesMade{0};
void CountingTransform(int n, double* re, double* im) {
    ++gFramesMade;
    fft(n, re, im);
}

// Every control may be moved while the reduction plays. The handlers write what the playback
// thread reads frame by frame (the frame-length box also empties the queues under it), hand
// key and tempo to the playing tempo stream and the volume to the push stream, and the
// position bar seeks the source under it. After each move a whole frame is made with the new
// setting and the sound goes on. In the tsan build this is where a value that a handler
// writes and the playback thread reads without an atomic or a lock is reported.
TEST_F(StreamGraph, EveryControlMayMoveWhileTheReductionPlays) {
    form->Edit1->setText(MakeWav("a.wav", 20.0));
    form->PopboxFFT->SetItemIndex(0);  // 8192: a frame every 140 ms
    form->Switch1->SetIsChecked(true);
    form->WaveFFT1.SetFFTProcedure(&CountingTransform);
    gFramesMade = 0;
    Play();
    ASSERT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(WaitUntil([] { return gFramesMade.load() > 0; }, 10000));

    const std::pair<const char*, std::function<void()>> moves[] = {
        {"inverse", [&] { form->Switch2->SetIsChecked(true); }},
        {"amplitude", [&] { form->TrackAParam->SetValue(40.0f); }},
        {"phase", [&] { form->TrackPParam->SetValue(50.0f); }},
        {"pan", [&] { form->TrackPanPot->SetValue(6.0f); }},
        {"band 1", [&] { form->Freqbar1->SetValue(2.5f); }},
        {"band 2", [&] { form->Freqbar2->SetValue(3.5f); }},
        {"frame length", [&] { form->PopboxFFT->SetItemIndex(1); }},
        {"key", [&] { form->SpinKeyChange->SetValue(2); }},
        {"tempo", [&] { form->TrackTempo->SetValue(0.1f); }},
        {"volume", [&] { form->VolumeBar->SetValue(12.0f); }},
        {"seek",
         [&] {
             form->Timer2Timer();  // gives the position bar the source's length
             form->TrackPosition->SetValue(5.0f);
         }},
        {"back to normal",
         [&] {
             form->Switch2->SetIsChecked(false);
             form->TrackTempo->SetValue(0.0f);
             form->SpinKeyChange->SetValue(0);
         }},
    };
    for (const auto& [what, move] : moves) {
        SCOPED_TRACE(what);
        move();
        // The frame after next starts only once a whole frame has been made after the move.
        const int after = gFramesMade.load() + 2;
        EXPECT_TRUE(WaitUntil([&] { return gFramesMade.load() >= after; }, 10000));
        EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);
    }
    EXPECT_EQ(VRParams.FFTPoint.load(), 16384);
    EXPECT_TRUE(messages.empty());

    for (DWORD h : {form->dwStream, form->dwFxStream, dwPushStream}) BASS_StreamFree(h);
    VRParams.Enable = false;
}

}  // namespace
}  // namespace graphtest
