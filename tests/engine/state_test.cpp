/*
 * Checks that a fresh TMainWindowState holds the component settings and empty handles the
 * reduction relies on, that TagValue looks up tag lines by name, and that TMemoryStream reads,
 * writes, seeks and resizes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/engine/MainWindowState.h"
#include "app/engine/MemoryStream.h"

TEST(MainWindowState, ComponentsCarryTheSettingsTheReductionReliesOn) {
    TMainWindowState s;
    for (const TWaveFFT* c : {&s.WaveFFT1, &s.WaveFFT2}) {
        EXPECT_EQ(c->Count(), 2);
        EXPECT_EQ(c->SamplingRate(), 44100.0);
        EXPECT_EQ(c->WindowType(), TWindowType::wtRECTANGULAR);
        EXPECT_EQ(c->Radix(), 0);
        EXPECT_FALSE(c->Stabilize());
    }
    for (const TWaveIFFT* c : {&s.WaveIFFT1, &s.WaveIFFT2}) {
        EXPECT_EQ(c->Count(), 2);
        EXPECT_EQ(c->Radix(), 2);
        EXPECT_FALSE(c->MutingCoef());
    }
    // The count setter sized the arrays, so the readers work at once.
    EXPECT_NO_THROW(s.WaveFFT1.ResultAmplitude(0));
    EXPECT_NO_THROW(s.WaveIFFT1.ResultRaw(3));

    EXPECT_EQ(s.dwStream, 0u);
    EXPECT_EQ(s.dwFxStream, 0u);
    EXPECT_EQ(s.SoundQueue, nullptr);
    EXPECT_EQ(s.ChTag, nullptr);
    // Compared byte for byte against a value-initialised struct, so every field must be zero.
    BASS_CHANNELINFO zero{};
    EXPECT_EQ(std::memcmp(&s.ChInfo, &zero, sizeof zero), 0);
}

TEST(MainWindowState, TagValueFindsTheFirstMatchingName) {
    // Each line is a name, the 0x1E separator, then a value. The literals are split because a hex
    // escape would otherwise swallow the following hex letters, as in "a".
    const std::vector<std::string> lines = {
        "TITLE\x1E"
        "Song",
        "ARTIST\x1E", "junk line",
        "Title\x1E"
        "Second",
        "GENRE\x1E"
        "a\x1E"
        "b"};
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {{"TITLE", "Song"},
                 {"title", "Song"},
                 {"ARTIST", ""},
                 {"GENRE",
                  "a\x1E"
                  "b"},
                 {"YEAR", ""},
                 {"junk line", ""},
                 {"TITL", ""}};
    for (const Case& c : cases) EXPECT_EQ(TagValue(lines, c.name), c.value) << c.name;
    EXPECT_EQ(TagValue({}, "TITLE"), "");
}

TEST(MemoryStream, WriteReadSeekAndSize) {
    TMemoryStream m;
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Write("abcdef", 6), 6);
    EXPECT_EQ(m.Position(), 6);
    EXPECT_EQ(m.Size(), 6);

    char out[8] = {};
    EXPECT_EQ(m.Read(out, 4), 0);  // at the end
    EXPECT_EQ(m.Seek(-4, soFromCurrent), 2);
    EXPECT_EQ(m.Read(out, 8), 4);
    EXPECT_EQ(std::string(out, 4), "cdef");

    // Overwrite in the middle, then write past the end after a seek: the gap reads as zeros.
    m.Seek(1, soFromBeginning);
    m.Write("XY", 2);
    // The offset is added to the size: 6 + 2 = 8, so Z lands at index 8, the size becomes 9 and
    // bytes 6 and 7 are zero.
    m.Seek(2, soFromEnd);
    m.Write("Z", 1);
    ASSERT_EQ(m.Size(), 9);
    EXPECT_EQ(std::memcmp(m.Memory(), "aXYdef\0\0Z", 9), 0);

    EXPECT_EQ(m.Seek(-100, soFromCurrent), 0);  // never below 0
    EXPECT_EQ(m.Write(out, 0), 0);
    EXPECT_EQ(m.Write(nullptr, 5), 0);

    m.SetSize(3);
    EXPECT_EQ(m.Size(), 3);
    m.Seek(0, soFromEnd);
    EXPECT_EQ(m.Position(), 3);
    // Shrinking below the position pulls it back, so 3 becomes 0.
    m.SetSize(0);
    EXPECT_EQ(m.Position(), 0);
    m.Write("q", 1);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.Read(out, 1), 0);
}
