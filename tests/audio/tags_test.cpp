// TAGS_Read: the five codes replaced by the file's tags, in UTF-8, everything else kept.
#include "audio/Tags.h"

#include <gtest/gtest.h>
#include <taglib/asffile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support.h"

using namespace audiotest;

namespace {

// The format the main window passes: name, the separator 0x1E, the code, one line each.
const char* const kFormat =
    "TITLE\x1e%TITL\nARTIST\x1e%ARTI\nALBUM\x1e%ALBM\nGENRE\x1e%GNRE\nYEAR\x1e%YEAR\n";

std::string Expect(const std::string& t, const std::string& a, const std::string& al,
                   const std::string& g, const std::string& y) {
    return "TITLE\x1e" + t + "\nARTIST\x1e" + a + "\nALBUM\x1e" + al + "\nGENRE\x1e" + g +
           "\nYEAR\x1e" + y + "\n";
}

void PutLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutLe32(std::string& s, std::uint32_t v) {
    PutLe(s, v, 4);
}

// An ASF header holding the two objects TagLib requires (file and stream properties, zeros)
// and a content description whose title is `title` (ASCII, written as UTF-16LE).
std::string AsfWithTitle(const std::string& title) {
    const auto object = [](const char* guid, const std::string& data) {
        std::string o(guid, 16);
        PutLe(o, 24 + data.size(), 8);
        return o + data;
    };
    std::string utf16;
    for (const char c : title) utf16 += std::string{c, '\0'};
    std::string description;
    PutLe(description, utf16.size(), 2);
    description += std::string(8, '\0') + utf16;  // no artist, copyright, comment or rating
    const std::string objects =
        object("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65",
               std::string(64, '\0')) +
        object("\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65",
               std::string(70, '\0')) +
        object("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", description);
    std::string header("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    PutLe(header, 30 + objects.size(), 8);
    PutLe(header, 3, 4);  // objects
    header += std::string(2, '\0');
    return header + objects;
}

// Appends a RIFF LIST/INFO chunk to a copy of a WAV file, built byte by byte.
void WriteWavWithInfo(const std::string& from, const std::string& to,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
    std::ifstream in(from, std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string info = "INFO";
    for (const auto& [id, value] : fields) {
        std::string v = value + '\0';
        if (v.size() % 2) v += '\0';
        info += id;
        PutLe32(info, static_cast<std::uint32_t>(value.size() + 1));
        info += v;
    }
    std::string list = "LIST";
    PutLe32(list, static_cast<std::uint32_t>(info.size()));
    list += info;
    wav += list;
    std::string size;
    PutLe32(size, static_cast<std::uint32_t>(wav.size() - 8));
    wav.replace(4, 4, size);
    std::ofstream(to, std::ios::binary) << wav;
}

TEST(Tags, EachFormatGivesItsTags) {
    ScratchDir dir;
    const std::string infoWav = dir.Path("info.wav");
    WriteWavWithInfo(Fixture("stereo.wav"), infoWav,
                     {{"INAM", "Wave Title"},
                      {"IART", "Wave Artist"},
                      {"IPRD", "Wave Album"},
                      {"IGNR", "Blues"},
                      {"ICRD", "2005"}});
    // Files dropped on the window are taken whatever their names say.
    const std::string misnamed = dir.Path("really-an-mp3.wav");
    const std::string nameless = dir.Path("no-extension");
    std::filesystem::copy_file(Fixture("cbr_tag.mp3"), misnamed);
    std::filesystem::copy_file(Fixture("tagged.flac"), nameless);
    struct Case {
        std::string path;
        std::string want;
    };
    const Case cases[] = {
        {Fixture("cbr_tag.mp3"), Expect("MP3 Title", "MP3 Artist", "MP3 Album", "Rock", "2001")},
        {Fixture("vorbis.ogg"), Expect("Ogg Title", "Ogg Artist", "Ogg Album", "Jazz", "2003")},
        {Fixture("tagged.flac"),
         Expect("夜明けのうた", "FLAC Artist", "FLAC Album", "Folk", "2004")},
        {infoWav, Expect("Wave Title", "Wave Artist", "Wave Album", "Blues", "2005")},
        {Fixture("stereo.wav"), Expect("", "", "", "", "")},
        {Fixture("cbr_notag.mp3"), Expect("", "", "", "", "")},
        {misnamed, Expect("MP3 Title", "MP3 Artist", "MP3 Album", "Rock", "2001")},
        {nameless, Expect("夜明けのうた", "FLAC Artist", "FLAC Album", "Folk", "2004")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const HSTREAM h = OpenDecode(c.path);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(std::string(TAGS_Read(h, kFormat)), c.want);
        BASS_StreamFree(h);
    }
}

// A file of a kind the decoders do not know reads no tags, whatever its name or content
// suggests to TagLib: its parsers for types no decoder plays (ASF here) are never reached.
TEST(Tags, UnknownKindReachesNoOtherParser) {
    using tamberlo::audio::Container;
    ScratchDir dir;
    for (const char* name : {"named.wma", "no-extension"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Path(name);
        WriteBytes(path, AsfWithTitle("ASF Title"));
        ASSERT_EQ(TagLib::ASF::File(path.c_str(), false).tag()->title(), "ASF Title");
        EXPECT_EQ(tamberlo::audio::FormatTags(path, Container::kUnknown, "[%TITL|%ARTI]"), "[|]");
    }
    // Known kinds still read their own tags, whatever the file is named.
    const std::string flac = dir.Path("really-a-flac.wma");
    std::filesystem::copy_file(Fixture("tagged.flac"), flac);
    EXPECT_EQ(tamberlo::audio::FormatTags(flac, Container::kFlac, "[%ARTI]"), "[FLAC Artist]");
}

TEST(Tags, OtherCharactersAreKeptAndBadHandlesGiveEmptyValues) {
    const HSTREAM h = OpenDecode(Fixture("cbr_tag.mp3"));
    ASSERT_NE(h, 0u);
    EXPECT_STREQ(TAGS_Read(h, "%%TITL|%TIT|%X|100%|%titl|%YEAR%YEAR"),
                 "%MP3 Title|%TIT|%X|100%|%titl|20012001");
    EXPECT_STREQ(TAGS_Read(h, ""), "");
    EXPECT_STREQ(TAGS_Read(h, nullptr), "");
    BASS_StreamFree(h);
    EXPECT_STREQ(TAGS_Read(h, "[%TITL]"), "[]");
    EXPECT_STREQ(TAGS_Read(0, "a%ARTIb"), "ab");
}

}  // namespace
