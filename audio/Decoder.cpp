#include "audio/Decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "audio/FlacDecoder.h"
#include "audio/Mp3Decoder.h"
#include "audio/OpusDecoder.h"
#include "audio/SndfileDecoder.h"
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
        if (ProbeSndfile(path, info)) {
            kind = ContainerOf(info.format);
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
