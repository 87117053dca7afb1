#include "app/StreamTags.h"

std::string StreamTagFormat() {
    static const char* const kTags[][2] = {{"TITLE", "%TITL"},
                                           {"ARTIST", "%ARTI"},
                                           {"ALBUM", "%ALBM"},
                                           {"GENRE", "%GNRE"},
                                           {"YEAR", "%YEAR"}};
    std::string format;
    for (const auto& tag : kTags) {
        format += tag[0];
        format += '\x1E';
        format += tag[1];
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
    const std::string format = StreamTagFormat();
    const char* text = TAGS_Read(stream, format.c_str());
    tags = SplitTextLines(text != nullptr ? std::string_view(text) : std::string_view());
}
