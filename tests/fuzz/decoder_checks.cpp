#include "decoder_checks.h"

#include <algorithm>
#include <cstdlib>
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

// What the linear read heard at a few places (a window of frames from each), to compare the
// reads after seeks with: exactly for lossless formats, within one step of the 16-bit
// samples for the lossy ones, whose seeks restart the codec ahead of the target and may
// round a sample the other way. The memory is a few windows whatever the file's length.
class Heard {
public:
    static constexpr std::size_t kWindow = 4096;

    Heard(std::uint32_t chans, int tolerance) : chans_(chans), tolerance_(tolerance) {}

    // Keeps what the linear read hears in [at, at + kWindow) (clipped to the length).
    void Watch(std::uint64_t at, std::uint64_t frames) {
        if (at >= frames) return;
        for (const Window& w : windows_)
            if (w.at == at) return;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, frames - at));
        windows_.push_back({at, n, std::vector<std::int16_t>(n * chans_)});
    }

    // The linear read delivered `n` frames at `pos`.
    void Record(std::uint64_t pos, const std::int16_t* s, std::size_t n) {
        for (Window& w : windows_)
            Overlap(w, pos, n, [&](std::size_t into, std::size_t from) {
                w.heard[into] = s[from];
                return true;
            });
    }

    // A read after a seek delivered `n` frames at `pos`: empty when they are what the linear
    // read heard there, else where they differ.
    std::string Compare(std::uint64_t pos, const std::int16_t* s, std::size_t n) const {
        std::string failure;
        for (const Window& w : windows_)
            Overlap(w, pos, n, [&](std::size_t into, std::size_t from) {
                const int d = std::abs(int{w.heard[into]} - int{s[from]});
                if (d <= tolerance_) return true;
                failure = "frame " + std::to_string(w.at + into / chans_) + " channel " +
                          std::to_string(into % chans_) + " reads " + std::to_string(s[from]) +
                          " where the linear read heard " + std::to_string(w.heard[into]);
                return false;
            });
        return failure;
    }

private:
    struct Window {
        std::uint64_t at;
        std::size_t frames;
        std::vector<std::int16_t> heard;
    };

    // Calls visit(sample in the window, sample in the read) for every sample of the read that
    // falls into the window, until it returns false.
    template <typename Visit>
    void Overlap(const Window& w, std::uint64_t pos, std::size_t n, Visit visit) const {
        const std::uint64_t from = std::max(pos, w.at);
        const std::uint64_t to = std::min<std::uint64_t>(pos + n, w.at + w.frames);
        for (std::uint64_t f = from; f < to; ++f)
            for (std::uint32_t c = 0; c < chans_; ++c)
                if (!visit(static_cast<std::size_t>((f - w.at) * chans_ + c),
                           static_cast<std::size_t>((f - pos) * chans_ + c)))
                    return;
    }

    std::uint32_t chans_;
    int tolerance_;
    std::vector<Window> windows_;
};

class Checker {
public:
    Checker(Decoder& dec, Choices& choices, Heard& heard)
        : dec_(dec), choices_(choices), heard_(heard) {}

    const std::string& Failure() const { return failure_; }
    // What the checks are doing, for the failure's description.
    void Doing(const std::string& what) { doing_ = what; }
    // The reads from now on are the linear read (kept), or reads after a seek (compared).
    void Linear(bool linear, std::vector<std::int16_t>* keep = nullptr) {
        linear_ = linear;
        keep_ = keep;
    }

    // One read of a size from the choices, checked against the length and the position and
    // (after a seek) against what the linear read heard. Returns the frames delivered.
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
        if (linear_) {
            heard_.Record(before, buf.data(), n);
            if (keep_ != nullptr) keep_->insert(keep_->end(), buf.begin(), buf.begin() + n * dec_.Chans());
        } else if (const std::string differs = heard_.Compare(before, buf.data(), n);
                   !differs.empty()) {
            return Fail(differs + at.str());
        }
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

    // A seek that must land: every target in [0, length] does.
    bool SeekTo(std::uint64_t target) {
        const std::uint64_t before = dec_.Position();
        const std::uint64_t frames = dec_.Frames();
        const bool ok = dec_.Seek(target);
        const std::string what = "seek to " + std::to_string(target) + " from " +
                                 std::to_string(before) + " (length " + std::to_string(frames) +
                                 ")";
        if (dec_.Frames() != frames) return Fail("the length changed on a " + what) > 0;
        if (!ok) return Fail("a " + what + " failed") > 0;
        if (dec_.Position() != target)
            return Fail("a " + what + " succeeded at " + std::to_string(dec_.Position())) > 0;
        return true;
    }

    // A seek to `target`, then reads of a window's length (or to the end), compared with
    // what the linear read heard there.
    bool SeekAndListen(std::uint64_t target) {
        if (!SeekTo(target)) return false;
        std::size_t got = 0;
        while (got < Heard::kWindow) {
            const std::size_t n = ReadOnce();
            if (!failure_.empty()) return false;
            if (n == 0) break;
            got += n;
        }
        return true;
    }

    // A seek past the end fails and leaves the position where it was.
    bool SeekPastTheEnd(std::uint64_t target) {
        const std::uint64_t before = dec_.Position();
        if (dec_.Seek(target)) return Fail("a seek to " + std::to_string(target) +
                                           " succeeded past the end") > 0;
        if (dec_.Position() != before)
            return Fail("a seek past the end moved to " + std::to_string(dec_.Position())) > 0;
        return true;
    }

private:
    std::size_t Fail(const std::string& what) {
        if (failure_.empty()) failure_ = what + ", " + doing_;
        return 0;
    }

    Decoder& dec_;
    Choices& choices_;
    Heard& heard_;
    bool linear_ = true;
    std::vector<std::int16_t>* keep_ = nullptr;
    std::string failure_;
    std::string doing_;
};

bool Lossy(Container kind) {
    return kind == Container::kMpeg || kind == Container::kOggVorbis ||
           kind == Container::kOggOpus;
}

std::string Check(const unsigned char* data, std::size_t size, const std::string& scratch,
                  Decoded* decoded, std::uint64_t keepAtMost) {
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

    // The seek targets, known before the linear read so that it keeps what it hears there:
    // the start, the middle, places the input picks, near the end and the last window.
    const std::uint64_t frames = dec->Frames();
    Choices choices(data, size);
    std::vector<std::uint64_t> targets = {0, frames / 2, choices.Next() % frames,
                                          choices.Next() % frames,
                                          frames - 1 - choices.Next() % std::min<std::uint64_t>(
                                                           frames, 2 * Heard::kWindow),
                                          frames - std::min<std::uint64_t>(frames, Heard::kWindow)};
    for (std::size_t i = targets.size(); i > 1; --i)
        std::swap(targets[i - 1], targets[choices.Next() % i]);
    Heard heard(dec->Chans(), Lossy(dec->Kind()) ? 1 : 0);
    for (const std::uint64_t t : targets) heard.Watch(t, frames);

    Checker check(*dec, choices, heard);
    if (decoded != nullptr) {
        decoded->opened = true;
        decoded->rate = dec->Rate();
        decoded->chans = dec->Chans();
        decoded->frames = frames;
        decoded->kept = frames <= keepAtMost;
        check.Linear(true, decoded->kept ? &decoded->samples : nullptr);
    }
    check.Doing("reading from the start");
    if (!check.ReadToEnd()) return check.Failure();

    // Each seek, from wherever the last read ended, must hear what the linear read heard.
    check.Linear(false);
    for (const std::uint64_t t : targets) {
        check.Doing("reading after a seek to " + std::to_string(t));
        if (!check.SeekAndListen(t)) return check.Failure();
    }
    check.Doing("seeking to the end");
    if (!check.SeekAndListen(frames)) return check.Failure();
    check.Doing("seeking past the end");
    if (!check.SeekPastTheEnd(frames + 1 + choices.Next() % 1000)) return check.Failure();
    const std::uint64_t from = targets[choices.Next() % targets.size()];
    check.Doing("reading to the end after a seek to " + std::to_string(from));
    if (!check.SeekTo(from) || !check.ReadToEnd()) return check.Failure();
    return {};
}

}  // namespace

bool WriteScratch(const std::string& path, const unsigned char* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::uint64_t MostFramesPerByte(FuzzFormat f) {
    switch (f) {
        case FuzzFormat::kFlac:
            return FramesPerByte(Container::kFlac);
        case FuzzFormat::kVorbis:
            return FramesPerByte(Container::kOggVorbis);
        case FuzzFormat::kOpus:
            return FramesPerByte(Container::kOggOpus);
        case FuzzFormat::kMp3:
            return FramesPerByte(Container::kMpeg);
        case FuzzFormat::kPlain:
            return FramesPerByte(Container::kWav);
    }
    return 0;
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

std::string CheckDecoding(const unsigned char* data, std::size_t size, const std::string& scratch,
                          Decoded* decoded, std::uint64_t keepAtMost) {
    return FailureOf([&] { return Check(data, size, scratch, decoded, keepAtMost); });
}

}  // namespace audiotest
