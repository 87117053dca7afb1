// Decoding streams: samples, lengths, positions and the refusal of unusable files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include "support.h"

using namespace audiotest;

namespace {

TEST(Decode, LosslessFilesDecodeExactlyToTheSource) {
    ASSERT_EQ(Source().Frames(), kSourceFrames);
    for (const char* name : {"stereo.wav", "tagged.flac", "nolength.flac"}) {
        SCOPED_TRACE(name);
        const HSTREAM h = OpenDecode(Fixture(name));
        ASSERT_NE(h, 0u);
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(info.flags, 0u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), kSourceFrames * 4);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        // An odd block size: every call delivers whole frames only.
        const auto got = PullAll(h, 4001);
        EXPECT_EQ(got, Source().samples);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), kSourceFrames * 4);
        int16_t probe[4];
        EXPECT_EQ(BASS_ChannelGetData(h, probe, sizeof probe), BASS_DWORD_ERROR);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);  // read to its end
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// Lossy files: the reported length is exactly what decodes, and the sound lines up with the
// source (left with left), shifted only by the encoder's delay where no tag records it.
TEST(Decode, LossyFilesDecodeWholeAndAlignWithTheSource) {
    struct Case {
        const char* name;
        bool gapless;  // the file records the encoder delay: no shift, exact length
    };
    const Case cases[] = {{"cbr_tag.mp3", true},
                          {"cbr_notag.mp3", false},
                          {"vbr_notag.mp3", false},
                          {"vorbis.ogg", true}};
    const auto srcL = ChannelOf(Source().samples, 2, 0);
    const std::vector<double> srcHead(srcL.begin() + 4000, srcL.begin() + 12000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HSTREAM h = OpenDecode(Fixture(c.name));
        ASSERT_NE(h, 0u);
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        const auto got = PullAll(h, 88200);
        EXPECT_EQ(got.size() * 2, len);
        if (c.gapless) {
            EXPECT_EQ(len, kSourceFrames * 4);
        }
        EXPECT_GE(got.size() / 2, kSourceFrames);
        const auto l = ChannelOf(got, 2, 0);
        const auto r = ChannelOf(got, 2, 1);
        const std::vector<double> lHead(l.begin() + 4000, l.begin() + 12000);
        const Alignment a = Align(srcHead, lHead, 2000);
        if (c.gapless) {
            EXPECT_EQ(a.lag, 0);
        } else {
            EXPECT_GE(a.lag, 500);  // the MP3 encoder's delay (about 1105 frames)
            EXPECT_LE(a.lag, 1700);
        }
        EXPECT_GT(a.correlation, 0.9);
        const std::vector<double> rHead(r.begin() + 4000, r.begin() + 12000);
        EXPECT_LT(Align(srcHead, rHead, 0).correlation, 0.5);  // channels not swapped
        BASS_StreamFree(h);
    }
}

TEST(Decode, OtherChannelCountsAndRatesAreReported) {
    struct Case {
        const char* name;
        DWORD freq, chans;
    };
    for (const Case& c : {Case{"mono.wav", 22050, 1}, Case{"six.wav", 48000, 6}}) {
        SCOPED_TRACE(c.name);
        const HSTREAM h = OpenDecode(Fixture(c.name));
        ASSERT_NE(h, 0u);
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, c.freq);
        EXPECT_EQ(info.chans, c.chans);
        const Pcm ref = ReadReference(Fixture(c.name));
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ref.samples.size() * 2);
        EXPECT_EQ(PullAll(h, 1000 * c.chans), ref.samples);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, ref.samples.size() * 2),
                         static_cast<double>(ref.Frames()) / c.freq);
        BASS_StreamFree(h);
    }
}

TEST(Decode, UnusableFilesGiveNoStream) {
    ScratchDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Headers with absurd values, written by libsndfile itself.
    std::vector<float> tiny(64, 0.1f);
    WriteFloatWav(dir.Path("slow.wav"), 500, 1, tiny, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteFloatWav(dir.Path("fast.wav"), 800000, 1, tiny, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A header that promises a stereo WAV and ends there.
    {
        const Pcm& src = Source();
        (void)src;
        std::filesystem::copy_file(Fixture("stereo.wav"), dir.Path("cut.wav"));
        std::filesystem::resize_file(dir.Path("cut.wav"), 30);
    }

    // If opening the FIFO blocked, a writer opening it after a while would release it; the
    // test then fails instead of hanging.
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            released = true;
            ::close(fd);
        }
    });
    const std::string paths[] = {dir.Path("missing.wav"),
                                 Fixture("empty.wav"),
                                 Fixture("text.txt"),
                                 Fixture("truncated.mp3"),
                                 dir.Path(""),
                                 fifo,
                                 "/dev/null",
                                 "/dev/zero",
                                 dir.Path("slow.wav"),
                                 dir.Path("fast.wav"),
                                 dir.Path("cut.wav")};
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(OpenDecode(p), 0u);
    }
    done = true;
    watchdog.join();
    EXPECT_FALSE(released) << "opening a FIFO blocked";

    EXPECT_EQ(BASS_StreamCreateFile(0, nullptr, 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, "", 0, 0, BASS_STREAM_DECODE), 0u);
}

// Damaged files (cut short, bytes overwritten) either give no stream or a stream whose
// length is exactly what it decodes; none crashes or hangs.
TEST(Decode, DamagedFilesNeverBreakTheLengthContract) {
    ScratchDir dir;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int opened = 0;
    for (const char* name : {"stereo.wav", "tagged.flac", "nolength.flac", "vorbis.ogg",
                             "cbr_tag.mp3", "vbr_notag.mp3"}) {
        std::ifstream in(Fixture(name), std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<std::string> variants;
        for (double cut : {0.1, 0.5, 0.9}) variants.push_back(whole.substr(0, whole.size() * cut));
        for (int v = 0; v < 3; ++v) {
            std::string damaged = whole;
            for (int k = 0; k < 40; ++k)
                damaged[200 + next() % (damaged.size() - 200)] = char(next());
            variants.push_back(damaged);
        }
        for (std::size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(v));
            const std::string p = dir.Path(std::to_string(v) + "-" + name);
            std::ofstream(p, std::ios::binary) << variants[v];
            const HSTREAM h = OpenDecode(p);
            if (h == 0) continue;
            ++opened;
            const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
            EXPECT_EQ(PullAll(h, 8820).size() * 2, len);
            BASS_StreamFree(h);
        }
    }
    EXPECT_GT(opened, 10);  // most damaged files still hold decodable sound
}

TEST(Decode, Utf16PathsWithJapaneseNamesOpen) {
    ScratchDir dir;
    const std::string name = dir.Path("夜明け.wav");
    std::filesystem::copy_file(Fixture("stereo.wav"), name);
    // The same path as UTF-16, as the GUI hands it over.
    std::u16string wide;
    for (char c : dir.Path("")) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    wide += u"夜明け.wav";
    const HSTREAM h = BASS_StreamCreateFile(0, wide.c_str(), 0, 0, 0x80200000u);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), kSourceFrames * 4);
    BASS_StreamFree(h);
}

// Samples of other widths and float samples become 16 bits; float overs clip, never wrap,
// and NaN becomes silence.
TEST(Decode, SampleFormatsConvertWithClipping) {
    ScratchDir dir;
    const std::vector<float> in = {
        0.0f,  0.5f,  -0.5f,  1.0f,    -1.0f,
        1.5f,  -1.5f, 100.0f, -100.0f, std::numeric_limits<float>::quiet_NaN(),
        0.25f, -0.25f};
    // The expected values by the rule: round(v * 32767), clipped to the 16-bit range.
    const std::vector<std::int16_t> want = {0,      16384, -16384, 32767, -32767, 32767,
                                            -32768, 32767, -32768, 0,     8192,   -8192};
    for (int fmt : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(fmt);
        const std::string p = dir.Path("f" + std::to_string(fmt) + ".wav");
        WriteFloatWav(p, 44100, 2, in, SF_FORMAT_WAV | fmt);
        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(PullAll(h), want);
        BASS_StreamFree(h);
    }
    // Integer widths: values whose low byte is 0 survive every width exactly.
    std::vector<std::int16_t> ints;
    for (int i = -128; i < 128; ++i) ints.push_back(static_cast<std::int16_t>(i * 256));
    for (int fmt : {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}) {
        SCOPED_TRACE(fmt);
        const std::string p = dir.Path("i" + std::to_string(fmt) + ".wav");
        WriteShortFile(p, 8000, 2, ints, SF_FORMAT_WAV | fmt);
        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(PullAll(h), ints);
        BASS_StreamFree(h);
    }
}

TEST(Decode, SeeksLandExactlyAndTimesConvert) {
    const auto& src = Source().samples;
    for (const char* name : {"stereo.wav", "nolength.flac", "tagged.flac", "cbr_tag.mp3"}) {
        SCOPED_TRACE(name);
        const HSTREAM whole = OpenDecode(Fixture(name));
        ASSERT_NE(whole, 0u);
        const auto all = PullAll(whole);
        BASS_StreamFree(whole);
        if (std::string(name).find(".mp3") == std::string::npos) {
            ASSERT_EQ(all, src);
        }

        const HSTREAM h = OpenDecode(Fixture(name));
        ASSERT_NE(h, 0u);
        const QWORD half = BASS_ChannelSeconds2Bytes(h, 0.5);
        EXPECT_EQ(half, 22050u * 4);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.3), 13230u * 4);  // 0.3 * 44100 = 13229.99...
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, -1.0), BASS_QWORD_ERROR);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, std::nan("")), BASS_QWORD_ERROR);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, half, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), half);
        int16_t buf[2000];
        ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
        EXPECT_TRUE(std::equal(buf, buf + 2000, all.begin() + 44100));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), half + sizeof buf);
        // Back to an earlier point after reading.
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 4 * 1000, BASS_POS_BYTE));
        ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
        EXPECT_TRUE(std::equal(buf, buf + 2000, all.begin() + 2000));
        // The end is a valid position; beyond it is not.
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        EXPECT_TRUE(BASS_ChannelSetPosition(h, len, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), BASS_DWORD_ERROR);
        EXPECT_FALSE(BASS_ChannelSetPosition(h, len + 4, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), len);
        // Reading resumes after a seek back from the end.
        EXPECT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, len), static_cast<double>(len / 4) / 44100);
        BASS_StreamFree(h);
    }
}

// ---- Lengths that headers misstate --------------------------------------------------------

// Whatever the header says about the length (10 hours, half the truth, or the whole of a file
// that was cut off), the stream is exactly as long as what decodes: it reports that length at
// open, delivers exactly those frames, ends by itself, and seeks anywhere inside them.
TEST(Decode, LengthIsWhatDecodesNotWhatTheHeaderClaims) {
    ScratchDir dir;
    const auto src = SynthStereo(kLongFrames);
    const std::string flac = dir.Path("src.flac");
    const std::string ogg = dir.Path("src.ogg");
    WriteShortFile(flac, 44100, 2, src, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    WriteShortFile(ogg, 44100, 2, src, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    if (HasFatalFailure()) return;

    enum class Lie { kTenHours, kHalf, kCut };
    struct Case {
        const char* name;
        bool isFlac;
        Lie lie;
    };
    const Case cases[] = {
        {"flac-10h.flac", true, Lie::kTenHours}, {"flac-half.flac", true, Lie::kHalf},
        {"flac-cut.flac", true, Lie::kCut},      {"ogg-10h.ogg", false, Lie::kTenHours},
        {"ogg-half.ogg", false, Lie::kHalf},     {"ogg-cut.ogg", false, Lie::kCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.Path(c.name);
        std::filesystem::copy_file(c.isFlac ? flac : ogg, p);
        const std::uint64_t claim = c.lie == Lie::kTenHours ? 44100ull * 36000 : kLongFrames / 2;
        if (c.lie == Lie::kCut) {
            std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
        } else if (c.isFlac) {
            PatchFlacTotal(p, claim);
        } else {
            PatchLastOggGranule(p, static_cast<std::int64_t>(claim));
        }
        if (HasFatalFailure()) return;

        // What the format's own command-line decoder makes of the same file.
        const std::string raw = dir.Path(std::string(c.name) + ".raw");
        const auto ref =
            c.isFlac
                ? DecodeWithTool(
                      "flac -d -F -s -f --force-raw-format --endian=little "
                      "--sign=signed -o '" +
                          raw + "' '" + p + "'",
                      raw)
                : DecodeWithTool("oggdec -Q -R -e 0 -b 16 -s 1 -o '" + raw + "' '" + p + "'", raw);
        const std::size_t refFrames = ref.size() / 2;
        ASSERT_GT(refFrames, kLongFrames / 4) << "reference decoder failed";
        if (c.isFlac) {
            // Lossless: what decodes is the source itself, up to where the file stops.
            ASSERT_LE(refFrames, kLongFrames);
            ASSERT_TRUE(std::equal(ref.begin(), ref.end(), src.begin()));
        }
        if (c.lie == Lie::kCut) {
            EXPECT_LT(refFrames, kLongFrames * 3 / 4);
        } else {
            EXPECT_GE(refFrames, kLongFrames - 2048);
        }

        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        EXPECT_EQ(len, refFrames * 4);
        const Pulled got = PullAtMost(h, ref.size() * 2 + 4 * 44100);
        EXPECT_TRUE(got.ended) << "still delivering after " << got.samples.size() / 2 << " frames";
        EXPECT_EQ(got.samples.size(), ref.size());
        EXPECT_LE(MaxDifference(got.samples, 0, ref, 0, std::min(ref.size(), got.samples.size())),
                  c.isFlac ? 0u : 2u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), len);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), refFrames * 4);

        // Seeks land inside the real length, also past a claim that was too short.
        for (std::size_t frame : {refFrames - 3000, refFrames / 3, std::size_t{0}, refFrames - 1}) {
            SCOPED_TRACE(frame);
            if (!BASS_ChannelSetPosition(h, frame * 4, BASS_POS_BYTE)) {
                ADD_FAILURE() << "seek refused";
                continue;
            }
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), frame * 4);
            const Pulled part = PullAtMost(h, 4000 * 4, 4000);
            const std::size_t want = std::min<std::size_t>(refFrames - frame, 1000) * 2;
            if (part.samples.size() < want) {
                ADD_FAILURE() << "short read after the seek: " << part.samples.size();
                continue;
            }
            EXPECT_LE(MaxDifference(part.samples, 0, ref, frame * 2, want), c.isFlac ? 0u : 2u);
        }
        EXPECT_TRUE(BASS_ChannelSetPosition(h, len, BASS_POS_BYTE));
        int16_t probe[4];
        EXPECT_EQ(BASS_ChannelGetData(h, probe, sizeof probe), BASS_DWORD_ERROR);
        EXPECT_FALSE(BASS_ChannelSetPosition(h, len + 4, BASS_POS_BYTE));
        EXPECT_FALSE(BASS_ChannelSetPosition(h, 44100ull * 3600 * 4, BASS_POS_BYTE));
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// Ogg Opus, for which no command-line decoder is at hand: the untouched file is exactly as
// long as its source and decodes as libsndfile decodes it. With the last page claiming 10 hours
// or half the truth, the stream holds the same sound plus at most the encoder's padding at the
// end (which that granule position no longer trims) and ends by itself; a cut file holds what
// libsndfile decodes of it. Seeks, also past a short claim, land on the samples of the pull.
TEST(Decode, OggOpusIsAsLongAsWhatDecodes) {
    ScratchDir dir;
    constexpr std::size_t kFrames = 158400;  // 3.3 s at 48 kHz
    const std::string whole = dir.Path("whole.opus");
    WriteShortFile(whole, 48000, 2, SynthStereo(kFrames), SF_FORMAT_OGG | SF_FORMAT_OPUS);
    if (HasFatalFailure()) return;
    const auto wholeRef = ReadFloatReference(whole);
    ASSERT_EQ(wholeRef.size(), kFrames * 2);

    enum class Lie { kNone, kTenHours, kHalf, kCut };
    for (Lie lie : {Lie::kNone, Lie::kTenHours, Lie::kHalf, Lie::kCut}) {
        SCOPED_TRACE(static_cast<int>(lie));
        const std::string p = dir.Path("case" + std::to_string(static_cast<int>(lie)) + ".opus");
        std::filesystem::copy_file(whole, p);
        if (lie == Lie::kTenHours) PatchLastOggGranule(p, 48000ll * 36000);
        if (lie == Lie::kHalf) PatchLastOggGranule(p, kFrames / 2 + 312);
        if (lie == Lie::kCut) std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
        if (HasFatalFailure()) return;
        const auto ref = lie == Lie::kCut ? ReadFloatReference(p) : wholeRef;

        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, 48000u);
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        const Pulled got = PullAtMost(h, kFrames * 4 + 4 * 48000);
        EXPECT_TRUE(got.ended) << "still delivering after " << got.samples.size() / 2 << " frames";
        EXPECT_EQ(got.samples.size() * 2, len);
        if (lie == Lie::kTenHours || lie == Lie::kHalf) {
            EXPECT_GE(len, kFrames * 4);
            EXPECT_LE(len, (kFrames + 5760 + 312) * 4);  // one longest packet and the pre-skip
        } else {
            EXPECT_EQ(len, ref.size() * 2);
            if (lie == Lie::kCut) {
                EXPECT_LT(len, kFrames * 4 * 3 / 4);
            }
        }
        EXPECT_LE(MaxDifference(got.samples, 0, ref, 0, ref.size()), 2u);

        const std::size_t frames = got.samples.size() / 2;
        ExpectSeeksLand(h, got.samples, {frames - 3000, frames / 3, 0, frames - 1}, 2);
        BASS_StreamFree(h);
    }
}

// The formats read through the general path: a WAV whose data chunk claims more than the file
// holds is as long as the whole frames it does hold; a cut MP3 as long as what decodes of it.
TEST(Decode, CutFilesOfOtherFormatsAreAsLongAsWhatTheyHold) {
    ScratchDir dir;
    const auto src = SynthStereo(kLongFrames);
    const std::string wav = dir.Path("cut.wav");
    WriteShortFile(wav, 44100, 2, src, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (HasFatalFailure()) return;
    const std::size_t wavBytes = std::filesystem::file_size(wav);
    // Cut mid-frame: the half frame at the end is not sound.
    std::filesystem::resize_file(wav, wavBytes / 2 + 1);
    const std::size_t dataFrames = (wavBytes / 2 + 1 - (wavBytes - src.size() * 2)) / 4;
    {
        const HSTREAM h = OpenDecode(wav);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), dataFrames * 4);
        const Pulled got = PullAtMost(h, src.size() * 2);
        EXPECT_TRUE(got.ended);
        ASSERT_EQ(got.samples.size(), dataFrames * 2);
        EXPECT_TRUE(std::equal(got.samples.begin(), got.samples.end(), src.begin()));
        BASS_StreamFree(h);
    }
    const std::string mp3 = dir.Path("cut.mp3");
    {
        const std::string whole = ReadBytes(Fixture("cbr_tag.mp3"));
        WriteBytes(mp3, whole.substr(0, whole.size() / 2));
        const HSTREAM h = OpenDecode(mp3);
        ASSERT_NE(h, 0u);
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        const Pulled got = PullAtMost(h, kSourceFrames * 4);
        EXPECT_TRUE(got.ended);
        EXPECT_EQ(got.samples.size() * 2, len);
        EXPECT_GT(len, kSourceFrames * 4 * 4 / 10);
        EXPECT_LT(len, kSourceFrames * 4 * 6 / 10);
        BASS_StreamFree(h);
    }
}

TEST(Handles, ZeroAndFreedHandlesAreInertAndNeverReused) {
    const HSTREAM a = OpenDecode(Fixture("stereo.wav"));
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(BASS_StreamFree(a));
    const HSTREAM b = OpenDecode(Fixture("stereo.wav"));
    EXPECT_NE(b, a);
    BASS_StreamFree(b);
    int16_t buf[8];
    BASS_CHANNELINFO info{};
    for (DWORD h : {0u, a, b, 0xFFFFFFF0u}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(BASS_StreamFree(h));
        EXPECT_FALSE(BASS_ChannelStop(h));
        EXPECT_FALSE(BASS_ChannelPause(h));
        EXPECT_FALSE(BASS_ChannelPlay(h, -1));
        EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
        EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
        EXPECT_FALSE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), BASS_QWORD_ERROR);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), BASS_QWORD_ERROR);
        EXPECT_LT(BASS_ChannelBytes2Seconds(h, 0), 0.0);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 1.0), BASS_QWORD_ERROR);
        EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), BASS_DWORD_ERROR);
        EXPECT_EQ(BASS_ChannelSetDSP(
                      h, [](HDSP, DWORD, void*, DWORD, void*) {}, nullptr, 0),
                  0u);
        EXPECT_EQ(BASS_FX_TempoCreate(h, BASS_STREAM_DECODE), 0u);
        EXPECT_EQ(BASS_StreamPutData(h, buf, sizeof buf), BASS_DWORD_ERROR);
        EXPECT_EQ(BASS_Encode_Start(h, "/tmp/x.wav", BASS_ENCODE_PCM, nullptr, nullptr), 0u);
        EXPECT_FALSE(BASS_Encode_Write(h, buf, sizeof buf));
        EXPECT_FALSE(BASS_Encode_Stop(h));
    }
}

}  // namespace
