// Text arguments of the audio layer: UTF-16 (the GUI's strings) or UTF-8, to UTF-8 for the
// file system and the encoder's command line. Any thread; no shared state.
#pragma once

#include <string>

namespace tamberlo::audio {

// `text` is a NUL-terminated char16_t string when `utf16` is set, else NUL-terminated UTF-8.
// Unpaired surrogates become U+FFFD. nullptr gives the empty text.
std::string ArgumentToUtf8(const void* text, bool utf16);

}  // namespace tamberlo::audio
