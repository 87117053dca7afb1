// The settings file: written at close, read at start, with the platform's INI and number
// semantics, and the decided readings of values the writer never produces.
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include "window_fixture.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"
#include "platform/FormatSettings.h"

namespace {
// A relaxed load is enough to read the atomic parameters here, since the checks run on the test
// thread after the form has set them.
double Relaxed(const std::atomic<double>& a) {
    return a.load(std::memory_order_relaxed);
}

// Restores the decimal separator a test changed.
struct SeparatorGuard {
    // This captures the separators when the guard is built. The test then changes only the decimal
    // separator, and the destructor puts the whole set back.
    TFormatSettings saved = CurrentFormatSettings();
    ~SeparatorGuard() { CurrentFormatSettings() = saved; }
};
}  // namespace

using SettingsTest = WindowTest;

// Opening with no settings file neither creates one nor reports anything; the first close writes
// the file.
TEST_F(SettingsTest, WithoutAFileNothingIsReadAndTheFirstCloseWritesOne) {
    Open();
    EXPECT_FALSE(QFileInfo::exists(SettingsFile()));
    CloseAndRelease();
    ASSERT_TRUE(QFileInfo::exists(SettingsFile()));
    // Written even though nothing was played; every section followed by one empty line.
    EXPECT_EQ(ReadSettings().toStdString(),
              "[Listening]\nVolume=20\n\n"
              "[Parameters]\nEnable=0\nInverse=0\nParamAmplitude=70\nParamPhase=15\n"
              "ParamPanPot=0\nFFTPoint=16384\nKeyChange=0\nTempo=0\n"
              "FreqRangeA=199.999965421632\nFreqRangeB=16500.0020185903\n\n");
    // messages collects every report the window makes, so an empty list means no error or warning
    // was shown.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsTest, EveryControlSurvivesARoundTrip) {
    TForm1& f = Open();
    f.VolumeBar->SetValue(35.5f);
    f.Switch1->SetIsChecked(true);
    f.Switch2->SetIsChecked(true);
    f.TrackAParam->SetValue(42.25f);
    f.TrackPParam->SetValue(15.1f);
    f.TrackPanPot->SetValue(-12.5f);
    // Entry 0 of the FFT popup stands for 8192 points, which is checked below.
    f.PopboxFFT->SetItemIndex(0);
    f.SpinKeyChange->SetValue(-5);
    f.TrackTempo->SetValue(-0.2f);
    f.Freqbar1->SetValue(2.5f);
    f.Freqbar2->SetValue(3.75f);
    struct Snapshot {
        float volume, a, p, pan, tempo, low, high;
        bool enable, inverse;
        int fft;
        double key;
    };
    // The snapshot reads the controls rather than VRParams, so it proves that the controls
    // themselves are restored on reopening.
    auto take = [](TForm1& w) {
        return Snapshot{w.VolumeBar->Value(),     w.TrackAParam->Value(),  w.TrackPParam->Value(),
                        w.TrackPanPot->Value(),   w.TrackTempo->Value(),   w.Freqbar1->Value(),
                        w.Freqbar2->Value(),      w.Switch1->IsChecked(),  w.Switch2->IsChecked(),
                        w.PopboxFFT->ItemIndex(), w.SpinKeyChange->Value()};
    };
    const Snapshot before = take(f);
    CloseAndRelease();
    // 15.1f widened to double and written with fifteen significant digits gives 15.1000003814697.
    EXPECT_TRUE(ReadSettings().contains("ParamPhase=15.1000003814697\n"));

    TForm1& g = Open();
    const Snapshot after = take(g);
    // The linear controls must come back exactly. Tempo and the band bars are checked with a
    // tolerance because their values pass through a power of ten and a log10.
    EXPECT_EQ(after.volume, before.volume);
    EXPECT_EQ(after.a, before.a);
    EXPECT_EQ(after.p, before.p);
    EXPECT_EQ(after.pan, before.pan);
    EXPECT_NEAR(after.tempo, before.tempo, 1e-6);  // through 10^x and log10, in single precision
    EXPECT_NEAR(after.low, before.low, 1e-6);
    EXPECT_NEAR(after.high, before.high, 1e-6);
    EXPECT_EQ(after.enable, true);
    EXPECT_EQ(after.inverse, true);
    EXPECT_EQ(after.fft, 0);
    EXPECT_EQ(after.key, -5.0);
    // And the parameters follow the controls.
    EXPECT_TRUE(VRParams.Enable.load());
    EXPECT_TRUE(VRParams.Inverse.load());
    EXPECT_EQ(VRParams.FFTPoint.load(), 8192);
    EXPECT_EQ(Relaxed(VRParams.ParamPhase), double(15.1f));
    EXPECT_EQ(Relaxed(VRParams.KeyChange), -5.0);
    EXPECT_TRUE(messages.isEmpty());
}

// Keys missing from the file take the read defaults: amplitude 60 and phase 30. These differ from
// the 70 and 15 that the first close writes for a window that never read a file.
TEST_F(SettingsTest, AVolumeOnlyFileGivesTheReadDefaults) {
    WriteSettings("[Listening]\nVolume=35\n");
    TForm1& f = Open();
    EXPECT_EQ(f.VolumeBar->Value(), 35.0f);
    EXPECT_FALSE(VRParams.Enable.load());
    EXPECT_FALSE(VRParams.Inverse.load());
    EXPECT_EQ(Relaxed(VRParams.ParamAmplitude), 60.0);
    EXPECT_EQ(Relaxed(VRParams.ParamPhase), 30.0);
    EXPECT_EQ(Relaxed(VRParams.ParamPanPot), 0.0);
    EXPECT_EQ(VRParams.FFTPoint.load(), 16384);
    EXPECT_EQ(Relaxed(VRParams.KeyChange), 0.0);
    EXPECT_EQ(Relaxed(VRParams.Tempo), 0.0);
    EXPECT_NEAR(Relaxed(VRParams.FreqRangeA), 200.0, 1e-4);
    EXPECT_NEAR(Relaxed(VRParams.FreqRangeB), 16500.0, 0.01);
}

TEST_F(SettingsTest, ATempoInsideTheDeadZoneIsStoredAsZeroAndComesBackCentred) {
    TForm1& f = Open();
    // 0.02 lies inside the tempo bar's dead zone, so it is written as Tempo=0, and the bar reopens
    // exactly centred.
    f.TrackTempo->SetValue(0.02f);
    CloseAndRelease();
    EXPECT_TRUE(ReadSettings().contains("\nTempo=0\n"));
    TForm1& g = Open();
    EXPECT_EQ(g.TrackTempo->Value(), 0.0f);
}

// A file written under one locale's decimal separator and read under another keeps every
// value; the next write uses the separator of the locale in effect then.
TEST_F(SettingsTest, EveryValueSurvivesAChangeOfTheDecimalSeparator) {
    // The loop sets the decimal separator for each case, and the guard restores the one the
    // fixture started with.
    SeparatorGuard guard;
    const struct {
        char16_t written, read;
    } cases[] = {{u',', u'.'}, {u'.', u','}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.written));
        // Removing the file makes each case start with nothing to read, so only this case's writer
        // separator is in the file.
        QFile::remove(SettingsFile());
        CurrentFormatSettings().DecimalSeparator = c.written;
        TForm1& f = Open();
        f.VolumeBar->SetValue(30.5f);
        f.TrackAParam->SetValue(42.25f);
        f.TrackPParam->SetValue(15.1f);
        f.TrackPanPot->SetValue(-12.5f);
        f.SpinKeyChange->SetValue(-5);
        f.TrackTempo->SetValue(-0.2f);
        f.Freqbar1->SetValue(2.5f);
        f.Freqbar2->SetValue(3.75f);
        // The parameters are captured before the close so that, after the read under the other
        // separator, they can be compared within tolerances that fit their magnitudes.
        const double tempo = Relaxed(VRParams.Tempo);
        const double low = Relaxed(VRParams.FreqRangeA);
        const double high = Relaxed(VRParams.FreqRangeB);
        CloseAndRelease();
        const QString written = ReadSettings();
        const QChar sep(c.written);
        // The write uses the separator in effect at the close, ',' or '.', in place of the decimal
        // point.
        EXPECT_TRUE(written.contains(QStringLiteral("ParamPhase=15") + sep + "1000003814697\n"))
            << written.toStdString();
        EXPECT_TRUE(written.contains(QStringLiteral("Volume=30") + sep + "5\n"));

        // The read runs under the opposite separator, and every value must still parse.
        CurrentFormatSettings().DecimalSeparator = c.read;
        TForm1& g = Open();
        EXPECT_EQ(g.VolumeBar->Value(), 30.5f);
        EXPECT_EQ(g.TrackAParam->Value(), 42.25f);
        EXPECT_EQ(g.TrackPParam->Value(), 15.1f);
        EXPECT_EQ(g.TrackPanPot->Value(), -12.5f);
        EXPECT_EQ(g.SpinKeyChange->Value(), -5.0);
        EXPECT_NEAR(g.TrackTempo->Value(), -0.2f, 1e-6);
        EXPECT_NEAR(g.Freqbar1->Value(), 2.5f, 1e-6);
        EXPECT_NEAR(g.Freqbar2->Value(), 3.75f, 1e-6);
        EXPECT_EQ(Relaxed(VRParams.ParamPhase), double(15.1f));
        EXPECT_NEAR(Relaxed(VRParams.Tempo), tempo, 1e-4);
        EXPECT_NEAR(Relaxed(VRParams.FreqRangeA), low, 1e-3);
        EXPECT_NEAR(Relaxed(VRParams.FreqRangeB), high, 1e-2);
        CloseAndRelease();
        // The second close writes again under the separator then in effect, not the one the file
        // was read with.
        const QChar now(c.read);
        EXPECT_TRUE(ReadSettings().contains(QStringLiteral("ParamPhase=15") + now +
                                            "1000003814697\n"));
    }
    EXPECT_TRUE(messages.isEmpty());
}

// An unusable FFTPoint falls back to entry 1 (16384 points), but hex 0x2000 parses as 8192. Tempo
// at or below -100 centres the bar, while 1000 pins it at the bar's end. Band edges of 0 or below
// fall back to 200 and 16500, and out-of-range ones clamp to 10 and 24000.006.
TEST_F(SettingsTest, ValuesTheWriterNeverProducesReadSafely) {
    const struct {
        const char* entries;
        int fftEntry;
        float tempoBar;
        double low, high;
        float volume;
    } cases[] = {
        {"FFTPoint=20000", 1, 0.0f, 200, 16500, 20},
        {"FFTPoint=0x2000", 0, 0.0f, 200, 16500, 20},  // hexadecimal 8192
        {"FFTPoint=100000", 1, 0.0f, 200, 16500, 20},
        {"FFTPoint=-5", 1, 0.0f, 200, 16500, 20},
        {"FFTPoint=abc", 1, 0.0f, 200, 16500, 20},
        {"Tempo=-100", 1, 0.0f, 200, 16500, 20},
        {"Tempo=-250", 1, 0.0f, 200, 16500, 20},
        {"Tempo=1000", 1, 0.301f, 200, 16500, 20},  // beyond the bar: its end
        {"FreqRangeA=0\nFreqRangeB=-3", 1, 0.0f, 200, 16500, 20},
        {"FreqRangeA=5\nFreqRangeB=99999", 1, 0.0f, 10, 24000.006, 20},
    };
    for (const auto& c : cases) {
        WriteSettings(QByteArray("[Parameters]\n") + c.entries + "\n");
        TForm1& f = Open();
        EXPECT_EQ(f.PopboxFFT->ItemIndex(), c.fftEntry) << c.entries;
        // The FFT size is 2 to the power of the entry plus 13: entry 0 gives 8192, entry 1 gives
        // 16384, and entry 2 gives 32768.
        EXPECT_EQ(VRParams.FFTPoint.load(), std::int32_t{1} << (c.fftEntry + 13)) << c.entries;
        EXPECT_NEAR(f.TrackTempo->Value(), c.tempoBar, 1e-6) << c.entries;
        EXPECT_NEAR(Relaxed(VRParams.FreqRangeA), c.low, c.low * 1e-6) << c.entries;
        EXPECT_NEAR(Relaxed(VRParams.FreqRangeB), c.high, c.high * 1e-6) << c.entries;
        EXPECT_TRUE(std::isfinite(Relaxed(VRParams.Tempo))) << c.entries;
        // Releasing the form without closing it skips the write, so the next case's WriteSettings
        // alone decides what is read.
        form.reset();  // no close: the file stays as written
    }
    EXPECT_TRUE(messages.isEmpty());
}

// Sections and keys match regardless of case, and unknown sections and keys are written back in
// their order. Comments and extra blank lines are dropped. The known key is rewritten as Volume
// while the section keeps the file's own spelling, and missing parameter keys are appended after
// the ones already present.
TEST_F(SettingsTest, UnknownEntriesSurviveCommentsAndBlankLinesDoNot) {
    WriteSettings(
        "; a comment\n[Other]\nkey=value\n\n\n[listening]\nVOLUME=40\nExtra=1\n"
        "; another\n[Parameters]\nFFTPoint=32768\n");
    TForm1& f = Open();
    EXPECT_EQ(f.VolumeBar->Value(), 40.0f);  // sections and keys regardless of case
    EXPECT_EQ(f.PopboxFFT->ItemIndex(), 2);
    CloseAndRelease();
    const QString text = ReadSettings();
    EXPECT_FALSE(text.contains(';'));
    EXPECT_FALSE(text.contains("\n\n\n"));
    EXPECT_TRUE(text.startsWith("[Other]\nkey=value\n\n[listening]\nVolume=40\nExtra=1\n\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("[Parameters]\nFFTPoint=32768\nEnable=0\n")) << text.toStdString();
}

// A settings file that cannot be written at the close is reported as such, a write that
// failed, whatever stands in its way, and the close still releases everything. What stands in
// the file's place is left as it is: a save does not replace what it could not read.
TEST_F(SettingsTest, AnUnwritableFileIsReportedAndTheCloseStillReleasesEverything) {
    // A folder that cannot exist: its parent is a plain file.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // These are three obstacles to the write: a path whose parent is a plain file, a named pipe,
    // and a folder, each standing where the INI file should be.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.ini")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    for (const char* name : {"blocker/Tamberlo.ini", "pipe.ini", "folder.ini"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        // The override points the window's settings path at the obstacle for this pass of the
        // loop.
        TForm1::SetSettingsPathOverride(path);
        TForm1& f = Open();
        messages.clear();  // a file in the way of the start's read is reported there
        f.close();
        // Exactly one report is made, worded as a write failure and naming the path, not as a read
        // failure.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.front().contains(QStringLiteral("書き込めません")))
            << messages.front().toStdString();
        EXPECT_TRUE(messages.front().contains(path)) << messages.front().toStdString();
        EXPECT_FALSE(messages.front().contains(QStringLiteral("読み込めません")));
        // Even after the failed write, the close stops both timers, releases the sound queues, and
        // clears the scope's stream and lock globals.
        EXPECT_TRUE(f.Closing);
        EXPECT_EQ(f.SoundQueue, nullptr);
        EXPECT_EQ(PrevInputQueue, nullptr);
        EXPECT_EQ(PrevOutputQueue, nullptr);
        EXPECT_EQ(LisaStream, nullptr);
        EXPECT_EQ(LisaLock, nullptr);
        EXPECT_FALSE(f.Timer1->isActive());
        EXPECT_FALSE(f.Timer2->isActive());
        form.reset();
        // Destroying the form after the failed close adds no second report.
        EXPECT_EQ(messages.size(), 1);  // the release does not try again
    }
    // The pipe is not replaced by a regular file, and the folder is still a folder, so the failed
    // save left both as they were.
    EXPECT_FALSE(QFileInfo(dir.filePath("pipe.ini")).isFile());
    EXPECT_TRUE(QFileInfo(dir.filePath("folder.ini")).isDir());
}
