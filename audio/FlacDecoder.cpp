#include "audio/FlacDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/FlacIndex.h"
#include "audio/SourceFile.h"

namespace tamberlo::audio {

namespace {

class FlacDecoder final : public Decoder, private FlacFrameProbe {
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

    // Decodes the frame at `at` with libFLAC started afresh there, reading nothing at or past
    // `limit`; its samples go to pcm_ when `convert`. The offset just past the frame, or 0 when
    // it does not decode intact (as the one frame that starts at `at`, with `count` samples of
    // the stream's channels when `count` is not 0).
    std::uint64_t Decode(std::uint64_t at, std::uint64_t limit, std::uint32_t count, bool convert);
    // FlacFrameProbe: a check of one frame while the index is made.
    std::uint64_t EndOf(std::uint64_t at, std::uint64_t limit) override {
        return Decode(at, limit, 0, false);
    }
    // Puts frame `i` of the index into pcm_: its samples, or silence when libFLAC refuses it.
    void Load(std::size_t i);

    SourceFile file_;
    std::unique_ptr<FileWindow> window_;
    FLAC__StreamDecoder* dec_ = nullptr;
    bool haveInfo_ = false;
    FLAC__StreamMetadata_StreamInfo info_{};

    // libFLAC's input and what its callbacks saw in one decode.
    std::uint64_t readPos_ = 0;
    std::uint64_t readLimit_ = 0;
    std::uint32_t expectCount_ = 0;  // 0: any
    std::uint32_t expectChans_ = 0;  // 0: any
    bool convert_ = false;
    int written_ = 0;
    bool failed_ = false;

    FlacIndex index_;
    std::vector<std::int16_t> pcm_;  // interleaved samples of the frame loaded
    std::size_t loaded_ = SIZE_MAX;  // the index entry pcm_ holds
    std::size_t next_ = 0;           // the first index entry that ends past cursor_
    std::uint64_t cursor_ = 0;       // the next sample to deliver
};

FLAC__StreamDecoderReadStatus FlacDecoder::OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                  size_t* bytes, void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    std::size_t n = 0;
    if (d->readPos_ < d->readLimit_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, d->readLimit_ - d->readPos_));
        const std::uint8_t* p = d->window_->At(d->readPos_, 1, n);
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
    const std::uint32_t chans = h.channels;
    const std::uint32_t bps = h.bits_per_sample;
    // Only the frame that starts where libFLAC was started counts; after any complaint, what
    // it hands over is a frame found further on.
    if (d->failed_ || d->written_ > 0 || (d->expectCount_ != 0 && h.blocksize != d->expectCount_) ||
        (d->expectChans_ != 0 && chans != d->expectChans_) || bps < 4 || bps > 32) {
        d->failed_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    ++d->written_;
    if (!d->convert_) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    const std::size_t samples = static_cast<std::size_t>(h.blocksize) * chans;
    if (d->pcm_.size() < samples) {
        d->failed_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::int16_t* out = d->pcm_.data();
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

std::uint64_t FlacDecoder::Decode(std::uint64_t at, std::uint64_t limit, std::uint32_t count,
                                  bool convert) {
    if (!FLAC__stream_decoder_flush(dec_)) return 0;
    readPos_ = at;
    readLimit_ = std::min(limit, file_.Size());
    expectCount_ = count;
    expectChans_ = count != 0 ? chans_ : 0;
    convert_ = convert;
    written_ = 0;
    failed_ = false;
    const bool ok = FLAC__stream_decoder_process_single(dec_) != 0 && written_ == 1;
    FLAC__uint64 end = 0;
    if (!ok || failed_ || !FLAC__stream_decoder_get_decode_position(dec_, &end) || end <= at)
        return 0;
    return end;
}

void FlacDecoder::Load(std::size_t i) {
    const FlacIndexedFrame& f = index_.frames[i];
    // The index may give a frame the zero bytes behind it (they leave its CRC-16 at zero, so
    // the checksum holds at the end of such a run too); libFLAC, which checked the frame at
    // its own end, may stop short of the entry's end, never past it.
    const std::uint64_t end = Decode(f.start, f.end, f.count, true);
    if (end == 0 || end > f.end)
        std::fill_n(pcm_.begin(), std::size_t{f.count} * chans_, std::int16_t{0});
    loaded_ = i;
}

bool FlacDecoder::Open(const std::string& path) {
    if (!file_.Open(path)) return false;
    try {
        window_ = std::make_unique<FileWindow>(file_);
        dec_ = FLAC__stream_decoder_new();
        if (dec_ == nullptr) return false;
        readLimit_ = file_.Size();
        if (FLAC__stream_decoder_init_stream(dec_, &OnRead, nullptr, &OnTell, nullptr, nullptr,
                                             &OnWrite, &OnMetadata, &OnError,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(dec_) || !haveInfo_) return false;
        FLAC__uint64 audioStart = 0;
        if (!FLAC__stream_decoder_get_decode_position(dec_, &audioStart)) return false;
        index_ = IndexFlacFrames(*window_, audioStart, info_.sample_rate, info_.bits_per_sample,
                                 *this);
        if (index_.result != FlacIndex::Result::kOk || index_.length == 0) return false;
        rate_ = index_.rate;
        chans_ = index_.chans;
        frames_ = index_.length;
        pcm_.assign(std::size_t{index_.maxCount} * chans_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::size_t FlacDecoder::ReadRaw(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    const std::size_t n = index_.frames.size();
    while (done < frames && next_ < n) {
        const FlacIndexedFrame& f = index_.frames[next_];
        const std::size_t room = frames - done;
        if (cursor_ < f.out) {
            // A damaged stretch lies between the last frame and this one: silence in its place
            // keeps every later sample at its time.
            const std::size_t k =
                static_cast<std::size_t>(std::min<std::uint64_t>(f.out - cursor_, room));
            std::fill_n(out + done * chans_, k * chans_, std::int16_t{0});
            cursor_ += k;
            done += k;
            continue;
        }
        if (loaded_ != next_) Load(next_);
        const std::uint64_t end = f.out + f.count;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(end - cursor_, room));
        std::memcpy(out + done * chans_, pcm_.data() + (cursor_ - f.out) * chans_,
                    k * chans_ * sizeof(std::int16_t));
        cursor_ += k;
        done += k;
        if (cursor_ == end) ++next_;
    }
    return done;
}

bool FlacDecoder::SeekRaw(std::uint64_t frame) {
    cursor_ = frame;
    const auto& frames = index_.frames;
    next_ = static_cast<std::size_t>(
        std::upper_bound(frames.begin(), frames.end(), frame,
                         [](std::uint64_t at, const FlacIndexedFrame& f) {
                             return at < f.out + f.count;
                         }) -
        frames.begin());
    return true;
}

}  // namespace

std::unique_ptr<Decoder> OpenFlac(const std::string& path) {
    auto dec = std::make_unique<FlacDecoder>();
    if (!dec->Open(path)) return nullptr;
    return dec;
}

}  // namespace tamberlo::audio
