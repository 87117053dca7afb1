// Form URL encoding of 8-bit text, byte by byte, as the message service reads it.
// Any thread; pure function.
#pragma once

#include <string>

// Up to the end or the first zero byte: A-Z, a-z, 0-9 and * @ . _ - $ ! ' ( ) are copied, a
// space becomes "+", every other byte "%" and two uppercase hexadecimal digits.
std::string HTTPEncode(const std::string& bytes);
