/*
 * Form-encodes bytes up to the first zero byte: letters, digits and the marks in kKept stay, a
 * space becomes "+", and any other byte becomes "%" and two hex digits.
 */
#include "platform/HttpEncode.h"

#include <cstring>

std::string HTTPEncode(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr char kKept[] = "*@._-$!'()";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0) break;
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            std::strchr(kKept, ch) != nullptr) {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble first: byte 0xE3 gives "%E3".
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}
