/*
 * Converts a NUL-terminated text argument to a UTF-8 string. UTF-8 input is copied as it is;
 * UTF-16 input is decoded into code points, joining surrogate pairs, and each code point is
 * encoded by the helper.
 */
#include "audio/Text.h"

#include <cstdint>

namespace tamberlo::audio {

namespace {

// Encodes one code point as one to four UTF-8 bytes; for example, 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ArgumentToUtf8(const void* text, bool utf16) {
    if (text == nullptr) return {};
    if (!utf16) return std::string(static_cast<const char*>(text));
    const auto* s = static_cast<const char16_t*>(text);
    std::string out;
    for (std::size_t i = 0; s[i] != 0; ++i) {
        std::uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading one unit ahead stays inside the string because s[i] is nonzero; a terminator
            // there fails the low-surrogate test.
            const std::uint32_t next = s[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // For example, 0xD83D followed by 0xDE00 gives 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                // Only the high surrogate is replaced; the unit after it is decoded on the next
                // pass.
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace tamberlo::audio
