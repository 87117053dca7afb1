// The checks that every decoder must pass on any input, shared by the fuzz targets (one per
// format) and by the test suite, which replays the inputs that once broke them.
//
// Threads: a check opens, reads and seeks one decoder on the calling thread; checks on
// different scratch paths may run on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audiotest {

// The decoders the fuzz targets aim at. kPlain is everything libsndfile reads (WAV, AIFF, ...).
enum class FuzzFormat { kFlac, kVorbis, kOpus, kMp3, kPlain };

const char* NameOf(FuzzFormat f);
std::optional<FuzzFormat> FuzzFormatNamed(std::string_view name);

// True when the decoder chooser sends a file starting with these bytes the format's way: its
// marker for FLAC, an Ogg page that starts with the codec's header for Vorbis and Opus, an ID3
// tag or a frame sync for MP3, none of those for the plain formats. A target passes over
// other inputs, so that its corpus keeps to its own decoder.
bool ReachesFormat(FuzzFormat f, const unsigned char* data, std::size_t size);

// What `check` returns (its failure, or empty), or the exception that escaped it as a failure.
template <typename Check>
std::string FailureOf(Check&& check) {
    try {
        return check();
    } catch (const std::exception& e) {
        return std::string("an exception escaped: ") + e.what();
    } catch (...) {
        return "an exception escaped";
    }
}

// The most sample frames one byte of the format can stand for: a length beyond it can only
// come from a number the decoder believed without decoding it.
std::uint64_t MostFramesPerByte(FuzzFormat f);

// Writes the bytes to the file at `path`, replacing it; false when that failed.
bool WriteScratch(const std::string& path, const unsigned char* data, std::size_t size);

// What a check opened, for checks that go on to compare the sound.
struct Decoded {
    bool opened = false;
    std::uint32_t rate = 0;
    std::uint32_t chans = 0;
    std::uint64_t frames = 0;
    bool kept = false;                  // samples holds the whole linear read
    std::vector<std::int16_t> samples;  // interleaved
};

// Writes the bytes to `scratch`, opens them through the decoder chooser and checks what it
// opened: a length the bytes can hold, reads that agree with the length and the position,
// and reads after seeks (to the start, the middle, places the input picks, near the end, the
// end) that hear what the linear read heard there: exactly for FLAC and the plain formats,
// within one step for MP3, Vorbis and Opus, from the seek's target on. A seek within the
// length must land; one past it must fail and leave the position. Empty when every check
// holds; otherwise what broke. A crash or a sanitizer report is a failure of its own.
// With `decoded`, tells what opened, and keeps the linear read when it is at most
// `keepAtMost` frames long.
std::string CheckDecoding(const unsigned char* data, std::size_t size, const std::string& scratch,
                          Decoded* decoded = nullptr, std::uint64_t keepAtMost = 0);

}  // namespace audiotest
