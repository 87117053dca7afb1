// WAV and AIFF files joined one after another (`cat a.wav b.wav`): parts of the first part's
// rate, channel count and coding play whole, in order; the first part of another format ends
// the stream there; a misstated size loses no part of the first. The oracle is each part
// decoded alone.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/SndfileParts.h"
#include "support.h"

using namespace audiotest;

namespace {

using Samples = std::vector<std::int16_t>;

struct Part {
    int rate = 44100;
    int chans = 2;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::size_t frames = 0;
};

// The part's bytes and what it plays decoded alone. Each part's sound differs from the others'.
struct Written {
    std::string bytes;
    Samples sound;
};

Written WritePart(const ScratchDir& dir, const Part& part, std::size_t index) {
    const std::string p = dir.Path("part" + std::to_string(index) + ".tmp");
    Samples s = SynthStereo(part.frames);
    if (part.chans == 1) s.resize(part.frames);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(s[i] / 2 + static_cast<int>(index) * 1000);
    WriteShortFile(p, part.rate, part.chans, s, part.format);
    if (part.frames == 0) return {ReadBytes(p), {}};  // a file of no sound does not open alone
    const HSTREAM h = OpenDecode(p);
    EXPECT_NE(h, 0u);
    Written w{ReadBytes(p), PullAll(h)};
    BASS_StreamFree(h);
    return w;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(v >> (bigEndian ? 24 - 8 * i : 8 * i));
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << 8 * i;
    return v;
}

TEST(PlainJoin, JoinedPartsOfOneFormatPlayWholeAndOthersEndTheStream) {
    ScratchDir dir;
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int aiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    const int ima = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::size_t playing;  // how many parts play
        // Rewrites the first part's bytes (a misstated size).
        void (*damage)(std::string&) = nullptr;
    };
    const std::vector<Case> cases = {
        {"WAV + WAV", {{44100, 2, wav16, 44100}, {44100, 2, wav16, 30001}}, 2},
        {"AIFF + AIFF", {{44100, 2, aiff16, 44100}, {44100, 2, aiff16, 30001}}, 2},
        {"three WAVs",
         {{22050, 1, wav16, 10000}, {22050, 1, wav16, 7}, {22050, 1, wav16, 20000}},
         3},
        {"empty WAV + WAV", {{44100, 2, wav16, 0}, {44100, 2, wav16, 30000}}, 2},
        {"WAV + WAV of 48 kHz + WAV", {{44100, 2, wav16, 44100}, {48000, 2, wav16, 30000},
                                        {44100, 2, wav16, 30000}}, 1},
        {"WAV + mono WAV", {{44100, 2, wav16, 44100}, {44100, 1, wav16, 30000}}, 1},
        {"WAV + float WAV",
         {{44100, 2, wav16, 44100}, {44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 30000}}, 1},
        {"IMA ADPCM WAV + IMA ADPCM WAV", {{44100, 2, ima, 44100}, {44100, 2, ima, 30001}}, 2},
        // A streaming writer's size: the part ends where its last chunk does.
        {"WAV of RIFF size 0 + WAV",
         {{44100, 2, wav16, 44100}, {44100, 2, wav16, 30000}},
         2,
         [](std::string& b) { Put32(b, 4, 0, false); }},
        {"WAV of RIFF size too large + WAV",
         {{44100, 2, wav16, 44100}, {44100, 2, wav16, 30000}},
         2,
         [](std::string& b) { Put32(b, 4, 0x7FFFFFF0u, false); }},
        // The data chunk reaches 1000 bytes into the next part: the first part's own size
        // still ends it.
        {"WAV whose data size reaches into the next + WAV",
         {{44100, 2, wav16, 44100}, {44100, 2, wav16, 30000}},
         2,
         [](std::string& b) {
             const std::size_t data = b.find("data");
             Put32(b, data + 4, Get32(b, data + 4) + 1000, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        Samples want;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            Written w = WritePart(dir, c.parts[i], i);
            if (i == 0 && c.damage) c.damage(w.bytes);
            bytes += w.bytes;
            if (i < c.playing) want.insert(want.end(), w.sound.begin(), w.sound.end());
        }
        const std::string p = dir.Path("joined.tmp");
        WriteBytes(p, bytes);
        const HSTREAM h = OpenDecode(p);
        EXPECT_NE(h, 0u);
        if (h == 0) continue;
        const std::size_t chans = static_cast<std::size_t>(c.parts[0].chans);
        const QWORD stated = BASS_ChannelGetLength(h, BASS_POS_BYTE) / (2 * chans);
        const Samples got = PullAll(h);
        EXPECT_EQ(got.size() / chans, stated) << "played against stated at open";
        EXPECT_EQ(stated, want.size() / chans);
        EXPECT_TRUE(got == want);
        const std::size_t frames = got.size() / chans;
        const std::size_t first = c.parts[0].frames;
        std::vector<std::size_t> at = {first - 5, first, first + 3};
        for (std::size_t i = 0; i < 20; ++i) at.push_back(i * frames / 20 + (i * 7919) % 4096);
        ExpectSeeksLand(h, got, at, 0, chans);
        BASS_StreamFree(h);
    }
}

// Thousands of parts of three frames each: the parts up to the bound play, each once, in
// order, and the stream's length is what plays.
TEST(PlainJoin, ThousandsOfTinyPartsPlayUpToTheBound) {
    ScratchDir dir;
    const Written w = WritePart(dir, {8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3}, 1);
    std::string bytes;
    Samples want;
    for (std::size_t i = 0; i < tamberlo::audio::kMostParts + 1000; ++i) {
        bytes += w.bytes;
        if (i < tamberlo::audio::kMostParts) want.insert(want.end(), w.sound.begin(), w.sound.end());
    }
    const std::string p = dir.Path("tiny.tmp");
    WriteBytes(p, bytes);
    const HSTREAM h = OpenDecode(p);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE) / 2, want.size());
    const Samples got = PullAll(h);
    EXPECT_TRUE(got == want);
    ExpectSeeksLand(h, got, {0, 2, 3, 5000, 12286}, 0, 1);
    BASS_StreamFree(h);
}

}  // namespace

// Block-coded WAV and AIFF files seek ahead of the frame and read up to it: a seek must hear
// what the linear read heard, in the last (short) block and across the blocks before it.
TEST(PlainSeek, BlockCodedFilesHearTheLinearReadAfterASeek) {
    ScratchDir dir;
    const std::vector<Part> files = {
        {44100, 2, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 700001},
        {22050, 1, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 600007},
        {44100, 2, SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 500003},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const Written w = WritePart(dir, files[i], i);
        const std::string p = dir.Path("file" + std::to_string(i) + ".tmp");
        WriteBytes(p, w.bytes);
        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        const Samples linear = PullAll(h);
        ASSERT_EQ(linear.size(), w.sound.size());
        const std::size_t n = files[i].frames;
        ExpectSeeksLand(h, linear,
                        {n - 1, n - 3, n - 700, n - 2100, 262143, 262144, 262145, 300000,
                         n / 2, 1, 0, n - 5000, 4095, 8191},
                        0, static_cast<std::size_t>(files[i].chans));
        BASS_StreamFree(h);
    }
}
