// The source's tags as the stream graph keeps them: one line per tag, the tag's name, the
// character 30 (U+001E), then its value. UTF-8 end to end, so that tags in any script
// survive. UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioLib.h"

// The tag request: "NAME\x1E%CODE" lines for TITLE, ARTIST, ALBUM, GENRE and YEAR, each
// followed by a line feed.
std::string StreamTagFormat();

// Splits text into lines at CR, LF or CR LF; a final line break ends the last line and does
// not start an empty one; empty text gives no lines.
std::vector<std::string> SplitTextLines(std::string_view text);

// Replaces `tags` with the five tag lines of the stream, always five and in the order of the
// request; a value that holds a line break ends there, and its rest is dropped, so that no
// tag's value can read as another tag.
void ReadStreamTags(DWORD stream, std::vector<std::string>& tags);
