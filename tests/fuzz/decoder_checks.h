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

// Writes the bytes to the file at `path`, replacing it; false when that failed.
bool WriteScratch(const std::string& path, const unsigned char* data, std::size_t size);

// Writes the bytes to `scratch`, opens them through the decoder chooser and checks what it
// opened: a length the bytes can hold, reads that agree with the length and the position,
// and seeks that either land or leave the position as it was. Empty when every check holds;
// otherwise what broke. A crash or a sanitizer report is a failure of its own.
std::string CheckDecoding(const unsigned char* data, std::size_t size, const std::string& scratch);

}  // namespace audiotest
