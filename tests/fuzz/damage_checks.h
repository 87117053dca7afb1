// The damage targets' check: a genuine file of one format (GenuineFiles), damaged as the input
// describes, must cost only the sound of the codec frames the damage touches.
//
// The input: byte 0 picks the genuine file (low four bits) and, for a join, the second one
// (high four bits); byte 1 the kind of damage (low three bits: flip bits, zero, randomise,
// delete, insert, join two files, renumber FLAC frames; bit 3: mend the checksums of the
// touched Ogg pages or FLAC frames afterwards, so that the damage reaches the codec); bytes 2-4
// where it starts (a fraction of the file, or of its frames for renumbering); bytes 5-6 its
// length; the rest the bytes it writes (the mask, the random or inserted bytes, the new frame
// numbers).
//
// The damaged file must pass CheckDecoding (its seeks hear what its linear read hears); then
// its sound is compared with the genuine file's decode:
// - Before the damage: every unit whose bytes lie wholly before the first changed byte (less
//   the unit before the damage for MP3, whose decoder may check a frame by the next header)
//   plays exactly, at the same place.
// - After it: from the first unit whose sound depends on no changed byte (for MP3 through the
//   bit reservoir and the overlap with the frame before), plus one unit for the decoder's
//   resync (and half a second for Opus's predictors to settle), the genuine sound plays to
//   its end, contiguous (within one step for the lossy formats), after the sound before the
//   damage and no later than the sound the damaged stretch held plus what the changed bytes
//   could hold; nothing follows it but what an MP3 decoder cannot trim without the header.
//   Not checked where it cannot hold: after damage to the header (the stream's format, an MP3
//   encoder's delay), after a change of length in a PCM file, which has no frame sync, and
//   after a joined Ogg stream's first link.
// - A join (the second file's bytes after the first's) plays the first whole, then the
//   second from its first unit on; the second's header counts as the damaged stretch.
// - Renumbered FLAC frames: the frames renumbered may be lost, but their numbers add no sound.
//
// Threads: as CheckDecoding.
#pragma once

#include <cstddef>
#include <string>

namespace audiotest {

enum class FuzzFormat;

std::string CheckDamage(FuzzFormat format, const unsigned char* data, std::size_t size,
                        const std::string& scratch);

}  // namespace audiotest
