// FLAC files decoded with libFLAC directly, one frame at a time. At open one pass over the file
// indexes its intact frames (FlacIndex.h: both checksums match, in the order of the file, of
// the stream's format); the length is what the index holds, reading decodes the indexed frames
// in order, each with libFLAC started afresh at its first byte and reading no further than its
// last, and a seek finds its frame in the index. So the length, the read and the seek cannot
// judge a frame differently, and the work is linear in the file's size.
//
// The format comes from the frames, not from STREAMINFO (see FlacIndex.h). A frame whose header
// leaves rate or bits per sample to STREAMINFO gets STREAMINFO's value; when that value is
// absurd the file is refused at open. A STREAMINFO that merely disagrees with the frames (one
// damaged byte) thus loses no sound. A frame that the index holds but libFLAC refuses after
// all plays as silence of its length, so that the length holds.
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
