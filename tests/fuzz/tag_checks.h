// The checks that tag reading must pass on any input, shared by the tag fuzz target and by the
// test suite, which replays the inputs that once broke them.
//
// Threads: a check reads the tags of one scratch file on the calling thread; checks on
// different scratch paths may run on different threads.
#pragma once

#include <cstddef>
#include <string>

namespace audiotest {

// Writes the bytes to `scratch` and reads its tags with every placeholder, once as each kind
// of container the decoders tell apart and once as an unknown kind. Each reading must return
// valid UTF-8 no longer than the input can account for; the unknown kind, no tags at all. Empty
// when every reading holds; otherwise what broke. A crash, a hang or a sanitizer report is a
// failure of its own.
std::string CheckTags(const unsigned char* data, std::size_t size, const std::string& scratch);

}  // namespace audiotest
