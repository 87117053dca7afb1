// Writes the small files the fuzz targets start from: a twentieth of a second or so of sound
// in every format and coding libsndfile writes, in one folder per target. The encoders run by
// scripts/fuzz.sh add files with their own headers (an MP3 encoder's delay tag, for one).
//
// Usage: fuzz_make_seeds DIR (writes DIR/flac, DIR/vorbis, DIR/opus, DIR/mp3, DIR/plain).
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Seed {
    const char* folder;
    const char* name;
    int format;
    int rate;
    int chans;
    int frames;
};

// A tone on each channel over a little noise, so that lossy coders have something to code.
std::vector<short> Sound(int chans, int frames) {
    std::vector<short> s(static_cast<std::size_t>(chans) * frames);
    std::uint32_t noise = 1;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double n = static_cast<double>(noise >> 16) / 65536.0 - 0.5;
            const double v = 0.4 * std::sin(0.05 * (c + 1) * i) + 0.1 * n;
            s[static_cast<std::size_t>(i) * chans + c] = static_cast<short>(std::lrint(v * 32767));
        }
    return s;
}

bool Write(const std::string& path, const Seed& seed) {
    SF_INFO info{};
    info.samplerate = seed.rate;
    info.channels = seed.chans;
    info.format = seed.format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    const std::vector<short> s = Sound(seed.chans, seed.frames);
    const sf_count_t n = sf_writef_short(f, s.data(), seed.frames);
    sf_close(f);
    return n == seed.frames;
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
    return failed == 0 ? 0 : 1;
}
