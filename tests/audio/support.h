// Helpers shared by the audio-layer tests: fixture paths, a scratch directory, an independent
// WAV reader (libsndfile straight, no layer code) and whole-stream pulls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/AudioLib.h"
#include "checksums.h"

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

// ---- Damaged and misstated files ----------------------------------------------------------

// Three seconds and a bit of stereo: a tone on each side over noise, so that the lossy encoder
// fills many pages and the lossless one many frames.
constexpr std::size_t kLongFrames = 145530;  // 3.3 s at 44.1 kHz
std::vector<std::int16_t> SynthStereo(std::size_t frames);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Writes `total` into the 36-bit total-samples field of the STREAMINFO block, which follows the
// "fLaC" marker and the block's 4-byte header.
void PatchFlacTotal(const std::string& path, std::uint64_t total);

// Writes the sample rate (20 bits), channel count (3 bits, less one) and bits per sample (5 bits,
// less one) into STREAMINFO, each cut to its field as the field holds it.
void PatchFlacFormat(const std::string& path, std::uint32_t rate, std::uint32_t chans,
                     std::uint32_t bps);
// Writes the minimum and maximum block sizes into STREAMINFO.
void PatchFlacBlockSizes(const std::string& path, std::uint16_t min, std::uint16_t max);

// One frame of a FLAC file, its header field by field, for tests that rewrite frame headers.
struct FlacFrame {
    bool variable = false;        // the blocking-strategy bit: `number` counts samples, not frames
    std::uint64_t number = 0;     // as the header states it
    unsigned char codes[2] = {};  // block-size and rate codes; channel, bits-per-sample codes
    std::string tail;             // the block-size and rate bytes after the number
    std::string body;             // the subframes, without the CRC-16
    std::uint32_t BlockSize() const;
};
struct FlacFile {
    std::string head;  // "fLaC" and the metadata blocks
    std::vector<FlacFrame> frames;
};
// Splits a FLAC file whose frames follow each other intact; throws when they do not.
FlacFile ReadFlacFrames(const std::string& path);
// Writes the file with each frame's header coded afresh and both checksums computed anew.
void WriteFlacFrames(const std::string& path, const FlacFile& file);

// One page of an Ogg file, field by field, for tests that rewrite pages.
struct OggPage {
    static constexpr unsigned char kContinued = 1, kFirst = 2, kLast = 4;  // flags
    unsigned char flags = 0;
    std::int64_t granule = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::string lacing;  // the segment table
    std::string body;
};
// The pages of a file that is a sequence of whole pages; throws when it is not.
std::vector<OggPage> ReadOggPages(const std::string& path);
// Writes the pages one after another, each with its checksum computed afresh.
void WriteOggPages(const std::string& path, const std::vector<OggPage>& pages);
// Sets the granule position of the file's last page.
void PatchLastOggGranule(const std::string& path, std::int64_t granule);

// Runs a command line; the raw little-endian 16-bit output file it wrote, read back.
std::vector<std::int16_t> DecodeWithTool(const std::string& command, const std::string& raw);

// Pulls a decoding stream for at most `maxBytes`. `ended` tells whether it ended by itself.
struct Pulled {
    std::vector<std::int16_t> samples;
    bool ended = false;
};
Pulled PullAtMost(DWORD h, std::size_t maxBytes, DWORD block = 17640);

// The largest difference between a[aFrom + i] and b[bFrom + i] for i < count; a sample that
// one of them lacks counts as a difference of 65536.
std::size_t MaxDifference(const std::vector<std::int16_t>& a, std::size_t aFrom,
                          const std::vector<std::int16_t>& b, std::size_t bFrom, std::size_t count);

// Seeks a stream of `chans` channels to each frame of `at` that lies inside `linear` (what a
// read from the start delivered) and reads 1000 frames, fewer at the end: each must differ
// from `linear` there by at most `tolerance`.
void ExpectSeeksLand(DWORD h, const std::vector<std::int16_t>& linear,
                     const std::vector<std::size_t>& at, std::size_t tolerance,
                     std::size_t chans = 2);

// A float codec read with libsndfile as floats and converted by the rule round(v * 32767),
// clipped (libsndfile's own 16-bit reading wraps overs round).
std::vector<std::int16_t> ReadFloatReference(const std::string& path);

}  // namespace audiotest
