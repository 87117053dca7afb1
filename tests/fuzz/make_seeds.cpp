// Writes the files the fuzz targets start from: a twentieth of a second or so of sound in every
// format and coding libsndfile writes, in one folder per target, and one file of each format
// longer than 64 KB, where the FLAC decoder's search for the end and its seeks by bisection
// start (and the other decoders' seek points lie further apart). The encoders run by
// scripts/fuzz.sh add files with their own headers (an MP3 encoder's delay tag, for one).
//
// DIR/tags holds short files with tags for the tag reader: Vorbis comments in FLAC and Ogg
// Vorbis, RIFF INFO lists in WAV (Latin-1 and Shift-JIS bytes), and ID3v2 tags (versions 3
// and 4, in Latin-1, UTF-16 and UTF-8) in an "id3 " chunk of a WAV file, an "ID3 " chunk of
// an AIFF file and ahead of an MPEG stream, with an ID3v1 tag at its end.
//
// Usage: fuzz_make_seeds DIR (writes DIR/flac, DIR/vorbis, DIR/opus, DIR/mp3, DIR/plain and
// DIR/tags, and DIR/source for the encoders).
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "genuine_files.h"

namespace {

struct Seed {
    const char* folder;
    const char* name;
    int format;
    int rate;
    int chans;
    int frames;
};

struct Text {
    int id;  // SF_STR_*
    const char* value;
};

bool Write(const std::string& path, const Seed& seed, const std::vector<Text>& texts = {}) {
    if (texts.empty())
        return audiotest::WriteSound(path, seed.format, seed.rate, seed.chans, seed.frames);
    SF_INFO info{};
    info.samplerate = seed.rate;
    info.channels = seed.chans;
    info.format = seed.format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    for (const Text& t : texts) sf_set_string(f, t.id, t.value);
    const std::vector<short> s = audiotest::SeedSound(seed.chans, seed.frames);
    const sf_count_t n = sf_writef_short(f, s.data(), seed.frames);
    sf_close(f);
    return n == seed.frames;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

std::string Synchsafe(std::uint32_t v) {
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// Text in an ID3v2 text frame's encoding: 0 Latin-1, 1 UTF-16 with a byte order mark, 3 UTF-8
// (ASCII here, widened for UTF-16).
std::string Id3Text(char encoding, const std::string& ascii) {
    std::string out(1, encoding);
    if (encoding != 1) return out + ascii;
    out += "\xFF\xFE";
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

// An ID3v2 tag of `version` (3 or 4) whose text frames are in `encoding`.
std::string Id3v2(int version, char encoding) {
    const std::pair<const char*, std::string> frames[] = {
        {"TIT2", "Seed Title"},
        {"TPE1", "Seed Artist"},
        {"TALB", "Seed Album"},
        {"TCON", "(17)Rock"},
        {version == 3 ? "TYER" : "TDRC", version == 3 ? "2001" : "2004-05-01"},
    };
    std::string body;
    for (const auto& [id, text] : frames) {
        const std::string data = Id3Text(encoding, text);
        const auto n = static_cast<std::uint32_t>(data.size());
        body += std::string(id) + (version == 3 ? Be32(n) : Synchsafe(n)) + std::string(2, '\0');
        body += data;
    }
    return std::string("ID3") + static_cast<char>(version) + '\0' + '\0' +
           Synchsafe(static_cast<std::uint32_t>(body.size())) + body;
}

// An ID3v1.1 tag with a track number; the title's bytes are Latin-1 above 0x7F.
std::string Id3v1() {
    std::string tag = "TAG";
    const auto field = [&](const std::string& s, std::size_t n) {
        tag += s + std::string(n - s.size(), '\0');
    };
    field("Caf\xE9 \xC0 la carte", 30);
    field("V1 Artist", 30);
    field("V1 Album", 30);
    field("1999", 4);
    field("comment", 28);
    tag += '\0';
    tag += '\x03';  // track
    tag += '\x11';  // genre 17
    return tag;
}

// Appends a chunk to a RIFF (little-endian sizes) or FORM (big-endian) file and mends the
// file's size.
std::string WithChunk(std::string file, const std::string& id, const std::string& data) {
    const bool riff = file.compare(0, 4, "RIFF") == 0;
    const auto n = static_cast<std::uint32_t>(data.size());
    file += id + (riff ? Le32(n) : Be32(n)) + data;
    if (n % 2 != 0) file += '\0';
    const auto total = static_cast<std::uint32_t>(file.size() - 8);
    file.replace(4, 4, riff ? Le32(total) : Be32(total));
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const Seed seeds[] = {
        {"flac", "s16_stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2000},
        {"flac", "s8_mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 8000, 1, 1500},
        {"flac", "s24_three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 3, 1200},
        {"flac", "long_stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 30000},
        {"vorbis", "long.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 200000},
        {"opus", "long.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 480000},
        {"mp3", "long.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 220000},
        {"plain", "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 20000},
        // For the encoders scripts/fuzz.sh runs; not a seed itself.
        {"source", "five_seconds.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 220500},
        {"vorbis", "stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 3000},
        {"vorbis", "mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, 3000},
        {"opus", "stereo.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 3000},
        {"opus", "mono.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 16000, 1, 2000},
        {"opus", "six.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 6, 1000},
        {"mp3", "stereo.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 3000},
        {"mp3", "mono.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1, 3000},
        {"plain", "s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 400},
        {"plain", "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 400},
        {"plain", "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 2, 300},
        {"plain", "ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 2, 1200},
        {"plain", "msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050, 1, 1200},
        {"plain", "gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, 800},
        {"plain", "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, 400},
        {"plain", "wavex.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 48000, 3, 200},
        {"plain", "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 2, 200},
        {"plain", "s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 400},
        {"plain", "alaw.aifc", SF_FORMAT_AIFF | SF_FORMAT_ALAW, 8000, 1, 400},
        {"plain", "ima.aifc", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 22050, 1, 1200},
        {"plain", "alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 44100, 2, 1500},
        {"plain", "s16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 44100, 1, 300},
        {"plain", "double.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 44100, 1, 200},
        {"plain", "s16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, 1, 300},
        {"plain", "g721.au", SF_FORMAT_AU | SF_FORMAT_G721_32, 8000, 1, 800},
        {"plain", "s16.nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 16000, 1, 300},
        {"plain", "s16.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 22050, 1, 300},
        {"plain", "s16.paf", SF_FORMAT_PAF | SF_FORMAT_PCM_16, 22050, 1, 300},
        {"plain", "s8.svx", SF_FORMAT_SVX | SF_FORMAT_PCM_S8, 22050, 1, 300},
        {"plain", "dpcm.xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16, 22050, 1, 300},
        {"plain", "s16.mat5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, 22050, 1, 300},
        {"plain", "s16.ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, 22050, 1, 300},
        {"plain", "nms.wav", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_16, 8000, 1, 800},
        {"plain", "s16.sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 22050, 1, 300},
        {"plain", "s16.mpc2k", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, 44100, 2, 300},
    };
    int failed = 0;
    for (const Seed& seed : seeds) {
        const std::filesystem::path folder = dir / seed.folder;
        std::filesystem::create_directories(folder);
        if (!Write((folder / seed.name).string(), seed)) {
            std::fprintf(stderr, "could not write %s/%s\n", seed.folder, seed.name);
            ++failed;
        }
    }

    // Files with tags for the tag reader.
    const std::filesystem::path tags = dir / "tags";
    std::filesystem::create_directories(tags);
    const std::vector<Text> texts = {{SF_STR_TITLE, "\xE5\xA4\x9C\xE6\x98\x8E\xE3\x81\x91"},
                                     {SF_STR_ARTIST, "Seed Artist"},
                                     {SF_STR_ALBUM, "Seed Album"},
                                     {SF_STR_GENRE, "Folk"},
                                     {SF_STR_DATE, "2004-05-01"}};
    const Seed tagged[] = {
        {"tags", "comments.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 200},
        {"tags", "comments.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, 200},
        {"tags", "info.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 50},
        {"tags", "plain.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, 50},
    };
    for (const Seed& seed : tagged)
        if (!Write((tags / seed.name).string(), seed, texts)) ++failed;
    // Shift-JIS bytes in a RIFF INFO list, which has no encoding of its own.
    const std::vector<Text> sjis = {{SF_STR_TITLE, "\x96\xE9\x96\xBE\x82\xAF"},
                                    {SF_STR_ARTIST, "\x83\x65\x83\x58\x83\x67"}};
    if (!Write((tags / "info_sjis.wav").string(), tagged[2], sjis)) ++failed;
    const std::string aiff = ReadFile(tags / "plain.aiff");
    const std::string mp3 = ReadFile(dir / "mp3" / "mono.mp3");
    const std::pair<const char*, std::string> built[] = {
        {"id3_chunk.wav", WithChunk(ReadFile(tags / "info.wav"), "id3 ", Id3v2(4, 3))},
        {"id3_chunk.aiff", WithChunk(aiff, "ID3 ", Id3v2(3, 1))},
        {"id3v23_utf16_v1.mp3", Id3v2(3, 1) + mp3 + Id3v1()},
        {"id3v24_latin1.mp3", Id3v2(4, 0) + mp3},
        {"id3v1.mp3", mp3 + Id3v1()},
    };
    for (const auto& [name, bytes] : built)
        if (!WriteFile(tags / name, bytes)) ++failed;
    return failed == 0 ? 0 : 1;
}
