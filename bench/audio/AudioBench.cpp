// Prints how many times faster than real time a 3-minute stereo file decodes through a tempo
// stream (tempo 0, tempo +20 %, key -3), and the process's CPU share while a tempo stream
// plays through the playback thread into a push stream, as the program's listening chain does.
#include <sndfile.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioLib.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;

std::string MakeSource() {
    const std::string path = "/tmp/tamberlo-audio-bench.wav";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    // Chords that change every half second over a little noise: something like music.
    std::vector<short> block(kRate * 2);
    unsigned noise = 12345;
    for (int s = 0; s < kSeconds; ++s) {
        for (int i = 0; i < kRate; ++i) {
            const double t = (s * kRate + i) / static_cast<double>(kRate);
            const double base = 110.0 * std::pow(2.0, ((s * 2 + i / (kRate / 2)) % 12) / 12.0);
            noise = noise * 1103515245u + 12345u;
            const double n = ((noise >> 16) & 0x7FFF) / 32768.0 - 0.5;
            const double l =
                0.3 * std::sin(2 * M_PI * base * t) + 0.2 * std::sin(2 * M_PI * base * 1.5 * t);
            const double r =
                0.3 * std::sin(2 * M_PI * base * t) + 0.2 * std::sin(2 * M_PI * base * 2.0 * t);
            block[2 * i] = static_cast<short>(std::lrint((l + 0.05 * n) * 32767));
            block[2 * i + 1] = static_cast<short>(std::lrint((r + 0.05 * n) * 32767));
        }
        sf_writef_short(f, block.data(), kRate);
    }
    sf_close(f);
    return path;
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void Throughput(const std::string& path, const char* label, float tempo, float pitch) {
    const auto t0 = std::chrono::steady_clock::now();
    const HSTREAM src = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
    if (fx == 0) {
        std::fprintf(stderr, "cannot open the source\n");
        std::exit(1);
    }
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, pitch);
    std::vector<char> buf((kRate / 2) * 4);  // half a second, as the export run pulls
    unsigned long long bytes = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(fx, buf.data(), static_cast<DWORD>(buf.size()));
        if (got == BASS_DWORD_ERROR || got == 0) break;
        bytes += got;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-26s %8.1f x real time  (%.3f s for %d s of source, %.1f s out)\n", label,
                kSeconds / secs, secs, kSeconds, bytes / 4.0 / kRate);
    BASS_StreamFree(fx);
    BASS_StreamFree(src);
}

HSTREAM g_push = 0;

void Forward(HDSP, DWORD, void* buffer, DWORD length, void*) {
    BASS_StreamPutData(g_push, buffer, length);
    std::fill_n(static_cast<char*>(buffer), length, 0);  // the tempo stream itself is silenced
}

void PlaybackShare(const std::string& path, const char* label, float tempo, float pitch) {
    constexpr int kPlaySeconds = 5;
    const HSTREAM src = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    const HSTREAM fx = BASS_FX_TempoCreate(src, 0);
    g_push = BASS_StreamCreate(kRate, 2, 0, STREAMPROC_PUSH, nullptr);
    BASS_ChannelSetDSP(fx, &Forward, nullptr, 0);
    BASS_ChannelPlay(fx, -1);
    BASS_ChannelPlay(g_push, -1);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, pitch);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the first fill
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kPlaySeconds));
    const double cpu = CpuSeconds() - c0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-26s %8.2f %% of one core (playback thread and mixer, %.0f s playing)\n", label,
                100.0 * cpu / wall, wall);
    BASS_ChannelStop(fx);
    BASS_ChannelStop(g_push);
    BASS_StreamFree(fx);
    BASS_StreamFree(g_push);
    BASS_StreamFree(src);
}

}  // namespace

int main() {
    const std::string path = MakeSource();
    std::printf("Decoding plus tempo stream, 3-minute 44.1 kHz stereo WAV:\n");
    Throughput(path, "  tempo 0, key 0", 0.0f, 0.0f);
    Throughput(path, "  tempo +20 %", 20.0f, 0.0f);
    Throughput(path, "  key -3", 0.0f, -3.0f);

    // Compressed sources, where opening includes the length scan (MP3) or a full decode into
    // memory (a FLAC whose header does not state its length). Made with the encoders the
    // program offers, when they are installed.
    const std::string mp3 = "/tmp/tamberlo-audio-bench.mp3";
    const std::string flac = "/tmp/tamberlo-audio-bench-nolength.flac";
    if (std::system(("lame --quiet -b 192 " + path + " " + mp3 + " 2>/dev/null").c_str()) == 0) {
        Throughput(mp3, "  MP3 192k, tempo 0", 0.0f, 0.0f);
        Throughput(mp3, "  MP3 192k, tempo +20 %", 20.0f, 0.0f);
        std::remove(mp3.c_str());
    }
    if (std::system(("flac --silent -c " + path + " 2>/dev/null | cat > " + flac).c_str()) == 0) {
        Throughput(flac, "  FLAC, no length, tempo 0", 0.0f, 0.0f);
        std::remove(flac.c_str());
    }

    if (!BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output device\n");
        return 1;
    }
    BASS_SetConfig(BASS_CONFIG_BUFFER, 1100);
    std::printf("CPU while playing (tempo stream -> DSP -> push stream -> device):\n");
    PlaybackShare(path, "  tempo 0, key 0", 0.0f, 0.0f);
    PlaybackShare(path, "  tempo +20 %, key -3", 20.0f, -3.0f);
    BASS_Free();
    std::remove(path.c_str());
    return 0;
}
