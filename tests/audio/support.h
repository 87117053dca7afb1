// Helpers shared by the audio-layer tests: fixture paths, a scratch directory, an independent
// WAV reader (libsndfile straight, no layer code) and whole-stream pulls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/AudioLib.h"

namespace audiotest {

std::string Fixture(const std::string& name);

// A fresh directory under the system's temp folder, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

struct Pcm {
    int rate = 0;
    int chans = 0;
    std::vector<std::int16_t> samples;  // interleaved
    std::size_t Frames() const { return chans ? samples.size() / chans : 0; }
};

// Reads a file with libsndfile as 16-bit samples (the reference for WAV and FLAC).
Pcm ReadReference(const std::string& path);

// The source the fixtures were made from: one second of stereo at 44.1 kHz in "stereo.wav",
// read once.
constexpr std::size_t kSourceFrames = 44100;
const Pcm& Source();
// Writes 16-bit samples with libsndfile in the given format (e.g. SF_FORMAT_WAV|SF_FORMAT_FLOAT
// writes floats scaled from the 16-bit values).
void WriteFloatWav(const std::string& path, int rate, int chans, const std::vector<float>& v,
                   int format);

// Writes interleaved 16-bit samples with libsndfile in the given format (e.g.
// SF_FORMAT_WAV|SF_FORMAT_PCM_16); throws when the file cannot be written whole.
void WriteShortFile(const std::string& path, int rate, int chans,
                    const std::vector<std::int16_t>& s, int format);

// Opens a decoding stream on a UTF-8 path.
HSTREAM OpenDecode(const std::string& path);
// Pulls a decoding channel to its end in blocks of `block` bytes.
std::vector<std::int16_t> PullAll(DWORD handle, DWORD block = 17640);

// The lag (in frames, of b against a) that best aligns two mono signals, searched in
// [-maxLag, maxLag], and the normalised correlation at that lag.
struct Alignment {
    long lag;
    double correlation;
};
Alignment Align(const std::vector<double>& a, const std::vector<double>& b, long maxLag);
std::vector<double> ChannelOf(const std::vector<std::int16_t>& s, int chans, int ch);

// Frequency (Hz) of the strongest bin of a naive DFT over [lo, hi] Hz in 1 Hz steps.
double PeakFrequency(const std::vector<double>& x, int rate, double lo, double hi);

}  // namespace audiotest
