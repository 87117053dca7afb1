#include "audio/OpusDecoder.h"

#include <opus.h>
#include <opus_multistream.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/OggPackets.h"
#include "audio/SourceFile.h"

namespace tamberlo::audio {

namespace {

constexpr std::uint32_t kOpusRate = 48000;
constexpr int kMaxPacketFrames = 5760;     // 120 ms, the longest packet
constexpr std::uint64_t kPreRoll = 24000;  // half a second

bool IsOpusHeader(const unsigned char* data, long bytes) {
    return bytes >= 19 && std::memcmp(data, "OpusHead", 8) == 0;
}

// The decoded samples of one packet (per channel) at 48 kHz; 0 for a packet that is not
// valid Opus, which both passes leave out alike.
int Duration(const ogg_packet& op) {
    if (op.bytes <= 0) return 0;
    const int n = opus_packet_get_nb_samples(op.packet, static_cast<opus_int32>(op.bytes),
                                             static_cast<opus_int32>(kOpusRate));
    return n > 0 && n <= kMaxPacketFrames ? n : 0;
}

// A place where decoding can restart: a page on which a packet starts and the number of
// samples decoded before that packet.
struct SeekPoint {
    std::uint64_t offset;
    std::uint64_t decoded;
};

class OggOpusDecoder final : public Decoder {
public:
    OggOpusDecoder() : packets_(file_) {}
    ~OggOpusDecoder() override {
        if (dec_ != nullptr) opus_multistream_decoder_destroy(dec_);
    }
    OggOpusDecoder(const OggOpusDecoder&) = delete;
    OggOpusDecoder& operator=(const OggOpusDecoder&) = delete;

    bool Open(const std::string& path);

protected:
    std::size_t ReadRaw(std::int16_t* out, std::size_t frames) override {
        return Deliver(out, frames);
    }
    bool SeekRaw(std::uint64_t frame) override;

private:
    using Next = OggPacketSource::Next;
    bool ReadHead(const ogg_packet& op);
    // Counts the decoded samples, fixes where the output ends and notes the seek points.
    void Count();
    void RestartAt(std::uint64_t offset, int skip, std::uint64_t decoded);
    // Decodes the next packet into pcm_. False at the end of the stream.
    bool DecodeNext();
    // Delivers up to `frames` frames into `out`, or passes over them when `out` is nullptr.
    std::size_t Deliver(std::int16_t* out, std::size_t frames);

    SourceFile file_;
    OggPacketSource packets_;
    OpusMSDecoder* dec_ = nullptr;
    std::uint64_t preSkip_ = 0;
    std::uint64_t end_ = 0;  // decoded samples from the start up to the output's end

    std::vector<float> pcm_;      // the last packet's samples, interleaved
    std::uint64_t pcmFirst_ = 0;  // decoded index of its first sample
    std::size_t pcmFrames_ = 0;   // frames in it
    std::size_t pcmUsed_ = 0;     // frames of it already passed
    std::uint64_t decoded_ = 0;   // decoded index of the next packet's first sample
    std::vector<SeekPoint> index_;
};

bool OggOpusDecoder::ReadHead(const ogg_packet& op) {
    const unsigned char* h = op.packet;
    if (!IsOpusHeader(h, op.bytes) || (h[8] & 0xF0) != 0) return false;  // version 0.x only
    const int chans = h[9];
    preSkip_ = static_cast<std::uint64_t>(h[10] | (h[11] << 8));
    const auto gain = static_cast<std::int16_t>(h[16] | (h[17] << 8));
    const int family = h[18];
    int streams = 1;
    int coupled = chans == 2 ? 1 : 0;
    unsigned char mapping[255] = {0, 1};
    if (family == 0) {
        if (chans < 1 || chans > 2) return false;
    } else {
        if (op.bytes < 21 + chans) return false;
        streams = h[19];
        coupled = h[20];
        if (streams < 1 || coupled > streams) return false;
        std::memcpy(mapping, h + 21, static_cast<std::size_t>(chans));
    }
    if (chans < 1 || static_cast<std::uint32_t>(chans) > kMaxChans) return false;
    int err = OPUS_OK;
    dec_ = opus_multistream_decoder_create(static_cast<opus_int32>(kOpusRate), chans, streams,
                                           coupled, mapping, &err);
    if (dec_ == nullptr || err != OPUS_OK) return false;
    opus_multistream_decoder_ctl(dec_, OPUS_SET_GAIN(gain));
    rate_ = kOpusRate;
    chans_ = static_cast<std::uint32_t>(chans);
    return true;
}

bool OggOpusDecoder::Open(const std::string& path) {
    if (!file_.Open(path)) return false;
    if (!packets_.Select(&IsOpusHeader)) return false;
    ogg_packet op;
    if (packets_.Take(&op) != Next::kPacket || !ReadHead(op)) return false;
    if (packets_.Take(&op) != Next::kPacket) return false;  // the comment header
    pcm_.resize(static_cast<std::size_t>(kMaxPacketFrames) * chans_);
    Count();
    frames_ = end_ > preSkip_ ? end_ - preSkip_ : 0;
    if (frames_ == 0) return false;
    RestartAt(0, 2, 0);
    return true;
}

void OggOpusDecoder::Count() {
    packets_.RestartAt(0, 2);
    packets_.SetIndexing(true);
    index_.clear();
    std::uint64_t decoded = 0;
    // The last two pages before the end that state a granule position, the latest first, each
    // with the samples decoded up to its end; the stream's start stands in for pages not seen.
    struct Mark {
        std::uint64_t granule = 0;
        std::uint64_t decoded = 0;
    };
    Mark before[2];
    bool ended = false;
    ogg_packet op;
    for (;;) {
        const Next r = packets_.Take(&op);
        if (r == Next::kEnd) break;
        if (r == Next::kHole) continue;
        const int n = Duration(op);
        if (n == 0) continue;
        if (const auto at = packets_.SeekPoint()) index_.push_back({*at, decoded});
        decoded += static_cast<std::uint64_t>(n);
        // A granule position counts samples: a negative one is damage, and -1 means none.
        if (op.granulepos < 0) continue;
        const auto granule = static_cast<std::uint64_t>(op.granulepos);
        if (!op.e_o_s) {
            before[1] = before[0];
            before[0] = {granule, decoded};
            continue;
        }
        // The end the last page marks counts from a page before it, and is believed only where
        // the two agree: the last page cuts no more than its own packets hold, and no more
        // than an encoder pads (one largest packet and the pre-skip). Where they disagree,
        // either is damaged; the page before is the damaged one when it disagrees with its own
        // predecessor too, which is then asked instead. Without agreement the end is what
        // decodes.
        const auto endAfter = [&](const Mark& m) -> std::optional<std::uint64_t> {
            if (granule < m.granule || granule - m.granule > decoded - m.decoded)
                return std::nullopt;
            return m.decoded + (granule - m.granule);
        };
        const bool beforeAgrees =
            before[0].granule - before[1].granule == before[0].decoded - before[1].decoded;
        std::optional<std::uint64_t> mark = endAfter(before[0]);
        if (!mark && !beforeAgrees) mark = endAfter(before[1]);
        end_ = mark && decoded - *mark <= kMaxPacketFrames + preSkip_ ? *mark : decoded;
        ended = true;
    }
    packets_.SetIndexing(false);
    if (!ended) end_ = decoded;
}

void OggOpusDecoder::RestartAt(std::uint64_t offset, int skip, std::uint64_t decoded) {
    packets_.RestartAt(offset, skip);
    opus_multistream_decoder_ctl(dec_, OPUS_RESET_STATE);
    decoded_ = decoded;
    pcmFrames_ = pcmUsed_ = 0;
}

bool OggOpusDecoder::DecodeNext() {
    for (;;) {
        ogg_packet op;
        const Next r = packets_.Take(&op);
        if (r == Next::kEnd) return false;
        if (r == Next::kHole) continue;
        const int n = Duration(op);
        if (n == 0) continue;
        const int got = opus_multistream_decode_float(
            dec_, op.packet, static_cast<opus_int32>(op.bytes), pcm_.data(), kMaxPacketFrames, 0);
        if (got != n) {
            // A packet that fails to decode still stands for its duration.
            std::fill_n(pcm_.begin(), static_cast<std::size_t>(n) * chans_, 0.0f);
        }
        pcmFirst_ = decoded_;
        pcmFrames_ = static_cast<std::size_t>(n);
        pcmUsed_ = 0;
        decoded_ += static_cast<std::uint64_t>(n);
        return true;
    }
}

std::size_t OggOpusDecoder::Deliver(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (pcmUsed_ < pcmFrames_) {
            const std::uint64_t at = pcmFirst_ + pcmUsed_;
            if (at >= end_) break;
            if (at < preSkip_) {
                // The pre-skip: the codec's start-up, not sound.
                pcmUsed_ += static_cast<std::size_t>(
                    std::min<std::uint64_t>(preSkip_ - at, pcmFrames_ - pcmUsed_));
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(
                std::min<std::uint64_t>({pcmFrames_ - pcmUsed_, frames - done, end_ - at}));
            if (out != nullptr) {
                const float* src = pcm_.data() + pcmUsed_ * chans_;
                std::int16_t* dst = out + done * chans_;
                for (std::size_t i = 0; i < k * chans_; ++i) dst[i] = FloatToS16(src[i]);
            }
            pcmUsed_ += k;
            done += k;
            continue;
        }
        if (decoded_ >= end_ || !DecodeNext()) break;
    }
    return done;
}

bool OggOpusDecoder::SeekRaw(std::uint64_t frame) {
    const std::uint64_t target = frame + preSkip_;  // decoded index
    if (target >= end_) {
        pcmFrames_ = pcmUsed_ = 0;
        decoded_ = end_;
        return true;
    }
    // The last seek point at least the pre-roll before the target; the start otherwise.
    const auto it = std::upper_bound(
        index_.begin(), index_.end(), target,
        [](std::uint64_t t, const SeekPoint& p) { return t < p.decoded + kPreRoll; });
    if (it == index_.begin()) {
        RestartAt(0, 2, 0);
    } else {
        RestartAt((it - 1)->offset, 0, (it - 1)->decoded);
    }
    // Decode forward, the pre-roll unheard, to the packet that holds the target.
    while (decoded_ <= target) {
        if (!DecodeNext()) return false;
    }
    pcmUsed_ = static_cast<std::size_t>(target - pcmFirst_);
    return true;
}

}  // namespace

std::unique_ptr<Decoder> OpenOggOpus(const std::string& path) {
    auto dec = std::make_unique<OggOpusDecoder>();
    if (!dec->Open(path)) return nullptr;
    return dec;
}

}  // namespace tamberlo::audio
