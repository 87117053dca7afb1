// FLAC files decoded with libFLAC directly, one frame at a time: the decoder finds each frame
// header itself (sync code, codes, number, CRC-8), starts libFLAC afresh right there and lets it
// read no further than such a frame can take; a frame counts only if both its checksums match.
// Every refusal moves one byte past the header it refused, and libFLAC reads no more, over a
// walk, than a fixed allowance plus a few times the bytes the walk has covered (a header that
// is false claims a frame it cannot hold), so opening, reading and seeking take time linear in
// the file's size.
//
// The format comes from the frames, not from STREAMINFO: the first intact frame sets channel
// count, rate and bits per sample, and a later frame that states another format is damage and
// passed over. A frame whose header leaves rate or bits per sample to STREAMINFO gets
// STREAMINFO's value; when that value is absurd the file is refused at open. A STREAMINFO that
// merely disagrees with the frames (one damaged byte) thus loses no sound.
//
// Sample positions come from each frame header alone: a sample number where the blocking-
// strategy bit says so, else the frame number times the stream's block size (its first intact
// frame's). No number is believed on its own. Two intact frames in a row agree when the second
// continues the first exactly, or leaves a gap that the bytes between them could have held
// (each such frame the smallest the format allows, with the stream's block size); a frame is
// placed by its number when a neighbour continues it exactly, or when both neighbours leave
// such gaps (the start of the sound and the end of the file leave one). Any other frame is
// passed over, and silence stands in for it only as far as its bytes could have held. So the
// length, found at open from the last frames of the file as a read would judge them, is what
// decodes and never more than the file's bytes could hold; a recording cut out of a longer
// stream keeps the numbers it had there. Seeks bisect over the file on the same judgement.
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
