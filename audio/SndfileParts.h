// Plain files joined one after another (`cat a.wav b.wav`, or two AIFFs), cut into the files
// they were made of, so that libsndfile can read each part as a file of its own: read whole, it
// parses the chunks after the first part's sound, meets the second part's RIFF or FORM marker
// and refuses the file.
//
// A part ends where its RIFF/FORM size field says, when the field is sane (at least 12, not
// 0xFFFFFFFF, inside the file) and another part of the same kind (the same marker and a form
// of the same container: WAVE, or AIFF/AIFC) starts there or one pad byte later. Otherwise its
// chunks are walked from the form type (at most kMostChunks of them) until one boundary holds
// another part: so a size left at 0 or too large by a streaming writer still ends the part
// where its last chunk does. A file whose first part is followed by no other is one part, the
// whole file, and is read as libsndfile reads it alone. RF64 and other containers are never
// cut. At most kMostParts parts are found; the rest of the file is not played. Every size read
// from the file is untrusted: each step moves forward, and the arithmetic cannot overflow.
//
// Threads: FindParts and OpenWindow may be called from any thread; a PartWindow and the handle
// libsndfile opened on it belong to one thread at a time (the decoder's owner serialises them).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

namespace tamberlo::audio {

constexpr std::size_t kMostParts = 4096;
constexpr int kMostChunks = 256;

// The bytes [begin, end) of a part.
struct PartBytes {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The parts of the open file `fd` of `size` bytes, in file order: one, [0, size), when the file
// is not a joined WAV or AIFF file.
std::vector<PartBytes> FindParts(int fd, std::uint64_t size);

// A part of an open file, which libsndfile reads as a file of its own through its virtual I/O.
// It must outlive the handle opened on it; it does not own `fd`.
struct PartWindow {
    int fd = -1;
    PartBytes bytes;
    std::int64_t pos = 0;  // from bytes.begin
};

// Opens the window with libsndfile for reading; nullptr when it refuses the bytes.
SNDFILE* OpenWindow(PartWindow& window, SF_INFO& info);

}  // namespace tamberlo::audio
