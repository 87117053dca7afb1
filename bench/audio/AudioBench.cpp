// Benchmarks of the audio layer:
// - decoding plus a tempo stream over a 3-minute stereo file (tempo 0, tempo +20 %, key -3;
//   WAV, MP3 and a FLAC whose header does not state its length), as times faster than real
//   time ("x_realtime");
// - opening a 20-minute FLAC, Ogg Vorbis, Ogg Opus and MP3 file (the open finds the length
//   the data holds) and seeking in them;
// - opening and reading to the end MP3 files of random bytes with a valid 32 kb/s frame header
//   every 96 bytes, at 2 and 8 MB: the time must grow linearly with the size; the same with
//   free-format headers 40 to 999 bytes apart, each of which sends the scan looking for a
//   frame length that no run of headers confirms;
// - opening and reading to the end a 30-second FLAC whose STREAMINFO misstates the channel
//   count (one byte patched): the frames decide the format, in time linear in the file;
// - the process's CPU share while a tempo stream plays through the playback thread into a
//   push stream, as the program's listening chain does ("cpu_percent").
// The sources are generated at start into a temporary folder, the compressed ones with the
// encoders the program offers (lame, flac, oggenc), and removed at the end.
// Run: build/release/bench/audio/audio_bench
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioLib.h"

namespace {

constexpr int kRate = 44100;
constexpr int kShortSeconds = 180;
constexpr int kLongSeconds = 1200;
constexpr int kDamagedSeconds = 30;

struct Sources {
    std::string dir;
    std::string wav;           // 3 minutes
    std::string mp3;           // 3 minutes, empty when lame is missing
    std::string flacNoLength;  // 3 minutes, no length in its header; empty without flac
    std::string flacLong;      // 20 minutes; empty without flac
    std::string oggLong;       // 20 minutes; empty without oggenc
    std::string opusLong;      // 20 minutes
    std::string mp3Long;       // 20 minutes; empty without lame
    std::string imaLong;       // 20 minutes of IMA ADPCM in WAV
    std::string garbage2;      // 2 MB of MP3 frame headers over random bytes
    std::string garbage8;      // 8 MB of the same
    std::string freeGarbage2;  // 2 MB of free-format headers at random distances over random bytes
    std::string freeGarbage8;  // 8 MB of the same
    std::string flacDamaged;   // 30 seconds, STREAMINFO states 3 channels; empty without flac
};
Sources g_src;

// One second of something like music: chords that change every half second over a little
// noise, different on each side.
void MakeSecond(int s, unsigned& noise, std::vector<short>& block) {
    block.resize(kRate * 2);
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
}

bool Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// Writes seconds [0, seconds) of MakeSecond's sound as raw samples into `command`'s input.
bool Pipe(const std::string& command, int seconds, unsigned seed) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "w");
    if (pipe == nullptr) return false;
    std::vector<short> block;
    for (int s = 0; s < seconds; ++s) {
        MakeSecond(s, seed, block);
        std::fwrite(block.data(), 4, kRate, pipe);
    }
    return pclose(pipe) == 0;
}

// A FLAC whose STREAMINFO states 3 channels where its frames hold 2: the channel count sits in
// bits 3..1 of STREAMINFO's 13th byte, less one.
void MakeDamagedFlac(const std::string& raw) {
    const std::string path = g_src.dir + "/damaged.flac";
    if (!Pipe("flac --silent --force-raw-format " + raw + " -o '" + path + "' -", kDamagedSeconds,
              777))
        return;
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return;
    constexpr long kAt = 8 + 12;
    unsigned char b = 0;
    if (std::fseek(f, kAt, SEEK_SET) == 0 && std::fread(&b, 1, 1, f) == 1) {
        b = static_cast<unsigned char>((b & ~0x0E) | (2 << 1));
        if (std::fseek(f, kAt, SEEK_SET) == 0 && std::fwrite(&b, 1, 1, f) == 1)
            g_src.flacDamaged = path;
    }
    std::fclose(f);
}

// Random bytes with a valid header (MPEG-1 Layer III, 32 kb/s, 48 kHz: 96 bytes a frame) at
// the start of every 96 bytes; or, `freeFormat`, with a free-format header (MPEG-1 Layer III,
// 44.1 kHz) at random distances of 40 to 999 bytes, and in the last 8 KB one every 417 bytes,
// so that the scan ends on a stream it accepts.
std::string MakeGarbageMp3(const std::string& name, std::size_t megabytes, bool freeFormat) {
    const std::string path = g_src.dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return {};
    unsigned x = 4242;
    std::vector<unsigned char> frame(96);
    for (std::size_t at = 0; at < megabytes * 1024 * 1024; at += frame.size()) {
        x = x * 1103515245u + 12345u;
        if (freeFormat)
            frame.resize(at + 8192 < megabytes * 1024 * 1024 ? 40 + (x >> 8) % 960 : 417);
        for (auto& b : frame) {
            x = x * 1103515245u + 12345u;
            b = static_cast<unsigned char>(x >> 23);
        }
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = freeFormat ? 0x00 : 0x14;
        frame[3] = 0x00;
        std::fwrite(frame.data(), 1, frame.size(), f);
    }
    return std::fclose(f) == 0 ? path : std::string();
}

void MakeSources() {
    char tmpl[] = "/tmp/tamberlo-audio-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        std::exit(1);
    }
    g_src.dir = tmpl;
    g_src.wav = g_src.dir + "/source.wav";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(g_src.wav.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", g_src.wav.c_str());
        std::exit(1);
    }
    std::vector<short> block;
    unsigned noise = 12345;
    for (int s = 0; s < kShortSeconds; ++s) {
        MakeSecond(s, noise, block);
        sf_writef_short(f, block.data(), kRate);
    }
    sf_close(f);

    const std::string mp3 = g_src.dir + "/source.mp3";
    if (Run("lame --quiet -b 192 '" + g_src.wav + "' '" + mp3 + "'")) g_src.mp3 = mp3;
    // Written to a pipe, the encoder cannot go back to record the length in the header.
    const std::string nolength = g_src.dir + "/nolength.flac";
    if (Run("flac --silent -c '" + g_src.wav + "' | cat > '" + nolength + "'"))
        g_src.flacNoLength = nolength;

    // The 20-minute files: raw samples piped into both encoders at once, so that no
    // 200 MB WAV is written.
    const std::string flacLong = g_src.dir + "/long.flac";
    const std::string oggLong = g_src.dir + "/long.ogg";
    const std::string raw =
        "--endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100";
    FILE* flacPipe =
        popen(("flac --silent --force-raw-format " + raw + " -o '" + flacLong + "' - 2>/dev/null")
                  .c_str(),
              "w");
    const std::string mp3Long = g_src.dir + "/long.mp3";
    FILE* mp3Pipe = popen(("lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 192 - '" +
                           mp3Long + "' 2>/dev/null")
                              .c_str(),
                          "w");
    FILE* oggPipe = popen(
        ("oggenc --quiet -r -B 16 -C 2 -R 44100 -q 4 -o '" + oggLong + "' - 2>/dev/null").c_str(),
        "w");
    // Opus takes 48 kHz only: the same seconds written in-process, each padded to 48 000
    // frames with its own start.
    const std::string opusLong = g_src.dir + "/long.opus";
    SF_INFO opusInfo{};
    opusInfo.samplerate = 48000;
    opusInfo.channels = 2;
    opusInfo.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* opus = sf_open(opusLong.c_str(), SFM_WRITE, &opusInfo);
    const std::string imaLong = g_src.dir + "/long_ima.wav";
    SF_INFO imaInfo{};
    imaInfo.samplerate = kRate;
    imaInfo.channels = 2;
    imaInfo.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    SNDFILE* ima = sf_open(imaLong.c_str(), SFM_WRITE, &imaInfo);
    noise = 54321;
    for (int s = 0; s < kLongSeconds; ++s) {
        MakeSecond(s, noise, block);
        if (ima != nullptr) sf_writef_short(ima, block.data(), kRate);
        if (flacPipe != nullptr) std::fwrite(block.data(), 4, kRate, flacPipe);
        if (oggPipe != nullptr) std::fwrite(block.data(), 4, kRate, oggPipe);
        if (mp3Pipe != nullptr) std::fwrite(block.data(), 4, kRate, mp3Pipe);
        if (opus != nullptr) {
            sf_writef_short(opus, block.data(), kRate);
            sf_writef_short(opus, block.data(), 48000 - kRate);
        }
    }
    if (flacPipe != nullptr && pclose(flacPipe) == 0) g_src.flacLong = flacLong;
    if (oggPipe != nullptr && pclose(oggPipe) == 0) g_src.oggLong = oggLong;
    if (mp3Pipe != nullptr && pclose(mp3Pipe) == 0) g_src.mp3Long = mp3Long;
    g_src.garbage2 = MakeGarbageMp3("garbage2.mp3", 2, false);
    g_src.garbage8 = MakeGarbageMp3("garbage8.mp3", 8, false);
    g_src.freeGarbage2 = MakeGarbageMp3("free_garbage2.mp3", 2, true);
    g_src.freeGarbage8 = MakeGarbageMp3("free_garbage8.mp3", 8, true);
    if (opus != nullptr && sf_close(opus) == 0) g_src.opusLong = opusLong;
    if (ima != nullptr && sf_close(ima) == 0) g_src.imaLong = imaLong;
    MakeDamagedFlac(raw);
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Opens the source, wraps it in a tempo stream and pulls it to the end in half-second
// blocks, as the export run does.
void Throughput(benchmark::State& state, const std::string* path, float tempo, float pitch) {
    if (path->empty()) {
        state.SkipWithError("encoder missing");
        return;
    }
    std::vector<char> buf((kRate / 2) * 4);
    double outSeconds = 0;
    for (auto _ : state) {
        const HSTREAM src = BASS_StreamCreateFile(0, path->c_str(), 0, 0, BASS_STREAM_DECODE);
        const HSTREAM fx = BASS_FX_TempoCreate(src, BASS_STREAM_DECODE);
        if (fx == 0) {
            state.SkipWithError("cannot open the source");
            return;
        }
        BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, tempo);
        BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, pitch);
        unsigned long long bytes = 0;
        for (;;) {
            const DWORD got = BASS_ChannelGetData(fx, buf.data(), static_cast<DWORD>(buf.size()));
            if (got == BASS_DWORD_ERROR || got == 0) break;
            bytes += got;
        }
        outSeconds = bytes / 4.0 / kRate;
        BASS_StreamFree(fx);
        BASS_StreamFree(src);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kShortSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_seconds"] = outSeconds;
}

// Opening includes finding the length: what the export run and the position display read
// first.
void Open(benchmark::State& state, const std::string* path) {
    if (path->empty()) {
        state.SkipWithError("encoder missing");
        return;
    }
    QWORD len = 0;
    BASS_CHANNELINFO info{};
    for (auto _ : state) {
        const HSTREAM h = BASS_StreamCreateFile(0, path->c_str(), 0, 0, BASS_STREAM_DECODE);
        if (h == 0) {
            state.SkipWithError("cannot open the source");
            return;
        }
        len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        BASS_ChannelGetInfo(h, &info);
        BASS_StreamFree(h);
    }
    state.counters["seconds"] = info.freq != 0 ? len / 4.0 / info.freq : 0.0;
    std::error_code ec;
    state.counters["file_MB"] = std::filesystem::file_size(*path, ec) / 1e6;
}

// Opening and reading to the end, with no tempo stream: the decoder's own work.
void OpenAndRead(benchmark::State& state, const std::string* path) {
    if (path->empty()) {
        state.SkipWithError("encoder missing");
        return;
    }
    std::vector<char> buf((kRate / 2) * 4);
    double seconds = 0;
    for (auto _ : state) {
        const HSTREAM h = BASS_StreamCreateFile(0, path->c_str(), 0, 0, BASS_STREAM_DECODE);
        if (h == 0) {
            state.SkipWithError("cannot open the source");
            return;
        }
        unsigned long long bytes = 0;
        for (;;) {
            const DWORD got = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()));
            if (got == BASS_DWORD_ERROR || got == 0) break;
            bytes += got;
        }
        seconds = bytes / 4.0 / kRate;
        BASS_StreamFree(h);
    }
    state.counters["seconds"] = seconds;
}

// A seek to a pseudo-random point and the first 100 ms read from there.
void Seek(benchmark::State& state, const std::string* path) {
    if (path->empty()) {
        state.SkipWithError("encoder missing");
        return;
    }
    const HSTREAM h = BASS_StreamCreateFile(0, path->c_str(), 0, 0, BASS_STREAM_DECODE);
    if (h == 0) {
        state.SkipWithError("cannot open the source");
        return;
    }
    const QWORD frames = BASS_ChannelGetLength(h, BASS_POS_BYTE) / 4;
    std::vector<char> buf(4410 * 4);
    unsigned seed = 1;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        const QWORD to = (static_cast<QWORD>(seed >> 8) * 977) % frames;
        if (!BASS_ChannelSetPosition(h, to * 4, BASS_POS_BYTE) ||
            BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size())) ==
                BASS_DWORD_ERROR) {
            state.SkipWithError("seek failed");
            break;
        }
    }
    BASS_StreamFree(h);
}

HSTREAM g_push = 0;

void Forward(HDSP, DWORD, void* buffer, DWORD length, void*) {
    BASS_StreamPutData(g_push, buffer, length);
    std::fill_n(static_cast<char*>(buffer), length, 0);  // the tempo stream itself is silenced
}

void PlaybackShare(benchmark::State& state, float tempo, float pitch) {
    constexpr int kPlaySeconds = 5;
    if (!BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
        state.SkipWithError("no output device");
        return;
    }
    BASS_SetConfig(BASS_CONFIG_BUFFER, 1100);
    double share = 0;
    for (auto _ : state) {
        const HSTREAM src = BASS_StreamCreateFile(0, g_src.wav.c_str(), 0, 0, BASS_STREAM_DECODE);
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
        share = 100.0 * cpu / wall;
        BASS_ChannelStop(fx);
        BASS_ChannelStop(g_push);
        BASS_StreamFree(fx);
        BASS_StreamFree(g_push);
        BASS_StreamFree(src);
    }
    BASS_Free();
    state.counters["cpu_percent"] = share;
}

void Register() {
    using benchmark::RegisterBenchmark;
    const auto secs = benchmark::kSecond;
    struct Case {
        const char* name;
        const std::string* path;
        float tempo, pitch;
    };
    for (const Case& c :
         {Case{"Decode+tempo/WAV/tempo0", &g_src.wav, 0.0f, 0.0f},
          Case{"Decode+tempo/WAV/tempo+20", &g_src.wav, 20.0f, 0.0f},
          Case{"Decode+tempo/WAV/key-3", &g_src.wav, 0.0f, -3.0f},
          Case{"Decode+tempo/MP3-192k/tempo0", &g_src.mp3, 0.0f, 0.0f},
          Case{"Decode+tempo/MP3-192k/tempo+20", &g_src.mp3, 20.0f, 0.0f},
          Case{"Decode+tempo/FLAC-nolength/tempo0", &g_src.flacNoLength, 0.0f, 0.0f}}) {
        RegisterBenchmark(c.name, Throughput, c.path, c.tempo, c.pitch)->UseRealTime()->Unit(secs);
    }
    RegisterBenchmark("Open/FLAC-20min", Open, &g_src.flacLong)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Open/OggVorbis-20min", Open, &g_src.oggLong)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Open/OggOpus-20min", Open, &g_src.opusLong)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Open/MP3-20min", Open, &g_src.mp3Long)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("OpenRead/MP3-garbage-2MB", OpenAndRead, &g_src.garbage2)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("OpenRead/MP3-garbage-8MB", OpenAndRead, &g_src.garbage8)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("OpenRead/MP3-free-garbage-2MB", OpenAndRead, &g_src.freeGarbage2)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("OpenRead/MP3-free-garbage-8MB", OpenAndRead, &g_src.freeGarbage8)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("OpenRead/FLAC-30s-streaminfo-3-channels", OpenAndRead, &g_src.flacDamaged)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Seek/FLAC-20min", Seek, &g_src.flacLong)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Seek/OggVorbis-20min", Seek, &g_src.oggLong)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Seek/OggOpus-20min", Seek, &g_src.opusLong)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Seek/MP3-20min", Seek, &g_src.mp3Long)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Seek/IMA-ADPCM-WAV-20min", Seek, &g_src.imaLong)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("PlaybackCpu/tempo0-key0", PlaybackShare, 0.0f, 0.0f)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(secs);
    RegisterBenchmark("PlaybackCpu/tempo+20-key-3", PlaybackShare, 20.0f, -3.0f)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(secs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MakeSources();
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_src.dir, ec);
    return 0;
}
