// Damaged, misstated and joined FLAC files: a STREAMINFO that disagrees with the frames, intact
// frames whose numbers are far off or go back, block sizes that STREAMINFO misstates, frames
// numbered by sample, false frame headers, frames cut out or damaged, files joined one after
// another. Every intact frame plays in the order of the file, settled while each byte of the
// file is read only a few times (counted, not timed); the length stated at open is what plays,
// seeks land where a linear read puts the sound, and nothing trips the sanitizers.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/SourceFile.h"
#include "support.h"

using namespace audiotest;
using tamberlo::audio::SourceFile;

namespace {

// SynthStereo(kLongFrames) as FLAC, as libsndfile writes it: fixed blocks, numbered by frame.
std::string MakeFlac(const ScratchDir& dir, const std::string& name) {
    const std::string p = dir.Path(name);
    WriteShortFile(p, 44100, 2, SynthStereo(kLongFrames), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    return p;
}

// Bytes read from audio files while `work` runs.
std::uint64_t BytesReadBy(const std::function<void()>& work) {
    const std::uint64_t before = SourceFile::BytesReadForTests();
    work();
    return SourceFile::BytesReadForTests() - before;
}

bool Within(std::uint64_t a, std::uint64_t b, std::uint64_t tolerance) {
    return (a > b ? a - b : b - a) <= tolerance;
}

std::vector<std::int16_t> FlacToolDecode(const std::string& p) {
    const std::string raw = p + ".raw";
    return DecodeWithTool("flac -d -F -s -f --force-raw-format --endian=little --sign=signed -o '" +
                              raw + "' '" + p + "'",
                          raw);
}

}  // namespace

// ---- STREAMINFO against the frames ----------------------------------------------------------

// STREAMINFO's channel count, bits per sample or rate patched (one byte each time): the frames
// state all three, so the file decodes whole by what they say. Where the frames leave rate or
// bits to STREAMINFO and it states nonsense, the file is refused at open, having read little.
// Either way each byte of the file is read only a few times.
TEST(FlacDamage, StreamInfoThatDisagreesWithTheFramesIsSettledInLinearTime) {
    ScratchDir dir;
    const std::string healthy = MakeFlac(dir, "healthy.flac");
    if (HasFatalFailure()) return;
    const auto src = SynthStereo(kLongFrames);
    enum class Defer { kNone, kRate, kBps };
    struct Case {
        const char* name;
        std::uint32_t rate, chans, bps;  // what STREAMINFO is made to say
        Defer defer;                     // the frames leave this to STREAMINFO
        std::uint32_t plays;             // the rate it plays at; 0: refused
    };
    const Case cases[] = {
        {"three channels", 44100, 3, 16, Defer::kNone, 44100},
        {"one channel", 44100, 1, 16, Defer::kNone, 44100},
        {"24 bits", 44100, 2, 24, Defer::kNone, 44100},
        {"1 bit", 44100, 2, 1, Defer::kNone, 44100},
        {"rate 0", 0, 2, 16, Defer::kNone, 44100},
        {"rate 1048575", 1048575, 2, 16, Defer::kNone, 44100},
        {"rate from STREAMINFO", 22050, 2, 16, Defer::kRate, 22050},
        {"rate 0 from STREAMINFO", 0, 2, 16, Defer::kRate, 0},
        {"1 bit from STREAMINFO", 44100, 2, 1, Defer::kBps, 0},
        {"rate 900 from STREAMINFO", 900, 2, 16, Defer::kRate, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.Path(std::string(c.name) + ".flac");
        std::filesystem::copy_file(healthy, p);
        if (c.defer != Defer::kNone) {
            FlacFile f = ReadFlacFrames(p);
            for (FlacFrame& fr : f.frames) {
                ASSERT_LT(fr.codes[0] & 0x0F, 12);  // a rate code that takes no tail bytes
                if (c.defer == Defer::kRate) fr.codes[0] &= 0xF0;
                if (c.defer == Defer::kBps) fr.codes[1] &= 0xF1;
            }
            WriteFlacFrames(p, f);
        }
        PatchFlacFormat(p, c.rate, c.chans, c.bps);
        if (HasFatalFailure()) return;
        const std::uint64_t size = std::filesystem::file_size(p);

        HSTREAM h = 0;
        Pulled got;
        BASS_CHANNELINFO info{};
        QWORD len = 0;
        const std::uint64_t read = BytesReadBy([&] {
            h = OpenDecode(p);
            if (h == 0) return;
            BASS_ChannelGetInfo(h, &info);
            len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
            got = PullAtMost(h, src.size() * 2 + 4 * 44100);
        });
        if (c.plays == 0) {
            EXPECT_EQ(h, 0u);
            EXPECT_LE(read, 64u * 1024) << "read before the refusal, of " << size;
            continue;
        }
        EXPECT_LE(read, 3 * size) << "bytes read for a file of " << size;
        ASSERT_NE(h, 0u);
        BASS_StreamFree(h);
        EXPECT_EQ(info.freq, c.plays);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(len, src.size() * 2);
        EXPECT_TRUE(got.ended);
        EXPECT_TRUE(got.samples == src) << got.samples.size() << " samples of " << src.size();
    }
}

// A megabyte of false frame headers, one every 16 bytes, between two halves of a song: each
// header is well-formed with a valid CRC-8 and claims a 65535-sample frame of verbatim
// samples, so checking it sends libFLAC through some 130 KB. Looked at header by header that
// is thousands of times the file; the work stays a few times the file's size, the song plays
// on both sides of the stretch at its length, and seeks around the stretch land.
TEST(FlacDamage, FalseFrameHeadersEveryFewBytesCostLinearWork) {
    ScratchDir dir;
    const std::string healthy = MakeFlac(dir, "healthy.flac");
    if (HasFatalFailure()) return;
    const FlacFile whole = ReadFlacFrames(healthy);
    const auto src = SynthStereo(kLongFrames);

    FlacFrame lure;
    lure.codes[0] = 0x79;                    // block size from a 16-bit tail, 44.1 kHz
    lure.codes[1] = 0x18;                    // left and right, 16 bits
    lure.tail = std::string("\xFF\xFE", 2);  // 65535 samples
    lure.body = std::string("\x02\x00\x01\x02\x03\x04\x05\x06", 8);  // verbatim
    const auto framesOf = [&](std::vector<FlacFrame> frames) {
        const std::string p = dir.Path("part.flac");
        WriteFlacFrames(p, FlacFile{whole.head, std::move(frames)});
        return ReadBytes(p).substr(whole.head.size());
    };
    const std::string unit = framesOf({lure});
    ASSERT_EQ(unit.size(), 18u);
    std::string stretch;
    while (stretch.size() < (1u << 20)) stretch += unit;
    const std::size_t half = whole.frames.size() / 2;
    const std::string first = framesOf({whole.frames.begin(), whole.frames.begin() + half});
    const std::string second = framesOf({whole.frames.begin() + half, whole.frames.end()});
    const std::string p = dir.Path("lures.flac");
    WriteBytes(p, whole.head + first + stretch + second);
    const std::uint64_t size = std::filesystem::file_size(p);

    HSTREAM h = 0;
    Pulled got;
    QWORD len = 0;
    const std::uint64_t read = BytesReadBy([&] {
        h = OpenDecode(p);
        if (h == 0) return;
        len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        got = PullAtMost(h, src.size() * 2 + 4 * 44100);
    });
    ASSERT_NE(h, 0u);
    EXPECT_LE(read, 16 * size) << "bytes read for a file of " << size;
    EXPECT_EQ(len, src.size() * 2);
    EXPECT_TRUE(got.ended);
    EXPECT_TRUE(got.samples == src);
    const std::size_t mid = half * whole.frames[0].BlockSize();
    ExpectSeeksLand(h, got.samples, {mid - 10, mid, mid + 10, mid + 5000, src.size() / 2 - 1000},
                    0);
    BASS_StreamFree(h);
}

// ---- Frame numbers ----------------------------------------------------------------------------

// One intact frame (both checksums valid) states frame number 1,000,000 of a 3.3 s file: in the
// middle, or last. No 26-hour length and no hours of silence: the stream states at open and
// delivers the frames' sound within one block, the frames around the damaged one play as they
// are, and seeks anywhere, also into and around the damaged frame, land on what a linear read
// delivers there.
TEST(FlacDamage, AFarOffFrameNumberIsNotALength) {
    ScratchDir dir;
    const std::string healthy = MakeFlac(dir, "healthy.flac");
    if (HasFatalFailure()) return;
    const FlacFile whole = ReadFlacFrames(healthy);
    const auto src = SynthStereo(kLongFrames);
    const std::size_t block = whole.frames[0].BlockSize();
    const std::size_t n = whole.frames.size();
    ASSERT_GE(n, 20u);
    for (std::size_t k : {n / 2, n - 1}) {
        SCOPED_TRACE("frame " + std::to_string(k) + " of " + std::to_string(n));
        FlacFile f = whole;
        f.frames[k].number = 1000000;
        const std::string p = dir.Path("far" + std::to_string(k) + ".flac");
        WriteFlacFrames(p, f);

        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        const QWORD stated = BASS_ChannelGetLength(h, BASS_POS_BYTE) / 4;
        const Pulled got = PullAtMost(h, (kLongFrames + 2 * block) * 4);
        EXPECT_TRUE(got.ended) << "still delivering after " << got.samples.size() / 2;
        const std::size_t frames = got.samples.size() / 2;
        EXPECT_TRUE(Within(stated, kLongFrames, block)) << stated << " stated";
        EXPECT_TRUE(Within(frames, kLongFrames, block)) << frames << " delivered";
        EXPECT_EQ(frames, stated);
        // The sound before the damaged frame, and after it, is the source's.
        const std::size_t damagedAt = k * block;
        EXPECT_EQ(MaxDifference(got.samples, 0, src, 0, damagedAt * 2), 0u);
        if (k + 1 < n) {
            const std::size_t after = damagedAt + block;
            EXPECT_EQ(
                MaxDifference(got.samples, after * 2, src, after * 2, (kLongFrames - after) * 2),
                0u);
        }
        ExpectSeeksLand(h, got.samples,
                        {damagedAt - 1000, damagedAt, damagedAt + 100, damagedAt + block - 10,
                         frames / 3, frames - 500, 0, damagedAt - 1},
                        0);
        BASS_StreamFree(h);
    }
}

// ---- Block sizes --------------------------------------------------------------------------

// A fixed-blocksize file whose STREAMINFO states minimum and maximum block sizes that differ,
// and the same sound with every frame numbered by its first sample (the blocking-strategy bit
// set), under either STREAMINFO: each decodes whole, sample for sample as flac -d decodes it,
// and a seek into it lands on the same samples.
TEST(FlacDamage, FramesArePlacedByTheirOwnHeaders) {
    ScratchDir dir;
    const std::string healthy = MakeFlac(dir, "healthy.flac");
    if (HasFatalFailure()) return;
    const auto src = SynthStereo(kLongFrames);
    struct Case {
        const char* name;
        bool bySample;
        std::uint16_t minBlock;  // 0: as written
    };
    const Case cases[] = {
        {"minimum 16, maximum 4096", false, 16},
        {"numbered by sample", true, 0},
        {"numbered by sample, minimum 16", true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.Path(std::string(c.name) + ".flac");
        std::filesystem::copy_file(healthy, p);
        if (c.bySample) {
            FlacFile f = ReadFlacFrames(p);
            std::uint64_t sample = 0;
            for (FlacFrame& fr : f.frames) {
                fr.variable = true;
                fr.number = sample;
                sample += fr.BlockSize();
            }
            ASSERT_EQ(sample, kLongFrames);
            WriteFlacFrames(p, f);
        }
        if (c.minBlock != 0) PatchFlacBlockSizes(p, c.minBlock, 4096);
        if (HasFatalFailure()) return;
        const auto ref = FlacToolDecode(p);
        ASSERT_TRUE(ref == src) << "flac -d gives " << ref.size() / 2 << " frames";

        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ref.size() * 2);
        const Pulled got = PullAtMost(h, ref.size() * 2 + 4 * 44100);
        EXPECT_TRUE(got.ended);
        EXPECT_TRUE(got.samples == ref) << got.samples.size() / 2 << " frames";
        ExpectSeeksLand(h, ref, {kLongFrames / 3, kLongFrames - 700, 5000}, 0);
        BASS_StreamFree(h);
    }
}

// ---- Damage costs only the frames it touches ------------------------------------------------

namespace {

using Samples = std::vector<std::int16_t>;

// `count` stereo frames of `from` starting at frame `at`, appended to `to`.
void Append(Samples& to, const Samples& from, std::size_t at, std::size_t count) {
    to.insert(to.end(), from.begin() + 2 * at, from.begin() + 2 * (at + count));
}

void AppendSilence(Samples& to, std::size_t count) { to.insert(to.end(), 2 * count, 0); }

// The same sound with the channels swapped: a second part that cannot pass for the first.
Samples Swapped(Samples s) {
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
    return s;
}

// The frames as a file holds them (headers, subframes, CRC-16s), one string a frame.
std::vector<std::string> FrameBytes(const ScratchDir& dir, const std::vector<FlacFrame>& frames) {
    const std::string p = dir.Path("frame.tmp");
    std::vector<std::string> out;
    for (const FlacFrame& f : frames) {
        WriteFlacFrames(p, FlacFile{"", {f}});
        out.push_back(ReadBytes(p));
    }
    return out;
}

std::string Joined(const std::vector<std::string>& parts, std::size_t from = 0,
                   std::size_t to = std::string::npos) {
    std::string s;
    for (std::size_t i = from; i < std::min(to, parts.size()); ++i) s += parts[i];
    return s;
}

// A frame header with a valid CRC-8 claiming a 65535-sample stereo frame, and the first byte of
// a subframe stored whole: 9 bytes that send a decoder started there through 128 KB of
// whatever follows as that subframe's samples.
std::string FalseHeader(const ScratchDir& dir) {
    FlacFrame f;
    f.codes[0] = 0x79;                    // block size from a 16-bit tail, 44.1 kHz
    f.codes[1] = 0x18;                    // left and right, 16 bits
    f.tail = std::string("\xFF\xFE", 2);  // 65535 samples
    f.body = std::string("\x02", 1);      // verbatim
    return FrameBytes(dir, {f})[0].substr(0, 9);
}

// A stereo frame of 16 samples of one constant per side (1234, -1234).
FlacFrame TinyFrame(std::uint64_t number) {
    FlacFrame f;
    f.number = number;
    f.codes[0] = 0x69;  // block size from an 8-bit tail, 44.1 kHz
    f.codes[1] = 0x18;
    f.tail = std::string("\x0F", 1);
    f.body = std::string("\x00\x04\xD2\x00\xFB\x2E", 6);  // two constant subframes
    return f;
}

// A FLAC file as libsndfile writes it, read back frame by frame.
FlacFile FlacOf(const ScratchDir& dir, const std::string& name, int rate, int chans,
                const Samples& s) {
    const std::string p = dir.Path(name);
    WriteShortFile(p, rate, chans, s, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    return ReadFlacFrames(p);
}

// The same as the flac encoder writes it (a seek table and padding among its metadata).
std::string FlacToolFile(const ScratchDir& dir, const std::string& name, int rate, int chans,
                         const Samples& s) {
    const std::string wav = dir.Path(name + ".wav");
    const std::string p = dir.Path(name);
    WriteShortFile(wav, rate, chans, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(std::system(("flac --silent -f -o '" + p + "' '" + wav + "'").c_str()), 0);
    return ReadBytes(p);
}

std::string FirstDifference(const Samples& got, const Samples& want) {
    const std::size_t n = std::min(got.size(), want.size());
    std::size_t i = 0;
    while (i < n && got[i] == want[i]) ++i;
    if (i == n && got.size() == want.size()) return "none";
    return "frame " + std::to_string(i / 2) + " of " + std::to_string(got.size() / 2) +
           " delivered, " + std::to_string(want.size() / 2) + " wanted";
}

// Opens the file, states its length, plays it to the end and seeks into it: the length stated
// at open is what plays, the sound is `want` sample for sample, and 20 seeks spread over it
// (and to each place in `also`) read what the linear read delivered there.
void ExpectPlays(const std::string& path, const Samples& want,
                 const std::vector<std::size_t>& also = {}) {
    const HSTREAM h = OpenDecode(path);
    ASSERT_NE(h, 0u);
    const QWORD stated = BASS_ChannelGetLength(h, BASS_POS_BYTE) / 4;
    const Pulled got = PullAtMost(h, want.size() * 2 + 4 * 44100 * 4);
    EXPECT_TRUE(got.ended) << "still delivering after " << got.samples.size() / 2;
    EXPECT_EQ(got.samples.size() / 2, stated) << "played against stated at open";
    EXPECT_EQ(stated, want.size() / 2);
    EXPECT_TRUE(got.samples == want) << "first difference: " << FirstDifference(got.samples, want);
    const std::size_t frames = got.samples.size() / 2;
    std::vector<std::size_t> at = also;
    for (std::size_t i = 0; i < 20; ++i) at.push_back(i * frames / 20 + (i * 7919) % 4096);
    ExpectSeeksLand(h, got.samples, at, 0);
    BASS_StreamFree(h);
}

}  // namespace

// Damage of every kind that leaves frames intact around it: each intact frame plays, in the
// order the file holds it; silence stands only where a frame is lost and the numbers of the
// frames around it agree on what it held; frame numbers that disagree with the bytes around
// them neither drop a frame nor add silence. The length stated at open is what plays, and
// seeks read what the linear read delivered.
TEST(FlacDamage, EveryIntactFramePlaysInFileOrder) {
    ScratchDir dir;
    const Samples src = SynthStereo(kLongFrames);
    const FlacFile whole = FlacOf(dir, "whole.flac", 44100, 2, src);
    const std::vector<std::string> frames = FrameBytes(dir, whole.frames);
    const std::size_t n = frames.size();
    const std::size_t block = whole.frames[0].BlockSize();
    ASSERT_EQ(block, 4096u);
    ASSERT_GE(n, 30u);
    const std::string lure = FalseHeader(dir);
    // Frame k's samples, and what frames k.. start with after frames are replaced or removed.
    const auto at = [&](std::size_t k) { return k * block; };
    const auto withSilence = [&](std::size_t k) {
        Samples s = src;
        std::fill(s.begin() + 2 * at(k), s.begin() + 2 * std::min(at(k + 1), kLongFrames), 0);
        return s;
    };
    const auto renumbered = [&](std::size_t from, std::uint64_t first) {
        std::vector<FlacFrame> f(whole.frames.begin() + from, whole.frames.end());
        for (FlacFrame& fr : f) fr.number = first++;
        return FrameBytes(dir, f);
    };

    struct Case {
        std::string name;
        std::string audio;  // what follows the metadata
        Samples want;
    };
    std::vector<Case> cases;
    {
        Samples want;
        Append(want, src, 0, at(6));
        Append(want, src, at(7), kLongFrames - at(7));
        cases.push_back({"frame 6 cut out", Joined(frames, 0, 6) + Joined(frames, 7), want});
    }
    {
        std::string audio;
        for (int i = 0; i < 40; ++i) audio += lure;
        cases.push_back({"false headers ahead of the first frame", audio + Joined(frames), src});
    }
    {
        std::vector<FlacFrame> ahead(whole.frames.begin(), whole.frames.begin() + 2);
        ahead[0].number = 1000000;
        ahead[1].number = 1000001;
        Samples want;
        Append(want, src, 0, 2 * block);
        Append(want, src, 0, kLongFrames);
        cases.push_back({"two frames numbered a million ahead of the file",
                         Joined(FrameBytes(dir, ahead)) + Joined(frames), want});
    }
    cases.push_back({"a tail numbered from 0 again", Joined(frames, 0, n / 2) +
                                                          Joined(renumbered(n / 2, 0)),
                     src});
    {
        std::vector<FlacFrame> tiny;
        for (std::uint64_t i = 0; i < 4000; ++i) tiny.push_back(TinyFrame(1000000 + i));
        WriteFlacFrames(dir.Path("tiny.tmp"), FlacFile{"", tiny});
        Samples want = src;
        for (int i = 0; i < 4000 * 16; ++i) want.insert(want.end(), {1234, -1234});
        cases.push_back({"a tail of 4000 tiny frames numbered far ahead",
                         Joined(frames) + ReadBytes(dir.Path("tiny.tmp")), want});
    }
    {
        // A mono frame in the place of frame 0: of another format, so damage; frame 1's number
        // says one frame was lost there, which the mono frame's bytes could have held.
        Samples left(block);
        for (std::size_t i = 0; i < block; ++i) left[i] = src[2 * i];
        const FlacFile mono = FlacOf(dir, "mono.flac", 44100, 1, left);
        ASSERT_EQ(mono.frames.size(), 1u);
        Samples want;
        AppendSilence(want, block);
        Append(want, src, block, kLongFrames - block);
        cases.push_back(
            {"a mono first frame", FrameBytes(dir, mono.frames)[0] + Joined(frames, 1), want});
    }
    {
        const FlacFile shortFirst = FlacOf(dir, "short.flac", 44100, 2, SynthStereo(1152));
        ASSERT_EQ(shortFirst.frames.size(), 1u);
        Samples want;
        Append(want, src, 0, 1152);
        Append(want, src, block, kLongFrames - block);
        cases.push_back({"a first frame of 1152 samples",
                         FrameBytes(dir, shortFirst.frames)[0] + Joined(frames, 1), want});
    }
    cases.push_back(
        {"an ID3v1 tag after the last frame", Joined(frames) + "TAG" + std::string(125, 'x'), src});
    // Zero bytes keep a frame's CRC-16 at zero, so the checksum holds up to the end of such a
    // run as well as up to the frame's own end.
    cases.push_back({"a zero byte after the last frame", Joined(frames) + std::string(1, '\0'), src});
    cases.push_back(
        {"the file padded with zeros to 4 KB", Joined(frames) + std::string(4096, '\0'), src});
    cases.push_back({"zero bytes between frames 20 and 21",
                     Joined(frames, 0, 21) + std::string(7, '\0') + Joined(frames, 21), src});
    {
        std::string audio = Joined(frames);
        const std::size_t f20 = Joined(frames, 0, 20).size();
        std::fill_n(audio.begin() + f20 + 200, 16, '\0');
        cases.push_back({"16 bytes of frame 20 zeroed", audio, withSilence(20)});
    }
    {
        // Frame 20 ends where no frame header follows any more.
        std::string audio = Joined(frames);
        audio[Joined(frames, 0, 21).size()] = '\0';
        cases.push_back({"the sync code of frame 21 zeroed", audio, withSilence(21)});
    }
    {
        std::string audio = Joined(frames);
        std::fill_n(audio.begin() + Joined(frames, 0, 19).size() + 300, 16, '\0');
        audio[Joined(frames, 0, 21).size()] = '\0';
        Samples want = withSilence(19);
        std::fill(want.begin() + 2 * at(21), want.begin() + 2 * at(22), 0);
        cases.push_back({"frame 20 alone intact between damaged frames", audio, want});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.Path("case.flac");
        WriteBytes(p, whole.head + c.audio);
        ExpectPlays(p, c.want, {at(6) - 10, at(20) + 5, at(21) + 5});
    }
}

// A false frame header (CRC-8 valid) ahead of every frame of a 30-second file: each one sends a
// decoder started there through bytes of the next frame; every frame still plays.
TEST(FlacDamage, AFalseHeaderAheadOfEveryFrameSilencesNothing) {
    ScratchDir dir;
    const Samples src = SynthStereo(30 * 44100);
    const FlacFile whole = FlacOf(dir, "whole.flac", 44100, 2, src);
    const std::string lure = FalseHeader(dir);
    std::string audio;
    for (const std::string& f : FrameBytes(dir, whole.frames)) audio += lure + f;
    const std::string p = dir.Path("lures.flac");
    WriteBytes(p, whole.head + audio);
    ExpectPlays(p, src);
}

// Files joined one after another: with `cat` (each part keeps its metadata) or frame after
// frame (the second part's frame numbers starting again or going on from the first's). Parts of
// the first part's rate and channel count play whole, in order; a part of another rate or
// channel count ends the stream there.
TEST(FlacDamage, JoinedFilesPlayWhole) {
    ScratchDir dir;
    const auto seconds = [](double s) { return static_cast<std::size_t>(s * 44100); };
    struct Case {
        std::string name;
        std::string bytes;
        Samples want;
    };
    std::vector<Case> cases;
    {
        const Samples a = SynthStereo(seconds(10)), b = Swapped(SynthStereo(seconds(6)));
        Samples want = a;
        want.insert(want.end(), b.begin(), b.end());
        cases.push_back({"cat, 10 s + 6 s",
                         FlacToolFile(dir, "a.flac", 44100, 2, a) +
                             FlacToolFile(dir, "b.flac", 44100, 2, b),
                         want});
    }
    for (const double second : {2.0, 6.0}) {
        for (const bool restart : {true, false}) {
            const Samples a = SynthStereo(seconds(4)), b = Swapped(SynthStereo(seconds(second)));
            const FlacFile fa = FlacOf(dir, "a.flac", 44100, 2, a);
            FlacFile fb = FlacOf(dir, "b.flac", 44100, 2, b);
            if (!restart)
                for (FlacFrame& f : fb.frames) f.number += fa.frames.size();
            FlacFile joined = fa;
            joined.frames.insert(joined.frames.end(), fb.frames.begin(), fb.frames.end());
            WriteFlacFrames(dir.Path("joined.tmp"), joined);
            Samples want = a;
            want.insert(want.end(), b.begin(), b.end());
            cases.push_back({std::string("frame after frame, 4 s + ") +
                                 std::to_string(static_cast<int>(second)) + " s, numbers " +
                                 (restart ? "starting again" : "going on"),
                             ReadBytes(dir.Path("joined.tmp")), want});
        }
    }
    {
        const Samples a = SynthStereo(seconds(4));
        cases.push_back({"cat with a part of 48 kHz",
                         FlacToolFile(dir, "a.flac", 44100, 2, a) +
                             FlacToolFile(dir, "c.flac", 48000, 2, SynthStereo(seconds(2))) +
                             FlacToolFile(dir, "d.flac", 44100, 2, a),
                         a});
        cases.push_back({"cat with a mono part",
                         FlacToolFile(dir, "a.flac", 44100, 2, a) +
                             FlacToolFile(dir, "e.flac", 44100, 1, Samples(seconds(2), 300)) +
                             FlacToolFile(dir, "d.flac", 44100, 2, a),
                         a});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.Path("joined.flac");
        WriteBytes(p, c.bytes);
        ExpectPlays(p, c.want, {seconds(1.9), seconds(4) - 5, seconds(4) + 100});
    }
}
