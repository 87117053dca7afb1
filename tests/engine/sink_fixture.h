// The engine's real sinks for tests that follow the export's and the listening road through
// the audio layer: a decoding push stream installed as dwPushStream (what playback would hear)
// and the WAV writer on such a stream installed as dwEncoder (what an export writes), read
// back with libsndfile; and source files written with libsndfile.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/MainWindowState.h"
#include "audio/AudioLib.h"

namespace sinktest {

using Samples = std::vector<std::int16_t>;

inline std::filesystem::path TempPath(const char* what) {
    static int counter = 0;
    return std::filesystem::temp_directory_path() /
           ("tamberlo_flush_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
            "_" + what + ".wav");
}

// A 16-bit stereo WAV file holding `s`, removed with the object.
struct SourceFile {
    std::filesystem::path path = TempPath("source");
    SourceFile(const Samples& s, int rate = 44100) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (f != nullptr) {
            sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
            sf_close(f);
        }
    }
    ~SourceFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// A decoding push stream as dwPushStream; Drain() pulls everything put so far.
struct PushSink {
    HSTREAM h;
    explicit PushSink(DWORD rate = 44100)
        : h(BASS_StreamCreate(rate, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr)) {
        dwPushStream = h;
    }
    ~PushSink() {
        BASS_StreamFree(h);
        dwPushStream = 0;
    }
    Samples Drain() {
        Samples all, buf(8192);
        for (int guard = 0; guard < 100000; ++guard) {
            const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 2));
            if (got == 0 || got == BASS_DWORD_ERROR) break;
            all.insert(all.end(), buf.begin(), buf.begin() + got / 2);
        }
        return all;
    }
};

// The WAV writer on a decoding push stream as dwEncoder, started as an export starts it.
struct WavSink {
    std::filesystem::path path = TempPath("export");
    HSTREAM push;
    explicit WavSink(DWORD rate = 44100)
        : push(BASS_StreamCreate(rate, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr)) {
        dwPushStream = push;
        dwEncoder = BASS_Encode_Start(push, path.c_str(),
                                      BASS_ENCODE_AUTOFREE | BASS_ENCODE_QUEUE | BASS_ENCODE_PCM,
                                      nullptr, nullptr);
    }
    ~WavSink() {
        BASS_StreamFree(push);
        dwPushStream = dwEncoder = 0;
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    // Stops the writer and reads the file back (empty when it cannot be read).
    Samples Finish() {
        BASS_Encode_Stop(dwEncoder);
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (f == nullptr || info.channels != 2) {
            if (f != nullptr) sf_close(f);
            return {};
        }
        Samples s(static_cast<std::size_t>(info.frames * 2));
        s.resize(static_cast<std::size_t>(sf_read_short(f, s.data(), sf_count_t(s.size()))));
        sf_close(f);
        return s;
    }
};

}  // namespace sinktest
