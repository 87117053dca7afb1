// Damaged and misstated FLAC files: a STREAMINFO that disagrees with the frames, an intact
// frame whose number is far off, block sizes that STREAMINFO misstates, frames numbered by
// sample. What plays is what the frames decode to, settled while each byte of the file is read
// only a few times (counted, not timed), seeks land where a linear read puts the sound, and
// nothing trips the sanitizers.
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
    // The first frame behind the stretch may find the allowance spent: it is silence then,
    // of its own length, and everything else is the song.
    const std::size_t mid = half * whole.frames[0].BlockSize();
    const std::size_t after = mid + whole.frames[half].BlockSize();
    ASSERT_EQ(got.samples.size(), src.size());
    const auto from = got.samples.begin() + 2 * mid, to = got.samples.begin() + 2 * after;
    EXPECT_TRUE(std::equal(from, to, src.begin() + 2 * mid) ||
                std::all_of(from, to, [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(got.samples.begin(), from, src.begin()));
    EXPECT_TRUE(std::equal(to, got.samples.end(), src.begin() + 2 * after));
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
