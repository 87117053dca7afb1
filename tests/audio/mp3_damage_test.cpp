// Damaged, joined, low-rate and free-format MP3 files, made with the lame encoder at run time:
// damage costs only the frames it touches (and the next, whose bit reservoir may lie in them),
// measured on the sound against the clean file's decode; files joined end to end play whole
// where their parts share a format, and only the first part otherwise; a read after a seek
// hears what the linear read hears, within 1 LSB; free-format files play as libmpg123 alone
// reads them.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

using namespace audiotest;

namespace {

// SynthStereo in bursts of 0.1 to 0.4 s at different levels, with up to 0.3 s of silence
// between them: the encoder saves bits in the silences and spends them at the attacks, so that
// frames reach far back into the bit reservoir.
std::vector<std::int16_t> Bursts(std::size_t frames) {
    std::vector<std::int16_t> s = SynthStereo(frames);
    std::uint32_t x = 2024;
    const auto next = [&x](std::uint32_t range) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % range;
    };
    for (std::size_t i = 0; i < frames;) {
        const std::size_t on = 4410 + next(13230), off = next(13230);
        const double gain = 0.2 + 0.1 * next(9);
        for (std::size_t j = i; j < std::min(frames, i + on); ++j)
            for (std::size_t c = 0; c < 2; ++c)
                s[2 * j + c] = static_cast<std::int16_t>(s[2 * j + c] * gain);
        for (std::size_t j = i + on; j < std::min(frames, i + on + off); ++j) s[2 * j] = s[2 * j + 1] = 0;
        i += on + off;
    }
    return s;
}

// Encodes `frames` of SynthStereo or of Bursts (their left side alone for mono), labelled with
// `rate`, with lame and the given options.
std::string Encode(const ScratchDir& dir, const std::string& name, std::size_t frames, int rate,
                   int chans, const std::string& options, bool bursts = false) {
    std::vector<std::int16_t> s = bursts ? Bursts(frames) : SynthStereo(frames);
    if (chans == 1) {
        for (std::size_t i = 0; i < frames; ++i) s[i] = s[2 * i];
        s.resize(frames);
    }
    const std::string wav = dir.Path(name + ".wav");
    WriteShortFile(wav, rate, chans, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string mp3 = dir.Path(name);
    const int rc =
        std::system(("lame --quiet " + options + " '" + wav + "' '" + mp3 + "' 2>/dev/null").c_str());
    EXPECT_EQ(rc, 0) << "lame " << options;
    return mp3;
}

// A file for lame to make: `rate` and `chans` of the source, lame's options. `freeLength`: in
// free format at 44.1 kHz, the unpadded bytes a frame holds at the bit rate, for the test's
// own reading of the frames (0: not read).
struct LameCase {
    const char* name;
    int rate, chans;
    const char* options;
    std::size_t freeLength = 0;
};

struct Decoded {
    DWORD chans = 0;
    std::uint64_t length = 0;  // frames, as stated at open
    std::vector<std::int16_t> samples;
};

Decoded DecodeWhole(const std::string& path) {
    Decoded d;
    const HSTREAM h = OpenDecode(path);
    EXPECT_NE(h, 0u) << path;
    if (h == 0) return d;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(h, &info);
    d.chans = info.chans;
    d.length = BASS_ChannelGetLength(h, BASS_POS_BYTE) / (2 * info.chans);
    d.samples = PullAll(h);
    BASS_StreamFree(h);
    return d;
}

// The byte offsets of the 44.1 kHz MPEG-1 Layer III frames of a file that is an ID3v2 tag (or
// none) and frames that follow one another: the test's own reading of the headers. A
// free-format frame (bitrate index 0) is `freeLength` bytes and its padding.
std::vector<std::size_t> FrameOffsets(const std::string& bytes, std::size_t freeLength = 0) {
    static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    std::vector<std::size_t> at;
    std::size_t p = 0;
    if (bytes.compare(0, 3, "ID3") == 0)
        p = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 |
                  (bytes[9] & 0x7F));
    while (p + 4 <= bytes.size() && static_cast<unsigned char>(bytes[p]) == 0xFF) {
        const auto b2 = static_cast<unsigned char>(bytes[p + 2]);
        const std::size_t length =
            ((b2 >> 4) == 0 ? freeLength : 144 * kKbps[b2 >> 4] * 1000 / 44100) + ((b2 >> 1) & 1);
        if (length == 0 || p + length > bytes.size()) break;
        at.push_back(p);
        p += length;
    }
    return at;
}

// How many frames of a stereo MPEG-1 Layer III file (`at`: their offsets) the bytes
// [from, to) belong to: a frame's header and side info, or its main data, which starts
// main_data_begin bytes back in the main data of the frames before it (the bit reservoir)
// and holds its granules' part2_3_length bits.
std::size_t TouchedFrames(const std::string& bytes, const std::vector<std::size_t>& at,
                          std::size_t from, std::size_t to) {
    const auto bits = [&](std::size_t frame, std::size_t bit, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | ((static_cast<unsigned char>(bytes[at[frame] + 4 + bit / 8]) >>
                           (7 - bit % 8)) & 1);
        return v;
    };
    constexpr std::size_t kSide = 4 + 32;
    // The main data stream: where each frame's payload starts in it.
    std::vector<std::size_t> stream(at.size() + 1, 0);
    for (std::size_t i = 0; i < at.size(); ++i) {
        const std::size_t end = i + 1 < at.size() ? at[i + 1] : bytes.size();
        stream[i + 1] = stream[i] + (end - at[i] - kSide);
    }
    // The damaged bytes, as positions in that stream.
    std::vector<std::pair<std::size_t, std::size_t>> damaged;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const std::size_t lo = std::max(from, at[i] + kSide);
        const std::size_t hi = std::min(to, at[i] + kSide + (stream[i + 1] - stream[i]));
        if (lo < hi) damaged.push_back({stream[i] + lo - at[i] - kSide, stream[i] + hi - at[i] - kSide});
    }
    std::size_t touched = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        bool hit = from < at[i] + kSide && to > at[i];
        const std::size_t begin = stream[i] - std::min<std::size_t>(stream[i], bits(i, 0, 9));
        std::size_t size = 0;
        for (int g = 0; g < 4; ++g) size += bits(i, 20 + 59 * static_cast<std::size_t>(g), 12);
        for (const auto& [lo, hi] : damaged) hit = hit || (begin < hi && begin + (size + 7) / 8 > lo);
        touched += hit ? 1 : 0;
    }
    return touched;
}

// Where `got` departs from `clean` and where it joins it again, in sample frames: `got`
// equals `clean` (within 1 LSB) on [0, head) and from `tailGot` to its end equals `clean`
// from `tailClean`. The tail is found in the clean sound from a stretch well after the damage.
struct Departure {
    std::size_t head = 0;
    std::size_t tailGot = 0;
    std::size_t tailClean = 0;
};

Departure Compare(const std::vector<std::int16_t>& clean, const std::vector<std::int16_t>& got) {
    const std::size_t cn = clean.size() / 2, gn = got.size() / 2;
    Departure d;
    while (d.head < std::min(cn, gn) &&
           MaxDifference(clean, d.head * 2, got, d.head * 2, 2) <= 1)
        ++d.head;
    if (d.head == std::min(cn, gn)) {
        d.tailGot = d.tailClean = d.head;
        return d;
    }
    // The tail's lag: where a window well after the departure is found in the clean sound,
    // no more than 24 MPEG frames away.
    const std::size_t from = std::min(d.head + 8 * 1152, gn > 1024 ? gn - 1024 : 0);
    long lag = 0;
    bool found = false;
    for (long shift = 0; shift <= 24 * 1152 && !found; ++shift) {
        for (long sign : {1L, -1L}) {
            const long c = static_cast<long>(from) + sign * shift;
            if (c >= 0 && MaxDifference(got, from * 2, clean, static_cast<std::size_t>(c) * 2,
                                        2 * std::min<std::size_t>(1024, gn - from)) <= 1) {
                lag = sign * shift;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        d.tailGot = gn;
        d.tailClean = cn;
        return d;
    }
    // Walk back from the end of what both hold while they agree.
    std::size_t g = static_cast<std::size_t>(
        std::clamp<long>(static_cast<long>(cn) - lag, 0, static_cast<long>(gn)));
    while (g > d.head) {
        const long c = static_cast<long>(g - 1) + lag;
        if (c < 0 || c >= static_cast<long>(cn) ||
            MaxDifference(got, (g - 1) * 2, clean, static_cast<std::size_t>(c) * 2, 2) > 1)
            break;
        --g;
    }
    d.tailGot = g;
    d.tailClean = static_cast<std::size_t>(static_cast<long>(g) + lag);
    return d;
}

// A damaged copy (`bytes`) of a stereo MPEG-1 Layer III file (`cleanBytes`, its frames at
// `frames`, its decode `clean`): the sound before the damage plays as the clean file's, the
// sound after it whole and in order, and what is lost or replaced between is no longer than
// the frames the damage touches (their own bytes or the bit reservoir they draw on) and the
// next, with the granule that overlaps it.
void ExpectDamageCostsOnlyTouchedFrames(const ScratchDir& dir, const Decoded& clean,
                                        const std::string& cleanBytes,
                                        const std::vector<std::size_t>& frames,
                                        const std::string& bytes) {
    const std::string path = dir.Path("damaged.mp3");
    WriteBytes(path, bytes);
    const Decoded got = DecodeWhole(path);
    ASSERT_EQ(got.chans, 2u);
    EXPECT_EQ(got.length * 2, got.samples.size());
    const Departure d = Compare(clean.samples, got.samples);
    // The frames whose bytes changed or whose bit reservoir lies in them, and a frame and
    // a half more: the overlap of the transform (a granule) and the synthesis filter
    // carry a frame's sound into what follows it.
    std::size_t from = 0, to = bytes.size();
    while (from < to && bytes[from] == cleanBytes[from]) ++from;
    while (to > from && bytes[to - 1] == cleanBytes[to - 1]) --to;
    const std::size_t allowed = (TouchedFrames(cleanBytes, frames, from, to) + 1) * 1152 + 576;
    // The clean sound that is missing, and the sound that stands in its place.
    EXPECT_LE(d.tailClean - d.head, allowed) << "head " << d.head << " tail " << d.tailClean;
    EXPECT_LE(d.tailGot - d.head, allowed) << "head " << d.head << " tail " << d.tailGot;
    // The tail runs to the end of the clean sound (an Info frame whose count is wrong
    // keeps the encoder's padding as well).
    EXPECT_GE(d.tailClean + (got.samples.size() / 2 - d.tailGot), clean.samples.size() / 2);
    EXPECT_LE(got.samples.size(), clean.samples.size() + 2 * 1152 * 2);
}

// libmpg123 alone, reading the file itself with its own frame search and its own gapless
// trim from the encoder's tag, as 16-bit samples.
std::vector<std::int16_t> DecodeWithLibmpg123(const std::string& path) {
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    EXPECT_NE(mh, nullptr);
    if (mh == nullptr) return {};
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<std::int16_t> out;
    EXPECT_EQ(mpg123_open(mh, path.c_str()), MPG123_OK) << path;
    std::vector<unsigned char> block(65536);
    for (;;) {
        std::size_t done = 0;
        const int r = mpg123_read(mh, block.data(), block.size(), &done);
        const auto* s = reinterpret_cast<const std::int16_t*>(block.data());
        out.insert(out.end(), s, s + done / 2);
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            EXPECT_EQ(r, MPG123_DONE) << mpg123_strerror(mh);
            break;
        }
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return out;
}

}  // namespace

// One flipped header bit, zeroed bytes, random ranges, a damaged Info count: the sound before
// the damage plays as the clean file's, the sound after it whole and in order, and what is
// lost or replaced between is no longer than the frames the damage touches (their own bytes or
// the bit reservoir they draw on) and the next, with the granule that overlaps it.
TEST(Mp3Damage, DamageCostsOnlyTheFramesItTouchesAndTheNext) {
    ScratchDir dir;
    const std::string cleanPath = Encode(dir, "clean.mp3", 4 * 44100, 44100, 2, "-b 128");
    const std::string cleanBytes = ReadBytes(cleanPath);
    const auto frames = FrameOffsets(cleanBytes);
    ASSERT_GT(frames.size(), 150u);
    const Decoded clean = DecodeWhole(cleanPath);
    ASSERT_EQ(clean.samples.size(), 4u * 44100 * 2);

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    const auto header = [&](std::size_t frame) { return frames[frame]; };
    std::vector<Case> cases = {
        {"sample-rate bit of frame 40", [&](std::string& b) { b[header(40) + 2] ^= 0x04; }},
        {"MPEG version bit of frame 40", [&](std::string& b) { b[header(40) + 1] ^= 0x08; }},
        {"layer bit of frame 40", [&](std::string& b) { b[header(40) + 1] ^= 0x04; }},
        {"mono mode in frame 40", [&](std::string& b) { b[header(40) + 3] |= 0xC0; }},
        {"bitrate bits of frame 40", [&](std::string& b) { b[header(40) + 2] ^= 0x30; }},
        {"16 zeroed bytes at frame 40",
         [&](std::string& b) { std::fill_n(b.begin() + header(40), 16, '\0'); }},
        {"300 random bytes inside frames 60 and 61",
         [&](std::string& b) {
             std::uint32_t x = 12345;
             for (std::size_t i = header(60) + 200; i < header(60) + 500; ++i) {
                 x = x * 1664525u + 1013904223u;
                 b[i] = static_cast<char>(x >> 24);
             }
         }},
        {"Info frame count 3",
         [&](std::string& b) {
             // "Info" after the header and 32 bytes of side info; the count after the flags.
             ASSERT_EQ(b.compare(header(0) + 36, 4, "Info"), 0);
             b[header(0) + 44] = b[header(0) + 45] = b[header(0) + 46] = 0;
             b[header(0) + 47] = 3;
         }},
    };
    // Ranges of 16 to 2048 bytes, zeroed or made random, at random places.
    std::uint32_t x = 777;
    const auto next = [&x](std::uint32_t range) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % range;
    };
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        const std::size_t length = 16 + next(2033);
        const std::size_t at = frames[2] + next(static_cast<std::uint32_t>(
                                               frames[frames.size() - 3] - frames[2] - length));
        const bool zero = i % 2 == 0;
        names.push_back(std::to_string(length) + (zero ? " zeroed" : " random") +
                        " bytes at " + std::to_string(at));
        cases.push_back({"", [at, length, zero](std::string& b) {
                             std::uint32_t y = static_cast<std::uint32_t>(at);
                             for (std::size_t j = at; j < at + length; ++j) {
                                 y = y * 1664525u + 1013904223u;
                                 b[j] = zero ? '\0' : static_cast<char>(y >> 24);
                             }
                         }});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(*c.name ? std::string(c.name) : names[i - (cases.size() - names.size())]);
        std::string bytes = cleanBytes;
        c.damage(bytes);
        if (HasFatalFailure()) return;
        ExpectDamageCostsOnlyTouchedFrames(dir, clean, cleanBytes, frames, bytes);
    }
}

// `cat a.mp3 b.mp3`: two files of one format play whole, the first as it plays alone, the
// second's sound after it, and seeks hear the linear read; a second part of another rate or
// channel count, in free format after stated bit rates or the reverse, or in free format of
// another frame length is not played, and the first part is whole.
TEST(Mp3Damage, JoinedFilesPlayWholeOrUpToAPartOfAnotherFormat) {
    ScratchDir dir;
    const std::string a = Encode(dir, "a.mp3", 44100, 44100, 2, "-b 128 --add-id3v2 --tt A");
    const std::string b = Encode(dir, "b.mp3", 2 * 44100, 44100, 2, "-b 128 --add-id3v2 --tt B");
    const std::string slow = Encode(dir, "slow.mp3", 44100, 22050, 2, "-b 64");
    const std::string mono = Encode(dir, "mono.mp3", 44100, 44100, 1, "-b 64");
    // Free format: a format of its own, and each frame length another.
    const std::string free = Encode(dir, "free.mp3", 44100, 44100, 2, "--freeformat -b 128");
    const std::string free192 = Encode(dir, "free192.mp3", 44100, 44100, 2, "--freeformat -b 192");
    const Decoded decA = DecodeWhole(a), decB = DecodeWhole(b);
    ASSERT_EQ(decA.samples.size(), 44100u * 2);
    ASSERT_EQ(decB.samples.size(), 2u * 44100 * 2);

    const std::string joined = dir.Path("joined.mp3");
    WriteBytes(joined, ReadBytes(a) + ReadBytes(b));
    const Decoded got = DecodeWhole(joined);
    EXPECT_EQ(got.length * 2, got.samples.size());
    // Each part's sound, with at most the second's encoder delay and padding besides.
    EXPECT_GE(got.samples.size(), decA.samples.size() + decB.samples.size());
    EXPECT_LE(got.samples.size(), decA.samples.size() + decB.samples.size() + 4 * 1152 * 2);
    EXPECT_LE(MaxDifference(got.samples, 0, decA.samples, 0, decA.samples.size()), 1u);
    // B's sound after its first frame (which overlaps A's last) is found whole after A.
    const std::size_t probe = 2 * 1152;
    std::size_t found = 0;
    for (std::size_t at = 44100; at + 88200 - probe <= got.samples.size() / 2 && !found; ++at)
        if (MaxDifference(got.samples, at * 2, decB.samples, probe * 2, 256) <= 1) found = at;
    ASSERT_NE(found, 0u) << "B's sound is not in the joined file";
    EXPECT_LE(MaxDifference(got.samples, found * 2, decB.samples, probe * 2,
                            decB.samples.size() - probe * 2),
              1u);
    {
        const HSTREAM h = OpenDecode(joined);
        ASSERT_NE(h, 0u);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < 30; ++i) at.push_back((i * 7919 * 13) % (got.length - 1000));
        ExpectSeeksLand(h, got.samples, at, 1);
        BASS_StreamFree(h);
    }

    const Decoded decFree = DecodeWhole(free);
    struct Mixed {
        const std::string* first;
        const Decoded* alone;  // the first part's decode
        const std::string* second;
    };
    for (const Mixed& m : {Mixed{&a, &decA, &slow}, Mixed{&a, &decA, &mono}, Mixed{&a, &decA, &free},
                           Mixed{&free, &decFree, &a}, Mixed{&free, &decFree, &free192}}) {
        SCOPED_TRACE(*m.first + " + " + *m.second);
        const std::string path = dir.Path("mixed.mp3");
        WriteBytes(path, ReadBytes(*m.first) + ReadBytes(*m.second));
        const Decoded mixed = DecodeWhole(path);
        EXPECT_EQ(mixed.chans, 2u);
        EXPECT_EQ(mixed.length, 44100u);
        EXPECT_LE(MaxDifference(mixed.samples, 0, m.alone->samples, 0, m.alone->samples.size()), 1u);
    }
    // Two free-format parts of one frame length play whole.
    const std::string twice = dir.Path("twice.mp3");
    WriteBytes(twice, ReadBytes(free) + ReadBytes(free));
    const Decoded both = DecodeWhole(twice);
    EXPECT_EQ(both.length * 2, both.samples.size());
    EXPECT_GE(both.length, 2u * 44100);
    EXPECT_LE(both.length, 2u * 44100 + 4 * 1152);
    EXPECT_LE(MaxDifference(both.samples, 0, decFree.samples, 0, decFree.samples.size()), 1u);
}

// Clean files of sound in bursts, at low rates, low bit rates and in mono, lean on the bit
// reservoir: 30 seeks in each read what the linear read has there, within 1 LSB.
TEST(Mp3Damage, SeeksInCleanFilesHearTheLinearRead) {
    ScratchDir dir;
    const LameCase cases[] = {
        {"22.05 kHz", 22050, 2, "--resample 22.05"},
        {"24 kHz 32 kb/s", 24000, 2, "--resample 24 -b 32"},
        {"32 kHz", 32000, 2, "--resample 32"},
        {"-V 9", 44100, 2, "-V 9"},
        {"-V 7", 44100, 2, "-V 7"},
        {"mono -V 9", 44100, 1, "-m m -V 9"},
        {"mono 48 kb/s", 44100, 1, "-m m -b 48"},
        {"128 kb/s", 44100, 2, "-b 128"},
    };
    for (const LameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Encode(dir, "seek.mp3", kLongFrames, c.rate, c.chans, c.options, true);
        const Decoded linear = DecodeWhole(path);
        ASSERT_GT(linear.length, 100000u * c.rate / 44100);
        const HSTREAM h = OpenDecode(path);
        ASSERT_NE(h, 0u);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < 30; ++i)
            at.push_back((i * 104729 + 3571) % (linear.length - 500));
        ExpectSeeksLand(h, linear.samples, at, 1, linear.chans);
        BASS_StreamFree(h);
    }
}

// Frames whose side info libmpg123 refuses (a big_values beyond the granule): it gives them as
// silence and leaves its synthesis and transform overlap as the last frame it decoded left
// them, so the frames after such a run carry state from before it. A seek to any frame near
// the run hears what the linear read hears there.
TEST(Mp3Damage, SeeksNearFramesTheLibraryRefusesHearTheLinearRead) {
    ScratchDir dir;
    const std::string cleanPath =
        Encode(dir, "clean.mp3", 4 * 44100, 44100, 2, "-b 128", true);
    const std::string cleanBytes = ReadBytes(cleanPath);
    const auto frames = FrameOffsets(cleanBytes);
    ASSERT_GT(frames.size(), 150u);
    struct Case {
        const char* name;
        std::size_t first, count;
    };
    const Case cases[] = {{"one frame", 40, 1}, {"three frames", 40, 3}, {"five frames", 100, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = cleanBytes;
        for (std::size_t f = c.first; f < c.first + c.count; ++f) {
            // Granule 0, channel 0: big_values (9 bits after part2_3_length) at 511.
            bytes[frames[f] + 8] = '\xFF';
            bytes[frames[f] + 9] = static_cast<char>(bytes[frames[f] + 9] | 0x80);
        }
        const std::string path = dir.Path("refused.mp3");
        WriteBytes(path, bytes);
        const Decoded linear = DecodeWhole(path);
        ASSERT_EQ(linear.chans, 2u);
        const HSTREAM h = OpenDecode(path);
        ASSERT_NE(h, 0u);
        // The starts of the frames from two before the run to four after it, and a point
        // inside each (lame's delay and libmpg123's: 1105 samples).
        std::vector<std::size_t> at;
        for (std::size_t f = c.first - 2; f < c.first + c.count + 4; ++f)
            for (const std::size_t into : {std::size_t{0}, std::size_t{700}})
                at.push_back(f * 1152 - 1105 + into);
        ExpectSeeksLand(h, linear.samples, at, 1);
        BASS_StreamFree(h);
    }
}

// Free-format files (headers that state no bit rate; every frame of one length but for its
// padding) at 44.1 kHz in stereo and at the low rates of MPEG-2 and 2.5: the length at open is
// the source's, the sound is libmpg123's own reading of the file, 30 seeks hear the linear
// read, and damage to a header or a frame costs only the frames it touches. False headers
// before the stream, two at one distance, do not set its frame length.
TEST(Mp3Damage, FreeFormatFilesPlayWhole) {
    ScratchDir dir;
    const LameCase cases[] = {
        {"44.1 kHz 320 kb/s", 44100, 2, "--freeformat -b 320", 1044},
        {"44.1 kHz 560 kb/s", 44100, 2, "--freeformat -b 560", 1828},
        {"44.1 kHz 160 kb/s", 44100, 2, "--freeformat -b 160", 522},
        {"22.05 kHz mono 96 kb/s", 22050, 1, "--freeformat -b 96 -m m", 0},
        {"8 kHz 24 kb/s", 8000, 2, "--freeformat -b 24", 0},
    };
    for (const LameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t source = kLongFrames * c.rate / 44100;
        const std::string path = Encode(dir, "free.mp3", source, c.rate, c.chans, c.options, true);
        const std::string cleanBytes = ReadBytes(path);
        ASSERT_EQ(static_cast<unsigned char>(cleanBytes[2]) >> 4, 0) << "not free format";
        const std::vector<std::int16_t> oracle = DecodeWithLibmpg123(path);
        ASSERT_EQ(oracle.size(), source * c.chans);
        const Decoded clean = DecodeWhole(path);
        ASSERT_EQ(clean.chans, static_cast<DWORD>(c.chans));
        EXPECT_EQ(clean.length, source);
        ASSERT_EQ(clean.samples.size(), oracle.size());
        EXPECT_LE(MaxDifference(clean.samples, 0, oracle, 0, oracle.size()), 1u);

        const HSTREAM h = OpenDecode(path);
        ASSERT_NE(h, 0u);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < 30; ++i) at.push_back((i * 104729 + 3571) % (source - 500));
        // And the start of every frame, where the mode bits of the frame a fresh start
        // begins with may differ from those of the frames after it.
        const std::size_t spf = c.rate >= 32000 ? 1152 : 576;
        for (std::size_t i = 0; i < source; i += spf) at.push_back(i);
        ExpectSeeksLand(h, clean.samples, at, 1, c.chans);
        BASS_StreamFree(h);

        if (c.freeLength == 0) continue;
        const auto frames = FrameOffsets(cleanBytes, c.freeLength);
        ASSERT_GT(frames.size(), 100u);
        ASSERT_LE(cleanBytes.size() - frames.back(), c.freeLength + 1) << "frames not all read";
        // A header made another format's (a stated bit rate, another rate), zeroed bytes
        // over a header, random bytes in a frame's data.
        const std::size_t mid = frames[frames.size() / 2];
        const std::vector<std::pair<const char*, std::function<void(std::string&)>>> damage = {
            {"bitrate bits", [&](std::string& b) { b[mid + 2] ^= 0x90; }},
            {"sample-rate bit", [&](std::string& b) { b[mid + 2] ^= 0x04; }},
            {"16 zeroed bytes", [&](std::string& b) { std::fill_n(b.begin() + mid - 8, 16, '\0'); }},
            {"300 random bytes",
             [&](std::string& b) {
                 std::uint32_t x = 4321;
                 for (std::size_t i = mid + 100; i < mid + 400; ++i) {
                     x = x * 1664525u + 1013904223u;
                     b[i] = static_cast<char>(x >> 24);
                 }
             }},
        };
        for (const auto& [name, hurt] : damage) {
            SCOPED_TRACE(name);
            std::string bytes = cleanBytes;
            hurt(bytes);
            ExpectDamageCostsOnlyTouchedFrames(dir, clean, cleanBytes, frames, bytes);
        }

        // The first header without its padding bit, twice, 604 bytes apart, then the stream:
        // the distance is confirmed by the stream's first header only.
        std::string fake = cleanBytes.substr(0, 4);
        fake[2] = static_cast<char>(fake[2] & ~0x02);
        fake += std::string(600, '\0');
        const std::string prefixed = dir.Path("prefixed.mp3");
        WriteBytes(prefixed, fake + fake + cleanBytes);
        const Decoded got = DecodeWhole(prefixed);
        EXPECT_EQ(got.length, source);
        EXPECT_LE(MaxDifference(got.samples, 0, clean.samples, 0, clean.samples.size()), 1u);
    }
}
