// The index of a FLAC file's intact frames, made by one pass over the file at open: where each
// frame lies, how many samples it holds and where they play. Reading, the length and seeking all
// come from it, so they cannot judge a frame differently.
//
// A frame is intact when its header parses with a matching CRC-8, its subframe headers are
// well formed and leave room for its samples, and the CRC-16 of its bytes matches, the frame
// ending where the next frame header (or the file) begins. FLAC's CRC-16 is linear: with the
// checksum P(i) of the file's first i bytes, normalised as N(i) = P(i)·x^(-8i) modulo the
// polynomial, a frame from s to e checks out exactly when N(s) == N(e). The pass keeps each
// header that waits for its end in a table under its N and settles it at the first place
// further on with the same N, so that a false header every few bytes costs one table entry,
// never a decode. A frame whose end is not marked by a header (a tag follows it, or the next
// header is damaged) is checked with a real decode, within a work bound per damaged stretch
// that the first header of the stretch never meets.
//
// The format is that of the first run of three frames that follow each other byte for byte
// with one rate and channel count (the first longest run in a file without one). Frames of
// another format are damage, and a run of three of them ends the stream there: a file
// joined from parts of one format plays whole, a part of another format ends it.
//
// Every intact frame of the format plays, in the order of the file. A frame number only tells
// how much a damaged stretch between two intact frames held: silence stands for it when both
// numbers agree that frames are missing and the bytes between could have held that many
// (the start of the audio counts as sample 0). A number that goes back, or jumps further than
// the bytes could carry, or frames that touch, add no silence and drop no frame.
//
// The pass reads the whole file once (a checksum over every byte, a header parse at every sync
// code): about 70 ms for a 20-minute file of 100 MB, where the program opens files.
//
// Threads: plain functions and objects of the caller's thread; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/SourceFile.h"

namespace tamberlo::audio {

// Decodes the frame that starts at `at` with a real decoder that reads nothing at or past
// `limit`: the offset just past the frame, or 0 when it does not decode intact.
class FlacFrameProbe {
public:
    virtual std::uint64_t EndOf(std::uint64_t at, std::uint64_t limit) = 0;

protected:
    ~FlacFrameProbe() = default;
};

struct FlacIndexedFrame {
    std::uint64_t start = 0;  // bytes [start, end) of the file
    std::uint64_t end = 0;
    std::uint64_t out = 0;  // the stream position of its first sample
    std::uint32_t count = 0;
};

struct FlacIndex {
    enum class Result { kOk, kNoSound, kAbsurdFormat };
    Result result = Result::kNoSound;
    std::uint32_t rate = 0;
    std::uint32_t chans = 0;
    std::uint32_t maxCount = 0;  // the largest frame's samples
    std::vector<FlacIndexedFrame> frames;  // in file order, their positions ascending
    std::uint64_t length = 0;
};

// Indexes the frames from `audioStart` (just past the metadata) to the end of the file.
// `infoRate` and `infoBps` are STREAMINFO's, for frames that leave theirs to it; when such a
// frame is found intact and that value is absurd, the file is refused (kAbsurdFormat) at once.
// May throw std::bad_alloc.
FlacIndex IndexFlacFrames(FileWindow& window, std::uint64_t audioStart, std::uint32_t infoRate,
                          std::uint32_t infoBps, FlacFrameProbe& probe);

}  // namespace tamberlo::audio
