// The tag lines of the source: the request sent to the tag reader and the split of its answer.
#include <gtest/gtest.h>

#include "app/StreamTags.h"

namespace {

using Lines = std::vector<std::string>;

TEST(StreamTags, RequestNamesEachTagAndItsCode) {
    EXPECT_EQ(StreamTagFormat(),
              "TITLE\x1E%TITL\nARTIST\x1E%ARTI\nALBUM\x1E%ALBM\nGENRE\x1E%GNRE\nYEAR\x1E%YEAR\n");
}

TEST(StreamTags, SplitAtLineBreaks) {
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"\n", {""}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        // A tag value holding a line break ends there; its rest becomes a line of its own.
        {"TITLE\x1E"
         "first\nsecond\nARTIST\x1E"
         "x\n",
         {"TITLE\x1E"
          "first",
          "second",
          "ARTIST\x1E"
          "x"}},
        {"TITLE\x1E夜に駆ける\n", {"TITLE\x1E夜に駆ける"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
}

}  // namespace
