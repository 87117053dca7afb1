// Tag reading for TAGS_Read. Any thread (TagLib objects are local to the call).
#pragma once

#include <string>

namespace tamberlo::audio {

// The format with "%TITL", "%ARTI", "%ALBM", "%GNRE" and "%YEAR" replaced by the tags of the
// file at `path` (UTF-8); a tag the file lacks, or an unreadable file, gives the empty text.
// Every other character of the format is kept.
std::string FormatTags(const std::string& path, const std::string& format);

}  // namespace tamberlo::audio
