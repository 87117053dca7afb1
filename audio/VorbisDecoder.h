// Ogg Vorbis files decoded with libogg and libvorbis directly.
//
// The length comes from a counting pass over the whole file at open: every audio packet's
// sample count follows from its block size without decoding it, and the granule positions
// only trim a packet's edges the way the codec itself does. A last page that claims far more
// or far less than the packets hold therefore changes nothing but that trim, and a negative
// position (damage: positions count samples) counts as none. The same pass notes where
// packets start, so seeks restart the codec at a known page and land exactly.
//
// Threads: as for every decoder, the owner serialises all calls.
#pragma once

#include <memory>
#include <string>

#include "audio/Decoder.h"

namespace tamberlo::audio {

// nullptr when the file holds no Vorbis stream, announces an absurd format, or no sound.
std::unique_ptr<Decoder> OpenOggVorbis(const std::string& path);

}  // namespace tamberlo::audio
