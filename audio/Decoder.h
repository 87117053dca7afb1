// Decoders: turn an audio file into 16-bit signed interleaved samples at the file's own rate
// and channel count. MP3 is read with libmpg123, fed the frames that a scan of our own accepts
// (Mp3Decoder.h), FLAC with libFLAC (FlacDecoder.h), Ogg Vorbis and Ogg Opus with libogg and
// their codecs (VorbisDecoder.h, OpusDecoder.h), WAV, AIFF and the other plain formats with
// libsndfile (SndfileDecoder.h), joined files part by part (SndfileParts.h).
// Every one of them takes the length from what the data holds, not from what a header claims.
//
// Threads: a decoder is not thread-safe; its owner (a file stream) serialises every call under
// the stream's own lock. Opening never blocks on anything but the file itself: paths that are
// not regular files are refused before they are opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tamberlo::audio {

// The kind of file a decoder found by its content (the tag reader uses it where the file's
// name does not tell its type).
enum class Container { kUnknown, kMpeg, kWav, kAiff, kFlac, kOggVorbis, kOggOpus };

class Decoder {
public:
    virtual ~Decoder() = default;

    Container Kind() const { return container_; }

    std::uint32_t Rate() const { return rate_; }
    std::uint32_t Chans() const { return chans_; }
    // Number of frames that Read delivers from the start to the end: what decodes, found by
    // each decoder from the data itself, never the length a header claims. Should a codec
    // still run dry before it (a file changed after it was opened), the stream ends there and
    // this becomes what was delivered; it never drops below what has been delivered. (The MP3
    // and libsndfile decoders fill the rest with silence instead: their libraries can stop
    // short of the length they found on a file that did not change. The FLAC decoder plays a
    // frame that libFLAC refuses, also of a changed file, as silence of the frame's length.)
    std::uint64_t Frames() const { return frames_; }
    std::uint64_t Position() const { return pos_; }

    // Reads up to `frames` frames into `out` (frames * Chans() samples). Returns the number of
    // frames delivered; 0 only at the end. Never delivers past Frames() and never pads.
    std::size_t Read(std::int16_t* out, std::size_t frames);
    // Moves to a frame in [0, Frames()]. False (position unchanged) when out of range or the
    // codec cannot seek there.
    bool Seek(std::uint64_t frame);

protected:
    // Codec hooks. ReadRaw may return fewer frames than asked; 0 means the codec has nothing
    // more. SeekRaw is given a frame in [0, Frames()]; after it fails, Seek calls it again
    // with Position(), so that the codec is where the stream says it is.
    virtual std::size_t ReadRaw(std::int16_t* out, std::size_t frames) = 0;
    virtual bool SeekRaw(std::uint64_t frame) = 0;

    std::uint32_t rate_ = 0;
    std::uint32_t chans_ = 0;
    std::uint64_t frames_ = 0;
    Container container_ = Container::kUnknown;

private:
    friend std::unique_ptr<Decoder> OpenDecoder(const std::string& path);
    std::uint64_t pos_ = 0;
};

// Rates outside this range are taken as a broken header.
constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint32_t kMaxRate = 768000;
constexpr std::uint32_t kMaxChans = 64;

// Opens `path` (UTF-8). nullptr when the path is missing, not a regular file, empty, not audio,
// truncated before any sound, or announces an absurd rate or channel count.
std::unique_ptr<Decoder> OpenDecoder(const std::string& path);

// Converts one float sample (full scale = 1.0) to 16 bits: rounds, clips overs, NaN gives 0.
std::int16_t FloatToS16(float v);

}  // namespace tamberlo::audio
