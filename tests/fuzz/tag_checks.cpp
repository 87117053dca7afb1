#include "tag_checks.h"

#include <cstdint>

#include "audio/Decoder.h"
#include "audio/Tags.h"
#include "decoder_checks.h"

namespace audiotest {

namespace {

using tamberlo::audio::Container;

// Every placeholder, between separators that show where each value ends.
constexpr char kFormat[] = "<%TITL|%ARTI|%ALBM|%GNRE|%YEAR>";
constexpr std::size_t kPlaceholders = 5;
constexpr std::size_t kPlaceholderLength = 5;

// The longest value one byte of a file can account for. A compressed ID3v2 frame inflates
// at most 1032 times (deflate's limit), and each byte of Latin-1 becomes at most two bytes of
// UTF-8 (two bytes of UTF-16 at most three); a genre number of one or two digits becomes a
// name of at most 22 bytes. A value beyond this came from a length the reader believed
// without reading it.
constexpr std::uint64_t kValueBytesPerInputByte = 2 * 1032;
constexpr std::uint64_t kValueBytesFixed = 64;

const char* KindName(Container kind) {
    switch (kind) {
        case Container::kUnknown:
            return "unknown";
        case Container::kMpeg:
            return "MPEG";
        case Container::kWav:
            return "WAV";
        case Container::kAiff:
            return "AIFF";
        case Container::kFlac:
            return "FLAC";
        case Container::kOggVorbis:
            return "Ogg Vorbis";
        case Container::kOggOpus:
            return "Ogg Opus";
    }
    return "?";
}

// Offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or npos when all of it does.
std::size_t FirstBadUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0, min = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return i;
        }
        if (s.size() - i <= n) return i;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += n + 1;
    }
    return std::string::npos;
}

std::string Check(const unsigned char* data, std::size_t size, const std::string& scratch) {
    if (!WriteScratch(scratch, data, size)) return "cannot write the scratch file " + scratch;
    const std::uint64_t bound = sizeof kFormat - 1 - kPlaceholders * kPlaceholderLength +
                                kPlaceholders * (kValueBytesPerInputByte * size + kValueBytesFixed);
    for (const Container kind :
         {Container::kMpeg, Container::kWav, Container::kAiff, Container::kFlac,
          Container::kOggVorbis, Container::kOggOpus, Container::kUnknown}) {
        const std::string out = tamberlo::audio::FormatTags(scratch, kind, kFormat);
        const std::string as = std::string(" read as ") + KindName(kind);
        if (out.size() > bound)
            return std::to_string(out.size()) + " bytes of tags from " + std::to_string(size) +
                   " bytes (at most " + std::to_string(bound) + ")" + as;
        if (const std::size_t at = FirstBadUtf8(out); at != std::string::npos)
            return "not UTF-8 at byte " + std::to_string(at) + " of the tags" + as;
        if (out.size() < 2 || out.front() != '<' || out.back() != '>')
            return "the format's own characters were not kept" + as;
        if (kind == Container::kUnknown && out != "<||||>") return "tags were read" + as;
    }
    return {};
}

}  // namespace

std::string CheckTags(const unsigned char* data, std::size_t size, const std::string& scratch) {
    return FailureOf([&] { return Check(data, size, scratch); });
}

}  // namespace audiotest
