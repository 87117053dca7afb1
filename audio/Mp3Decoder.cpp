#include "audio/Mp3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/SourceFile.h"

namespace tamberlo::audio {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// The longest frame read. A stated bit rate gives at most 2881 bytes (Layer II at 160 kb/s
// and 8 kHz, padded); a free-format frame may be as long as libmpg123 decodes one: 3456
// bytes after the header (its MAXFRAMESIZE), so 3460 in all, padding included. That is
// 768 kb/s at 32 kHz in Layer III (lame makes free format up to 640 kb/s).
constexpr std::uint32_t kMaxFrameLength = 3460;
// A free-format header parsed with this unpadded length stands for one whose length is not
// known yet: its fields count, not its length.
constexpr std::uint32_t kProbeLength = kMaxFrameLength - 4;

// ---- Frame headers ------------------------------------------------------------------------

struct FrameHeader {
    std::uint32_t key = 0;       // what must not change within a stream: version, layer, rate,
                                 // mono, free format or not
    std::uint32_t rate = 0;
    std::uint32_t chans = 0;
    std::uint32_t length = 0;    // bytes, the header included
    std::uint32_t padding = 0;   // bytes of the padding slot, in `length`
    std::uint32_t samples = 0;   // per channel
    std::uint32_t mainStart = 0; // bytes before a Layer III frame's main data (header, CRC, side info)
    std::uint32_t reservoir = 0; // how far back (bytes of main data) a Layer III frame may reach
    int layer = 0;
};

// The header at `h` (4 bytes), or nothing when it is not a valid one. A free-format header
// (bitrate index 0) states no length: it is valid only with the stream's unpadded frame
// length, `freeLength` (0: none known), which its padding slot may lengthen. Layer I in free
// format is not valid: libmpg123 reads its padding slot as 1 byte instead of 4.
std::optional<FrameHeader> ParseHeader(const unsigned char* h, std::uint32_t freeLength) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (h[1] >> 3) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const bool free = bitrateIndex == 0;
    if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (free && (freeLength == 0 || layerBits == 3)))
        return std::nullopt;
    static constexpr std::uint16_t kKbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr std::uint32_t kRates[3] = {44100, 48000, 32000};
    const bool lsf = version != 3;
    const bool mono = (h[3] >> 6) == 3;
    const bool crc = (h[1] & 1) == 0;
    const std::uint32_t padding = (h[2] >> 1) & 1;
    FrameHeader f;
    f.layer = 4 - layerBits;
    f.rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    f.chans = mono ? 1 : 2;
    const std::uint32_t bps = kKbps[lsf ? 1 : 0][f.layer - 1][bitrateIndex] * 1000u;
    f.padding = padding * (f.layer == 1 ? 4 : 1);
    if (f.layer == 1) {
        f.length = 12 * bps / f.rate * 4;
        f.samples = 384;
    } else if (f.layer == 2) {
        f.length = 144 * bps / f.rate;
        f.samples = 1152;
    } else {
        f.length = (lsf ? 72 : 144) * bps / f.rate;
        f.samples = lsf ? 576 : 1152;
        const std::uint32_t sideInfo = lsf ? (mono ? 9 : 17) : (mono ? 17 : 32);
        f.mainStart = 4 + (crc ? 2 : 0) + sideInfo;
        f.reservoir = lsf ? 255 : 511;
    }
    if (free) f.length = std::min(freeLength, kMaxFrameLength);
    f.length += f.padding;
    if (f.length < std::max<std::uint32_t>(f.mainStart, 4) + 1 || f.length > kMaxFrameLength)
        return std::nullopt;
    f.key = static_cast<std::uint32_t>((free ? 1 : 0) << 7 | ((h[1] >> 1) & 0x0F) << 3 |
                                       rateIndex << 1 | (mono ? 1 : 0));
    return f;
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// ---- The file, read through a window ------------------------------------------------------

// The file's bytes up to `end` (where the sound stops), `n` at a time.
class Window {
public:
    Window(const SourceFile& file, std::uint64_t end) : window_(file), end_(end) {}
    // `n` bytes at `offset`, or nullptr when they reach past the end.
    const unsigned char* At(std::uint64_t offset, std::size_t n) {
        if (offset > end_ || n > end_ - offset) return nullptr;
        std::size_t got = 0;
        const std::uint8_t* p = window_.At(offset, n, got);
        return got >= n ? p : nullptr;  // fewer: the file shrank since it was opened
    }
    bool Is(std::uint64_t offset, const char* text) {
        const std::size_t n = std::strlen(text);
        const unsigned char* p = At(offset, n);
        return p != nullptr && std::memcmp(p, text, n) == 0;
    }

private:
    FileWindow window_;
    std::uint64_t end_;
};

// Bytes of an ID3v2, ID3v1 or APE tag that starts at `p` and ends by `end`; 0 when none does.
std::uint64_t TagLengthAt(Window& w, std::uint64_t p, std::uint64_t end) {
    std::uint64_t length = 0;
    if (const unsigned char* t = w.At(p, 10);
        t != nullptr && t[0] == 'I' && t[1] == 'D' && t[2] == '3' && t[3] != 0xFF &&
        t[4] != 0xFF && (t[6] | t[7] | t[8] | t[9]) < 0x80) {
        length = 10 + (std::uint64_t{t[6]} << 21 | std::uint64_t{t[7]} << 14 |
                       std::uint64_t{t[8]} << 7 | t[9]);
        if (t[5] & 0x10) length += 10;  // a footer
    } else if (w.Is(p, "APETAGEX")) {
        const unsigned char* a = w.At(p, 32);
        if (a == nullptr) return 0;
        length = 32 + (std::uint64_t{a[12]} | std::uint64_t{a[13]} << 8 |
                       std::uint64_t{a[14]} << 16 | std::uint64_t{a[15]} << 24);
    } else if (w.Is(p, "TAG")) {
        length = 128;
    }
    return length <= end - p ? length : 0;
}

// Where the frames end: before an ID3v1 tag and an APE tag at the end of the file.
std::uint64_t AudioEnd(Window& w, std::uint64_t size) {
    std::uint64_t end = size;
    if (end >= 128 && w.Is(end - 128, "TAG")) end -= 128;
    if (end >= 32 && w.Is(end - 32, "APETAGEX")) {
        const unsigned char* a = w.At(end - 32, 32);
        std::uint64_t length = std::uint64_t{a[12]} | std::uint64_t{a[13]} << 8 |
                               std::uint64_t{a[14]} << 16 | std::uint64_t{a[15]} << 24;
        if (a[23] & 0x80) length += 32;  // the tag has a header as well as this footer
        if (length <= end) end -= length;
    }
    return end;
}

// ---- The scan -----------------------------------------------------------------------------

struct Frame {
    std::uint64_t offset;
    std::uint32_t length;
    std::uint32_t header = 0;  // stands in for the frame's own damaged header; 0: none does
};

struct Index {
    FrameHeader format;
    std::uint32_t freeLength = 0;  // a free-format stream's unpadded frame length; 0: not one
    std::vector<Frame> frames;
    std::uint64_t trimFront = 0;  // samples cut from the start (encoder and decoder delay)
    std::uint64_t trimBack = 0;   // samples cut from the end (encoder padding)
};

// What an Info/Xing/VBRI frame states, when the frame at `p` is one.
struct InfoFrame {
    std::optional<std::uint32_t> frames;
    std::optional<std::uint32_t> delay, padding;
};

std::optional<InfoFrame> ReadInfoFrame(Window& w, std::uint64_t p, const FrameHeader& h) {
    if (h.layer != 3) return std::nullopt;
    const unsigned char* f = w.At(p, h.length);
    if (f == nullptr) return std::nullopt;
    const std::uint32_t x = h.mainStart;
    if (h.length >= 40 && std::memcmp(f + 36, "VBRI", 4) == 0) return InfoFrame{};
    if (x + 8 > h.length ||
        (std::memcmp(f + x, "Xing", 4) != 0 && std::memcmp(f + x, "Info", 4) != 0))
        return std::nullopt;
    InfoFrame info;
    const std::uint32_t flags = BigEndian32(f + x + 4);
    std::uint32_t at = x + 8;
    if (flags & 1) {
        if (at + 4 > h.length) return info;
        info.frames = BigEndian32(f + at);
        at += 4;
    }
    at += (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    // The encoder's extension: its name, then the delay and padding in 12 bits each.
    if (at + 24 > h.length) return info;
    const unsigned char* e = f + at;
    if (std::memcmp(e, "LAME", 4) == 0 || std::memcmp(e, "Lavc", 4) == 0 ||
        std::memcmp(e, "Lavf", 4) == 0 || std::memcmp(e, "GOGO", 4) == 0) {
        info.delay = std::uint32_t{e[21]} << 4 | e[22] >> 4;
        info.padding = static_cast<std::uint32_t>(e[22] & 0x0F) << 8 | e[23];
    }
    return info;
}

// The samples libmpg123 outputs before the first an encoder put in (its own delay).
constexpr std::uint64_t kDecoderDelay = 529;

class Scanner {
public:
    Scanner(const SourceFile& file) : w_(file, file.Size()), end_(AudioEnd(w_, file.Size())) {}

    Index Run() {
        Index index;
        bool haveFormat = false;
        bool first = true;  // no frame accepted yet
        std::optional<InfoFrame> info;
        std::uint64_t lastEnd = kNoEnd;
        bool tentative = false;  // the index's last frame is one that no header confirmed
        std::uint64_t tentativeStart = 0;
        std::uint32_t lastHeader = 0;
        std::uint64_t p = 0;
        while (p < end_ && end_ - p >= 4) {
            if (const std::uint64_t tag = TagLengthAt(w_, p, end_);
                tag != 0 && (p + tag == end_ || HeaderOrTagAt(p + tag))) {
                if (lastEnd == p) lastEnd = p + tag;
                p += tag;
                continue;
            }
            const unsigned char* b = w_.At(p, 4);
            if (!haveFormat && b != nullptr && !ParseHeader(b, 0) &&
                ParseHeader(b, kProbeLength)) {
                // A free-format header before any frame was accepted: its stream's length,
                // if any, is found from the headers after it.
                index.freeLength = FreeLengthAt(p);
                b = w_.At(p, 4);
            }
            const std::optional<FrameHeader> h =
                b != nullptr ? ParseHeader(b, index.freeLength) : std::nullopt;
            if (!h) {
                ++p;
                continue;
            }
            const std::uint32_t header = BigEndian32(b);  // the window moves on below
            if (haveFormat && h->key != index.format.key) {
                // A stream of another format joined on ends this one; a lone header of
                // another format is damage.
                if (Run(p, h->key, kOtherRun, index.freeLength) >= kOtherRun) break;
                ++p;
                continue;
            }
            const bool continues = haveFormat && p == lastEnd;
            const int need = continues ? 2 : 3;
            const int run = Run(p, h->key, need, index.freeLength);
            if (run < need && !(continues && run == 1)) {
                ++p;
                continue;
            }
            // A frame that continues the last but is followed by no header is kept unless
            // the next frame accepted starts inside it (its own header was damaged, and
            // states a length it does not have): the scan goes on from its second byte.
            if (tentative && p < lastEnd) {
                index.frames.pop_back();
                lastEnd = tentativeStart;
            }
            tentative = false;
            // The bytes between two accepted frames, as long as a frame of the format can be:
            // a frame whose header was damaged. It is fed with a header made for it, so that
            // its main data stays in the bit reservoir of the frames after it, and it keeps
            // its place in time.
            if (haveFormat && lastEnd != kNoEnd && p > lastEnd && p - lastEnd <= kMaxFrameLength) {
                const auto gap = static_cast<std::uint32_t>(p - lastEnd);
                if (const std::uint32_t made =
                        HeaderFor(lastEnd, gap, lastHeader, index.format, index.freeLength))
                    index.frames.push_back({lastEnd, gap, made});
            }
            if (!haveFormat) {
                index.format = *h;
                haveFormat = true;
            }
            bool pushed = false;
            if (auto i = ReadInfoFrame(w_, p, *h)) {
                if (first) info = i;  // the file's own; a later one belongs to a joined part
            } else {
                index.frames.push_back({p, h->length});
                pushed = true;
            }
            first = false;
            lastHeader = header;
            lastEnd = p + h->length;
            if (run < need) {
                tentative = pushed;
                tentativeStart = p;
                ++p;
            } else {
                p = lastEnd;
            }
        }
        if (info && info->delay) {
            const std::uint64_t samples = index.format.samples;
            const std::uint64_t total = index.frames.size() * samples;
            index.trimFront = std::min<std::uint64_t>(*info->delay + kDecoderDelay, total);
            // The padding belongs to the count the frame states: only when the file holds
            // exactly those frames is it this file's end.
            if (info->frames && *info->frames == index.frames.size() && info->padding &&
                *info->padding > kDecoderDelay)
                index.trimBack =
                    std::min<std::uint64_t>(*info->padding - kDecoderDelay, total - index.trimFront);
        }
        return index;
    }

private:
    static constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
    static constexpr int kOtherRun = 4;
    // Headers of the same fields tried as the next one when a free-format length is sought.
    static constexpr int kFreeCandidates = 4;

    // A header of the stream's format that states `length` bytes, made from the last
    // accepted frame's header and the damaged one at `p` (its mode bits where they agree with
    // the format); 0 when no bit rate gives that length.
    std::uint32_t HeaderFor(std::uint64_t p, std::uint32_t length, std::uint32_t last,
                            const FrameHeader& format, std::uint32_t freeLength) {
        const unsigned char* damaged = w_.At(p, 4);
        unsigned char h[4] = {static_cast<unsigned char>(last >> 24),
                              static_cast<unsigned char>(last >> 16),
                              static_cast<unsigned char>(last >> 8),
                              static_cast<unsigned char>(last)};
        if (damaged != nullptr && ((damaged[3] >> 6) == 3) == (format.chans == 1))
            h[3] = damaged[3];
        const unsigned char rateBits = h[2] & 0x0C;
        for (int bitrate = 0; bitrate < 15; ++bitrate) {
            for (int padding = 0; padding < 2; ++padding) {
                h[2] = static_cast<unsigned char>(bitrate << 4 | rateBits | padding << 1);
                const std::optional<FrameHeader> f = ParseHeader(h, freeLength);
                if (f && f->key == format.key && f->length == length) return BigEndian32(h);
            }
        }
        return 0;
    }

    bool HeaderOrTagAt(std::uint64_t p) {
        if (const unsigned char* b = w_.At(p, 4); b != nullptr && ParseHeader(b, kProbeLength))
            return true;
        return TagLengthAt(w_, p, end_) != 0;
    }

    // The unpadded frame length of a free-format stream whose header is at `p`: the distance
    // to one of the next few headers of the same fields, less this frame's padding, that two
    // more headers confirm at exactly that length (the end or a tag does not stand in for
    // them: one header after another is no proof of a length); 0 when none does. Only the
    // distances a frame may have are tried. A few headers rather than the nearest one keep a
    // false sync in the frame's data from hiding the true next header; no more than a few
    // keep the scan linear: a byte is looked at by the searches of at most that many headers
    // of each format before it.
    std::uint32_t FreeLengthAt(std::uint64_t p) {
        const unsigned char* b = w_.At(p, 4);
        const std::optional<FrameHeader> first =
            b != nullptr ? ParseHeader(b, kProbeLength) : std::nullopt;
        if (!first) return 0;
        int candidates = 0;
        for (std::uint32_t d = 4; d <= kMaxFrameLength && candidates < kFreeCandidates; ++d) {
            const unsigned char* c = w_.At(p + d, 4);
            if (c == nullptr) break;
            const std::optional<FrameHeader> next = ParseHeader(c, kProbeLength);
            if (!next || next->key != first->key) continue;
            ++candidates;
            const std::uint32_t length = d - first->padding;
            if (Run(p + d, first->key, 3, length, false) == 3) return length;
        }
        return 0;
    }

    // How many headers of the format `key` (free-format ones of `freeLength` unpadded bytes)
    // follow one another from `p`, each at exactly the length of the last, counting up to
    // `want`; when `endCounts`, reaching the end of the frames or a tag right after one counts
    // as `want`.
    int Run(std::uint64_t p, std::uint32_t key, int want, std::uint32_t freeLength,
            bool endCounts = true) {
        int n = 0;
        while (n < want) {
            if (endCounts && n > 0 && (p == end_ || TagLengthAt(w_, p, end_) != 0)) return want;
            const unsigned char* b = w_.At(p, 4);
            const std::optional<FrameHeader> h =
                b != nullptr ? ParseHeader(b, freeLength) : std::nullopt;
            if (!h || h->key != key || h->length > end_ - p) return n;
            p += h->length;
            ++n;
        }
        return n;
    }

    Window w_;
    std::uint64_t end_;
};

// ---- The decoder --------------------------------------------------------------------------

void InitMpg123Once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class Mp3Decoder final : public Decoder {
public:
    Mp3Decoder(std::unique_ptr<SourceFile> file, Index index, mpg123_handle* mh)
        : file_(std::move(file)), index_(std::move(index)), mh_(mh) {
        const std::size_t spf = index_.format.samples;
        rate_ = index_.format.rate;
        chans_ = index_.format.chans;
        frames_ = index_.frames.size() * spf - index_.trimFront - index_.trimBack;
        frame_.resize(spf * chans_);
        pending_.resize(spf * chans_);
        bytes_.resize(kMaxFrameLength);
        raw_ = index_.trimFront;
    }
    ~Mp3Decoder() override { mpg123_delete(mh_); }

protected:
    std::size_t ReadRaw(std::int16_t* out, std::size_t frames) override {
        const std::size_t spf = index_.format.samples;
        const std::size_t k = static_cast<std::size_t>(raw_ / spf);
        if (k >= index_.frames.size()) return 0;
        if (frameNo_ != k) Produce(k);
        const std::size_t at = static_cast<std::size_t>(raw_ % spf);
        const std::size_t n = std::min(frames, spf - at);
        std::copy_n(frame_.data() + at * chans_, n * chans_, out);
        raw_ += n;
        return n;
    }
    bool SeekRaw(std::uint64_t frame) override {
        raw_ = frame + index_.trimFront;
        return true;  // the frame is decoded (from a fresh start where needed) by the next read
    }

private:
    // The first frame to feed a fresh libmpg123 so that frame `k` decodes as in a read from
    // the start in an intact file: the two frames before it decoded whole (their overlap and synthesis state
    // carry into `k`), and before those, enough frames to fill the bit reservoir they reach
    // back into.
    std::size_t PrerollStart(std::size_t k) const {
        std::size_t s = k >= 2 ? k - 2 : 0;
        std::uint64_t held = 0;
        while (s > 0 && held < index_.format.reservoir) {
            --s;
            held += index_.frames[s].length - index_.format.mainStart;
        }
        return s;
    }

    // libmpg123 afresh, fed from the pre-roll of frame `k` on, but not before `floor`.
    void Restart(std::size_t k, std::size_t floor) {
        mpg123_close(mh_);
        live_ = mpg123_open_feed(mh_) == MPG123_OK;
        start_ = std::max(PrerollStart(k), floor);
        fed_ = start_;
        expect_ = start_;
        pendingNo_ = kNone;
        silentUntil_ = floor;
        tailFed_ = false;
        idle_ = 0;
    }

    // One step of libmpg123: a frame's output taken into `pending_`, or a frame fed. False
    // when it will give no more: it refused a frame, or has all and gives nothing.
    bool Step() {
        off_t num = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int r = mpg123_decode_frame(mh_, &num, &audio, &bytes);
        if (r == MPG123_NEW_FORMAT) return ++idle_ < kMaxIdle;
        if (r == MPG123_OK) {
            if (num < 0 || bytes == 0 || audio == nullptr) return ++idle_ < kMaxIdle;
            idle_ = 0;
            pendingNo_ = start_ + static_cast<std::size_t>(num);
            const std::size_t have = std::min(bytes / sizeof(std::int16_t), pending_.size());
            std::memcpy(pending_.data(), audio, have * sizeof(std::int16_t));
            std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(have), pending_.end(), 0);
            return true;
        }
        if (r != MPG123_NEED_MORE) return false;
        if (fed_ < index_.frames.size()) {
            const Frame& f = index_.frames[fed_];
            if (file_->ReadAt(f.offset, bytes_.data(), f.length) != f.length) return false;
            if (f.header != 0)
                for (int i = 0; i < 4; ++i)
                    bytes_[static_cast<std::size_t>(i)] =
                        static_cast<unsigned char>(f.header >> (24 - 8 * i));
            ++fed_;
            return mpg123_feed(mh_, bytes_.data(), f.length) == MPG123_OK;
        }
        if (tailFed_) return false;
        // The first frame of a session is decoded only once the next header is seen: the
        // last frame's header stands in for it at the end.
        tailFed_ = true;
        const Frame& last = index_.frames.back();
        if (file_->ReadAt(last.offset, bytes_.data(), 4) != 4) return false;
        return mpg123_feed(mh_, bytes_.data(), 4) == MPG123_OK;
    }

    // Decodes frame `k` into `frame_` with the session of its cell: the one it goes on with,
    // or a fresh one that decodes the cell up to `k` unheard (see the header).
    void Produce(std::size_t k) {
        frameNo_ = k;
        if (k / kCell != cell_ || k < expect_) {
            cell_ = k / kCell;
            Restart(cell_ * kCell, 0);
        }
        while (expect_ <= k) {
            const bool wanted = expect_ == k;
            if (expect_ < silentUntil_) {
                if (wanted) std::fill(frame_.begin(), frame_.end(), 0);
                ++expect_;
                continue;
            }
            if (!live_) Restart(expect_, silentUntil_);
            if (pendingNo_ != kNone && pendingNo_ >= expect_) {
                // A frame that libmpg123 passed over without output is silence.
                if (wanted) {
                    if (pendingNo_ == expect_)
                        std::copy(pending_.begin(), pending_.end(), frame_.begin());
                    else
                        std::fill(frame_.begin(), frame_.end(), 0);
                }
                if (pendingNo_ == expect_) pendingNo_ = kNone;
                ++expect_;
                continue;
            }
            pendingNo_ = kNone;
            if (live_ && Step()) continue;
            // This libmpg123 gives no more: what it was fed and did not give is silence, and
            // one fed afresh after that goes on.
            live_ = false;
            silentUntil_ = std::max(fed_, expect_ + 1);
        }
    }

    // Frames of a cell. A session decodes at most this many and their pre-roll, which keeps
    // the linear read's time linear in the file's length (on some streams libmpg123's work per
    // frame grows with the frames it has decoded: random data under valid headers took time
    // quadratic in the file's length), its pre-roll a small share of its work, and what a seek
    // decodes unheard short.
    static constexpr std::size_t kCell = 64;
    // Calls that give neither sound nor take data, before libmpg123 is taken as stuck.
    static constexpr int kMaxIdle = 64;

    std::unique_ptr<SourceFile> file_;
    Index index_;
    mpg123_handle* mh_;
    std::uint64_t raw_ = 0;  // the next sample to read, counted from the first frame's first
    std::vector<std::int16_t> frame_;  // the samples of frame frameNo_
    std::size_t frameNo_ = kNone;
    // The libmpg123 session: fed frames [start_, fed_), has given every frame before expect_,
    // and the frame pendingNo_ (its samples in pending_) waits to be taken. Frames in
    // [expect_, silentUntil_) were lost by a session that failed: they are silence.
    std::size_t cell_ = kNone;  // the cell whose session this is
    bool live_ = false;
    std::size_t start_ = 0, fed_ = 0, expect_ = 0;
    std::size_t silentUntil_ = 0;  // frames before it that this session cannot give
    std::vector<std::int16_t> pending_;
    std::size_t pendingNo_ = kNone;
    bool tailFed_ = false;
    int idle_ = 0;
    std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<Decoder> OpenMp3(const std::string& path) {
    auto file = std::make_unique<SourceFile>();
    if (!file->Open(path)) return nullptr;
    Index index = Scanner(*file).Run();
    if (index.frames.empty()) return nullptr;
    const FrameHeader& f = index.format;
    if (f.rate < kMinRate || index.frames.size() * f.samples <= index.trimFront + index.trimBack)
        return nullptr;
    InitMpg123Once();
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) return nullptr;
    // Fed only frames of one format, with no Info frame: libmpg123 does no gapless trimming,
    // no resync of its own, and takes no change of format.
    mpg123_param(mh, MPG123_FLAGS,
                 MPG123_QUIET | MPG123_NO_FRANKENSTEIN | MPG123_NO_RESYNC |
                     MPG123_IGNORE_INFOFRAME,
                 0.0);
    // It keeps no index of frame offsets of its own: the scan's index serves the seeks.
    mpg123_param(mh, MPG123_INDEX_SIZE, 0, 0.0);
    // A free-format stream's frame length (the bytes after the header, unpadded), which
    // libmpg123 is told at each fresh start rather than left to guess from the first header
    // it is fed that matches its own: the scan found it from more headers than one.
    if (index.freeLength != 0)
        mpg123_param(mh, MPG123_FREEFORMAT_SIZE, static_cast<long>(index.freeLength) - 4, 0.0);
    mpg123_format_none(mh);
    if (mpg123_format(mh, static_cast<long>(f.rate), f.chans == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK) {
        mpg123_delete(mh);
        return nullptr;
    }
    return std::make_unique<Mp3Decoder>(std::move(file), std::move(index), mh);
}

}  // namespace tamberlo::audio
