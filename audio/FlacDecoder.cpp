#include "audio/FlacDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/SourceFile.h"

namespace tamberlo::audio {

namespace {

// Below this distance a seek decodes forward instead of bisecting further.
constexpr std::uint64_t kLinearSeekBytes = 64 * 1024;
// The first look for the last frame covers this much of the file's end.
constexpr std::uint64_t kTailWindow = 64 * 1024;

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

    // Makes the next intact frame the frame at hand. False at the end of the file or on a
    // fatal decoder error. Frames whose checksum fails (libFLAC hands them over as silence)
    // and frames that do not fit the stream are passed over.
    bool DecodeFrame();
    // Forgets the decoder's input and goes on reading at `offset`, looking for a frame.
    bool Restart(std::uint64_t offset);
    // The first sample (relative to the stream's start) of the first intact frame that
    // decoding from `offset` reaches; nothing when it reaches none.
    std::optional<std::uint64_t> ProbeAt(std::uint64_t offset);
    // Finds the stream's end from the last intact frame near the end of the file.
    bool FindEnd();

    SourceFile file_;
    std::uint64_t readPos_ = 0;
    FLAC__StreamDecoder* dec_ = nullptr;

    bool haveInfo_ = false;
    FLAC__StreamMetadata_StreamInfo info_{};

    // The frame at hand, as 16-bit interleaved samples.
    std::vector<std::int16_t> frame_;
    std::uint64_t frameFirst_ = 0;  // absolute sample number from its header
    std::uint32_t frameCount_ = 0;  // 0: none at hand
    // Per process call: what the callbacks saw.
    bool written_ = false;
    bool corrupt_ = false;
    bool lostSync_ = false;
    bool damagedAfterLostSync_ = false;  // the checksum failure came after bytes were skipped

    std::uint64_t origin_ = 0;      // absolute sample number of the stream's first frame
    std::uint64_t audioStart_ = 0;  // byte offset of the first frame
    std::uint64_t cursor_ = 0;      // the next sample to deliver, relative to origin_
};

FLAC__StreamDecoderReadStatus FlacDecoder::OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                  size_t* bytes, void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    const std::size_t n = d->file_.ReadAt(d->readPos_, buffer, *bytes);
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
    d->written_ = true;
    const FLAC__FrameHeader& h = f->header;
    const std::uint32_t bps = h.bits_per_sample;
    if (h.channels != d->chans_ || h.blocksize == 0 || bps < 4 || bps > 32 ||
        h.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER) {
        d->corrupt_ = true;  // a frame that does not belong to this stream
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const std::size_t samples = static_cast<std::size_t>(h.blocksize) * d->chans_;
    if (d->frame_.size() < samples) {
        try {
            d->frame_.resize(samples);
        } catch (...) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
    }
    std::int16_t* out = d->frame_.data();
    const std::uint32_t chans = d->chans_;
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
    d->frameFirst_ = h.number.sample_number;
    d->frameCount_ = h.blocksize;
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

void FlacDecoder::OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                          void* self) {
    // Lost sync and bad headers only make libFLAC look further; a checksum failure means the
    // frame it is about to hand over (as silence) is not the sound.
    auto* d = static_cast<FlacDecoder*>(self);
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH && !d->corrupt_) {
        d->corrupt_ = true;
        d->damagedAfterLostSync_ = d->lostSync_;
    }
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) d->lostSync_ = true;
}

bool FlacDecoder::DecodeFrame() {
    frameCount_ = 0;
    for (;;) {
        const FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec_);
        if (st != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC &&
            st != FLAC__STREAM_DECODER_READ_FRAME)
            return false;  // the end of the file, or a fatal error
        FLAC__uint64 before = 0;
        const bool knowBefore = FLAC__stream_decoder_get_decode_position(dec_, &before) != 0;
        written_ = corrupt_ = lostSync_ = damagedAfterLostSync_ = false;
        frameCount_ = 0;
        if (!FLAC__stream_decoder_process_single(dec_)) {
            frameCount_ = 0;
            return false;
        }
        if (written_ && !corrupt_ && frameCount_ > 0 && frameFirst_ >= origin_) return true;
        frameCount_ = 0;
        if (corrupt_ && !damagedAfterLostSync_ && knowBefore) {
            // A damaged frame that began where the last one ended. libFLAC hands it over as
            // silence and may silence the frame behind it too, or be carried past that frame
            // by the broken contents; so everything this call delivered is dropped and the
            // search for the next frame starts again just after the damaged frame's first
            // byte. (A search that starts there always skips bytes first, so a failure after
            // it does not restart again: every restart moves forward.)
            if (!Restart(before + 1)) return false;
        }
    }
}

bool FlacDecoder::Restart(std::uint64_t offset) {
    frameCount_ = 0;
    if (!FLAC__stream_decoder_flush(dec_)) return false;
    readPos_ = offset;
    return true;
}

std::optional<std::uint64_t> FlacDecoder::ProbeAt(std::uint64_t offset) {
    if (!Restart(offset) || !DecodeFrame()) return std::nullopt;
    return frameFirst_ - origin_;
}

bool FlacDecoder::FindEnd() {
    const std::uint64_t audioBytes = file_.Size() - audioStart_;
    // Two of the largest frames STREAMINFO announces, within reason: the header may lie.
    std::uint64_t window = std::max<std::uint64_t>(
        kTailWindow, std::min<std::uint64_t>(2ull * info_.max_framesize, 1u << 20));
    for (;;) {
        const std::uint64_t start = window >= audioBytes ? audioStart_ : file_.Size() - window;
        if (!Restart(start)) return false;
        bool found = false;
        std::uint64_t end = 0;
        while (DecodeFrame()) {
            found = true;
            end = frameFirst_ - origin_ + frameCount_;
        }
        if (found) {
            frames_ = end;
            return true;
        }
        if (start == audioStart_) return false;
        window *= 4;
    }
}

bool FlacDecoder::Open(const std::string& path) {
    if (!file_.Open(path)) return false;
    dec_ = FLAC__stream_decoder_new();
    if (dec_ == nullptr) return false;
    if (FLAC__stream_decoder_init_stream(dec_, &OnRead, nullptr, &OnTell, nullptr, nullptr,
                                         &OnWrite, &OnMetadata, &OnError,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(dec_) || !haveInfo_) return false;
    if (info_.channels == 0 || info_.channels > kMaxChans || info_.sample_rate < kMinRate ||
        info_.sample_rate > kMaxRate)
        return false;
    rate_ = info_.sample_rate;
    chans_ = info_.channels;
    frame_.resize(static_cast<std::size_t>(std::max<std::uint32_t>(info_.max_blocksize, 4096)) *
                  chans_);
    FLAC__uint64 at = 0;
    if (!FLAC__stream_decoder_get_decode_position(dec_, &at)) return false;
    audioStart_ = at;
    // The stream starts at its first intact frame: usually sample 0, but a recording cut
    // out of a longer stream keeps the numbers it had there.
    origin_ = 0;
    if (!DecodeFrame()) return false;  // no sound at all
    origin_ = frameFirst_;
    if (!FindEnd() || frames_ == 0) return false;
    cursor_ = 0;
    return Restart(audioStart_);
}

std::size_t FlacDecoder::ReadRaw(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (frameCount_ > 0) {
            const std::uint64_t first = frameFirst_ - origin_;
            const std::uint64_t end = first + frameCount_;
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
                std::memcpy(out + done * chans_, frame_.data() + (cursor_ - first) * chans_,
                            k * chans_ * sizeof(std::int16_t));
                cursor_ += k;
                done += k;
                continue;
            }
            frameCount_ = 0;  // used up, or wholly before the position
        }
        if (!DecodeFrame()) break;
    }
    return done;
}

bool FlacDecoder::SeekRaw(std::uint64_t frame) {
    // Bisection over byte offsets: `lo` is always an offset from which decoding first reaches
    // a frame that starts at or before the target, `hi` one from which it does not.
    std::uint64_t lo = audioStart_;
    std::uint64_t hi = file_.Size();
    while (hi - lo > kLinearSeekBytes) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        const auto first = ProbeAt(mid);
        if (first && *first <= frame) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (!Restart(lo)) return false;
    cursor_ = frame;
    return true;
}

}  // namespace

std::unique_ptr<Decoder> OpenFlac(const std::string& path) {
    auto dec = std::make_unique<FlacDecoder>();
    if (!dec->Open(path)) return nullptr;
    return dec;
}

}  // namespace tamberlo::audio
