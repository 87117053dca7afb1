// Replays through the fuzz targets' checks every input that once made one of them fail
// (tests/fuzz/regressions/FORMAT/NAME through the decoder's checks, tests/fuzz/regressions/
// FORMAT_damage/NAME through the damage check, tests/fuzz/regressions/tags/NAME through the
// tag reader's), and the valid fixtures, which must pass them as well.
// An input whose fault is not mended yet is listed in tests/fuzz/regressions/known_failing.txt
// ("FORMAT/NAME reason") and skipped with its reason. Also: the checksum repair the FLAC and
// Ogg targets apply after each mutation makes damaged frames and pages whole again.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "tests/fuzz/damage_checks.h"
#include "tests/fuzz/decoder_checks.h"
#include "tests/fuzz/tag_checks.h"

using namespace audiotest;

namespace {

namespace fs = std::filesystem;

struct Input {
    FuzzFormat format;
    std::string path;
    std::string key;  // FORMAT/NAME
};

void PrintTo(const Input& input, std::ostream* os) {
    *os << input.key;
}

// The decoder's format a folder of regression inputs is for: FORMAT or FORMAT_damage.
std::optional<FuzzFormat> FolderFormat(const std::string& folder) {
    const std::string suffix = "_damage";
    if (folder.size() > suffix.size() &&
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0)
        return FuzzFormatNamed(folder.substr(0, folder.size() - suffix.size()));
    return FuzzFormatNamed(folder);
}

bool IsDamageFolder(const std::string& folder) {
    return FolderFormat(folder).has_value() && !FuzzFormatNamed(folder).has_value();
}

// The committed inputs of the folders whose names `take` accepts (with the decoder's format,
// where the folder names one).
template <typename Take>
std::vector<Input> Regressions(Take take) {
    std::vector<Input> inputs;
    const fs::path root = TAMBERLO_FUZZ_REGRESSIONS;
    if (!fs::is_directory(root)) return inputs;
    for (const auto& dir : fs::directory_iterator(root)) {
        const std::string folder = dir.path().filename().string();
        if (!dir.is_directory() || !take(folder)) continue;
        const FuzzFormat format = FolderFormat(folder).value_or(FuzzFormat::kPlain);
        for (const auto& file : fs::directory_iterator(dir.path()))
            if (file.is_regular_file())
                inputs.push_back(
                    {format, file.path().string(), folder + "/" + file.path().filename().string()});
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.key < b.key; });
    return inputs;
}

std::vector<Input> DecoderRegressions() {
    return Regressions(
        [](const std::string& folder) { return FuzzFormatNamed(folder).has_value(); });
}

std::vector<Input> DamageRegressions() {
    return Regressions(IsDamageFolder);
}

std::vector<Input> TagRegressions() {
    return Regressions([](const std::string& folder) { return folder == "tags"; });
}

std::vector<Input> Fixtures() {
    const struct {
        FuzzFormat format;
        const char* name;
    } files[] = {{FuzzFormat::kPlain, "mono.wav"},    {FuzzFormat::kPlain, "six.wav"},
                 {FuzzFormat::kMp3, "cbr_tag.mp3"},   {FuzzFormat::kMp3, "vbr_notag.mp3"},
                 {FuzzFormat::kVorbis, "vorbis.ogg"}, {FuzzFormat::kFlac, "tagged.flac"},
                 {FuzzFormat::kFlac, "nolength.flac"}};
    std::vector<Input> inputs;
    for (const auto& f : files)
        inputs.push_back({f.format, Fixture(f.name), std::string(NameOf(f.format)) + "/" + f.name});
    return inputs;
}

// FORMAT/NAME -> why it still fails.
std::map<std::string, std::string> KnownFailing() {
    std::map<std::string, std::string> known;
    std::ifstream in(std::string(TAMBERLO_FUZZ_REGRESSIONS) + "/known_failing.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key, reason;
        fields >> key;
        std::getline(fields >> std::ws, reason);
        known[key] = reason;
    }
    return known;
}

std::string TestName(const testing::TestParamInfo<Input>& info) {
    std::string name = info.param.key;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Why the input still fails, when it is listed as known failing.
std::optional<std::string> KnownFailingReason(const Input& input) {
    const auto known = KnownFailing();
    const auto it = known.find(input.key);
    if (it == known.end()) return std::nullopt;
    return it->second;
}

// Runs `check` on the input's bytes, which must pass it, unless it is listed as known failing.
template <typename Check>
void ReplayHolds(const Input& input, Check check) {
    if (const auto reason = KnownFailingReason(input)) GTEST_SKIP() << "known failing: " << *reason;
    const std::string bytes = ReadBytes(input.path);
    ScratchDir dir;
    EXPECT_EQ(check(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    dir.Path("input")),
              "")
        << input.key;
}

class DecoderChecks : public testing::TestWithParam<Input> {};

TEST_P(DecoderChecks, Hold) {
    const Input& input = GetParam();
    ReplayHolds(input, [&](const unsigned char* data, std::size_t size, const std::string& scratch) {
        if (!ReachesFormat(input.format, data, size))
            return input.key + " does not reach the " + NameOf(input.format) + " decoder";
        return CheckDecoding(data, size, scratch);
    });
}

INSTANTIATE_TEST_SUITE_P(Regressions, DecoderChecks, testing::ValuesIn(DecoderRegressions()),
                         TestName);
INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderChecks, testing::ValuesIn(Fixtures()), TestName);

// Damage done to a genuine file, as the damage targets' inputs describe it: the sound outside
// the frames it touched plays as the genuine file's does.
class DamageChecks : public testing::TestWithParam<Input> {};

TEST_P(DamageChecks, Hold) {
    ReplayHolds(GetParam(), [&](const unsigned char* data, std::size_t size, const std::string& scratch) {
        return CheckDamage(GetParam().format, data, size, scratch);
    });
}

INSTANTIATE_TEST_SUITE_P(Regressions, DamageChecks, testing::ValuesIn(DamageRegressions()),
                         TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DamageChecks);

// Tag reading, as every kind of container, on the inputs that once broke it and on the
// fixtures, which must pass the checks too.
class TagChecks : public testing::TestWithParam<Input> {};

TEST_P(TagChecks, Hold) {
    ReplayHolds(GetParam(), CheckTags);
}

INSTANTIATE_TEST_SUITE_P(Regressions, TagChecks, testing::ValuesIn(TagRegressions()), TestName);
INSTANTIATE_TEST_SUITE_P(Fixtures, TagChecks, testing::ValuesIn(Fixtures()), TestName);

// What libFLAC makes of a file: its samples, the checksum failures it reports, and where each
// frame ends.
struct FlacRun {
    std::vector<std::int32_t> samples;
    int crcErrors = 0;
    int otherErrors = 0;
    std::vector<std::uint64_t> frameEnds;
};

FlacRun DecodeFlac(const std::string& path) {
    FlacRun run;
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* f,
                          const FLAC__int32* const buffer[], void* self) {
        auto* r = static_cast<FlacRun*>(self);
        for (unsigned i = 0; i < f->header.blocksize; ++i)
            for (unsigned c = 0; c < f->header.channels; ++c) r->samples.push_back(buffer[c][i]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                          void* self) {
        auto* r = static_cast<FlacRun*>(self);
        ++(status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH ? r->crcErrors
                                                                          : r->otherErrors);
    };
    EXPECT_EQ(FLAC__stream_decoder_init_file(dec, path.c_str(), write, nullptr, error, &run),
              FLAC__STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_metadata(dec));
    for (;;) {
        if (!FLAC__stream_decoder_process_single(dec)) break;
        if (FLAC__stream_decoder_get_state(dec) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
        FLAC__uint64 at = 0;
        if (FLAC__stream_decoder_get_decode_position(dec, &at)) run.frameEnds.push_back(at);
    }
    FLAC__stream_decoder_delete(dec);
    return run;
}

// Pages libogg takes and stretches of bytes it refuses.
std::pair<int, int> OggPagesAndRefusals(const std::string& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buf, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    int pages = 0, refusals = 0;
    ogg_page page;
    for (long r; (r = ogg_sync_pageseek(&sync, &page)) != 0;) ++(r > 0 ? pages : refusals);
    ogg_sync_clear(&sync);
    return {pages, refusals};
}

unsigned char* Bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

// Every frame's CRC-16 broken: libFLAC refuses each frame; after the repair it takes them all
// and they decode to the same samples (the CRC-8 of every header is rewritten too).
TEST(ChecksumRepair, FlacFramesAreWholeAgain) {
    ScratchDir dir;
    const FlacRun before = DecodeFlac(Fixture("tagged.flac"));
    ASSERT_EQ(before.crcErrors + before.otherErrors, 0);
    ASSERT_GT(before.frameEnds.size(), 5u);
    std::string bytes = ReadBytes(Fixture("tagged.flac"));
    for (const std::uint64_t end : before.frameEnds) {
        bytes[end - 1] = static_cast<char>(bytes[end - 1] ^ 0x5A);
        bytes[end - 2] = static_cast<char>(bytes[end - 2] ^ 0xA5);
    }
    const std::string damaged = dir.Path("damaged.flac");
    WriteBytes(damaged, bytes);
    EXPECT_EQ(DecodeFlac(damaged).crcErrors, static_cast<int>(before.frameEnds.size()));

    RepairFlacChecksums(Bytes(bytes), bytes.size());
    const std::string repaired = dir.Path("repaired.flac");
    WriteBytes(repaired, bytes);
    const FlacRun after = DecodeFlac(repaired);
    EXPECT_EQ(after.crcErrors + after.otherErrors, 0);
    EXPECT_EQ(after.samples, before.samples);
}

// A changed byte in every page's body: libogg refuses each page until the repair.
TEST(ChecksumRepair, OggPagesAreWholeAgain) {
    std::string bytes = ReadBytes(Fixture("vorbis.ogg"));
    const auto [pages, refusals] = OggPagesAndRefusals(bytes);
    ASSERT_GT(pages, 3);
    ASSERT_EQ(refusals, 0);
    std::size_t at = 0;
    int changed = 0;
    while (at + 27 <= bytes.size()) {
        const std::size_t header = 27 + static_cast<unsigned char>(bytes[at + 26]);
        std::size_t body = 0;
        for (std::size_t k = 27; k < header; ++k) body += static_cast<unsigned char>(bytes[at + k]);
        if (body > 0) {
            bytes[at + header + body - 1] = static_cast<char>(bytes[at + header + body - 1] ^ 1);
            ++changed;
        }
        at += header + body;
    }
    ASSERT_EQ(changed, pages);
    EXPECT_LT(OggPagesAndRefusals(bytes).first, pages);

    RepairOggChecksums(Bytes(bytes), bytes.size());
    EXPECT_EQ(OggPagesAndRefusals(bytes), std::make_pair(pages, 0));
}
