#include "app/StreamTags.h"

#include <iterator>
#include <utility>

namespace {
// Each tag's name and its code in the tag reader's format, in the order of the lines.
constexpr const char* kTags[][2] = {{"TITLE", "%TITL"},
                                    {"ARTIST", "%ARTI"},
                                    {"ALBUM", "%ALBM"},
                                    {"GENRE", "%GNRE"},
                                    {"YEAR", "%YEAR"}};

std::string TagLine(const char* name, std::string_view value) {
    std::string line(name);
    line += '\x1E';
    line += value;
    return line;
}

// Whether `lines` are the five tag lines in their order, which they are exactly when no value
// holds a line break.
bool AreTagLines(const std::vector<std::string>& lines) {
    if (lines.size() != std::size(kTags)) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(TagLine(kTags[i][0], {}), 0) != 0) return false;
    }
    return true;
}

std::string_view TextOf(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}
}  // namespace

std::string StreamTagFormat() {
    std::string format;
    for (const auto& tag : kTags) {
        format += TagLine(tag[0], tag[1]);
        format += '\n';
    }
    return format;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void ReadStreamTags(DWORD stream, std::vector<std::string>& tags) {
    tags.clear();
    std::vector<std::string> lines =
        SplitTextLines(TextOf(TAGS_Read(stream, StreamTagFormat().c_str())));
    if (AreTagLines(lines)) {
        tags = std::move(lines);
        return;
    }
    // A value with a line break: its rest would be a line of its own, and one such as
    // "ARTIST\x1E..." in a title would stand in for the real artist. So each tag is asked for
    // alone, and each value ends at its first line break.
    for (const auto& tag : kTags) {
        const std::vector<std::string> value = SplitTextLines(TextOf(TAGS_Read(stream, tag[1])));
        tags.push_back(TagLine(tag[0], value.empty() ? std::string_view() : value.front()));
    }
}
