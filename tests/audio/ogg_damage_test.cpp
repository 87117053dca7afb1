// Damaged Ogg Vorbis and Ogg Opus files: granule positions that lie, pages that misstate where
// their packets begin, a second stream behind the first, a seek that cannot be done. What
// plays is what the packets decode to, seeks land where the stream says, and nothing trips the
// sanitizers.
#include <gtest/gtest.h>
#include <opus.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support.h"

using namespace audiotest;

namespace {

enum class Codec { kVorbis, kOpus };

const char* NameOf(Codec c) {
    return c == Codec::kVorbis ? "vorbis" : "opus";
}

int RateOf(Codec c) {
    return c == Codec::kVorbis ? 44100 : 48000;
}

// Writes `seconds` of SynthStereo with libsndfile, which puts about a second (Opus) or a
// quarter of a second (Vorbis) on a page and ends each page with a whole packet.
std::string MakeSource(const ScratchDir& dir, Codec c, const std::string& name, double seconds) {
    const std::string p = dir.Path(name);
    const auto frames = static_cast<std::size_t>(seconds * RateOf(c));
    WriteShortFile(p, RateOf(c), 2, SynthStereo(frames),
                   SF_FORMAT_OGG | (c == Codec::kVorbis ? SF_FORMAT_VORBIS : SF_FORMAT_OPUS));
    return p;
}

// What a decoder that is not ours makes of the file: oggdec for Vorbis, libsndfile for Opus.
std::vector<std::int16_t> ReferenceOf(Codec c, const std::string& p) {
    if (c == Codec::kOpus) return ReadFloatReference(p);
    const std::string raw = p + ".raw";
    return DecodeWithTool("oggdec -Q -R -e 0 -b 16 -s 1 -o '" + raw + "' '" + p + "'", raw);
}

// Index of the first page of sound: the header pages before it state position 0.
std::size_t FirstSoundPage(const std::vector<OggPage>& pages) {
    std::size_t k = 0;
    while (k < pages.size() && pages[k].granule == 0) ++k;
    return k;
}

// The most sample frames that one page of the file carries.
std::uint64_t LargestPage(const std::vector<OggPage>& pages) {
    std::uint64_t most = 0;
    for (std::size_t k = FirstSoundPage(pages); k < pages.size(); ++k)
        most = std::max<std::uint64_t>(most, pages[k].granule - pages[k - 1].granule);
    return most;
}

std::size_t Segments(const OggPage& p) {
    return p.lacing.size();
}

// Splits page k after its first packet, which gets a page of its own stating `granule`; the
// pages after it are renumbered.
void SplitAfterFirstPacket(std::vector<OggPage>& pages, std::size_t k, std::int64_t granule) {
    OggPage& p = pages[k];
    ASSERT_FALSE(p.flags & OggPage::kContinued);
    const std::size_t segs = p.lacing.find_first_not_of('\xff') + 1;
    ASSERT_LT(segs, Segments(p));
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < segs; ++i) bytes += static_cast<unsigned char>(p.lacing[i]);
    OggPage first = p;
    first.flags = 0;
    first.granule = granule;
    first.lacing = p.lacing.substr(0, segs);
    first.body = p.body.substr(0, bytes);
    p.lacing.erase(0, segs);
    p.body.erase(0, bytes);
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(k), first);
    for (std::size_t i = k + 1; i < pages.size(); ++i) ++pages[i].sequence;
}

bool Within(std::uint64_t a, std::uint64_t b, std::uint64_t tolerance) {
    return (a > b ? a - b : b - a) <= tolerance;
}

// ---- Granule positions ---------------------------------------------------------------------

// Granule positions at the ends of the signed range, a negative one, and one on the page
// before the last that lies beyond the last page's: the stream still states at open and
// delivers the sound its packets decode to, give or take what one page carries at the end.
// A damaged position on a page other than the last two changes nothing at all.
TEST(OggDamage, GranulePositionsDoNotMakeTheLength) {
    ScratchDir dir;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    enum class Where { kFirst, kMiddle, kBeforeLast, kLast };
    enum class Value { kMin, kMax, kMinusTwo, kBeyondLastByOne, kBeyondLastByMoreThanItHolds };
    struct Case {
        Codec codec;
        Where where;
        Value value;
        bool tiny = false;  // a tenth of a second, its sound split over two pages
    };
    std::vector<Case> cases;
    for (Codec c : {Codec::kVorbis, Codec::kOpus}) {
        for (Where w : {Where::kFirst, Where::kMiddle, Where::kLast})
            for (Value v : {Value::kMin, Value::kMax, Value::kMinusTwo}) cases.push_back({c, w, v});
        for (Value v : {Value::kBeyondLastByOne, Value::kBeyondLastByMoreThanItHolds})
            cases.push_back({c, Where::kBeforeLast, v});
    }
    // The page before the last is the stream's first page of sound: an end reckoned from its
    // position alone would lie before the stream's start.
    cases.push_back({Codec::kOpus, Where::kBeforeLast, Value::kBeyondLastByMoreThanItHolds, true});

    // The healthy files, each made once: pages, what they decode to, the most one page carries.
    struct Healthy {
        std::vector<OggPage> pages;
        std::vector<std::int16_t> ref;
        std::uint64_t page = 0;
    };
    std::map<std::string, Healthy> made;
    // nullptr when the file could not be made as the case needs it.
    const auto healthyFor = [&](const Case& c) -> const Healthy* {
        const std::string name = std::string(NameOf(c.codec)) + (c.tiny ? "-tiny" : "");
        if (const auto it = made.find(name); it != made.end()) return &it->second;
        Healthy h;
        const std::string p = MakeSource(dir, c.codec, name, c.tiny ? 0.1 : 3.3);
        h.pages = ReadOggPages(p);
        if (c.tiny) {
            const std::size_t k = FirstSoundPage(h.pages);
            if (k + 1 != h.pages.size()) {
                ADD_FAILURE() << "expected all the sound on one page";
                return nullptr;
            }
            const std::string& body = h.pages[k].body;
            const int first =
                opus_packet_get_nb_samples(reinterpret_cast<const unsigned char*>(body.data()),
                                           static_cast<opus_int32>(body.size()), 48000);
            if (first <= 0) {
                ADD_FAILURE() << "the first packet is not Opus";
                return nullptr;
            }
            SplitAfterFirstPacket(h.pages, k, first);
            if (HasFatalFailure()) return nullptr;
            WriteOggPages(p, h.pages);
        }
        h.ref = ReferenceOf(c.codec, p);
        h.page = LargestPage(h.pages);
        return &(made[name] = std::move(h));
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.codec)) + " where " + std::to_string(int(c.where)) +
                     " value " + std::to_string(int(c.value)) + (c.tiny ? " tiny" : ""));
        const Healthy* healthy = healthyFor(c);
        ASSERT_NE(healthy, nullptr);
        auto pages = healthy->pages;
        const auto& ref = healthy->ref;
        const std::uint64_t page = healthy->page;
        const std::uint64_t refFrames = ref.size() / 2;
        ASSERT_GT(refFrames, static_cast<std::uint64_t>(RateOf(c.codec)) / 20);

        const std::size_t last = pages.size() - 1;
        const std::size_t k = c.where == Where::kFirst    ? FirstSoundPage(pages)
                              : c.where == Where::kMiddle ? (FirstSoundPage(pages) + last) / 2
                              : c.where == Where::kLast   ? last
                                                          : last - 1;
        ASSERT_GT(k, 0u);
        const std::int64_t span = pages[k].granule - pages[k - 1].granule;
        const std::int64_t lastGranule = pages[last].granule;
        pages[k].granule = c.value == Value::kMin               ? kMin
                           : c.value == Value::kMax             ? kMax
                           : c.value == Value::kMinusTwo        ? -2
                           : c.value == Value::kBeyondLastByOne ? lastGranule + 1
                                                                : lastGranule + span + 100;
        const std::string p = dir.Path("damaged");
        WriteOggPages(p, pages);

        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        const QWORD stated = BASS_ChannelGetLength(h, BASS_POS_BYTE) / 4;
        const Pulled got = PullAtMost(h, (refFrames + 2 * page) * 4);
        BASS_StreamFree(h);
        EXPECT_TRUE(got.ended) << "still delivering after " << got.samples.size() / 2;
        const std::uint64_t frames = got.samples.size() / 2;
        EXPECT_TRUE(Within(stated, refFrames, page)) << stated << " stated, " << refFrames;
        EXPECT_TRUE(Within(frames, refFrames, page)) << frames << " delivered, " << refFrames;
        EXPECT_LE(MaxDifference(got.samples, 0, ref, 0, std::min(frames, refFrames) * 2), 2u);
        if (c.where == Where::kFirst || c.where == Where::kMiddle) {
            EXPECT_EQ(stated, refFrames);
            EXPECT_EQ(frames, refFrames);
        }
    }
}

// ---- Pages that misstate their packets -----------------------------------------------------

// Number of packets that end on the page.
std::size_t PacketsEnding(const OggPage& p) {
    return static_cast<std::size_t>(
        std::count_if(p.lacing.begin(), p.lacing.end(), [](char v) { return v != '\xff'; }));
}

// Moves the last segment of page k to the front of page k + 1: the packet it ends then spans
// the two pages, as an encoder writes a packet that does not fit.
void SpanLastPacket(std::vector<OggPage>& pages, std::size_t k) {
    OggPage& p = pages[k];
    OggPage& next = pages[k + 1];
    ASSERT_GE(Segments(p), 2u);
    ASSERT_EQ(p.lacing[Segments(p) - 2], '\xff') << "the last packet is a single segment";
    const auto bytes = static_cast<unsigned char>(p.lacing.back());
    next.lacing.insert(next.lacing.begin(), p.lacing.back());
    next.body.insert(0, p.body.substr(p.body.size() - bytes));
    next.flags |= OggPage::kContinued;
    p.lacing.pop_back();
    p.body.erase(p.body.size() - bytes);
}

// A page that claims to continue a packet its predecessor ended (libogg drops what it claims
// to continue), and a page that continues a packet without saying so (libogg joins it all the
// same): seeks anywhere land on the samples of a decode from the start.
TEST(OggDamage, SeeksLandWhenPagesMisstateContinuation) {
    ScratchDir dir;
    enum class Lie { kFalseContinuation, kHiddenContinuation };
    for (Codec c : {Codec::kVorbis, Codec::kOpus}) {
        for (Lie lie : {Lie::kFalseContinuation, Lie::kHiddenContinuation}) {
            SCOPED_TRACE(std::string(NameOf(c)) + " lie " + std::to_string(int(lie)));
            const std::string name = std::string(NameOf(c)) + std::to_string(int(lie));
            const std::string p = MakeSource(dir, c, name, 3.3);
            auto pages = ReadOggPages(p);
            const std::size_t k = (FirstSoundPage(pages) + pages.size() - 1) / 2;
            ASSERT_NE(pages[k - 1].lacing.back(), '\xff') << "the page before ends a packet";
            ASSERT_GE(PacketsEnding(pages[k]), 3u);
            if (lie == Lie::kFalseContinuation) {
                pages[k].flags |= OggPage::kContinued;
            } else {
                SpanLastPacket(pages, k - 1);
                if (HasFatalFailure()) return;
                pages[k].flags &= ~OggPage::kContinued;
            }
            WriteOggPages(p, pages);

            const HSTREAM whole = OpenDecode(p);
            ASSERT_NE(whole, 0u);
            const auto all = PullAll(whole);
            BASS_StreamFree(whole);
            const std::size_t frames = all.size() / 2;
            ASSERT_GT(frames, static_cast<std::size_t>(RateOf(c)) * 3);

            const HSTREAM h = OpenDecode(p);
            ASSERT_NE(h, 0u);
            std::vector<std::int16_t> buf(1000 * 2);
            int misses = 0;
            for (std::size_t frame = 0; frame + 1000 <= frames; frame += 2749) {
                if (!BASS_ChannelSetPosition(h, frame * 4, BASS_POS_BYTE)) {
                    ADD_FAILURE() << "seek to " << frame << " refused";
                    break;
                }
                const DWORD got = BASS_ChannelGetData(h, buf.data(), 4000);
                if (got != 4000 || MaxDifference(buf, 0, all, frame * 2, 2000) > 2) {
                    if (++misses <= 3) ADD_FAILURE() << "after a seek to " << frame;
                }
            }
            EXPECT_EQ(misses, 0);
            BASS_StreamFree(h);
        }
    }
}

// ---- Chained files ---------------------------------------------------------------------------

// A file that goes on with a second stream (mono, at another rate for Vorbis) plays as its
// first stream alone plays: whether the second reuses the first's serial number, and whether
// the first's last page is marked as its end.
TEST(OggDamage, OnlyTheFirstStreamOfAChainedFilePlays) {
    ScratchDir dir;
    for (Codec c : {Codec::kVorbis, Codec::kOpus}) {
        const std::string first = MakeSource(dir, c, std::string(NameOf(c)) + "-first", 3.3);
        const int secondRate = c == Codec::kVorbis ? 22050 : 48000;
        std::vector<std::int16_t> loud(static_cast<std::size_t>(secondRate));
        for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 20) % 2 ? 30000 : -30000;
        const std::string second = dir.Path(std::string(NameOf(c)) + "-second");
        WriteShortFile(second, secondRate, 1, loud,
                       SF_FORMAT_OGG | (c == Codec::kVorbis ? SF_FORMAT_VORBIS : SF_FORMAT_OPUS));
        if (HasFatalFailure()) return;
        for (bool sameSerial : {true, false}) {
            for (bool endMarked : {true, false}) {
                SCOPED_TRACE(std::string(NameOf(c)) +
                             (sameSerial ? " same serial" : " new serial") +
                             (endMarked ? ", end marked" : ", end not marked"));
                auto head = ReadOggPages(first);
                if (!endMarked) head.back().flags &= ~OggPage::kLast;
                auto tail = ReadOggPages(second);
                for (OggPage& p : tail) p.serial = head[0].serial + (sameSerial ? 0 : 1);
                const std::string alone = dir.Path("alone");
                const std::string chained = dir.Path("chained");
                WriteOggPages(alone, head);
                head.insert(head.end(), tail.begin(), tail.end());
                WriteOggPages(chained, head);

                const HSTREAM a = OpenDecode(alone);
                const HSTREAM h = OpenDecode(chained);
                ASSERT_NE(a, 0u);
                ASSERT_NE(h, 0u);
                BASS_CHANNELINFO info{};
                ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
                EXPECT_EQ(info.freq, static_cast<DWORD>(RateOf(c)));
                EXPECT_EQ(info.chans, 2u);
                EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE),
                          BASS_ChannelGetLength(a, BASS_POS_BYTE));
                const auto want = PullAll(a);
                const Pulled got = PullAtMost(h, want.size() * 2 + 4 * 48000);
                EXPECT_TRUE(got.ended);
                EXPECT_EQ(got.samples.size(), want.size());
                EXPECT_TRUE(got.samples == want);
                BASS_StreamFree(a);
                BASS_StreamFree(h);
            }
        }
    }
}

// ---- Seeks that fail -----------------------------------------------------------------------

// The file loses its second half while it is played. A seek there fails and leaves the
// stream where it was: the next read goes on from there with the sound of the whole file.
TEST(OggDamage, AFailedSeekLeavesTheStreamWhereItWas) {
    ScratchDir dir;
    for (Codec c : {Codec::kVorbis, Codec::kOpus}) {
        SCOPED_TRACE(NameOf(c));
        const std::string p = MakeSource(dir, c, NameOf(c), 3.3);
        if (HasFatalFailure()) return;
        const HSTREAM whole = OpenDecode(p);
        ASSERT_NE(whole, 0u);
        const auto all = PullAll(whole);
        BASS_StreamFree(whole);

        const HSTREAM h = OpenDecode(p);
        ASSERT_NE(h, 0u);
        const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        ASSERT_EQ(len, all.size() * 2);
        constexpr std::size_t kAt = 20000;
        std::vector<std::int16_t> buf(kAt * 2);
        ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), kAt * 4), kAt * 4);
        std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);

        EXPECT_FALSE(BASS_ChannelSetPosition(h, len - 4000, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), kAt * 4);
        buf.assign(2000, 0);
        EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 4000), 4000u);
        EXPECT_LE(MaxDifference(buf, 0, all, kAt * 2, 2000), 2u);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), (kAt + 1000) * 4);
        BASS_StreamFree(h);
    }
}

}  // namespace
