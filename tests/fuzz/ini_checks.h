// The checks that the settings file's reader and writer must pass on any file, for the ini
// fuzz target.
//
// Threads: a check works on one scratch file on the calling thread.
#pragma once

#include <cstddef>
#include <string>

namespace audiotest {

// Writes the bytes to `scratch` and reads it as the program reads its settings; then one value
// is changed, the file written back and read again. Every section and entry read before, and
// the numbers read from them, must survive the round trip (text beyond ASCII in a file that
// is not UTF-8 apart); the new value must read back; a file written back unchanged must be
// written back the same again. A refusal with the reader's message passes; any other
// exception fails. Empty when every check holds; otherwise what broke.
std::string CheckIni(const unsigned char* data, std::size_t size, const std::string& scratch);

}  // namespace audiotest
