// The checks that the settings file's reader and writer must pass on any file, for the ini
// fuzz target.
//
// Threads: a check works on one scratch file on the calling thread.
#pragma once

#include <cstddef>
#include <string>

namespace audiotest {

// Writes the bytes to `scratch` and reads it as the program reads its settings; then one value
// is changed, the file written back and read again. Both readings must be what the reading
// rules make of the file, decoded here independently (UTF-16 after its mark for all whole
// code units, UTF-8, or bytes where the text is not UTF-8); the written file must hold every
// line the original held, in the original's own code units or bytes, apart from the one value
// changed; the new value must read back; a file written back unchanged must be written back
// the same again. A refusal with the reader's message passes; any other exception fails.
// Empty when every check holds; otherwise what broke.
std::string CheckIni(const unsigned char* data, std::size_t size, const std::string& scratch);

}  // namespace audiotest
