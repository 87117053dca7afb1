#include "audio/FlacIndex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "audio/Decoder.h"

namespace tamberlo::audio {

namespace {

constexpr std::uint32_t kMaxBlock = 65535;
// Frames that follow each other byte for byte in one format settle the stream's format, and as
// many of another format end it.
constexpr std::size_t kSettleRun = 3;
// Bytes past a header position that the search keeps in view: the header and the first
// subframe headers.
constexpr std::size_t kLookahead = 64;
// The search asks the window for this much at a time at least.
constexpr std::size_t kStep = 4096;
// Beyond the first header of a damaged stretch, checks of frames whose end no header marks
// stop once their work exceeds this many times the stretch's bytes (each check reads within
// the stretch, so the first one never costs more than the stretch).
constexpr std::uint64_t kStretchWorkPerByte = 4;
// The order of x modulo the CRC-16's polynomial x^16+x^15+x^2+1 = (x+1)(x^15+x+1): the
// normalising factors x^(-8i) repeat with it.
constexpr std::uint32_t kCrcPeriod = 32767;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// ---- Checksums ------------------------------------------------------------------------------

std::uint8_t Crc8(const std::uint8_t* p, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Product of two residues modulo x^16+x^15+x^2+1.
std::uint16_t MulMod(std::uint16_t a, std::uint16_t b) {
    std::uint32_t r = 0;
    for (int i = 0; i < 16; ++i)
        if ((b >> i) & 1) r ^= std::uint32_t{a} << i;
    for (int i = 31; i >= 16; --i)
        if ((r >> i) & 1) r ^= 0x18005u << (i - 16);
    return static_cast<std::uint16_t>(r);
}

struct CrcTables {
    std::array<std::array<std::uint16_t, 256>, 8> slice{};  // [k][b]: byte b, then k zero bytes
    std::array<std::uint16_t, kCrcPeriod> inversePower{};   // x^(-8i)
};

const CrcTables& Tables() {
    static const CrcTables t = [] {
        CrcTables c;
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint16_t crc = static_cast<std::uint16_t>(b << 8);
            for (int k = 0; k < 8; ++k)
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
            c.slice[0][b] = crc;
        }
        for (std::size_t k = 1; k < 8; ++k)
            for (std::size_t b = 0; b < 256; ++b) {
                const std::uint16_t v = c.slice[k - 1][b];
                c.slice[k][b] = static_cast<std::uint16_t>((v << 8) ^ c.slice[0][v >> 8]);
            }
        // x·(x^15+x^14+x) = x^16+x^15+x^2 ≡ 1: the inverse of x, raised to the 8th power.
        std::uint16_t inv8 = 1;
        for (int k = 0; k < 8; ++k) inv8 = MulMod(inv8, 0xC002);
        c.inversePower[0] = 1;
        for (std::uint32_t i = 1; i < kCrcPeriod; ++i)
            c.inversePower[i] = MulMod(c.inversePower[i - 1], inv8);
        return c;
    }();
    return t;
}

// FLAC's CRC-16 (polynomial 0x8005, no reflection) of `n` more bytes.
std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
    const CrcTables& t = Tables();
    for (; n >= 8; n -= 8, p += 8) {
        crc = static_cast<std::uint16_t>(
            t.slice[7][p[0] ^ (crc >> 8)] ^ t.slice[6][p[1] ^ (crc & 0xFF)] ^ t.slice[5][p[2]] ^
            t.slice[4][p[3]] ^ t.slice[3][p[4]] ^ t.slice[2][p[5]] ^ t.slice[1][p[6]] ^
            t.slice[0][p[7]]);
    }
    for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc << 8) ^ t.slice[0][(crc >> 8) ^ *p]);
    return crc;
}

// The checksum of `bytes` bytes, normalised by x^(-8·bytes): two places whose normalised
// checksums from one origin are equal enclose bytes whose own CRC-16 is zero.
std::uint16_t Normalised(std::uint16_t crc, std::uint64_t bytes) {
    return MulMod(crc, Tables().inversePower[bytes % kCrcPeriod]);
}

// ---- Frame headers ----------------------------------------------------------------------------

struct FrameHeader {
    bool variable = false;     // the blocking-strategy bit: the number counts samples
    std::uint64_t number = 0;  // frame number (fixed blocking) or sample number (variable)
    std::uint32_t blockSize = 0;
    std::uint32_t rate = 0;  // as stated, or STREAMINFO's where the header leaves it
    std::uint32_t chans = 0;
    std::uint32_t assignment = 0;  // the channel code: 8..10 code one channel as a side
    std::uint32_t bps = 0;         // as stated, or STREAMINFO's
    bool absurd = false;           // leaves rate or bits to a STREAMINFO that states nonsense
    std::size_t length = 0;        // bytes, with the CRC-8
};

bool PlausibleRate(std::uint32_t rate) { return rate >= kMinRate && rate <= kMaxRate; }
bool PlausibleBps(std::uint32_t bps) { return bps >= 4 && bps <= 32; }

// Reads the frame header at `p` (`n` bytes there). False unless it is whole, uses no reserved
// code, states no impossible rate and its CRC-8 matches.
bool ParseFrameHeader(const std::uint8_t* p, std::size_t n, std::uint32_t infoRate,
                      std::uint32_t infoBps, FrameHeader& h) {
    if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    h.variable = (p[1] & 1) != 0;
    const unsigned sizeCode = p[2] >> 4;
    const unsigned rateCode = p[2] & 0x0F;
    const unsigned chanCode = p[3] >> 4;
    const unsigned bpsCode = (p[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || chanCode > 10 || bpsCode == 3 || (p[3] & 1) != 0)
        return false;
    std::size_t at = 4;
    // The number, UTF-8 coded: up to 31 bits for a frame number, 36 for a sample number.
    const std::uint8_t lead = p[at++];
    int more = 0;
    std::uint64_t v = 0;
    if (lead < 0x80) {
        v = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        more = 1, v = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, v = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, v = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        more = 4, v = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        more = 5, v = lead & 0x01;
    } else if (lead == 0xFE && h.variable) {
        more = 6;
    } else {
        return false;
    }
    if (n < at + static_cast<std::size_t>(more)) return false;
    for (int i = 0; i < more; ++i) {
        const std::uint8_t c = p[at++];
        if ((c & 0xC0) != 0x80) return false;
        v = (v << 6) | (c & 0x3F);
    }
    h.number = v;
    if (sizeCode == 1) {
        h.blockSize = 192;
    } else if (sizeCode <= 5) {
        h.blockSize = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        if (n < at + 1) return false;
        h.blockSize = p[at++] + 1u;
    } else if (sizeCode == 7) {
        if (n < at + 2) return false;
        h.blockSize = ((static_cast<std::uint32_t>(p[at]) << 8) | p[at + 1]) + 1u;
        at += 2;
    } else {
        h.blockSize = 256u << (sizeCode - 8);
    }
    if (h.blockSize > kMaxBlock) return false;
    static constexpr std::uint32_t kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                                 22050, 24000, 32000,  44100,  48000, 96000};
    std::uint32_t rate = 0;
    if (rateCode < 12) {
        rate = kRates[rateCode];
    } else if (rateCode == 12) {
        if (n < at + 1) return false;
        rate = p[at++] * 1000u;
    } else {
        if (n < at + 2) return false;
        const std::uint32_t r = (static_cast<std::uint32_t>(p[at]) << 8) | p[at + 1];
        at += 2;
        rate = rateCode == 13 ? r : r * 10;
    }
    h.chans = chanCode < 8 ? chanCode + 1 : 2;
    h.assignment = chanCode;
    static constexpr std::uint32_t kBps[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    std::uint32_t bps = kBps[bpsCode];
    if (n < at + 1 || Crc8(p, at) != p[at]) return false;
    h.length = at + 1;
    if (rate != 0 && !PlausibleRate(rate)) return false;
    h.absurd = (rate == 0 && !PlausibleRate(infoRate)) || (bps == 0 && !PlausibleBps(infoBps));
    h.rate = rate != 0 ? rate : infoRate;
    h.bps = bps != 0 ? bps : PlausibleBps(infoBps) ? infoBps : 16;
    return true;
}

// The bytes a frame with header `h` takes: at least `least`, exactly `exact` when every subframe
// is stored whole or as a constant (0 when that is not known). `valid` is false when a subframe
// header the bytes hold is malformed.
struct Extent {
    bool valid = true;
    std::uint64_t least = 0;
    std::uint64_t exact = 0;
};

Extent ExtentOf(const std::uint8_t* p, std::size_t avail, const FrameHeader& h) {
    std::uint64_t bit = std::uint64_t{h.length} * 8;
    const std::uint64_t availBits = std::uint64_t{avail} * 8;
    const auto read = [&](unsigned k, std::uint32_t& v) {
        if (bit + k > availBits) return false;
        v = 0;
        for (unsigned i = 0; i < k; ++i, ++bit) v = (v << 1) | ((p[bit / 8] >> (7 - bit % 8)) & 1u);
        return true;
    };
    const auto bytes = [&](std::uint64_t bits) { return (bits + 7) / 8 + 2; };
    for (std::uint32_t c = 0; c < h.chans; ++c) {
        const std::uint64_t rest = 8 * std::uint64_t{h.chans - c};  // a header per subframe left
        std::uint32_t sbps = h.bps;
        if ((h.assignment == 8 && c == 1) || (h.assignment == 9 && c == 0) ||
            (h.assignment == 10 && c == 1))
            ++sbps;  // a side channel takes one bit more
        std::uint32_t x = 0;
        if (!read(8, x)) return {true, bytes(bit + rest), 0};
        if (x & 0x80) return {false, 0, 0};
        const std::uint32_t type = (x >> 1) & 0x3F;
        if (x & 1) {  // wasted bits, unary coded
            std::uint32_t k = 1, b = 0;
            for (;;) {
                if (!read(1, b)) return {true, bytes(bit + rest - 8), 0};
                if (b) break;
                if (++k >= sbps) return {false, 0, 0};
            }
            if (k >= sbps) return {false, 0, 0};
            sbps -= k;
        }
        std::uint64_t order = 0;
        if (type == 0) {
            bit += sbps;
        } else if (type == 1) {
            bit += std::uint64_t{h.blockSize} * sbps;
        } else if (type >= 8 && type <= 12) {
            order = type - 8;
            if (order > h.blockSize) return {false, 0, 0};
            // Warm-up samples and the residual's method and partition order; what follows
            // cannot be told without decoding.
            return {true, bytes(bit + order * sbps + 6 + rest - 8), 0};
        } else if (type >= 32) {
            order = (type & 31) + 1;
            if (order > h.blockSize) return {false, 0, 0};
            bit += order * sbps;
            std::uint32_t precision = 0;
            if (!read(4, precision)) return {true, bytes(bit + rest - 8), 0};
            if (precision == 15) return {false, 0, 0};
            return {true, bytes(bit + 5 + order * (precision + 1) + 6 + rest - 8), 0};
        } else {
            return {false, 0, 0};  // a reserved subframe type
        }
    }
    return {true, bytes(bit), bytes(bit)};
}

// The most bytes a frame can take: its samples at their widest with the residual coding's
// parameters, its headers.
std::uint64_t MostBytes(const FrameHeader& h) {
    return h.length + 2 + std::uint64_t{h.chans} * (16 + std::uint64_t{h.blockSize} * 6);
}

// The fewest bytes a frame of this format can take: a header, one constant subframe per
// channel, the CRC-16.
std::uint64_t FewestBytes(std::uint32_t chans, std::uint32_t bps) {
    return 8 + (std::uint64_t{chans} * (8 + bps) + 7) / 8;
}

// ---- The pass over the file ------------------------------------------------------------------

// A frame found intact: bytes [start, end).
struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    FrameHeader h;
};

// Headers that wait for their end, kept under their normalised checksum.
class Waiting {
public:
    Waiting() : heads_(65536, kNone) {}

    void Add(std::uint16_t n, std::uint64_t start, const FrameHeader& h, const Extent& e) {
        Entry entry{start, start + e.least, e.exact != 0 ? start + e.exact : 0,
                    start + MostBytes(h), h, heads_[n]};
        std::uint32_t at = free_;
        if (at != kNone) {
            free_ = pool_[at].next;
            pool_[at] = entry;
        } else {
            at = static_cast<std::uint32_t>(pool_.size());
            pool_.push_back(entry);
        }
        heads_[n] = at;
        ++live_;
    }

    // Settles every header under `n` at `end`: the first place after it with its checksum is
    // its end, whether or not its extent allows it there.
    void Settle(std::uint16_t n, std::uint64_t end, std::vector<Span>& found) {
        for (std::uint32_t at = heads_[n]; at != kNone;) {
            Entry& e = pool_[at];
            if (end >= e.least && end <= e.most && (e.exact == 0 || end == e.exact))
                found.push_back({e.start, end, e.h});
            const std::uint32_t next = e.next;
            Free(at);
            at = next;
        }
        heads_[n] = kNone;
    }

    // Forgets headers whose frame would have ended before `at`, once there are many.
    void Prune(std::uint64_t at) {
        if (live_ < pruneAt_) return;
        for (std::uint32_t& head : heads_) {
            std::uint32_t* link = &head;
            while (*link != kNone) {
                const std::uint32_t cur = *link;
                if (pool_[cur].most < at) {
                    *link = pool_[cur].next;
                    Free(cur);
                } else {
                    link = &pool_[cur].next;
                }
            }
        }
        pruneAt_ = std::max<std::size_t>(65536, 2 * live_);
    }

private:
    struct Entry {
        std::uint64_t start, least, exact, most;
        FrameHeader h;
        std::uint32_t next;
    };
    void Free(std::uint32_t at) {
        pool_[at].next = free_;
        free_ = at;
        --live_;
    }
    std::vector<std::uint32_t> heads_;
    std::vector<Entry> pool_;
    std::uint32_t free_ = kNone;
    std::size_t live_ = 0;
    std::size_t pruneAt_ = 65536;
};

// Finds the frames whose end a header (or the end of the file) marks. False when a frame found
// leaves its format to an absurd STREAMINFO.
bool FindMarkedFrames(FileWindow& window, std::uint64_t audioStart, std::uint32_t infoRate,
                      std::uint32_t infoBps, std::vector<Span>& found) {
    Waiting waiting;
    const std::uint64_t size = window.Size();
    std::uint64_t pos = audioStart;
    std::uint16_t crc = 0;  // of the bytes [audioStart, pos + done)
    const auto settle = [&](std::uint64_t at) {
        const std::size_t before = found.size();
        waiting.Settle(Normalised(crc, at - audioStart), at, found);
        for (std::size_t i = before; i < found.size(); ++i)
            if (found[i].h.absurd) return false;
        return true;
    };
    while (pos < size) {
        std::size_t got = 0;
        const std::uint8_t* p = window.At(pos, kStep, got);
        if (p == nullptr || got == 0) break;  // the file shrank
        const bool toEnd = pos + got >= size;
        if (!toEnd && got <= kLookahead) break;
        const std::size_t limit = toEnd ? got : got - kLookahead;
        std::size_t done = 0;  // bytes of this view in crc
        for (std::size_t i = 0; i < limit; ++i) {
            const void* ff = std::memchr(p + i, 0xFF, limit - i);
            if (ff == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - p);
            FrameHeader h;
            if (i + 1 >= got || (p[i + 1] & 0xFE) != 0xF8 ||
                !ParseFrameHeader(p + i, got - i, infoRate, infoBps, h))
                continue;
            crc = Crc16(crc, p + done, i - done);
            done = i;
            if (!settle(pos + i)) return false;
            const Extent e = ExtentOf(p + i, got - i, h);
            if (e.valid) waiting.Add(Normalised(crc, pos + i - audioStart), pos + i, h, e);
        }
        crc = Crc16(crc, p + done, limit - done);
        pos += limit;
        waiting.Prune(pos);
        if (toEnd) break;
    }
    if (pos >= size && !settle(size)) return false;
    std::sort(found.begin(), found.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    return true;
}

// Frames that overlap one found before them in the file are false.
std::vector<Span> Chain(const std::vector<Span>& found) {
    std::vector<Span> chain;
    for (const Span& s : found)
        if (chain.empty() || s.start >= chain.back().end) chain.push_back(s);
    return chain;
}

// The next frame header in [from, limit): false when there is none.
bool NextHeader(FileWindow& window, std::uint64_t from, std::uint64_t limit,
                std::uint32_t infoRate, std::uint32_t infoBps, std::uint64_t& at, FrameHeader& h,
                std::uint64_t& work) {
    for (std::uint64_t pos = from; pos < limit;) {
        std::size_t got = 0;
        const std::uint8_t* p = window.At(pos, kStep, got);
        if (p == nullptr || got < 2) return false;
        const bool toEnd = pos + got >= window.Size();
        const std::size_t span = static_cast<std::size_t>(
            std::min<std::uint64_t>(limit - pos, toEnd ? got : got - std::min(got, kLookahead)));
        if (span == 0) return false;
        for (std::size_t i = 0; i < span; ++i) {
            const void* ff = std::memchr(p + i, 0xFF, span - i);
            if (ff == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - p);
            if (i + 1 < got && (p[i + 1] & 0xFE) == 0xF8 &&
                ParseFrameHeader(p + i, got - i, infoRate, infoBps, h) && !h.absurd) {
                at = pos + i;
                work += i;
                return true;
            }
        }
        pos += span;
        work += span;
    }
    return false;
}

// Whether the bytes from `at` hold a place in [least, limit) (exactly `exact` when known)
// where their CRC-16 comes to zero, as the end of an intact frame must.
bool ChecksumCanEnd(FileWindow& window, std::uint64_t at, std::uint64_t least,
                    std::uint64_t exact, std::uint64_t limit, std::uint64_t& work) {
    std::uint16_t crc = 0;
    for (std::uint64_t pos = at; pos < limit;) {
        std::size_t got = 0;
        const std::uint8_t* p = window.At(pos, kStep, got);
        if (p == nullptr || got == 0) return false;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(got, limit - pos));
        work += n;
        for (std::size_t i = 0; i < n; ++i) {
            crc = static_cast<std::uint16_t>((crc << 8) ^ Tables().slice[0][(crc >> 8) ^ p[i]]);
            const std::uint64_t end = pos + i + 1;
            if (crc == 0 && end >= least && (exact == 0 || end == exact)) return true;
            if (exact != 0 && end >= exact) return false;
        }
        pos += n;
    }
    return false;
}

// Frames in the damaged stretch [from, to) whose end no header marks, checked by decoding.
// The header at the stretch's start is always tried; the others while the work done stays
// within the stretch's bound.
void FindUnmarkedFrames(FileWindow& window, std::uint64_t from, std::uint64_t to,
                        std::uint32_t infoRate, std::uint32_t infoBps, FlacFrameProbe& probe,
                        std::vector<Span>& found) {
    const std::uint64_t bound = SaturatingMul(to - from, kStretchWorkPerByte);
    std::uint64_t work = 0;
    std::uint64_t at = 0;
    FrameHeader h;
    for (std::uint64_t pos = from; pos < to;) {
        if (!NextHeader(window, pos, to, infoRate, infoBps, at, h, work)) return;
        if (at != from && work > bound) return;
        pos = at + 1;
        std::size_t got = 0;
        const std::uint8_t* p = window.At(at, kStep, got);
        if (p == nullptr) return;
        const Extent e = ExtentOf(p, got, h);
        const std::uint64_t limit = std::min(to, at + MostBytes(h));
        if (!e.valid || at + e.least > limit ||
            !ChecksumCanEnd(window, at, at + e.least, e.exact != 0 ? at + e.exact : 0, limit,
                            work))
            continue;
        const std::uint64_t end = probe.EndOf(at, limit);
        work += (end > at ? end : limit) - at;
        if (end > at && end <= to) {
            found.push_back({at, end, h});
            pos = end;
        }
    }
}

// Samples of silence that stand for the damaged stretch of `bytes` bytes between frames `a`
// (nullptr: the start of the audio) and `b`: as many as both numbers agree are missing, when
// the bytes could have held that many frames.
std::uint64_t Silence(const FrameHeader* a, const FrameHeader& b, std::uint64_t bytes) {
    if (bytes == 0) return 0;
    std::uint64_t samples = 0;
    std::uint64_t frames = 0;
    if (a != nullptr && a->variable != b.variable) return 0;
    if (b.variable) {
        const std::uint64_t from = a != nullptr ? a->number + a->blockSize : 0;
        if (b.number <= from) return 0;
        samples = b.number - from;
        frames = (samples + kMaxBlock - 1) / kMaxBlock;
    } else {
        const std::uint64_t next = a != nullptr ? a->number + 1 : 0;
        if (b.number <= next) return 0;
        frames = b.number - next;
        // Lost frames hold the stream's block size, which the last frame of a part lacks.
        samples = SaturatingMul(frames, std::max(b.blockSize, a != nullptr ? a->blockSize : 0));
    }
    return SaturatingMul(frames, FewestBytes(b.chans, b.bps)) <= bytes ? samples : 0;
}

}  // namespace

FlacIndex IndexFlacFrames(FileWindow& window, std::uint64_t audioStart, std::uint32_t infoRate,
                          std::uint32_t infoBps, FlacFrameProbe& probe) {
    FlacIndex index;
    std::vector<Span> found;
    if (!FindMarkedFrames(window, audioStart, infoRate, infoBps, found)) {
        index.result = FlacIndex::Result::kAbsurdFormat;
        return index;
    }
    std::vector<Span> chain = Chain(found);
    // The stretches between the frames found, each searched for frames whose end is unmarked.
    std::vector<Span> unmarked;
    std::uint64_t from = audioStart;
    for (std::size_t i = 0; i <= chain.size(); ++i) {
        const std::uint64_t to = i < chain.size() ? chain[i].start : window.Size();
        if (to > from) FindUnmarkedFrames(window, from, to, infoRate, infoBps, probe, unmarked);
        if (i < chain.size()) from = chain[i].end;
    }
    if (!unmarked.empty()) {
        chain.insert(chain.end(), unmarked.begin(), unmarked.end());
        std::sort(chain.begin(), chain.end(),
                  [](const Span& a, const Span& b) { return a.start < b.start; });
    }
    if (chain.empty()) return index;

    // Runs of frames that follow each other byte for byte in one format.
    const auto sameFormat = [](const Span& a, const Span& b) {
        return a.h.rate == b.h.rate && a.h.chans == b.h.chans;
    };
    const auto runFrom = [&](std::size_t i) {
        std::size_t j = i + 1;
        while (j < chain.size() && chain[j].start == chain[j - 1].end &&
               sameFormat(chain[j], chain[i]))
            ++j;
        return j - i;
    };
    std::size_t settle = 0, best = 0;
    for (std::size_t i = 0; i < chain.size();) {
        const std::size_t run = runFrom(i);
        if (run > best) best = run, settle = i;
        if (run >= kSettleRun) break;
        i += run;
    }
    const Span format = chain[settle];
    index.rate = format.h.rate;
    index.chans = format.h.chans;

    std::uint64_t out = 0;
    std::uint64_t prevEnd = audioStart;
    const FrameHeader* prev = nullptr;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Span& s = chain[i];
        if (!sameFormat(s, format)) {
            // A run of another format past the settling run is a part of its own: the end.
            if (i > settle && (chain[i - 1].end != s.start || !sameFormat(chain[i - 1], s)) &&
                runFrom(i) >= kSettleRun)
                break;
            continue;
        }
        out += Silence(prev, s.h, s.start - prevEnd);
        index.frames.push_back({s.start, s.end, out, s.h.blockSize});
        index.maxCount = std::max(index.maxCount, s.h.blockSize);
        out += s.h.blockSize;
        prevEnd = s.end;
        prev = &s.h;
    }
    index.length = out;
    index.result = FlacIndex::Result::kOk;
    return index;
}

}  // namespace tamberlo::audio
