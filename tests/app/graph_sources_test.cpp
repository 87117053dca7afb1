// What users give the player and do to it: sources of every shape heard to their end with the
// reduction off and on, float sources beyond full scale, the file changed on disk while it
// plays, pauses or exports, and the position bar moved to the very end.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/engine/VRProc.h"
#include "app/widgets/ValueBars.h"
#include "export_fixture.h"
#include "graph_fixtures.h"
#include "platform/FormatSettings.h"
#include "tests/common/plain_formats.h"

namespace graphtest {
namespace {

std::vector<double> ToDoubles(const std::vector<std::int16_t>& s) {
    std::vector<double> d(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) d[i] = s[i] / 32768.0;
    return d;
}

class Sources : public FormTest {
protected:
    void TearDown() override {
        VRParams.Enable = false;
        FormTest::TearDown();
    }
    void Play() { form->ProcessingButtonClick(form->ProcessingButton); }
    bool Stopped() { return BASS_ChannelIsActive(form->dwFxStream) == BASS_ACTIVE_STOPPED; }
    // Bytes the push stream has played so far.
    QWORD Heard() { return BASS_ChannelGetPosition(dwPushStream, BASS_POS_BYTE); }
    PlainFormats formats;
};

// Every shape of source plays to its end and stops by itself: with the reduction off the push
// stream plays exactly the source, with it on the source behind the engine's quarter frame;
// the displays then show the end and offer Play again.
TEST_F(Sources, EveryShapePlaysToItsEndWithAndWithoutTheReduction) {
    constexpr int N = 8192;
    const struct {
        const char* name;
        int rate;
        int format;
        std::int64_t frames;
    } cases[] = {
        {"one_frame.wav", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"under_a_frame.wav", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, N / 2 + 7},
        {"u8.wav", 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 5000},
        {"s24.wav", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 12000},
        {"f32.wav", 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 12000},
        {"f64.wav", 48000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 12000},
        {"8k.wav", 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3000},
        {"192k.wav", 192000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 40000},
        {"flac_named.mp3", 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 9000},
        {"wav_named.ogg", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9000},
    };
    for (const auto& c : cases) {
        const QString path = Path(c.name);
        ASSERT_TRUE(WriteSound(path, c.rate, 2, TestSignal(c.rate, 2, c.frames), c.format));
        for (bool reduce : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reduce ? " reduced" : " as it is"));
            VRParams.Enable = reduce;
            VRParams.FFTPoint = N;
            form->Edit1->setText(path);
            Play();
            ASSERT_EQ(form->ChInfo.freq, static_cast<DWORD>(c.rate));
            const QWORD expected = QWORD(c.frames + (reduce ? N / 4 : 0)) * 4;
            EXPECT_TRUE(WaitUntil([&] { return Stopped() && Heard() >= expected; }, 10000));
            EXPECT_EQ(Heard(), expected);
            form->Timer2Timer();
            EXPECT_EQ(form->Label17->text(),
                      FormatTime_h_nn_ss(RoundHalfEven(double(c.frames) / c.rate)));
            EXPECT_EQ(form->TrackPosition->Value(), form->TrackPosition->Max());
            EXPECT_TRUE(form->ProcessingButton->isEnabled());
            EXPECT_FALSE(form->Button4->isEnabled());
        }
    }
}

// The file changes on disk while it plays or is paused: whatever happens, the chain ends by
// itself within the sound the file held when it was opened, and the next Play opens the file
// that the path names now.
TEST_F(Sources, TheFileChangedOnDiskWhilePlayingOrPaused) {
    enum class Change { kDelete, kTruncate, kReplace };
    const int rate = 44100;
    const std::int64_t frames = rate / 2;
    for (const char* ext : {".wav", ".flac"}) {
        for (Change change : {Change::kDelete, Change::kTruncate, Change::kReplace}) {
            for (bool paused : {false, true}) {
                SCOPED_TRACE(std::string(ext) + " change " + std::to_string(int(change)) +
                             (paused ? " paused" : " playing"));
                const QString path = Path(QString("song") + ext);
                const int format = QString(ext) == ".wav" ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                                                          : SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
                ASSERT_TRUE(WriteSound(path, rate, 2, TestSignal(rate, 2, frames), format));
                form->Edit1->setText(path);
                Play();
                if (paused) form->Button4Click(form->Button4);
                const QByteArray name = QFile::encodeName(path);
                switch (change) {
                    case Change::kDelete:
                        ASSERT_EQ(::unlink(name.constData()), 0);
                        break;
                    case Change::kTruncate:
                        ASSERT_EQ(::truncate(name.constData(), 4000), 0);
                        break;
                    case Change::kReplace: {
                        const QString other = Path("other.wav");
                        ASSERT_TRUE(WriteWav(other, 22050, 2, TestSignal(22050, 2, 2000)));
                        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), name.constData()),
                                  0);
                        break;
                    }
                }
                if (paused) Play();  // resumes the file that was opened
                EXPECT_TRUE(WaitUntil([&] { return Stopped(); }, 10000));
                EXPECT_LE(Heard(), QWORD(frames) * 4);
                EXPECT_LE(BASS_ChannelGetPosition(form->dwStream, BASS_POS_BYTE),
                          QWORD(frames) * 4);
                form->Timer2Timer();
                EXPECT_TRUE(form->ProcessingButton->isEnabled());

                // A later Play opens what the path names now.
                ASSERT_TRUE(WriteWav(path.left(path.size() - int(strlen(ext))) + ".new.wav", 8000,
                                     2, TestSignal(8000, 2, 800)));
                form->Edit1->setText(path.left(path.size() - int(strlen(ext))) + ".new.wav");
                Play();
                EXPECT_EQ(form->ChInfo.freq, 8000u);
                EXPECT_TRUE(WaitUntil([&] { return Stopped() && Heard() >= 800 * 4; }, 10000));
            }
        }
    }
}

// The position bar released at its far end seeks to the end of the source, however the
// length in seconds rounds as the bar's single-precision maximum.
TEST_F(Sources, ThePositionBarAtItsFarEndSeeksToTheEnd) {
    // 8-bit mono at 192 kHz: one byte a sample frame, so a long source is a small (sparse) file.
    const std::uint32_t rate = 192000;
    const std::uint32_t frames = 24576022;  // 128.000115 s, which rounds up as a float
    const QString path = Path("long.wav");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Copies: the bytes of `v` are gone when the call returns.
        auto le32 = [](std::uint32_t v) {
            return QByteArray(reinterpret_cast<const char*>(&v), 4);
        };
        auto le16 = [](std::uint16_t v) {
            return QByteArray(reinterpret_cast<const char*>(&v), 2);
        };
        QByteArray head = "RIFF" + le32(36 + frames) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                          le32(rate) + le32(rate) + le16(1) + le16(8) + "data" + le32(frames);
        ASSERT_EQ(f.write(head), 44);
        ASSERT_TRUE(f.resize(44 + frames));
    }
    form->dwStream =
        BASS_StreamCreateFile(0, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    ASSERT_NE(form->dwStream, 0u);
    const QWORD length = BASS_ChannelGetLength(form->dwStream, BASS_POS_BYTE);
    ASSERT_EQ(length, QWORD(frames) * 2);  // read as 16-bit
    form->Timer2Timer();
    ASSERT_GT(double(form->TrackPosition->Max()), double(frames) / rate);

    // The user drags the thumb all the way to the right.
    form->TrackPosition->SetValue(form->TrackPosition->Max());
    EXPECT_EQ(BASS_ChannelGetPosition(form->dwStream, BASS_POS_BYTE), length);
    form->Timer2Timer();
    EXPECT_EQ(form->Label17->text(), "0:02:08");
}

// Play, Pause and seeks in quick succession: each state is what the buttons offer, a seek made
// while paused is where Play goes on, a seek to the end while paused ends the sound at Play,
// and Play after the end starts again from the beginning.
TEST_F(Sources, QuickTransportMovesLeaveTheStateTheButtonsShow) {
    const int rate = 8000;
    form->Edit1->setText(MakeWav("t.wav", 20.0, rate));
    Play();
    const DWORD tempo = form->dwFxStream;
    for (int i = 0; i < 40; ++i) {
        form->Button4Click(form->Button4);
        ASSERT_EQ(BASS_ChannelIsActive(tempo), BASS_ACTIVE_PAUSED);
        form->Timer2Timer();
        ASSERT_TRUE(form->ProcessingButton->isEnabled());
        ASSERT_FALSE(form->Button4->isEnabled());
        Play();
        ASSERT_EQ(form->dwFxStream, tempo);  // resumed, not rebuilt
        ASSERT_EQ(BASS_ChannelIsActive(tempo), BASS_ACTIVE_PLAYING);
        form->Timer2Timer();
        ASSERT_FALSE(form->ProcessingButton->isEnabled());
        ASSERT_TRUE(form->Button4->isEnabled());
    }

    // Seek while paused, then Play: the source goes on from there.
    form->Button4Click(form->Button4);
    form->TrackPosition->SetValue(12.0f);
    const QWORD at = BASS_ChannelSeconds2Bytes(form->dwStream, 12.0);
    EXPECT_EQ(BASS_ChannelGetPosition(form->dwStream, BASS_POS_BYTE), at);
    form->Timer2Timer();
    EXPECT_EQ(form->Label17->text(), "0:00:12");
    Play();
    EXPECT_TRUE(WaitUntil(
        [&] { return BASS_ChannelGetPosition(form->dwStream, BASS_POS_BYTE) > at; }, 5000));
    EXPECT_LT(BASS_ChannelGetPosition(form->dwStream, BASS_POS_BYTE),
              BASS_ChannelSeconds2Bytes(form->dwStream, 15.0));

    // Past the end is the end: paused there, Play ends the sound and the displays show it.
    form->Button4Click(form->Button4);
    form->TrackPosition->SetValue(1e9f);
    Play();
    EXPECT_TRUE(WaitUntil([&] { return Stopped(); }, 5000));
    form->Timer2Timer();
    EXPECT_EQ(form->Label17->text(), "0:00:20");
    EXPECT_TRUE(form->ProcessingButton->isEnabled());

    // Play after the end builds the chain anew from the beginning.
    Play();
    EXPECT_NE(form->dwFxStream, tempo);
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_PLAYING);
    EXPECT_LT(BASS_ChannelGetPosition(form->dwStream, BASS_POS_BYTE),
              BASS_ChannelSeconds2Bytes(form->dwStream, 5.0));
}

class SourcesExport : public Export {};

std::atomic<int> gBlocks{0};
QByteArray gTruncate;
void TruncateAfterFirstBlocks(std::chrono::milliseconds) {
    if (++gBlocks == 3) ::truncate(gTruncate.constData(), 4000);
}

// A float source beyond full scale exports as its values clipped to 16 bits, NaN as silence:
// the same file, sample for sample, as the 16-bit source that holds those values, with the
// reduction off and on (a NaN leaves no trace in the reduction's later frames).
TEST_F(SourcesExport, FloatOversNanAndInfinityClampAndLeaveNoTrace) {
    const int rate = 44100;
    const std::int64_t frames = rate;
    const auto base = TestSignal(rate, 2, frames);
    std::vector<double> wild = ToDoubles(base);
    std::vector<std::int16_t> clamped = base;
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1e30,
                               -1e30,
                               3.0,
                               -7.5};
    for (std::size_t i = 0; i < 4000; ++i) {
        const std::size_t at = 10000 + i;
        const double v = specials[i % std::size(specials)];
        wild[at] = v;
        clamped[at] = std::isnan(v) ? 0 : v > 0 ? 32767 : -32768;
    }
    ASSERT_TRUE(WriteSound(Path("wild.wav"), rate, 2, wild, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE(WriteWav(Path("tame.wav"), rate, 2, clamped));
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced" : "as it is");
        VRParams.Enable = reduce;
        VRParams.FFTPoint = 8192;
        Decoded out[2];
        for (int k = 0; k < 2; ++k) {
            form->Edit1->setText(Path(k == 0 ? "wild.wav" : "tame.wav"));
            ChooseDestination(Path("out.wav"));
            RunExport();
            out[k] = ReadSound(Path("out.wav"));
        }
        EXPECT_EQ(out[0].Frames(), frames);
        EXPECT_EQ(out[0].samples, out[1].samples);
    }
    VRParams.Enable = false;
}

// The source cut short on disk during an export: the run ends, says so as complete, and the
// file holds no more than the source held.
TEST_F(SourcesExport, TheSourceCutShortDuringTheRun) {
    const int rate = 44100;
    const std::int64_t frames = 3 * rate;
    for (const char* name : {"cut.wav", "cut.flac"}) {
        SCOPED_TRACE(name);
        messages.clear();
        const QString in = Path(name);
        const int format = QString(name).endsWith(".wav") ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                                                          : SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        ASSERT_TRUE(WriteSound(in, rate, 2, TestSignal(rate, 2, frames), format));
        form->Edit1->setText(in);
        ChooseDestination(Path("out.wav"));
        gBlocks = 0;
        gTruncate = QFile::encodeName(in);
        VRSetSleepHook(&TruncateAfterFirstBlocks);
        RunExport();
        VRSetSleepHook(nullptr);
        EXPECT_GE(gBlocks.load(), 3);
        EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
        ExpectAtRest();
        const Decoded out = ReadSound(Path("out.wav"));
        EXPECT_EQ(out.channels, 2);
        EXPECT_LE(out.Frames(), frames);
    }
}

}  // namespace
}  // namespace graphtest
