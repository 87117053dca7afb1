// The output mix: what the device hears, made from the rings of the playing channels.
//
// Threads: SDL's audio thread calls it through the device callback. A test may call it while
// the output is stopped (BASS_Stop), when SDL does not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/AudioLib.h"

namespace tamberlo::audio {

// Mixes `frames` stereo frames at the device rate into `out`: every playing channel's next
// frames times its volume, summed and clipped to 16 bits; silence where nothing plays.
void MixOutput(std::int16_t* out, std::size_t frames);

// Stereo frames at the device rate that a playable channel has ready for the mix (0 for a
// decoding channel or an unknown handle). A channel's procedures see a block before it is
// queued here, so a test that pulls the mix itself waits on this, not on its procedures.
std::size_t QueuedFrames(DWORD handle);

}  // namespace tamberlo::audio
