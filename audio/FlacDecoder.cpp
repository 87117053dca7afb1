#include "audio/FlacDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "audio/SourceFile.h"

namespace tamberlo::audio {

namespace {

// Below this distance a seek decodes forward instead of bisecting further.
constexpr std::uint64_t kLinearSeekBytes = 64 * 1024;
// The first look for the last frame covers this much of the file's end.
constexpr std::uint64_t kTailWindow = 64 * 1024;
// The file is read this much at a time; the header search and libFLAC share these bytes.
constexpr std::size_t kCacheBytes = 64 * 1024;
// The longest frame header: sync and codes (4), a 7-byte number, 2 + 2 tail bytes, CRC-8.
constexpr std::size_t kMaxHeaderBytes = 16;
constexpr std::uint32_t kMaxBlock = 65535;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max() / 2;
// What libFLAC may read for the frames checked after a restart: this much, plus kWorkPerByte
// for every byte the walk has moved on. A frame whose header is false or damaged may send
// libFLAC through as much as the largest frame it claims; without a bound, a stretch with such
// a header every few bytes (made so on purpose) costs its length times that. The base holds
// the largest frame of any format (64 channels aside), so that real frames never run short.
constexpr std::uint64_t kWorkBase = 4u << 20;
constexpr std::uint64_t kWorkPerByte = 8;

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

std::uint8_t Crc8(const std::uint8_t* p, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// A frame header as the file states it.
struct FrameHeader {
    bool variable = false;     // the blocking-strategy bit: the number counts samples
    std::uint64_t number = 0;  // frame number (fixed blocking) or sample number (variable)
    std::uint32_t blockSize = 0;
    std::uint32_t rate = 0;  // 0: "get from STREAMINFO"
    std::uint32_t chans = 0;
    std::uint32_t bps = 0;   // 0: "get from STREAMINFO"
    std::size_t length = 0;  // bytes, with the CRC-8
};

// Reads the frame header at `p` (`n` bytes there). False unless it is whole, uses no reserved
// code and its CRC-8 matches.
bool ParseFrameHeader(const std::uint8_t* p, std::size_t n, FrameHeader& h) {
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
    if (rateCode < 12) {
        h.rate = kRates[rateCode];
    } else if (rateCode == 12) {
        if (n < at + 1) return false;
        h.rate = p[at++] * 1000u;
    } else {
        if (n < at + 2) return false;
        const std::uint32_t r = (static_cast<std::uint32_t>(p[at]) << 8) | p[at + 1];
        at += 2;
        h.rate = rateCode == 13 ? r : r * 10;
    }
    h.chans = chanCode < 8 ? chanCode + 1 : 2;
    static constexpr std::uint32_t kBps[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h.bps = kBps[bpsCode];
    if (n < at + 1 || Crc8(p, at) != p[at]) return false;
    h.length = at + 1;
    return true;
}

bool PlausibleRate(std::uint32_t rate) {
    return rate >= kMinRate && rate <= kMaxRate;
}

bool PlausibleBps(std::uint32_t bps) {
    return bps >= 4 && bps <= 32;
}

// How two intact frames, in the order of the file, agree: the second continues the first
// exactly, or leaves a gap that the bytes between them could have held, or neither (it goes
// back, or jumps further than those bytes could carry).
enum class Link { kBroken, kGap, kExact };

// An intact frame: both checksums match and it has the stream's format.
struct Intact {
    std::uint64_t start = 0;  // bytes [start, end) of the file
    std::uint64_t end = 0;
    std::uint64_t first = 0;  // absolute sample number of its first sample
    std::uint32_t count = 0;
    FrameHeader header;
    bool decoded = false;           // whether pcm holds its samples
    std::vector<std::int16_t> pcm;  // interleaved
};

class FlacDecoder final : public Decoder {
public:
    FlacDecoder() = default;
    ~FlacDecoder() override {
        if (dec_ != nullptr) FLAC__stream_decoder_delete(dec_);
    }
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    bool Open(const std::string& path);

protected:
    std::size_t ReadRaw(std::int16_t* out, std::size_t frames) override;
    bool SeekRaw(std::uint64_t frame) override;

private:
    static FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                size_t* bytes, void* self);
    static FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                void* self);
    static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                                  const FLAC__int32* const buffer[], void* self);
    static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self);
    static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                        void* self);

    // The file's bytes at `at`, `got` of them: at least min(need, kCacheBytes) unless the
    // file ends first. Reads the file only when the cache does not hold that many.
    const std::uint8_t* Bytes(std::uint64_t at, std::size_t need, std::size_t& got);
    // The first well-formed frame header in [from, limit). False when there is none.
    bool FindHeader(std::uint64_t from, std::uint64_t limit, std::uint64_t& at, FrameHeader& h);
    // Checks the frame whose header `h` starts at `at`, and decodes its samples when asked,
    // with libFLAC started afresh right there and kept within the most bytes such a frame can
    // take, and within what the walk may still spend (kWorkBase) unless the frame was found
    // intact before and ends at `knownEnd`. False when it is not intact.
    bool DecodeAt(std::uint64_t at, const FrameHeader& h, Intact& f, bool samples,
                  std::uint64_t knownEnd = 0);
    // The next intact frame from walkPos_ on that starts before `limit`. Every refusal moves
    // the search one byte past the header it refused. False when there is none, or when the
    // file is refused (refused_).
    bool NextIntact(Intact& f, std::uint64_t limit);
    // The next intact frame whose number at least one neighbour confirms (see the header).
    bool NextAccepted(Intact& f);
    // The next accepted frame that fits after the frames placed since the last restart: not
    // before the stream's start, not back over them, not further on than the bytes between
    // could carry.
    bool NextPlaced(Intact& f);
    // Forgets the walk and goes on looking for frames at `offset`. Unless that is the start
    // of the sound, the first intact frame found there serves only as the neighbour of the next.
    void Restart(std::uint64_t offset);
    // Sample frames that `bytes` of damaged stream could have held at most.
    std::uint64_t Capacity(std::uint64_t bytes) const;
    Link LinkOf(const Intact& a, const Intact& b) const;
    // Finds the stream's end from the last placed frame near the end of the file.
    bool FindEnd();

    SourceFile file_;
    FLAC__StreamDecoder* dec_ = nullptr;
    bool haveInfo_ = false;
    FLAC__StreamMetadata_StreamInfo info_{};
    std::uint64_t audioStart_ = 0;  // byte offset of the first frame

    std::vector<std::uint8_t> cache_;
    std::uint64_t cacheAt_ = 0;
    std::size_t cacheLen_ = 0;
    // While libFLAC reads a frame, the cache keeps the frame's start where it can: a frame
    // that fails is searched again from its second byte on.
    std::uint64_t keepFrom_ = kNoLimit;

    // libFLAC's input and what its callbacks saw in one decode.
    std::uint64_t readPos_ = 0;
    std::uint64_t readLimit_ = 0;
    Intact* target_ = nullptr;
    const FrameHeader* expect_ = nullptr;
    int written_ = 0;
    bool failed_ = false;
    // Whether the walk decodes samples; searches only check frames, and decode the one they
    // land on.
    bool wantSamples_ = true;
    // A bisection probe looks for frames that start before this offset only, so that probes
    // into a long damaged stretch do not each read the rest of it.
    std::uint64_t placeLimit_ = kNoLimit;

    // The stream's format, set by its first intact frame.
    bool formatSet_ = false;
    bool variable_ = false;
    std::uint32_t bps_ = 0;
    std::uint32_t block_ = 0;  // a fixed-blocking stream's block size: its first intact frame's
    std::uint64_t minFrameBytes_ = 1;
    bool refused_ = false;  // the file announces a format that cannot be decoded

    // The walk over intact frames: the frame being judged and the one after it.
    std::uint64_t walkPos_ = 0;
    // Where the walk was last restarted, and the bytes libFLAC has read since (kWorkBase).
    std::uint64_t restartAt_ = 0;
    std::uint64_t workSpent_ = 0;
    bool haveCur_ = false;
    bool inKnown_ = false;  // whether cur_'s predecessor is known (or it begins the sound)
    Link in_ = Link::kGap;  // how cur_ follows its predecessor
    Intact cur_;
    Intact next_;
    Intact probe_;
    // The frames placed since the last restart end here.
    bool anchored_ = false;
    std::uint64_t placedEnd_ = 0;      // relative sample position
    std::uint64_t placedEndByte_ = 0;  // byte offset

    std::uint64_t origin_ = 0;  // absolute sample number of the stream's first frame
    Intact frame_;              // the frame at hand
    bool haveFrame_ = false;
    std::uint64_t cursor_ = 0;  // the next sample to deliver, relative to origin_
};

FLAC__StreamDecoderReadStatus FlacDecoder::OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                  size_t* bytes, void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    std::size_t n = 0;
    if (d->readPos_ < d->readLimit_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, d->readLimit_ - d->readPos_));
        const std::uint8_t* p = d->Bytes(d->readPos_, 1, n);
        n = std::min(n, want);
        if (n > 0) std::memcpy(buffer, p, n);
    }
    d->readPos_ += n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus FlacDecoder::OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                  void* self) {
    *offset = static_cast<FlacDecoder*>(self)->readPos_;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus FlacDecoder::OnWrite(const FLAC__StreamDecoder*,
                                                    const FLAC__Frame* f,
                                                    const FLAC__int32* const buffer[], void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    const FLAC__FrameHeader& h = f->header;
    // Only the frame that starts where libFLAC was started counts; after any complaint, what
    // it hands over is a frame found further on.
    if (d->failed_ || d->written_ > 0 || d->target_ == nullptr || d->expect_ == nullptr ||
        h.blocksize != d->expect_->blockSize || h.channels != d->chans_ ||
        h.bits_per_sample != d->bps_) {
        d->failed_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint32_t chans = d->chans_;
    const std::uint32_t bps = d->bps_;
    std::vector<std::int16_t>& pcm = d->target_->pcm;
    const std::size_t samples = static_cast<std::size_t>(h.blocksize) * chans;
    try {
        if (pcm.size() < samples) pcm.resize(samples);
    } catch (...) {
        d->failed_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::int16_t* out = pcm.data();
    if (bps >= 16) {
        const int down = static_cast<int>(bps) - 16;
        for (std::uint32_t i = 0; i < h.blocksize; ++i)
            for (std::uint32_t c = 0; c < chans; ++c)
                out[i * chans + c] = static_cast<std::int16_t>(buffer[c][i] >> down);
    } else {
        const std::int32_t up = std::int32_t{1} << (16 - bps);
        for (std::uint32_t i = 0; i < h.blocksize; ++i)
            for (std::uint32_t c = 0; c < chans; ++c)
                out[i * chans + c] = static_cast<std::int16_t>(buffer[c][i] * up);
    }
    d->target_->count = h.blocksize;
    ++d->written_;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacDecoder::OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m,
                             void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO && !d->haveInfo_) {
        d->info_ = m->data.stream_info;
        d->haveInfo_ = true;
    }
}

void FlacDecoder::OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
    // Lost sync, a bad header, a checksum failure: the frame where libFLAC was started is not
    // intact (it would hand that one over as silence, or go looking for another).
    static_cast<FlacDecoder*>(self)->failed_ = true;
}

const std::uint8_t* FlacDecoder::Bytes(std::uint64_t at, std::size_t need, std::size_t& got) {
    const std::uint64_t size = file_.Size();
    got = 0;
    if (at >= size) return nullptr;
    need = static_cast<std::size_t>(std::min<std::uint64_t>({need, kCacheBytes, size - at}));
    if (at < cacheAt_ || at - cacheAt_ + need > cacheLen_) {
        cacheAt_ = keepFrom_ <= at && at - keepFrom_ + need <= kCacheBytes ? keepFrom_ : at;
        cacheLen_ = file_.ReadAt(cacheAt_, cache_.data(), kCacheBytes);
        if (cacheLen_ < at - cacheAt_ + 1) return nullptr;  // the file shrank
    }
    const std::size_t offset = static_cast<std::size_t>(at - cacheAt_);
    got = cacheLen_ - offset;
    return cache_.data() + offset;
}

bool FlacDecoder::FindHeader(std::uint64_t from, std::uint64_t limit, std::uint64_t& at,
                             FrameHeader& h) {
    std::uint64_t pos = from;
    for (;;) {
        if (pos >= limit) return false;
        std::size_t got = 0;
        const std::uint8_t* p = Bytes(pos, 2 * kMaxHeaderBytes, got);
        if (got < 2) return false;
        // Fewer bytes than asked for: the end of the file (or it shrank since it was opened).
        const bool toEnd = pos + got >= file_.Size() || got < 2 * kMaxHeaderBytes;
        std::size_t i = 0;
        for (; i + 1 < got; ++i) {
            if (p[i] != 0xFF || (p[i + 1] & 0xFE) != 0xF8) continue;
            if (i + kMaxHeaderBytes > got && !toEnd) break;  // read on from this header
            if (ParseFrameHeader(p + i, got - i, h)) {
                at = pos + i;
                return at < limit;
            }
        }
        if (i + 1 >= got && toEnd) return false;
        pos += i;  // i > kMaxHeaderBytes after a break
    }
}

bool FlacDecoder::DecodeAt(std::uint64_t at, const FrameHeader& h, Intact& f, bool samples,
                           std::uint64_t knownEnd) {
    if (!FLAC__stream_decoder_flush(dec_)) return false;
    // A frame never takes more than its samples uncompressed (at most 33 bits each, with the
    // residual coding's parameters) plus its headers: libFLAC reads no further for it.
    const std::uint64_t most =
        h.length + 2 + std::uint64_t{chans_} * (16 + std::uint64_t{h.blockSize} * 6);
    // A frame found intact before (a seek checked it, and it is decoded now) takes its own
    // bytes, whatever the walk has spent since.
    const std::uint64_t earned =
        kWorkBase + SaturatingMul(at - std::min(at, restartAt_), kWorkPerByte);
    const std::uint64_t allowed = knownEnd > at         ? knownEnd - at
                                  : earned > workSpent_ ? earned - workSpent_
                                                        : 0;
    readPos_ = at;
    readLimit_ = std::min({file_.Size(), at + most, at + allowed});
    keepFrom_ = at;
    target_ = &f;
    expect_ = &h;
    written_ = 0;
    failed_ = false;
    bool ok = false;
    if (samples) {
        ok = FLAC__stream_decoder_process_single(dec_) != 0 && written_ == 1;
    } else {
        // libFLAC checks the frame as it does when decoding it, but makes no samples. A frame
        // that the file's end cuts short leaves it at the end of the stream, without a word.
        ok = FLAC__stream_decoder_skip_single_frame(dec_) != 0 && written_ == 0 &&
             FLAC__stream_decoder_get_state(dec_) == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC &&
             FLAC__stream_decoder_get_blocksize(dec_) == h.blockSize &&
             FLAC__stream_decoder_get_channels(dec_) == chans_ &&
             FLAC__stream_decoder_get_bits_per_sample(dec_) == bps_;
    }
    target_ = nullptr;
    expect_ = nullptr;
    keepFrom_ = kNoLimit;
    FLAC__uint64 end = 0;
    if (!ok || failed_ || !FLAC__stream_decoder_get_decode_position(dec_, &end) || end <= at) {
        workSpent_ += readPos_ - at;
        return false;
    }
    // An intact frame costs its own bytes only (libFLAC's read-ahead is read again for the
    // next frame), so that the allowance recovers behind a stretch that used it up.
    workSpent_ += end - at;
    f.start = at;
    f.end = end;
    f.count = h.blockSize;
    f.header = h;
    f.decoded = samples;
    return true;
}

bool FlacDecoder::NextIntact(Intact& f, std::uint64_t limit) {
    for (;;) {
        std::uint64_t at = 0;
        FrameHeader h;
        if (!FindHeader(walkPos_, limit, at, h)) {
            walkPos_ = std::max(walkPos_, std::min(limit, file_.Size()));
            return false;
        }
        walkPos_ = at + 1;  // whatever happens, the next search starts past this header
        const bool defers = h.rate == 0 || h.bps == 0;
        const std::uint32_t rate = h.rate != 0 ? h.rate : info_.sample_rate;
        const std::uint32_t bps = h.bps != 0 ? h.bps : info_.bits_per_sample;
        if (!formatSet_) {
            if (!PlausibleRate(rate) || !PlausibleBps(bps) || h.chans > kMaxChans) {
                if (defers) {
                    // The frames leave the format to STREAMINFO, which states nonsense.
                    refused_ = true;
                    return false;
                }
                continue;
            }
            chans_ = h.chans;
            bps_ = bps;
        } else if (h.chans != chans_ || rate != rate_ || bps != bps_ || h.variable != variable_) {
            continue;  // damage: a frame of another format
        }
        if (!DecodeAt(at, h, f, wantSamples_)) continue;
        walkPos_ = f.end;
        if (!formatSet_) {
            formatSet_ = true;
            rate_ = rate;
            variable_ = h.variable;
            block_ = h.blockSize;
            // The smallest frame: a header, one constant subframe per channel, the CRC-16.
            minFrameBytes_ = 8 + (std::uint64_t{chans_} * (8 + bps_) + 7) / 8;
        }
        // A frame number counts blocks of the stream's constant size (its non-last frames').
        f.first = variable_ ? h.number : h.number * block_;
        return true;
    }
}

std::uint64_t FlacDecoder::Capacity(std::uint64_t bytes) const {
    return SaturatingMul(bytes / minFrameBytes_, variable_ ? kMaxBlock : block_);
}

Link FlacDecoder::LinkOf(const Intact& a, const Intact& b) const {
    const std::uint64_t aEnd = a.first + a.count;
    if (b.first == aEnd) return Link::kExact;
    if (b.first < aEnd || b.start < a.end) return Link::kBroken;
    return b.first - aEnd <= Capacity(b.start - a.end) ? Link::kGap : Link::kBroken;
}

bool FlacDecoder::NextAccepted(Intact& f) {
    for (;;) {
        if (!haveCur_) {
            if (!NextIntact(cur_, placeLimit_)) return false;
            haveCur_ = true;
        }
        // The neighbour may lie a little past the limit.
        const bool haveNext = NextIntact(next_, placeLimit_ + kLinearSeekBytes);
        // The end of the file, like the start of the sound, is a neighbour that leaves a gap.
        const Link out = haveNext ? LinkOf(cur_, next_) : Link::kGap;
        // A number that one neighbour continues exactly is the stream's; one that both
        // neighbours only leave room for is taken too. A number that a neighbour contradicts
        // and the other does not confirm is damage: that frame is passed over, and the
        // silence of the gap it leaves is bounded by the bytes there.
        const bool accept = inKnown_ && (in_ == Link::kExact || out == Link::kExact ||
                                         (in_ == Link::kGap && out == Link::kGap));
        if (accept) std::swap(f, cur_);
        if (haveNext) {
            std::swap(cur_, next_);
            in_ = out;
            inKnown_ = true;
        } else {
            haveCur_ = false;
        }
        if (accept) return true;
        if (!haveNext) return false;
    }
}

bool FlacDecoder::NextPlaced(Intact& f) {
    while (NextAccepted(f)) {
        if (f.first < origin_) continue;
        const std::uint64_t pos = f.first - origin_;
        if (anchored_ && (pos < placedEnd_ || f.start < placedEndByte_ ||
                          pos - placedEnd_ > Capacity(f.start - placedEndByte_)))
            continue;
        anchored_ = true;
        placedEnd_ = pos + f.count;
        placedEndByte_ = f.end;
        return true;
    }
    return false;
}

void FlacDecoder::Restart(std::uint64_t offset) {
    walkPos_ = offset;
    restartAt_ = offset;
    workSpent_ = 0;
    haveCur_ = false;
    inKnown_ = offset <= audioStart_;
    in_ = Link::kGap;
    anchored_ = false;
    haveFrame_ = false;
}

bool FlacDecoder::FindEnd() {
    const std::uint64_t audioBytes = file_.Size() - audioStart_;
    // Two of the largest frames STREAMINFO announces, within reason: the header may lie.
    std::uint64_t window = std::max<std::uint64_t>(
        kTailWindow, std::min<std::uint64_t>(2ull * info_.max_framesize, 1u << 20));
    wantSamples_ = false;
    for (;;) {
        const std::uint64_t start = window >= audioBytes ? audioStart_ : file_.Size() - window;
        Restart(start);
        bool found = false;
        std::uint64_t end = 0;
        while (NextPlaced(probe_)) {
            found = true;
            end = probe_.first - origin_ + probe_.count;
        }
        if (found) {
            // Never more than the bytes of the file could hold.
            frames_ = std::min(end, Capacity(audioBytes));
            return true;
        }
        if (start == audioStart_) return false;
        window = SaturatingMul(window, 4);
    }
}

bool FlacDecoder::Open(const std::string& path) {
    if (!file_.Open(path)) return false;
    try {
        cache_.resize(kCacheBytes);
    } catch (...) {
        return false;
    }
    dec_ = FLAC__stream_decoder_new();
    if (dec_ == nullptr) return false;
    readLimit_ = file_.Size();
    if (FLAC__stream_decoder_init_stream(dec_, &OnRead, nullptr, &OnTell, nullptr, nullptr,
                                         &OnWrite, &OnMetadata, &OnError,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(dec_) || !haveInfo_) return false;
    FLAC__uint64 at = 0;
    if (!FLAC__stream_decoder_get_decode_position(dec_, &at)) return false;
    audioStart_ = at;
    // The stream starts at its first accepted frame: usually sample 0, but a recording cut
    // out of a longer stream keeps the numbers it had there.
    Restart(audioStart_);
    wantSamples_ = false;
    if (!NextAccepted(probe_)) return false;  // no sound at all, or an absurd format
    origin_ = probe_.first;
    if (!FindEnd() || frames_ == 0) return false;
    cursor_ = 0;
    Restart(audioStart_);
    wantSamples_ = true;
    return true;
}

std::size_t FlacDecoder::ReadRaw(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (haveFrame_) {
            const std::uint64_t first = frame_.first - origin_;
            const std::uint64_t end = first + frame_.count;
            if (cursor_ < first) {
                // Frames that did not decode lie between the last one and this one: silence
                // in their place keeps every later sample at its time.
                const std::size_t k = static_cast<std::size_t>(
                    std::min<std::uint64_t>(first - cursor_, frames - done));
                std::fill_n(out + done * chans_, k * chans_, std::int16_t{0});
                cursor_ += k;
                done += k;
                continue;
            }
            if (cursor_ < end) {
                const std::size_t k =
                    static_cast<std::size_t>(std::min<std::uint64_t>(end - cursor_, frames - done));
                std::memcpy(out + done * chans_, frame_.pcm.data() + (cursor_ - first) * chans_,
                            k * chans_ * sizeof(std::int16_t));
                cursor_ += k;
                done += k;
                continue;
            }
            haveFrame_ = false;  // used up, or wholly before the position
        }
        if (!NextPlaced(frame_)) break;
        // A frame that a seek only checked is decoded now.
        haveFrame_ =
            frame_.decoded || DecodeAt(frame_.start, frame_.header, frame_, true, frame_.end);
    }
    return done;
}

bool FlacDecoder::SeekRaw(std::uint64_t frame) {
    cursor_ = frame;
    if (frame >= frames_) {
        Restart(file_.Size());
        return true;
    }
    // Bisection over byte offsets: `lo` is always an offset from which the first placed frame
    // starts at or before the target (or the start of the sound), `hi` one from which it does
    // not. The frames are judged as a linear read judges them, so a number that the read
    // passes over misleads no seek.
    std::uint64_t lo = audioStart_;
    std::uint64_t hi = file_.Size();
    wantSamples_ = false;
    while (hi - lo > kLinearSeekBytes) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        Restart(mid);
        // A frame that starts past `hi` is no nearer the target than what `hi` found.
        placeLimit_ = hi;
        const bool found = NextPlaced(probe_);
        placeLimit_ = kNoLimit;
        if (found && probe_.first - origin_ <= frame) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    Restart(lo);
    cursor_ = frame;
    // Walks to the frame that holds the target: the seek fails when the file has no sound
    // there any more.
    bool found = false;
    while (NextPlaced(frame_)) {
        if (frame_.first - origin_ + frame_.count > frame) {
            found = haveFrame_ = DecodeAt(frame_.start, frame_.header, frame_, true, frame_.end);
            break;
        }
    }
    wantSamples_ = true;
    return found;
}

}  // namespace

std::unique_ptr<Decoder> OpenFlac(const std::string& path) {
    auto dec = std::make_unique<FlacDecoder>();
    if (!dec->Open(path)) return nullptr;
    return dec;
}

}  // namespace tamberlo::audio
