// Replays through the fuzz targets' checks every input that once made one of them fail
// (tests/fuzz/regressions/FORMAT/NAME), and the valid fixtures, which must pass them as well.
// An input whose fault is not mended yet is listed in tests/fuzz/regressions/known_failing.txt
// ("FORMAT/NAME reason") and skipped with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tests/fuzz/decoder_checks.h"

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

std::vector<Input> Regressions() {
    std::vector<Input> inputs;
    const fs::path root = TAMBERLO_FUZZ_REGRESSIONS;
    if (!fs::is_directory(root)) return inputs;
    for (const auto& dir : fs::directory_iterator(root)) {
        if (!dir.is_directory()) continue;
        const auto format = FuzzFormatNamed(dir.path().filename().string());
        if (!format) continue;
        for (const auto& file : fs::directory_iterator(dir.path()))
            if (file.is_regular_file())
                inputs.push_back(
                    {*format, file.path().string(),
                     dir.path().filename().string() + "/" + file.path().filename().string()});
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.key < b.key; });
    return inputs;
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

class DecoderChecks : public testing::TestWithParam<Input> {};

TEST_P(DecoderChecks, Hold) {
    const Input& input = GetParam();
    const auto known = KnownFailing();
    if (const auto it = known.find(input.key); it != known.end())
        GTEST_SKIP() << "known failing: " << it->second;
    const std::string bytes = ReadBytes(input.path);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    ASSERT_TRUE(ReachesFormat(input.format, data, bytes.size()))
        << input.key << " does not reach the " << NameOf(input.format) << " decoder";
    ScratchDir dir;
    EXPECT_EQ(CheckDecoding(data, bytes.size(), dir.Path("input")), "") << input.key;
}

INSTANTIATE_TEST_SUITE_P(Regressions, DecoderChecks, testing::ValuesIn(Regressions()), TestName);
INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderChecks, testing::ValuesIn(Fixtures()), TestName);

}  // namespace
