// WAV, AIFF and the other plain formats, read with libsndfile. The length is what the header
// states, bounded by what the file's bytes can hold in the stated coding; should the library
// deliver less, silence stands for the rest, so that the length holds.
//
// A joined file (SndfileParts.h: one WAV after another, one AIFF after another) plays its parts
// in order, each read by libsndfile as a file of its own and bounded by its own bytes, for as
// long as they share the first part's rate, channel count and coding (one reader serves them
// all); the first part of another format, or one libsndfile refuses, ends the stream. A part
// of no sound adds nothing. A seek finds its part and seeks inside it by the same rule as in a
// file alone: by byte offset where the coding allows it, else reading the part again from its
// start up to the frame, as the linear read went.
//
// Threads: as for every decoder, the owner serialises all calls.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

#include "audio/Decoder.h"

namespace tamberlo::audio {

// Opens the file's first part as libsndfile sees it, to learn its format, and closes it again.
// False when libsndfile refuses it.
bool ProbeSndfile(const std::string& path, SF_INFO& info);

// nullptr when libsndfile refuses the file (its first part), or the file states no length or
// an absurd format.
std::unique_ptr<Decoder> OpenSndfile(const std::string& path);

}  // namespace tamberlo::audio
