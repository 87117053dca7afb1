#include "audio/Channel.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/Decoder.h"

namespace tamberlo::audio {

// ---- SampleRing -----------------------------------------------------------------------------

void SampleRing::Push(const std::int16_t* frames, std::size_t count) {
    const std::size_t samples = count * 2;
    // Nothing to add (the flush of a stream that ends before its first block): the ring may
    // not have a buffer yet, and the position arithmetic below must not divide by its size.
    if (samples == 0) return;
    if (size_ + samples > buf_.size()) {
        // Grow and straighten the contents at the front.
        std::vector<std::int16_t> bigger(std::max<std::size_t>(buf_.size() * 2, size_ + samples));
        for (std::size_t i = 0; i < size_; ++i) bigger[i] = buf_[(head_ + i) % buf_.size()];
        buf_.swap(bigger);
        head_ = 0;
    }
    std::size_t tail = (head_ + size_) % buf_.size();
    for (std::size_t i = 0; i < samples; ++i) {
        buf_[tail] = frames[i];
        if (++tail == buf_.size()) tail = 0;
    }
    size_ += samples;
}

std::size_t SampleRing::Pop(std::int16_t* out, std::size_t count) {
    const std::size_t samples = std::min(count * 2, size_);
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = buf_[head_];
        if (++head_ == buf_.size()) head_ = 0;
    }
    size_ -= samples;
    return samples / 2;
}

// ---- ByteRing -------------------------------------------------------------------------------

void ByteRing::Push(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (size_ + count > buf_.size()) {
        // Grow and straighten the contents at the front.
        std::vector<std::uint8_t> bigger(std::max<std::size_t>(buf_.size() * 2, size_ + count));
        const std::size_t held = size_;
        Pop(bigger.data(), held);
        buf_.swap(bigger);
        head_ = 0;
        size_ = held;
    }
    // At most two runs: up to the end of the buffer, then from its start.
    const std::size_t tail = (head_ + size_) % buf_.size();
    const std::size_t first = std::min(count, buf_.size() - tail);
    std::memcpy(buf_.data() + tail, bytes, first);
    std::memcpy(buf_.data(), bytes + first, count - first);
    size_ += count;
}

std::size_t ByteRing::Pop(std::uint8_t* out, std::size_t count) {
    const std::size_t n = std::min(count, size_);
    if (n == 0) return 0;
    const std::size_t first = std::min(n, buf_.size() - head_);
    std::memcpy(out, buf_.data() + head_, first);
    std::memcpy(out + first, buf_.data(), n - first);
    head_ = (head_ + n) % buf_.size();
    size_ -= n;
    return n;
}

// ---- Channel --------------------------------------------------------------------------------

Channel::~Channel() {
    if (conv != nullptr) SDL_FreeAudioStream(conv);
}

std::size_t Channel::Read(std::int16_t* out, std::size_t frames, bool* ended) {
    std::lock_guard lock(dataMtx_);
    *ended = false;
    if (freed_) {
        *ended = true;
        return 0;
    }
    return ReadLocked(out, frames, ended);
}

QWORD Channel::Length() {
    return BASS_QWORD_ERROR;
}
QWORD Channel::Position() {
    return 0;
}
bool Channel::SetPosition(QWORD) {
    return false;
}
bool Channel::SetAttribute(DWORD, float) {
    return false;
}

bool Channel::GetAttribute(DWORD, float*) const {
    return false;
}

void Channel::MarkFreed() {
    std::lock_guard lock(dataMtx_);
    freed_ = true;
    ReleaseLocked();
}

// ---- FileStream -----------------------------------------------------------------------------

FileStream::FileStream(DWORD handle, std::unique_ptr<Decoder> dec, std::string path, bool decode)
    : Channel(Kind::kFile, handle, dec->Rate(), dec->Chans(), decode),
      path(std::move(path)),
      container(dec->Kind()),
      dec_(std::move(dec)),
      length_(dec_->Frames() * FrameBytes()) {}

FileStream::~FileStream() = default;

QWORD FileStream::Length() {
    std::lock_guard lock(dataMtx_);
    return length_;
}

QWORD FileStream::Position() {
    std::lock_guard lock(dataMtx_);
    return dec_ ? dec_->Position() * FrameBytes() : 0;
}

bool FileStream::SetPosition(QWORD bytes) {
    std::lock_guard lock(dataMtx_);
    if (!dec_ || bytes > length_) return false;
    if (!dec_->Seek(bytes / FrameBytes())) return false;
    decodeEnded = false;
    return true;
}

std::size_t FileStream::ReadLocked(std::int16_t* out, std::size_t frames, bool* ended) {
    if (!dec_) {
        *ended = true;
        return 0;
    }
    const std::size_t n = dec_->Read(out, frames);
    // A codec that runs dry early ends the stream there, and its length with it.
    length_ = dec_->Frames() * FrameBytes();
    if (n == 0) *ended = true;
    return n;
}

void FileStream::ReleaseLocked() {
    dec_.reset();
}

// ---- PushStream -----------------------------------------------------------------------------

DWORD PushStream::Put(const void* data, DWORD length) {
    std::lock_guard lock(dataMtx_);
    if (freed_) return BASS_DWORD_ERROR;
    if (length > 0 && data == nullptr) return BASS_DWORD_ERROR;
    try {
        bytes_.Push(static_cast<const std::uint8_t*>(data), length);
    } catch (...) {
        return BASS_DWORD_ERROR;
    }
    return static_cast<DWORD>(std::min<std::size_t>(bytes_.Size(), BASS_DWORD_ERROR - 1));
}

QWORD PushStream::Position() {
    std::lock_guard lock(dataMtx_);
    return consumed_;
}

std::size_t PushStream::ReadLocked(std::int16_t* out, std::size_t frames, bool* ended) {
    *ended = false;  // a push stream only runs dry
    const std::size_t n = std::min(frames, bytes_.Size() / FrameBytes());
    const std::size_t bytes = n * FrameBytes();
    bytes_.Pop(reinterpret_cast<std::uint8_t*>(out), bytes);
    consumed_ += bytes;
    return n;
}

void PushStream::ReleaseLocked() {
    bytes_.Release();
}

// ---- TempoStream ----------------------------------------------------------------------------

namespace {

constexpr std::size_t kTempoChunk = 2048;  // source frames fed to the stretcher at a time

}  // namespace

// Length of the cross-fade from the stretcher's output back to the plain source: 20 ms.
std::size_t TempoStream::HandOverFrames() const {
    return std::max<std::size_t>(1, rate / 50);
}

namespace {

float S16ToFloat(std::int16_t s) {
    return static_cast<float>(s) * (1.0f / 32768.0f);
}

std::int16_t FloatToS16Full(float v) {
    if (!(v == v)) return 0;
    const float x = v * 32768.0f;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(std::lrintf(x));
}

}  // namespace

TempoStream::TempoStream(DWORD handle, std::shared_ptr<Channel> source, bool decode)
    : Channel(Kind::kTempo, handle, source->rate, source->chans, decode),
      source_(std::move(source)),
      st_(std::make_unique<soundtouch::SoundTouch>()) {
    st_->setSampleRate(rate);
    st_->setChannels(chans);
}

TempoStream::~TempoStream() = default;

QWORD TempoStream::Length() {
    return source_->Length();
}
QWORD TempoStream::Position() {
    return source_->Position();
}

bool TempoStream::SetPosition(QWORD bytes) {
    std::lock_guard lock(dataMtx_);
    if (freed_ || !source_->SetPosition(bytes)) return false;
    ClearStretcher();
    history_.clear();
    pending_.clear();
    pendingPos_ = 0;
    engaged_ = !(appliedTempo_ == 0.0f && appliedPitch_ == 0.0f);
    flushedAtEnd_ = false;
    decodeEnded = false;
    return true;
}

bool TempoStream::SetAttribute(DWORD attrib, float value) {
    if (!std::isfinite(value)) return false;
    if (attrib == BASS_ATTRIB_TEMPO) {
        // A tempo of -100 % or less would stop time; the stretcher needs a positive rate.
        tempo_ = std::clamp(value, -95.0f, 5000.0f);
        return true;
    }
    if (attrib == BASS_ATTRIB_TEMPO_PITCH) {
        pitch_ = std::clamp(value, -60.0f, 60.0f);
        return true;
    }
    return false;
}

bool TempoStream::GetAttribute(DWORD attrib, float* value) const {
    if (attrib == BASS_ATTRIB_TEMPO) {
        *value = tempo_.load();
        return true;
    }
    if (attrib == BASS_ATTRIB_TEMPO_PITCH) {
        *value = pitch_.load();
        return true;
    }
    return false;
}

void TempoStream::ApplyParameters() {
    const float tempo = tempo_.load();
    const float pitch = pitch_.load();
    if (tempo == appliedTempo_ && pitch == appliedPitch_) return;
    appliedTempo_ = tempo;
    appliedPitch_ = pitch;
    st_->setTempoChange(tempo);
    st_->setPitchSemiTones(pitch);
    const bool identity = tempo == 0.0f && pitch == 0.0f;
    if (identity && engaged_) {
        HandOverToSource();
    } else if (!identity && !engaged_) {
        // The stretcher starts from the current source position; what is left of an earlier
        // hand-over is still served first.
        ClearStretcher();
        history_.clear();
        engaged_ = true;
    }
}

void TempoStream::HandOverToSource() {
    // Everything the stretcher holds comes out now; its tail and the source frames it was
    // made from are then cross-faded, so the pass-through continues from the same point in
    // the music without a jump in the waveform.
    st_->flush();
    std::vector<std::int16_t> tail(pending_.begin() + static_cast<long>(pendingPos_),
                                   pending_.end());
    ReceiveAll(tail);
    ClearStretcher();
    const std::size_t tailFrames = tail.size() / chans;
    const std::size_t histFrames = history_.size() / chans;
    const std::size_t fade = std::min(tailFrames, histFrames);
    const std::size_t t0 = tailFrames - fade;
    const std::size_t h0 = histFrames - fade;
    for (std::size_t i = 0; i < fade; ++i) {
        const float w = (static_cast<float>(i) + 0.5f) / static_cast<float>(fade);
        for (std::size_t c = 0; c < chans; ++c) {
            const float a = tail[(t0 + i) * chans + c];
            const float b = history_[(h0 + i) * chans + c];
            tail[(t0 + i) * chans + c] =
                static_cast<std::int16_t>(std::lrintf(a * (1.0f - w) + b * w));
        }
    }
    pending_.swap(tail);
    pendingPos_ = 0;
    history_.clear();
    engaged_ = false;
}

std::size_t TempoStream::ReadLocked(std::int16_t* out, std::size_t frames, bool* ended) {
    ApplyParameters();
    std::size_t produced = ServePending(out, frames);
    if (produced == frames) return produced;
    if (!engaged_) {
        // Unchanged tempo and key: the source's samples, bit for bit, with no delay.
        bool srcEnded = false;
        const std::size_t n = source_->Read(out + produced * chans, frames - produced, &srcEnded);
        produced += n;
        *ended = produced == 0 && srcEnded;
        return produced;
    }
    bool stEnded = false;
    produced += ReadStretched(out + produced * chans, frames - produced, &stEnded);
    *ended = produced == 0 && stEnded;
    return produced;
}

std::size_t TempoStream::ServePending(std::int16_t* out, std::size_t frames) {
    const std::size_t n = std::min(frames, (pending_.size() - pendingPos_) / chans);
    std::copy_n(pending_.begin() + static_cast<long>(pendingPos_), n * chans, out);
    pendingPos_ += n * chans;
    if (pendingPos_ >= pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
    }
    return n;
}

void TempoStream::ReceiveAll(std::vector<std::int16_t>& into) {
    if (outF_.size() < kTempoChunk * chans) outF_.resize(kTempoChunk * chans);
    for (;;) {
        const uint got = st_->receiveSamples(outF_.data(), static_cast<uint>(outF_.size() / chans));
        if (got == 0) break;
        for (std::size_t i = 0; i < got * chans; ++i) into.push_back(FloatToS16Full(outF_[i]));
    }
}

void TempoStream::ClearStretcher() {
    st_->clear();
    expectedOut_ = 0.0;
    stretchedOut_ = 0;
}

std::size_t TempoStream::ReadStretched(std::int16_t* out, std::size_t frames, bool* ended) {
    std::size_t produced = 0;
    if (in16_.size() < kTempoChunk * chans) {
        in16_.resize(kTempoChunk * chans);
        inF_.resize(kTempoChunk * chans);
    }
    if (outF_.size() < frames * chans) outF_.resize(frames * chans);
    history_.reserve(HandOverFrames() * chans + kTempoChunk * chans);
    bool sourceDone = false;
    while (produced < frames) {
        if (const std::size_t n = ServePending(out + produced * chans, frames - produced); n > 0) {
            // What the end of the source drained out of the stretcher.
            produced += n;
            continue;
        }
        if (st_->numSamples() > 0) {
            const std::size_t got =
                st_->receiveSamples(outF_.data(), static_cast<uint>(frames - produced));
            std::int16_t* dst = out + produced * chans;
            for (std::size_t i = 0; i < got * chans; ++i) dst[i] = FloatToS16Full(outF_[i]);
            produced += got;
            stretchedOut_ += got;
            continue;
        }
        bool srcEnded = false;
        const std::size_t n = source_->Read(in16_.data(), kTempoChunk, &srcEnded);
        if (n > 0) {
            flushedAtEnd_ = false;
            for (std::size_t i = 0; i < n * chans; ++i) inF_[i] = S16ToFloat(in16_[i]);
            history_.insert(history_.end(), in16_.begin(),
                            in16_.begin() + static_cast<long>(n * chans));
            const std::size_t keep = HandOverFrames() * chans;
            if (history_.size() > keep)
                history_.erase(history_.begin(), history_.end() - static_cast<long>(keep));
            st_->putSamples(inF_.data(), static_cast<uint>(n));
            expectedOut_ += static_cast<double>(n) / (1.0 + static_cast<double>(appliedTempo_) / 100.0);
            continue;
        }
        if (srcEnded && !flushedAtEnd_) {
            // The source has ended: everything the stretcher still holds comes out.
            DrainAtEnd();
            flushedAtEnd_ = true;
            continue;
        }
        sourceDone = srcEnded;
        break;  // ended and drained, or a push source running dry
    }
    *ended = produced == 0 && sourceDone;
    return produced;
}

// The stretcher renders the source up to about one output sequence later than the nominal
// timeline (source frames / tempo factor), by an amount that depends on the sound. Its own
// flush cuts the output at the nominal length and so can drop the last tens of milliseconds
// of the song. Instead it is fed silence until everything made from the source has come out,
// and the stream ends at the nominal length or where the rendering of the source ends,
// whichever is later: nothing of the source is lost, and a source that ends in silence ends
// at exactly the nominal length.
void TempoStream::DrainAtEnd() {
    const auto due = static_cast<std::size_t>(
        std::max<long long>(0, std::llround(expectedOut_) - static_cast<long long>(stretchedOut_)));
    // More silence than the stretcher's whole pipeline can hold back.
    const auto pad = static_cast<std::size_t>(
        2 * std::max(st_->getSetting(SETTING_INITIAL_LATENCY), 0) +
        std::max(st_->getSetting(SETTING_NOMINAL_INPUT_SEQUENCE), 0) + kTempoChunk);
    // Nothing is pending here (ReadStretched serves it first): the drain fills pending_ afresh.
    std::fill(inF_.begin(), inF_.end(), 0.0f);
    ReceiveAll(pending_);
    // Bounded: a stretcher that gives nothing for silence cannot hold the stream open.
    for (std::size_t fed = 0, rounds = 0;
         (fed < pad || pending_.size() / chans < due) && rounds < 4096;
         fed += kTempoChunk, ++rounds) {
        st_->putSamples(inF_.data(), static_cast<uint>(kTempoChunk));
        ReceiveAll(pending_);
    }
    std::size_t keep = 0;
    for (std::size_t i = pending_.size(); i > 0; --i) {
        if (pending_[i - 1] != 0) {
            keep = (i - 1) / chans + 1;
            break;
        }
    }
    keep = std::min(std::max(keep, due), pending_.size() / chans);
    pending_.resize(keep * chans);
    ClearStretcher();
}

void TempoStream::ReleaseLocked() {
    ClearStretcher();
    pending_.clear();
    pendingPos_ = 0;
    history_.clear();
}

}  // namespace tamberlo::audio
