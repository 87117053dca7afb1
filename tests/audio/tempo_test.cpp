// Tempo streams in decoding mode: pass-through, tempo and key changes, end of source.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "support.h"
#include "tests/common/tone_amplitude.h"

using namespace audiotest;

namespace {

TEST(Tempo, UnchangedTempoAndKeyPassTheSamplesThroughBitForBit) {
    const HSTREAM src = OpenDecode(Fixture("stereo.wav"));
    const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
    ASSERT_NE(fx, 0u);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(fx, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 0.0f));
    EXPECT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, 0.0f));
    EXPECT_FALSE(BASS_ChannelSetAttribute(src, BASS_ATTRIB_TEMPO, 10.0f));  // not a tempo stream
    // Attributes read back as set, within the layer's range; a file stream has no tempo.
    float got = -1.0f;
    EXPECT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, -3.0f));
    EXPECT_TRUE(BASS_ChannelGetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, &got));
    EXPECT_EQ(got, -3.0f);
    EXPECT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, -200.0f));
    EXPECT_TRUE(BASS_ChannelGetAttribute(fx, BASS_ATTRIB_TEMPO, &got));
    EXPECT_EQ(got, -95.0f);
    got = 7.0f;
    EXPECT_FALSE(BASS_ChannelGetAttribute(src, BASS_ATTRIB_TEMPO, &got));
    EXPECT_EQ(got, 7.0f);
    EXPECT_TRUE(BASS_ChannelGetAttribute(src, BASS_ATTRIB_VOL, &got));
    EXPECT_EQ(got, 1.0f);
    EXPECT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 0.0f));
    EXPECT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, 0.0f));
    EXPECT_EQ(PullAll(fx, 88200), Source().samples);
    // The export run watches the source's position reach its length.
    EXPECT_EQ(BASS_ChannelGetPosition(src, BASS_POS_BYTE), kSourceFrames * 4);
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_STOPPED);
    // Rewinding the tempo stream rewinds its source.
    ASSERT_TRUE(BASS_ChannelSetPosition(fx, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(src, BASS_POS_BYTE), 0u);
    EXPECT_EQ(PullAll(fx, 4000), Source().samples);
    // Freeing the tempo stream leaves its source alone.
    BASS_StreamFree(fx);
    EXPECT_TRUE(BASS_ChannelSetPosition(src, 0, BASS_POS_BYTE));
    EXPECT_EQ(PullAll(src).size(), kSourceFrames * 2);
    BASS_StreamFree(src);
    EXPECT_EQ(BASS_FX_TempoCreate(src, BASS_STREAM_DECODE), 0u);
}

TEST(Tempo, TempoChangesTheDurationAndTheSourceIsReadToItsEnd) {
    struct Case {
        float percent;
        double factor;  // output duration / source duration
    };
    for (const Case& c : {Case{100.0f, 0.5}, Case{20.0f, 1 / 1.2}, Case{-50.0f, 2.0}}) {
        SCOPED_TRACE(c.percent);
        const HSTREAM src = OpenDecode(Fixture("stereo.wav"));
        const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
        ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, c.percent));
        const auto out = PullAll(fx, 88200);
        const double frames = static_cast<double>(out.size() / 2);
        // At least the length the tempo gives; beyond it at most the stretcher's rendering of
        // the source's last samples, which runs up to some 30 ms behind.
        EXPECT_GE(frames, std::round(c.factor * kSourceFrames));
        EXPECT_LE(frames, c.factor * kSourceFrames + 0.05 * 44100);
        EXPECT_EQ(BASS_ChannelGetPosition(src, BASS_POS_BYTE), kSourceFrames * 4);
        EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_STOPPED);
        BASS_StreamFree(src);
        BASS_StreamFree(fx);
    }
}

TEST(Tempo, KeyChangeMovesAToneAndKeepsTheDuration) {
    ScratchDir dir;
    const std::string tone = dir.Path("tone.wav");
    std::vector<float> v(44100 * 2);
    for (std::size_t i = 0; i < 44100; ++i) {
        const float s = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 44100));
        v[2 * i] = s;
        v[2 * i + 1] = s;
    }
    WriteFloatWav(tone, 44100, 2, v, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Case {
        float semitones;
        double hz;
    };
    for (const Case& c :
         {Case{12.0f, 880.0}, Case{-12.0f, 220.0}, Case{-3.0f, 440.0 / std::pow(2.0, 0.25)}}) {
        SCOPED_TRACE(c.semitones);
        const HSTREAM src = OpenDecode(tone);
        const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
        ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, c.semitones));
        const auto out = PullAll(fx, 88200);
        EXPECT_NEAR(static_cast<double>(out.size() / 2) / 44100, 1.0, 0.02);
        const auto left = ChannelOf(out, 2, 0);
        ASSERT_GT(left.size(), 30000u);
        const std::vector<double> mid(left.begin() + 10000, left.begin() + 18192);
        EXPECT_NEAR(PeakFrequency(mid, 44100, 150, 1000), c.hz, 0.02 * c.hz);
        BASS_StreamFree(src);
        BASS_StreamFree(fx);
    }
}

// The key box at its ends and the tempo bar at both ends (a speed change of -49.997 % and
// +99.986 %), on sources from one sample frame to ten seconds: the output lasts at least the
// length the tempo gives and at most some 50 ms more, and the source's last 100 ms, a marker
// tone, is all there (at the pitch the key gives) for as long as the tempo says.
TEST(Tempo, KeyAndTempoAtTheirLimitsKeepTheWholeSource) {
    constexpr int kRate = 44100;
    constexpr std::size_t kMarker = 4410, kWindow = 441;  // 100 ms, measured in 10 ms windows
    ScratchDir dir;
    for (const std::size_t frames : {1ul, 50ul, 1000ul, 20000ul, 441000ul}) {
        std::vector<std::int16_t> v(2 * frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const double hz = i + kMarker >= frames ? 1000.0 : 440.0;
            const auto s =
                static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * M_PI * hz * i / kRate)));
            v[2 * i] = s;
            v[2 * i + 1] = static_cast<std::int16_t>(-s);
        }
        const std::string path = dir.Path("tone" + std::to_string(frames) + ".wav");
        WriteShortFile(path, kRate, 2, v, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        for (const float tempo : {-49.997f, 99.986f})
            for (const float key : {-7.0f, 7.0f}) {
                SCOPED_TRACE(testing::Message()
                             << frames << " frames, tempo " << tempo << " %, key " << key);
                const HSTREAM src = OpenDecode(path);
                const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
                ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, tempo));
                ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, key));
                const auto out = PullAll(fx, 88200);
                BASS_StreamFree(fx);
                BASS_StreamFree(src);
                const double factor = 1.0 / (1.0 + tempo / 100.0);
                const double length = static_cast<double>(out.size() / 2);
                EXPECT_GE(length, std::round(factor * frames));
                EXPECT_LE(length, factor * frames + 0.05 * kRate);
                if (frames < 20000) continue;
                const auto left = ChannelOf(out, 2, 0);
                const double marker = 1000.0 * std::pow(2.0, key / 12.0);
                std::size_t heard = 0;
                for (std::size_t w = 0; w + kWindow <= left.size(); w += kWindow)
                    if (ToneAmplitude(left.data() + w, 1, kWindow, kRate, marker) > 5000)
                        heard += kWindow;
                // One window of slack for where the marker's edges fall.
                EXPECT_GE(heard + kWindow, factor * kMarker);
            }
    }
}

// Switching tempo on and back off while reading: no jump in the waveform at either switch,
// and once back at 0 the source passes through untouched again.
TEST(Tempo, SwitchingTempoOnAndOffIsSmoothAndEndsInPassThrough) {
    ScratchDir dir;
    const std::string path = dir.Path("sine.wav");
    constexpr int kFrames = 44100 * 2;
    constexpr double kAmp = 16000.0;
    std::vector<float> v(kFrames * 2);
    for (int i = 0; i < kFrames; ++i) {
        v[2 * i] = v[2 * i + 1] =
            static_cast<float>(kAmp / 32767 * std::sin(2 * M_PI * 440.0 * i / 44100));
    }
    WriteFloatWav(path, 44100, 2, v, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Pcm src = ReadReference(path);

    const HSTREAM dec = OpenDecode(path);
    const HSTREAM fx = BASS_FX_TempoCreate(dec, BASS_STREAM_DECODE);
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buf(4410 * 2);
    auto pull = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            const DWORD got = BASS_ChannelGetData(fx, buf.data(), 4410 * 4);
            ASSERT_NE(got, BASS_DWORD_ERROR);
            out.insert(out.end(), buf.begin(), buf.begin() + got / 2);
        }
    };
    pull(4);
    ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 20.0f));
    pull(6);
    ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 0.0f));
    const auto rest = PullAll(fx, 4410 * 4);
    out.insert(out.end(), rest.begin(), rest.end());

    // The largest step between neighbouring samples of the tone itself.
    const double natural = kAmp * 2 * M_PI * 440.0 / 44100;
    double worst = 0;
    for (std::size_t i = 2; i < out.size(); i += 2)
        worst = std::max(worst, std::abs(double(out[i]) - out[i - 2]));
    EXPECT_LT(worst, natural * 1.3);
    // The last half second is the source's, bit for bit.
    ASSERT_GT(out.size(), 44100u * 2);
    EXPECT_TRUE(std::equal(out.end() - 44100, out.end(), src.samples.end() - 44100));
    // 0.6 s of sound came out at +20 %, made from 0.72 s of source: 0.12 s less in all.
    EXPECT_NEAR(static_cast<double>(out.size() / 2) / 44100, 2.0 - 0.12, 0.03);
    BASS_StreamFree(dec);
    BASS_StreamFree(fx);
}

TEST(Tempo, SourceFreedFirstEndsTheTempoStream) {
    const HSTREAM src = OpenDecode(Fixture("stereo.wav"));
    const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, 20.0f));
    std::vector<std::int16_t> buf(2000);
    ASSERT_NE(BASS_ChannelGetData(fx, buf.data(), 4000), BASS_DWORD_ERROR);
    ASSERT_TRUE(BASS_StreamFree(src));
    // What the stretcher still holds may come out; then the stream ends.
    PullAll(fx, 4000);
    EXPECT_EQ(BASS_ChannelGetData(fx, buf.data(), 4000), BASS_DWORD_ERROR);
    EXPECT_EQ(BASS_ChannelIsActive(fx), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(BASS_ChannelStop(fx));
    EXPECT_TRUE(BASS_StreamFree(fx));
    // On a decoding push stream that runs dry, a tempo stream gives nothing for now, not an end.
    const HSTREAM feed = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HSTREAM fx2 = BASS_FX_TempoCreate(feed, BASS_STREAM_DECODE);
    ASSERT_NE(fx2, 0u);
    EXPECT_EQ(BASS_ChannelGetData(fx2, buf.data(), 4000), 0u);
    BASS_StreamPutData(feed, Source().samples.data(), 4000);
    EXPECT_EQ(BASS_ChannelGetData(fx2, buf.data(), 4000), 4000u);
    EXPECT_EQ(BASS_ChannelIsActive(fx2), BASS_ACTIVE_PLAYING);
    BASS_StreamFree(fx2);
    BASS_StreamFree(feed);
    // A tempo stream needs a decoding source.
    const HSTREAM push = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    EXPECT_EQ(BASS_FX_TempoCreate(push, BASS_STREAM_DECODE), 0u);
    BASS_StreamFree(push);
}

}  // namespace
