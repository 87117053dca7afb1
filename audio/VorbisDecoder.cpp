#include "audio/VorbisDecoder.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/OggPackets.h"
#include "audio/SourceFile.h"

namespace tamberlo::audio {

namespace {

// The samples cut from one packet's output at its front and back.
struct Edges {
    std::int64_t front = 0;
    std::int64_t back = 0;
};

// The codec's own granule bookkeeping, kept here so that the counting pass and the decoding
// apply the same rule: the first granule position seen may cut the front of its packet, and
// the granule on the last packet may cut its back; either cut reaches no further than that
// one packet's output, so a granule far off the truth (a last page that claims hours, or
// half the file) costs at most one packet, as with any decoder built on the codec.
struct GranuleBook {
    std::int64_t sampleCount = -1;  // output since the bookkeeping (re)started
    std::int64_t granule = -1;      // granule position of the last packet, -1 before one is known

    void Reset() {
        sampleCount = -1;
        granule = -1;
    }
    // n: the packet's output; g: the granule position it carries (-1: none). A granule
    // position counts samples, so a negative one is damage and stands for none; a positive one
    // may be anything the field holds, so every sum with it is checked.
    Edges Apply(std::int64_t n, std::int64_t g, bool lastPacket) {
        Edges e;
        if (g < 0) g = -1;
        // The output count is bounded by the packets read, each of which holds at most one
        // largest block: it cannot overflow.
        sampleCount = sampleCount == -1 ? 0 : sampleCount + n;
        if (granule == -1) {
            if (g != -1) {
                granule = g;
                if (sampleCount > g) {
                    const std::int64_t extra = std::min(sampleCount - g, n);
                    (lastPacket ? e.back : e.front) = extra;
                }
            }
        } else {
            // A position that grows past the largest the field holds came from a damaged one;
            // it stays there until a page states another.
            granule = granule > std::numeric_limits<std::int64_t>::max() - n
                          ? std::numeric_limits<std::int64_t>::max()
                          : granule + n;
            if (g != -1 && granule != g) {
                if (granule > g && lastPacket) e.back = std::min(granule - g, n);
                granule = g;
            }
        }
        return e;
    }
};

// A place where decoding can restart: a page on which a packet starts, the output position
// once that packet is decoded, and the bookkeeping at that point.
struct SeekPoint {
    std::uint64_t offset;
    std::uint64_t position;
    GranuleBook book;
};

class OggVorbisDecoder final : public Decoder {
public:
    OggVorbisDecoder() : packets_(file_) {}
    ~OggVorbisDecoder() override;
    OggVorbisDecoder(const OggVorbisDecoder&) = delete;
    OggVorbisDecoder& operator=(const OggVorbisDecoder&) = delete;

    bool Open(const std::string& path);

protected:
    std::size_t ReadRaw(std::int16_t* out, std::size_t frames) override {
        return Deliver(out, frames);
    }
    bool SeekRaw(std::uint64_t frame) override;

private:
    using Next = OggPacketSource::Next;
    // Starts over from the file's first page, past the three header packets.
    void RestartFromTheStart();
    // Counts what decodes from the start to the end and notes the seek points.
    void Count();
    // Decodes up to `frames` frames into `out`, or passes over them when `out` is nullptr.
    std::size_t Deliver(std::int16_t* out, std::size_t frames);

    SourceFile file_;
    OggPacketSource packets_;
    vorbis_info vi_{};
    vorbis_comment vc_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    bool viReady_ = false, vdReady_ = false, vbReady_ = false;

    GranuleBook book_;
    bool sequenceBroken_ = false;  // a packet was lost or refused since the last good one
    bool skipNext_ = false;        // the packet after a restart at a seek point
    std::size_t left_ = 0;         // frames of the current packet still to deliver
    std::uint64_t cursor_ = 0;
    std::vector<SeekPoint> index_;
};

OggVorbisDecoder::~OggVorbisDecoder() {
    if (vbReady_) vorbis_block_clear(&vb_);
    if (vdReady_) vorbis_dsp_clear(&vd_);
    if (viReady_) {
        vorbis_comment_clear(&vc_);
        vorbis_info_clear(&vi_);
    }
}

void OggVorbisDecoder::RestartFromTheStart() {
    packets_.RestartAt(0, 3);
    vorbis_synthesis_restart(&vd_);
    book_.Reset();
    sequenceBroken_ = false;
    skipNext_ = false;
    left_ = 0;
    cursor_ = 0;
}

void OggVorbisDecoder::Count() {
    RestartFromTheStart();
    packets_.SetIndexing(true);
    index_.clear();
    std::uint64_t pos = 0;
    int prevW = -1;  // block flag of the last packet the codec took; -1: none yet
    const std::int64_t quarter[2] = {vorbis_info_blocksize(&vi_, 0) / 4,
                                     vorbis_info_blocksize(&vi_, 1) / 4};
    ogg_packet op;
    for (;;) {
        const Next r = packets_.Take(&op);
        if (r == Next::kEnd) break;
        if (r == Next::kHole || vorbis_synthesis_trackonly(&vb_, &op) != 0) {
            sequenceBroken_ = true;
            continue;
        }
        if (sequenceBroken_) {
            book_.Reset();
            sequenceBroken_ = false;
        }
        // A packet's output reaches from the centre of the previous block to the centre of
        // its own; the codec's first packet only primes the overlap.
        const int w = vb_.W ? 1 : 0;
        const std::int64_t n = prevW < 0 ? 0 : quarter[prevW] + quarter[w];
        prevW = w;
        const Edges e = book_.Apply(n, op.granulepos, op.e_o_s != 0);
        pos += static_cast<std::uint64_t>(n - e.front - e.back);
        if (const auto at = packets_.SeekPoint()) index_.push_back({*at, pos, book_});
    }
    packets_.SetIndexing(false);
    frames_ = pos;
}

bool IsVorbisHeader(const unsigned char* data, long bytes) {
    return bytes >= 7 && data[0] == 1 && std::memcmp(data + 1, "vorbis", 6) == 0;
}

bool OggVorbisDecoder::Open(const std::string& path) {
    if (!file_.Open(path)) return false;
    vorbis_info_init(&vi_);
    vorbis_comment_init(&vc_);
    viReady_ = true;
    if (!packets_.Select(&IsVorbisHeader)) return false;
    for (int i = 0; i < 3; ++i) {
        ogg_packet op;
        if (packets_.Take(&op) != Next::kPacket) return false;
        if (vorbis_synthesis_headerin(&vi_, &vc_, &op) != 0) return false;
    }
    if (vi_.rate < static_cast<long>(kMinRate) || vi_.rate > static_cast<long>(kMaxRate) ||
        vi_.channels < 1 || vi_.channels > static_cast<int>(kMaxChans))
        return false;
    rate_ = static_cast<std::uint32_t>(vi_.rate);
    chans_ = static_cast<std::uint32_t>(vi_.channels);
    if (vorbis_synthesis_init(&vd_, &vi_) != 0) return false;
    vdReady_ = true;
    if (vorbis_block_init(&vd_, &vb_) != 0) return false;
    vbReady_ = true;
    Count();
    if (frames_ == 0) return false;
    RestartFromTheStart();
    return true;
}

std::size_t OggVorbisDecoder::Deliver(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (left_ > 0) {
            float** pcm = nullptr;
            const int avail = vorbis_synthesis_pcmout(&vd_, &pcm);
            if (avail <= 0) {
                left_ = 0;
                continue;
            }
            const std::size_t k = std::min({left_, static_cast<std::size_t>(avail), frames - done});
            if (out != nullptr) {
                std::int16_t* dst = out + done * chans_;
                for (std::size_t i = 0; i < k; ++i)
                    for (std::uint32_t c = 0; c < chans_; ++c)
                        dst[i * chans_ + c] = FloatToS16(pcm[c][i]);
            }
            vorbis_synthesis_read(&vd_, static_cast<int>(k));
            left_ -= k;
            done += k;
            cursor_ += k;
            continue;
        }
        // What the back cut left in the codec is not delivered.
        if (const int rest = vorbis_synthesis_pcmout(&vd_, nullptr); rest > 0)
            vorbis_synthesis_read(&vd_, rest);
        ogg_packet op;
        const Next r = packets_.Take(&op);
        if (r == Next::kEnd) break;
        if (r == Next::kHole) {
            sequenceBroken_ = true;
            continue;
        }
        // The codec gets no granule and no end mark: the cuts are made here, by the same
        // rule the counting pass applied.
        ogg_packet bare = op;
        bare.granulepos = -1;
        bare.e_o_s = 0;
        if (vorbis_synthesis(&vb_, &bare) != 0 || vorbis_synthesis_blockin(&vd_, &vb_) != 0) {
            sequenceBroken_ = true;
            continue;
        }
        if (sequenceBroken_) {
            book_.Reset();
            sequenceBroken_ = false;
        }
        const int n = vorbis_synthesis_pcmout(&vd_, nullptr);
        if (skipNext_) {
            // The seek point's packet: its output was counted before the point.
            skipNext_ = false;
            if (n > 0) vorbis_synthesis_read(&vd_, n);
            continue;
        }
        const Edges e = book_.Apply(n, op.granulepos, op.e_o_s != 0);
        if (e.front > 0) vorbis_synthesis_read(&vd_, static_cast<int>(e.front));
        left_ = static_cast<std::size_t>(n - e.front - e.back);
    }
    return done;
}

bool OggVorbisDecoder::SeekRaw(std::uint64_t frame) {
    const auto it =
        std::upper_bound(index_.begin(), index_.end(), frame,
                         [](std::uint64_t f, const SeekPoint& p) { return f < p.position; });
    if (it == index_.begin()) {
        RestartFromTheStart();
    } else {
        const SeekPoint& p = *(it - 1);
        packets_.RestartAt(p.offset, 0);
        vorbis_synthesis_restart(&vd_);
        book_ = p.book;
        sequenceBroken_ = false;
        skipNext_ = true;
        left_ = 0;
        cursor_ = p.position;
    }
    while (cursor_ < frame) {
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(frame - cursor_, 1u << 20));
        if (Deliver(nullptr, step) == 0) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Decoder> OpenOggVorbis(const std::string& path) {
    auto dec = std::make_unique<OggVorbisDecoder>();
    if (!dec->Open(path)) return nullptr;
    return dec;
}

}  // namespace tamberlo::audio
