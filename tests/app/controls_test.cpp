// The reduction and playback controls: the formulas at the listed values, and the handlers
// as the controls' events and direct calls run them.
#include <QDataStream>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "window_fixture.h"
#include "app/ControlFormulas.h"
#include "app/widgets/CalloutPanel.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"
#include "audio/AudioLib.h"

namespace {
// A relaxed load: the tests compare only the stored value, with no ordering against other memory.
double Relaxed(const std::atomic<double>& a) {
    return a.load(std::memory_order_relaxed);
}

// A 16-bit stereo WAV of `seconds` at 44100 Hz: a different tone in each channel.
QString WriteStereoWav(const QString& path, double seconds) {
    constexpr int kRate = 44100;
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // This is a 44-byte PCM header. The RIFF size is 36 plus the data. The fmt chunk gives format
    // 1, two channels, 44100 Hz, 176400 bytes a second, 4-byte frames and 16 bits. For 3 s, 132300
    // frames make 529200 data bytes.
    out.writeRawData("RIFF", 4);
    out << std::uint32_t(36 + frames * 4);
    out.writeRawData("WAVEfmt ", 8);
    out << std::uint32_t(16) << std::uint16_t(1) << std::uint16_t(2) << std::uint32_t(kRate)
        << std::uint32_t(kRate * 4) << std::uint16_t(4) << std::uint16_t(16);
    out.writeRawData("data", 4);
    out << std::uint32_t(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // Left is 330 Hz and right is 523 Hz, at 8000 of the 32767 peak, so the channels differ
        // and nothing clips.
        out << static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 330 * t))
            << static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 523 * t));
    }
    QFile f(path);
    // An empty path is returned when the file cannot be opened or is written short.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return QString();
    return path;
}
}  // namespace

TEST(ControlFormulas, TempoDeadZoneAndEnds) {
    const struct {
        double bar, expect, tolerance;
    } cases[] = {
        {0.0, 0.0, 0.0},          {0.02, 0.0, 0.0},    // about 4.71 %: inside the dead zone
        {-0.02, 0.0, 0.0},        {0.0211, 0.0, 0.0},  // just inside the upper edge (about 4.98 %)
        {-0.0222, 0.0, 0.0},                           // just inside the lower edge (about -4.98 %)
        {0.0213, 5.0268, 0.0001},                      // just outside: no snapping to 5
        {0.03, 7.152, 0.001},     {0.301, 99.986, 0.001}, {-0.301, -49.997, 0.001},
    };
    // The expectations follow 100·(10^bar − 1) outside a dead zone of ±5 %: 0.03 gives
    // 100·(1.07152 − 1) = 7.152, while 0.0211 gives about 4.98 and reads 0. Dead-zone cases use
    // exact equality because they must come out exactly 0.
    for (const auto& c : cases) {
        const double t = TempoPercentOf(c.bar);
        if (c.tolerance == 0.0) {
            EXPECT_EQ(t, c.expect) << "bar " << c.bar;
        } else {
            EXPECT_NEAR(t, c.expect, c.tolerance) << "bar " << c.bar;
        }
    }
}

TEST(ControlFormulas, VolumeGain) {
    // The values match 10^(−v/20), with v as decibels of attenuation: 90 gives 10^−4.5 ≈
    // 3.1623e−5.
    EXPECT_EQ(VolumeGainOf(0), 1.0);
    EXPECT_NEAR(VolumeGainOf(20), 0.1, 1e-15);
    EXPECT_NEAR(VolumeGainOf(90), 3.1623e-5, 1e-9);
}

TEST(ControlFormulas, BandLabelsRoundToTensHalvesToEven) {
    const struct {
        double hz;
        const char* label;
    } cases[] = {{10.0, "10 Hz"},        {199.99997, "200 Hz"},   {185.0, "180 Hz"},
                 {195.0, "200 Hz"},      {184.9, "180 Hz"},       {185.1, "190 Hz"},
                 {23999.98, "24000 Hz"}, {24000.006, "24000 Hz"}, {16500.0, "16500 Hz"}};
    // Halves round to even tens: 185 is 18.5 tens and gives 180, while 195 gives 200 and 185.1
    // gives 190.
    for (const auto& c : cases) EXPECT_EQ(BandLabelOf(c.hz), QString(c.label)) << c.hz;
}

TEST(ControlFormulas, FrameLengthsAndEntries) {
    // Entry n gives 8192·2^n; no selection (−1) gives the middle size.
    EXPECT_EQ(FFTPointOf(0), 8192);
    EXPECT_EQ(FFTPointOf(1), 16384);
    EXPECT_EQ(FFTPointOf(2), 32768);
    EXPECT_EQ(FFTPointOf(-1), 16384);  // nothing selected
    const struct {
        std::int64_t samples;
        int entry;
    } cases[] = {{8192, 0},  {16384, 1}, {32768, 2}, {20000, 1},
                 {12000, 1}, {6000, 0},  {5000, 1},  // would be entry -1: not offered
                 {50000, 1}, {0, 1},     {-8192, 1}};
    // The entries agree with rounding log2(samples / 8192) and taking entry 1 outside 0 to 2. 6000
    // gives −0.45, entry 0. 5000 gives −0.71, which rounds to −1, so entry 1. 50000 gives 2.61,
    // which rounds to 3, also entry 1.
    for (const auto& c : cases) EXPECT_EQ(FFTEntryOf(c.samples), c.entry) << c.samples;
}

TEST(ControlFormulas, TempoBarFromPercent) {
    // The bar is log10(1 + percent/100), the inverse of the tempo formula; at −100 % and below the
    // logarithm has no value and the bar is 0.
    EXPECT_EQ(TempoBarOf(0), 0.0);
    EXPECT_NEAR(TempoBarOf(100), std::log10(2.0), 1e-15);
    EXPECT_NEAR(TempoBarOf(-50), std::log10(0.5), 1e-15);
    EXPECT_EQ(TempoBarOf(-100), 0.0);
    EXPECT_EQ(TempoBarOf(-250), 0.0);
}

using ControlsTest = WindowTest;

TEST_F(ControlsTest, StartsWithTheLayoutsValuesNotTheCreationDefaults) {
    TForm1& f = Open();
    // Amplitude 70, phase 15 and a 16384-point frame are checked against the opened window; the
    // lower band edge of 199.99997 Hz is labelled 200.
    EXPECT_FALSE(VRParams.Enable.load());
    EXPECT_FALSE(VRParams.Inverse.load());
    EXPECT_EQ(Relaxed(VRParams.ParamAmplitude), 70.0);
    EXPECT_EQ(Relaxed(VRParams.ParamPhase), 15.0);
    EXPECT_EQ(Relaxed(VRParams.ParamPanPot), 0.0);
    EXPECT_EQ(VRParams.FFTPoint.load(), 16384);
    EXPECT_EQ(Relaxed(VRParams.KeyChange), 0.0);
    EXPECT_EQ(Relaxed(VRParams.Tempo), 0.0);
    EXPECT_NEAR(Relaxed(VRParams.FreqRangeA), 199.99997, 5e-6);
    EXPECT_NEAR(Relaxed(VRParams.FreqRangeB), 16500.0, 0.01);
    EXPECT_EQ(f.Label13->text(), "200 Hz");
    EXPECT_EQ(f.Label14->text(), "16500 Hz");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ControlsTest, ControlEventsReachTheParameters) {
    TForm1& f = Open();
    f.TrackAParam->SetValue(33.0f);
    f.TrackPParam->SetValue(15.1f);
    f.TrackPanPot->SetValue(-7.5f);
    f.SpinKeyChange->SetValue(-7);
    f.TrackTempo->SetValue(0.03f);
    f.Switch1->click();
    f.Switch2->SetIsChecked(true);
    f.PopboxFFT->SetItemIndex(2);
    f.Freqbar1->SetValue(f.Freqbar1->Max());
    f.Freqbar2->SetValue(f.Freqbar2->Max());
    EXPECT_EQ(Relaxed(VRParams.ParamAmplitude), 33.0);
    // The control holds a float, so the stored double is 15.1f widened, not 15.1.
    EXPECT_EQ(Relaxed(VRParams.ParamPhase), double(15.1f));
    EXPECT_EQ(Relaxed(VRParams.ParamPanPot), -7.5);
    EXPECT_EQ(Relaxed(VRParams.KeyChange), -7.0);
    EXPECT_NEAR(Relaxed(VRParams.Tempo), 7.152, 0.001);
    EXPECT_TRUE(VRParams.Enable.load());
    EXPECT_TRUE(VRParams.Inverse.load());
    EXPECT_EQ(VRParams.FFTPoint.load(), 32768);
    EXPECT_NEAR(Relaxed(VRParams.FreqRangeA), 23999.98, 0.01);
    EXPECT_NEAR(Relaxed(VRParams.FreqRangeB), 24000.006, 0.001);
    EXPECT_EQ(f.Label13->text(), "24000 Hz");
    EXPECT_EQ(f.Label14->text(), "24000 Hz");
    // Either band edge may be the higher one.
    f.Freqbar1->SetValue(4.0f);
    f.Freqbar2->SetValue(3.0f);
    EXPECT_GT(Relaxed(VRParams.FreqRangeA), Relaxed(VRParams.FreqRangeB));
    EXPECT_EQ(f.Label13->text(), "10000 Hz");
    EXPECT_EQ(f.Label14->text(), "1000 Hz");
    f.Freqbar1->SetValue(1.0f);
    EXPECT_EQ(Relaxed(VRParams.FreqRangeA), 10.0);
    EXPECT_EQ(f.Label13->text(), "10 Hz");
}

TEST_F(ControlsTest, VolumeLeavesTheParametersAlone) {
    TForm1& f = Open();
    const double a = Relaxed(VRParams.ParamAmplitude);
    const double t = Relaxed(VRParams.Tempo);
    // Extreme and ordinary values run in turn; each change must leave amplitude and tempo as they
    // were.
    for (float v : {0.0f, 90.0f, 20.0f}) f.VolumeBar->SetValue(v);
    f.VolumeBarChange();  // no stream yet: nothing to set, nothing fails
    EXPECT_EQ(Relaxed(VRParams.ParamAmplitude), a);
    EXPECT_EQ(Relaxed(VRParams.Tempo), t);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ControlsTest, FrameSizeChangeEmptiesAllThreeQueuesEveryTime) {
    TForm1& f = Open();
    const char bytes[16] = {1, 2, 3};
    // Entry 1 repeats, so a change to the same size must also empty the queues; 16 bytes go into
    // each queue before every change.
    for (int entry : {0, 1, 1, 2}) {
        PrevInputQueue->Write(bytes, sizeof bytes);
        PrevOutputQueue->Write(bytes, sizeof bytes);
        f.SoundQueue->Write(bytes, sizeof bytes);
        f.PopboxFFT->SetItemIndex(entry);
        f.PopboxFFTChange();  // also a direct call with the entry unchanged
        EXPECT_EQ(PrevInputQueue->TrueLength(), 0);
        EXPECT_EQ(PrevOutputQueue->TrueLength(), 0);
        EXPECT_EQ(f.SoundQueue->TrueLength(), 0);
        EXPECT_EQ(VRParams.FFTPoint.load(), FFTPointOf(entry));
    }
}

TEST_F(ControlsTest, DoubleClicksResetPanAndTempo) {
    TForm1& f = Open();
    f.TrackTempo->SetValue(0.2f);
    EXPECT_GT(Relaxed(VRParams.Tempo), 50.0);
    // A double click on Panel6 resets the tempo bar and the parameter together.
    QTest::mouseDClick(f.Panel6, Qt::LeftButton);
    EXPECT_EQ(f.TrackTempo->Value(), 0.0f);
    EXPECT_EQ(Relaxed(VRParams.Tempo), 0.0);

    // The pan already at 0: the handler still runs (it overwrites a stale parameter).
    EXPECT_EQ(f.TrackPanPot->Value(), 0.0f);
    // A value stored behind the control's back shows that the handler writes the parameter even
    // when the bar does not move.
    VRParams.ParamPanPot.store(5.0);
    QTest::mouseDClick(f.Panel3, Qt::LeftButton);
    EXPECT_EQ(Relaxed(VRParams.ParamPanPot), 0.0);
}

// Toggling the reduction while a song plays keeps the key and tempo that the controls show
// on the stream that is heard.
TEST_F(ControlsTest, ReductionSwitchKeepsTheHeardKeyAndTempo) {
    TForm1& f = Open();
    f.Edit1->setText(WriteStereoWav(dir.filePath(QStringLiteral("song.wav")), 3.0));
    f.ProcessingButtonClick(f.ProcessingButton);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_EQ(BASS_ChannelIsActive(f.dwFxStream), BASS_ACTIVE_PLAYING);

    f.SpinKeyChange->SetValue(-3);
    // log10(1.2) on the bar gives 100·(1.2 − 1) = 20 %, up to the float's rounding.
    f.TrackTempo->SetValue(static_cast<float>(std::log10(1.2)));  // +20 %
    ASSERT_NEAR(Relaxed(VRParams.Tempo), 20.0, 0.001);
    const auto heard = [&](DWORD attrib) {
        // −1000 is no value the stream would report, so an attribute that is not read shows up.
        float v = -1000.0f;
        EXPECT_TRUE(BASS_ChannelGetAttribute(f.dwFxStream, attrib, &v));
        return v;
    };
    // On, off and on again, so both directions of the toggle are checked while the song still
    // plays.
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        f.Switch1->SetIsChecked(on);  // the bound handler runs, as a click runs it
        EXPECT_EQ(VRParams.Enable.load(), on);
        EXPECT_EQ(heard(BASS_ATTRIB_TEMPO_PITCH), -3.0f);
        // The stream's tempo attribute must equal the parameter exactly, as a float.
        EXPECT_EQ(heard(BASS_ATTRIB_TEMPO), static_cast<float>(Relaxed(VRParams.Tempo)));
        EXPECT_EQ(Relaxed(VRParams.KeyChange), -3.0);
        EXPECT_NEAR(Relaxed(VRParams.Tempo), 20.0, 0.001);
        EXPECT_EQ(BASS_ChannelIsActive(f.dwFxStream), BASS_ACTIVE_PLAYING);
    }
    // A direct call, as the settings reader makes it, leaves the same state.
    f.Switch1Switch();
    EXPECT_EQ(heard(BASS_ATTRIB_TEMPO_PITCH), -3.0f);
    EXPECT_NEAR(heard(BASS_ATTRIB_TEMPO), 20.0f, 0.001f);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ControlsTest, ReductionSwitchKeepsKeyAndTempoControls) {
    TForm1& f = Open();
    // 10^0.0792 ≈ 1.2003, about +20.03 %, within the 0.1 tolerance below.
    f.TrackTempo->SetValue(0.0792f);  // about +20 %
    f.SpinKeyChange->SetValue(3);
    f.Switch1->SetIsChecked(true);
    f.Switch1->SetIsChecked(false);
    EXPECT_FALSE(VRParams.Enable.load());
    EXPECT_NEAR(Relaxed(VRParams.Tempo), 20.0, 0.1);
    EXPECT_EQ(Relaxed(VRParams.KeyChange), 3.0);
    // The bar keeps its exact value through both toggles.
    EXPECT_EQ(f.TrackTempo->Value(), 0.0792f);
}

// The banner and the source box both reach the shared drop handlers through their signals,
// each as the sender of its own events.
TEST_F(ControlsTest, BothDropTargetsReachTheDropHandlers) {
    TForm1& f = Open();
    const auto dragAndDrop = [&](auto* target, const QString& file) {
        SCOPED_TRACE(target->objectName().toStdString());
        const QStringList files{file};
        bool accept = false;
        // DragEnter alone sets no path; DragOver accepts and records the file; DragDrop puts it
        // into Edit1.
        emit target->DragEnter(files);
        EXPECT_TRUE(f.sDropPath.isEmpty());
        emit target->DragOver(files, accept);
        EXPECT_TRUE(accept);
        EXPECT_EQ(f.sDropPath, file);
        emit target->DragDrop(files);
        EXPECT_EQ(f.Edit1->text(), file);
    };
    // Different files for the two targets, so a path left from the first cannot pass the second's
    // checks.
    dragAndDrop(f.Image6, QStringLiteral("/m/banner.wav"));
    dragAndDrop(f.Edit1, QStringLiteral("/m/box.wav"));
}
