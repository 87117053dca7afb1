#include "decoder_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "audio/Decoder.h"

namespace audiotest {

namespace {

using tamberlo::audio::Container;
using tamberlo::audio::Decoder;

// The most sample frames one byte of each kind of file can stand for, taken generously above
// the densest coding each format allows, so that a length beyond it can only come from a
// number the decoder believed without decoding it.
std::uint64_t FramesPerByte(Container kind) {
    switch (kind) {
        case Container::kFlac:
            // A frame of 65535 samples whose subframes are constants takes about 11 bytes
            // (header, one constant per channel, checksum): under 6000 frames a byte.
            return 8192;
        case Container::kOggVorbis:
            // A packet gives at most half the largest block (4096 frames of 8192) and takes at
            // least one byte and one lacing value: 2048 frames a byte.
            return 4096;
        case Container::kOggOpus:
            // A packet lasts at most 120 ms (5760 frames at 48 kHz) and takes at least its
            // table-of-contents and count bytes and one lacing value: 1920 frames a byte.
            return 4096;
        case Container::kMpeg:
            // A frame holds at most 1152 samples and takes at least its 4-byte header.
            return 512;
        default:
            // libsndfile's densest coding is ALAC, whose packets of up to 4096 frames of
            // silence take a handful of bytes and an entry in the packet table.
            return 4096;
    }
}

bool StartsWith(const unsigned char* data, std::size_t size, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// True when the file's first Ogg page starts with `header` (its first packet's first bytes).
bool FirstPacketStartsWith(const unsigned char* data, std::size_t size, const char* header) {
    if (size < 27) return false;
    const std::size_t at = 27 + std::size_t{data[26]};
    const std::size_t n = std::strlen(header);
    return size >= at + n && std::memcmp(data + at, header, n) == 0;
}

bool StartsLikeMpeg(const unsigned char* data, std::size_t size) {
    if (StartsWith(data, size, "ID3")) return true;
    return size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0;
}

// A small generator of read sizes and seek targets, seeded from the input so that a failure
// replays exactly.
class Choices {
public:
    Choices(const unsigned char* data, std::size_t size) {
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
        state_ = h | 1;
    }
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // A read size in [1, 4096], small ones as often as large ones.
    std::size_t ReadSize() {
        const unsigned bits = static_cast<unsigned>(Next() % 13);
        return static_cast<std::size_t>(1 + Next() % (std::uint64_t{1} << bits));
    }

private:
    std::uint64_t state_;
};

class Checker {
public:
    Checker(Decoder& dec, Choices& choices) : dec_(dec), choices_(choices) {}

    const std::string& Failure() const { return failure_; }
    // What the checks are doing, for the failure's description.
    void Doing(const std::string& what) { doing_ = what; }

    // One read of a size from the choices, checked against the length and the position.
    // Returns the frames delivered.
    std::size_t ReadOnce() {
        const std::size_t ask = choices_.ReadSize();
        const std::uint64_t before = dec_.Position();
        const std::uint64_t frames = dec_.Frames();
        // Exactly the frames asked for: a write past them is a sanitizer report.
        std::vector<std::int16_t> buf(ask * dec_.Chans());
        const std::size_t n = dec_.Read(buf.data(), ask);
        std::ostringstream at;
        at << " (read of " << ask << " at " << before << ", length " << frames << ")";
        if (n > ask) return Fail("Read delivered more frames than asked for" + at.str());
        if (dec_.Frames() != frames)
            return Fail("the length changed while the file did not: now " +
                        std::to_string(dec_.Frames()) + at.str());
        if (n > frames - std::min(before, frames))
            return Fail("Read delivered past the length" + at.str());
        if (dec_.Position() != before + n)
            return Fail("Position advanced by " + std::to_string(dec_.Position() - before) +
                        " after Read delivered " + std::to_string(n) + at.str());
        if (n == 0 && dec_.Position() != dec_.Frames())
            return Fail("Read delivered nothing before the end" + at.str());
        return n;
    }

    // Reads to the end; true when it got there with every read checked.
    bool ReadToEnd() {
        const std::uint64_t from = dec_.Position();
        std::uint64_t total = 0;
        for (;;) {
            const std::size_t n = ReadOnce();
            if (!failure_.empty()) return false;
            if (n == 0) break;
            total += n;
        }
        if (from + total != dec_.Frames()) {
            Fail("reading from " + std::to_string(from) + " delivered " + std::to_string(total) +
                 " frames of a length of " + std::to_string(dec_.Frames()));
            return false;
        }
        return true;
    }

    // A seek, checked: in range it lands or leaves the position as it was; out of range it
    // fails. Reading goes on from wherever the position is.
    bool SeekAndRead(std::uint64_t target) {
        const std::uint64_t before = dec_.Position();
        const std::uint64_t frames = dec_.Frames();
        const bool ok = dec_.Seek(target);
        const std::string what = "seek to " + std::to_string(target) + " from " +
                                 std::to_string(before) + " (length " + std::to_string(frames) +
                                 ")";
        if (dec_.Frames() != frames) {
            Fail("the length changed on a " + what);
            return false;
        }
        if (ok && target > frames) {
            Fail("a " + what + " succeeded past the end");
            return false;
        }
        if (ok && dec_.Position() != target) {
            Fail("a " + what + " succeeded at " + std::to_string(dec_.Position()));
            return false;
        }
        if (!ok && dec_.Position() != before) {
            Fail("a " + what + " failed and moved to " + std::to_string(dec_.Position()));
            return false;
        }
        ReadOnce();
        return failure_.empty();
    }

private:
    std::size_t Fail(const std::string& what) {
        if (failure_.empty()) failure_ = what + ", " + doing_;
        return 0;
    }

    Decoder& dec_;
    Choices& choices_;
    std::string failure_;
    std::string doing_;
};

std::string Check(const unsigned char* data, std::size_t size, const std::string& scratch) {
    if (!WriteScratch(scratch, data, size)) return "cannot write the scratch file " + scratch;
    const std::unique_ptr<Decoder> dec = tamberlo::audio::OpenDecoder(scratch);
    if (!dec) return {};
    if (dec->Rate() < tamberlo::audio::kMinRate || dec->Rate() > tamberlo::audio::kMaxRate ||
        dec->Chans() < 1 || dec->Chans() > tamberlo::audio::kMaxChans)
        return "opened with rate " + std::to_string(dec->Rate()) + " and " +
               std::to_string(dec->Chans()) + " channels";
    const std::uint64_t bound = FramesPerByte(dec->Kind()) * size;
    if (dec->Frames() == 0 || dec->Frames() > bound)
        return "a length of " + std::to_string(dec->Frames()) + " frames from " +
               std::to_string(size) + " bytes (at most " + std::to_string(bound) + ")";
    if (dec->Position() != 0) return "opened at position " + std::to_string(dec->Position());

    Choices choices(data, size);
    Checker check(*dec, choices);
    check.Doing("reading from the start");
    if (!check.ReadToEnd()) return check.Failure();
    // Seeks from the end: to the start, into the middle, to places the input picks, to the
    // end, and past it; then reading to the end from a place the input picks.
    const std::uint64_t frames = dec->Frames();
    const std::uint64_t targets[] = {0,
                                     frames / 2,
                                     choices.Next() % (frames + 1),
                                     choices.Next() % (frames + 1),
                                     frames,
                                     frames + 1 + choices.Next() % 1000,
                                     choices.Next() % (frames + 1)};
    for (const std::uint64_t t : targets) {
        check.Doing("seeking");
        if (!check.SeekAndRead(t)) return check.Failure();
    }
    check.Doing("seeking");
    if (!check.SeekAndRead(choices.Next() % (frames + 1))) return check.Failure();
    check.Doing("reading to the end after seeks");
    if (!check.ReadToEnd()) return check.Failure();
    return {};
}

}  // namespace

bool WriteScratch(const std::string& path, const unsigned char* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

const char* NameOf(FuzzFormat f) {
    switch (f) {
        case FuzzFormat::kFlac:
            return "flac";
        case FuzzFormat::kVorbis:
            return "vorbis";
        case FuzzFormat::kOpus:
            return "opus";
        case FuzzFormat::kMp3:
            return "mp3";
        case FuzzFormat::kPlain:
            return "plain";
    }
    return "?";
}

std::optional<FuzzFormat> FuzzFormatNamed(std::string_view name) {
    for (const FuzzFormat f : {FuzzFormat::kFlac, FuzzFormat::kVorbis, FuzzFormat::kOpus,
                               FuzzFormat::kMp3, FuzzFormat::kPlain})
        if (name == NameOf(f)) return f;
    return std::nullopt;
}

bool ReachesFormat(FuzzFormat f, const unsigned char* data, std::size_t size) {
    const bool flac = StartsWith(data, size, "fLaC");
    const bool ogg = StartsWith(data, size, "OggS");
    switch (f) {
        case FuzzFormat::kFlac:
            return flac;
        case FuzzFormat::kVorbis:
            return ogg && FirstPacketStartsWith(data, size, "\x01vorbis");
        case FuzzFormat::kOpus:
            return ogg && FirstPacketStartsWith(data, size, "OpusHead");
        case FuzzFormat::kMp3:
            return StartsLikeMpeg(data, size);
        case FuzzFormat::kPlain:
            return !flac && !ogg && !StartsLikeMpeg(data, size);
    }
    return false;
}

std::string CheckDecoding(const unsigned char* data, std::size_t size, const std::string& scratch) {
    return FailureOf([&] { return Check(data, size, scratch); });
}

}  // namespace audiotest
