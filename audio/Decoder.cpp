#include "audio/Decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "audio/FlacDecoder.h"
#include "audio/Mp3Decoder.h"
#include "audio/OpusDecoder.h"
#include "audio/VorbisDecoder.h"

namespace tamberlo::audio {

std::int16_t FloatToS16(float v) {
    if (!(v == v)) return 0;  // NaN
    const float scaled = v * 32767.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(std::lrintf(scaled));
}

std::size_t Decoder::Read(std::int16_t* out, std::size_t frames) {
    if (pos_ >= frames_) return 0;
    frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_ - pos_));
    std::size_t got = 0;
    while (got < frames) {
        const std::size_t n = ReadRaw(out + got * chans_, frames - got);
        if (n == 0) {
            // The codec ended before the length found at open: the stream ends here, and its
            // length is what it delivered (no silence stands in for sound that is not there).
            frames_ = pos_ + got;
            break;
        }
        got += n;
    }
    pos_ += got;
    return got;
}

bool Decoder::Seek(std::uint64_t frame) {
    if (frame > frames_) return false;
    if (!SeekRaw(frame)) {
        // A codec that failed part way (it ran dry before the frame) is left somewhere else:
        // it goes back to the position, where the next read continues.
        SeekRaw(pos_);
        return false;
    }
    pos_ = frame;
    return true;
}

namespace {

Container ContainerOf(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return Container::kWav;
        case SF_FORMAT_AIFF:
            return Container::kAiff;
        case SF_FORMAT_FLAC:
            return Container::kFlac;
        case SF_FORMAT_OGG:
            return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? Container::kOggOpus
                                                                  : Container::kOggVorbis;
        case SF_FORMAT_MPEG:
            return Container::kMpeg;
        default:
            return Container::kUnknown;
    }
}

bool PlausibleFormat(std::uint64_t rate, std::uint64_t chans) {
    return rate >= kMinRate && rate <= kMaxRate && chans >= 1 && chans <= kMaxChans;
}

// ---- libsndfile -------------------------------------------------------------------------

// Sources whose samples are not integers are read as floats and converted here, because the
// library's own float-to-short path wraps overs around instead of clipping them.
bool NeedsFloatPath(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

std::size_t ReadSndfile(SNDFILE* f, bool floatPath, std::vector<float>& scratch,
                        std::uint32_t chans, std::int16_t* out, std::size_t frames) {
    if (!floatPath) {
        const sf_count_t n = sf_readf_short(f, out, static_cast<sf_count_t>(frames));
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (scratch.size() < frames * chans) scratch.resize(frames * chans);
    const sf_count_t n = sf_readf_float(f, scratch.data(), static_cast<sf_count_t>(frames));
    if (n <= 0) return 0;
    const std::size_t samples = static_cast<std::size_t>(n) * chans;
    for (std::size_t i = 0; i < samples; ++i) out[i] = FloatToS16(scratch[i]);
    return static_cast<std::size_t>(n);
}

// The most sample frames a file of `bytes` bytes can hold in the coding `format` names. Every
// coding libsndfile reads takes at least a bit a sample (GSM 6.10 takes 1.65, the ADPCMs two
// or more), except ALAC, whose packets of up to 4096 frames each take at least a byte.
std::uint64_t MostFramesIn(std::uint64_t bytes, int format, std::uint32_t chans) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_ALAC_16:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32:
            return bytes > std::numeric_limits<std::uint64_t>::max() / 4096
                       ? std::numeric_limits<std::uint64_t>::max()
                       : bytes * 4096;
        default:
            return bytes > std::numeric_limits<std::uint64_t>::max() / 8
                       ? std::numeric_limits<std::uint64_t>::max()
                       : bytes * 8 / chans;
    }
}

// True where libsndfile seeks to a frame by its byte offset: samples coded one by one in the
// common containers.
bool SeeksExactly(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_W64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_CAF:
        case SF_FORMAT_AU:
            break;
        default:
            return false;
    }
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

class SndfileDecoder final : public Decoder {
public:
    SndfileDecoder(SNDFILE* f, const SF_INFO& info, std::uint64_t frames, std::string path)
        : file_(f),
          floatPath_(NeedsFloatPath(info.format)),
          seeksExactly_(SeeksExactly(info.format)),
          path_(std::move(path)) {
        rate_ = static_cast<std::uint32_t>(info.samplerate);
        chans_ = static_cast<std::uint32_t>(info.channels);
        frames_ = frames;
        if (floatPath_) sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    }
    ~SndfileDecoder() override { sf_close(file_); }

protected:
    std::size_t ReadRaw(std::int16_t* out, std::size_t frames) override {
        if (!dry_) {
            const std::size_t n = ReadSndfile(file_, floatPath_, scratch_, chans_, out, frames);
            if (n > 0) return n;
            dry_ = true;
        }
        // Some of libsndfile's readers stop short of the length it stated (after a seek, or
        // on a damaged block): silence stands for the rest, so that the length holds (the base
        // class stops at it; it was bounded at open by what the file's bytes can hold).
        std::fill_n(out, frames * chans_, std::int16_t{0});
        return frames;
    }
    bool SeekRaw(std::uint64_t frame) override {
        if (seeksExactly_ && sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) ==
                                 static_cast<sf_count_t>(frame)) {
            dry_ = false;
            return true;
        }
        // The other readers may refuse to seek in a damaged block (GSM 6.10, the ADPCMs, SDS)
        // or land with other samples than the linear read heard there (a short last block
        // decoded over what the buffer held before): the file is read again from the start
        // up to the frame, as the linear read went.
        SF_INFO info{};
        SNDFILE* again = sf_open(path_.c_str(), SFM_READ, &info);
        if (again == nullptr) return false;
        if (static_cast<std::uint32_t>(info.channels) != chans_) {
            sf_close(again);
            return false;
        }
        sf_close(file_);
        file_ = again;
        if (floatPath_) sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        dry_ = false;
        std::vector<std::int16_t> passed(std::size_t{4096} * chans_);
        for (std::uint64_t left = frame; left > 0;)
            left -= ReadRaw(passed.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096)));
        return true;
    }

private:
    SNDFILE* file_;
    bool floatPath_;
    bool seeksExactly_;
    std::string path_;
    bool dry_ = false;  // the library has delivered all it will from here
    std::vector<float> scratch_;
};

std::unique_ptr<Decoder> OpenSndfile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return nullptr;
    if (!PlausibleFormat(static_cast<std::uint64_t>(std::max(info.samplerate, 0)),
                         static_cast<std::uint64_t>(std::max(info.channels, 0)))) {
        sf_close(f);
        return nullptr;
    }
    // The formats read here state their length in the header, and libsndfile bounds it by
    // what the file holds for most of them; one that states none is not read. Some of its
    // readers believe the header (and go on delivering past the data): no length goes beyond
    // what the file's bytes can hold.
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX) {
        sf_close(f);
        return nullptr;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0) {
        sf_close(f);
        return nullptr;
    }
    const std::uint64_t frames =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.frames),
                                MostFramesIn(static_cast<std::uint64_t>(st.st_size), info.format,
                                             static_cast<std::uint32_t>(info.channels)));
    if (frames == 0) {
        sf_close(f);
        return nullptr;
    }
    return std::make_unique<SndfileDecoder>(f, info, frames, path);
}

// The file's first bytes, which tell the decoders apart. False when it is shorter.
bool ReadHead(const std::string& path, unsigned char (&head)[4]) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head;
}

enum class Magic { kOther, kFlac, kOgg };

Magic MagicOf(const unsigned char (&head)[4]) {
    if (std::memcmp(head, "fLaC", 4) == 0) return Magic::kFlac;
    if (std::memcmp(head, "OggS", 4) == 0) return Magic::kOgg;
    return Magic::kOther;
}

// True when the file starts like an MPEG audio stream: an ID3v2 tag or a frame sync.
bool LooksLikeMpeg(const unsigned char (&head)[4]) {
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') return true;
    const bool sync = head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
    const bool layerValid = (head[1] & 0x06) != 0;
    const bool rateValid = (head[2] & 0xF0) != 0xF0 && (head[2] & 0x0C) != 0x0C;
    return sync && layerValid && rateValid;
}

}  // namespace

std::unique_ptr<Decoder> OpenDecoder(const std::string& path) {
    // stat first: a FIFO or a device would block or never end in the codecs' open.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    try {
        std::unique_ptr<Decoder> dec;
        Container kind = Container::kUnknown;
        // FLAC and Ogg are read by decoders of their own, which find the length in the data;
        // a file that starts like one of them needs no probe.
        unsigned char head[4] = {};
        const bool haveHead = ReadHead(path, head);
        const Magic magic = haveHead ? MagicOf(head) : Magic::kOther;
        if (magic == Magic::kFlac) {
            dec = OpenFlac(path);
            if (dec) dec->container_ = Container::kFlac;
            return dec;
        }
        if (magic == Magic::kOgg) {
            // libsndfile reads no other codec in Ogg.
            if ((dec = OpenOggVorbis(path))) {
                dec->container_ = Container::kOggVorbis;
            } else if ((dec = OpenOggOpus(path))) {
                dec->container_ = Container::kOggOpus;
            }
            return dec;
        }
        SF_INFO info{};
        if (SNDFILE* probe = sf_open(path.c_str(), SFM_READ, &info)) {
            kind = ContainerOf(info.format);
            sf_close(probe);
            switch (kind) {
                case Container::kMpeg:
                    dec = OpenMp3(path);
                    break;
                case Container::kFlac:  // behind a tag that libsndfile skipped
                    dec = OpenFlac(path);
                    break;
                case Container::kOggVorbis:  // behind something that libsndfile skipped
                    dec = OpenOggVorbis(path);
                    break;
                case Container::kOggOpus:
                    dec = OpenOggOpus(path);
                    break;
                default:
                    dec = OpenSndfile(path);
                    break;
            }
        } else if (haveHead && LooksLikeMpeg(head)) {
            kind = Container::kMpeg;
            dec = OpenMp3(path);
        }
        if (dec) dec->container_ = kind;
        return dec;
    } catch (...) {
        // Out of memory on a huge file: a clean failure like any other unreadable file.
    }
    return nullptr;
}

}  // namespace tamberlo::audio
