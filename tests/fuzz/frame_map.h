// Where the sound of a genuine file lies in its bytes: the codec frames (FLAC frames, MP3
// frames, Ogg pages, blocks of PCM or ADPCM), each with its bytes and the frames of output it
// decodes to. The damage targets use it to tell which sound a stretch of damaged bytes may
// cost. Read from files this project's seeds made, which are well formed: it is no decoder
// for damaged files.
//
// Threads: a plain function of its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

enum class FuzzFormat;

struct CodecUnit {
    std::uint64_t begin = 0;  // its bytes
    std::uint64_t end = 0;
    // The first byte its sound depends on: its own first byte, or earlier for an MP3 frame
    // whose main data starts in frames before it (the bit reservoir) or whose output overlaps
    // the frame before it.
    std::uint64_t dependsFrom = 0;
    std::uint64_t out0 = 0;  // the output frames it decodes to, [out0, out1)
    std::uint64_t out1 = 0;
};

struct FrameMap {
    std::uint64_t header = 0;  // bytes before the first unit: what the whole stream depends on
    std::vector<CodecUnit> units;
    // Units before the damage that may be lost as well (a decoder that checks a frame by the
    // header of the next), and units after it that may be lost while the decoder resyncs.
    unsigned unitsBefore = 0;
    unsigned unitsAfter = 0;
    // Output frames after those that the codec's state may take to settle (Opus predicts from
    // the packets before; its seeks decode this much ahead of the target too).
    std::uint64_t settle = 0;
    // Output frames that a decoder may add or keep at the start and the end when what it
    // trims there is lost with the header (an MP3 encoder's delay and padding).
    std::uint64_t edgeSlack = 0;
};

// Where the unit that starts at `at` of a (perhaps damaged) file of `format` ends by its own
// header (an Ogg page's segment table, an MP3 frame's bit rate): damage to such a header can
// swallow the units after it. `at` itself when no such header starts there.
std::uint64_t DeclaredEnd(FuzzFormat format, const std::string& bytes, std::uint64_t at);

// The map of a genuine file of `format` whose decode is `decodedFrames` long; no units when
// the bytes are not laid out as this project's encoders lay them out.
FrameMap MapFrames(FuzzFormat format, const std::string& bytes, std::uint64_t decodedFrames);

}  // namespace audiotest
