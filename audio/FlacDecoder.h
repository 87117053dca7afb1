// FLAC files decoded with libFLAC directly.
//
// The length comes from the frames themselves: every frame header carries the number of its
// first sample, so the last intact frame of the file tells where the sound ends, whatever
// STREAMINFO claims (a wrong total, none at all, or the total of a file that was cut off).
// Seeks find their frame by bisection over the file on the same numbers.
//
// Threads: as for every decoder, the owner serialises all calls.
#pragma once

#include <memory>
#include <string>

#include "audio/Decoder.h"

namespace tamberlo::audio {

// nullptr when the file is not FLAC, announces an absurd format, or holds no intact frame.
std::unique_ptr<Decoder> OpenFlac(const std::string& path);

}  // namespace tamberlo::audio
