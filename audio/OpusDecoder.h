// Ogg Opus files decoded with libogg and libopus directly.
//
// As for Vorbis, a counting pass at open sums every packet's duration (each packet states
// it in its first byte), so the length is what the packets hold. The header's pre-skip is
// cut from the front; the last page's granule position cuts the back only where it agrees
// with the page before it (it cuts no more than the last page's own packets hold) and only by
// as much as an encoder can pad (one largest packet and the pre-skip), so a claim of hours or
// of half the file, or a damaged position on either page, changes nothing. Seeks restart the
// codec at a noted page half a second before the target and decode that pre-roll unheard, so
// that the codec's state has converged to what a decode from the start gives, and land on
// the exact sample.
//
// Threads: as for every decoder, the owner serialises all calls.
#pragma once

#include <memory>
#include <string>

#include "audio/Decoder.h"

namespace tamberlo::audio {

// nullptr when the file holds no Opus stream, announces an absurd format, or no sound.
std::unique_ptr<Decoder> OpenOggOpus(const std::string& path);

}  // namespace tamberlo::audio
