/*
 * Writes each kGenuine entry with libsndfile into a per-process temporary directory, reads the
 * bytes back and keeps them by format. WriteSound makes the sound with SeedSound and writes it.
 * For Ogg, it then rewrites every page's serial number and mends the checksums, so repeated runs
 * give the same bytes. GenuineFiles fills its function-level statics once under std::call_once and
 * deletes the directory once the bytes are in memory.
 */
#include "genuine_files.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "decoder_checks.h"
#include "tests/audio/checksums.h"

namespace audiotest {

namespace {

// Gives every page of an Ogg stream the same serial number and mends the checksums.
void FixOggSerial(std::string& bytes) {
    // Steps page by page: 27 header bytes plus the segment table, then the body, whose size is the
    // sum of the lacing values. Stops at the first bytes that are not a page.
    for (std::size_t at = 0; at + 27 <= bytes.size();) {
        if (bytes.compare(at, 4, "OggS") != 0) return;
        // The page's serial number is the four bytes at offset 14 of its header.
        std::memcpy(&bytes[at + 14], "\x54\x41\x4d\x42", 4);
        std::size_t body = 0;
        const std::size_t header = 27 + static_cast<unsigned char>(bytes[at + 26]);
        for (std::size_t k = 27; k < header && at + k < bytes.size(); ++k)
            body += static_cast<unsigned char>(bytes[at + k]);
        at += header + body;
    }
    // Checksums are mended only after every serial has changed, because each page's CRC covers its
    // header.
    RepairOggChecksums(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
}

// One seed: the map format, libsndfile's format flags, the sample rate, the channel count and the
// length in frames.
struct Genuine {
    FuzzFormat format;
    int sfFormat;
    int rate;
    int chans;
    int frames;
};

// Each a few codec frames long at least, so that damage in the middle leaves frames on both
// sides: FLAC blocks of 4096 (1152 at 8 kHz), Vorbis and Opus pages of about a second, MP3
// frames of 1152 (576 at 8 kHz).
constexpr Genuine kGenuine[] = {
    {FuzzFormat::kFlac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 30000},
    {FuzzFormat::kFlac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 16000},
    {FuzzFormat::kVorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 88200},
    {FuzzFormat::kVorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, 24000},
    {FuzzFormat::kOpus, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 96000},
    // Not 16 kHz: there libopus codes with SILK, whose predictors a decoder restarted ahead of
    // the sound (after damage or on a seek) may never bring back to the same samples.
    {FuzzFormat::kOpus, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 96000},
    {FuzzFormat::kMp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 88200},
    {FuzzFormat::kMp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1, 24000},
    {FuzzFormat::kPlain, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 8000},
    {FuzzFormat::kPlain, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1, 8000},
    {FuzzFormat::kPlain, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 2, 8000},
};

}  // namespace

std::vector<short> SeedSound(int chans, int frames) {
    std::vector<short> s(static_cast<std::size_t>(chans) * frames);
    // Starting the generator at 1 on every call gives the same sound in every run. Samples are
    // drawn in interleaved order, frame by frame and channel by channel within each frame.
    std::uint32_t noise = 1;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // Takes the top 16 bits of the state, scaled to [0, 1) and then centred.
            const double n = static_cast<double>(noise >> 16) / 65536.0 - 0.5;
            // The sine steps 0.05 radians per frame on channel 0 and 0.10 on channel 1, at 0.4 of
            // full scale. The noise stays within ±0.05, so no sample clips.
            const double v = 0.4 * std::sin(0.05 * (c + 1) * i) + 0.1 * n;
            s[static_cast<std::size_t>(i) * chans + c] = static_cast<short>(std::lrint(v * 32767));
        }
    return s;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteSound(const std::string& path, int format, int rate, int chans, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = chans;
    info.format = format;
    // A format, rate and channel mix that libsndfile refuses returns false before any file is
    // made.
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    const std::vector<short> s = SeedSound(chans, frames);
    const sf_count_t n = sf_writef_short(f, s.data(), frames);
    // A short write or a failing close both count as failure, because the close may still write
    // the encoder's last data.
    if (sf_close(f) != 0 || n != frames) return false;
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG) return true;
    std::string bytes = ReadWholeFile(path);
    FixOggSerial(bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

const std::vector<std::string>& GenuineFiles(FuzzFormat f) {
    static std::once_flag once;
    static std::map<FuzzFormat, std::vector<std::string>> files;
    std::call_once(once, [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("tamberlo-genuine-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        int n = 0;
        for (const Genuine& g : kGenuine) {
            // Files are named by their index, so seeds of one format never collide.
            const std::string path = (dir / std::to_string(n++)).string();
            if (WriteSound(path, g.sfFormat, g.rate, g.chans, g.frames))
                files[g.format].push_back(ReadWholeFile(path));
        }
        // Errors while removing are ignored, since the bytes are already kept.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
    static const std::vector<std::string> none;
    const auto it = files.find(f);
    // A format whose writers all failed gets the shared empty vector.
    return it == files.end() ? none : it->second;
}

}  // namespace audiotest
