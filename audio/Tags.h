// Tag reading for TAGS_Read. Any thread (TagLib objects are local to the call).
#pragma once

#include <string>

#include "audio/Decoder.h"

namespace tamberlo::audio {

// The format with "%TITL", "%ARTI", "%ALBM", "%GNRE" and "%YEAR" replaced by the tags of the
// file at `path` (UTF-8); a tag the file lacks, or an unreadable file, gives the empty text.
// Every other character of the format is kept. `kind` is the file's type as its content
// showed it to the decoder; it is used where the file's name suggests another type. A file
// of an unknown kind gives the empty text for every tag.
std::string FormatTags(const std::string& path, Container kind, const std::string& format);

}  // namespace tamberlo::audio
