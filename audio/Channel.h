// The layer's streams: decoded files, push streams and tempo streams.
//
// Threads: the data side (Read, Length, Position, SetPosition, PutData, attributes) takes the
// channel's own data lock and may be called from any thread; the playback thread reads
// playing channels, the UI thread reads decoding channels. A tempo stream's read takes its
// own data lock and then its source's; nothing takes them in the other order.
// The playback side (state, DSP list, ring of mixed-ready samples) is described in
// AudioLib.cpp, which owns the playback thread.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioLib.h"
#include "audio/Decoder.h"

namespace soundtouch {
class SoundTouch;
}

namespace tamberlo::audio {

// A growing FIFO of 16-bit stereo device frames. Not locked: the owner's lock guards it.
class SampleRing {
public:
    std::size_t Frames() const { return size_ / 2; }
    void Push(const std::int16_t* frames, std::size_t count);
    std::size_t Pop(std::int16_t* out, std::size_t count);
    void Clear() { head_ = size_ = 0; }

private:
    std::vector<std::int16_t> buf_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;  // samples
};

// A growing FIFO of bytes (a push stream's queue). It grows by doubling and keeps its memory
// when emptied, so once it has held a stream's usual backlog, putting and reading blocks
// allocates nothing. Not locked: the owner's lock guards it.
class ByteRing {
public:
    std::size_t Size() const { return size_; }
    // Throws std::bad_alloc when it cannot grow; the contents are then unchanged.
    void Push(const std::uint8_t* bytes, std::size_t count);
    std::size_t Pop(std::uint8_t* out, std::size_t count);
    void Release() {
        std::vector<std::uint8_t>().swap(buf_);
        head_ = size_ = 0;
    }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

class Channel {
public:
    enum class Kind { kFile, kPush, kTempo };

    Channel(Kind kind, DWORD handle, std::uint32_t rate, std::uint32_t chans, bool decode)
        : kind(kind), handle(handle), rate(rate), chans(chans), decode(decode) {}
    virtual ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const Kind kind;
    const DWORD handle;
    const std::uint32_t rate;
    const std::uint32_t chans;
    const bool decode;
    std::uint32_t FrameBytes() const { return chans * 2; }

    // ---- data side (any thread; takes the data lock) ----
    // Reads up to `frames` whole frames. *ended is set when no more data will come without a
    // seek (a push stream never ends; it only runs dry).
    std::size_t Read(std::int16_t* out, std::size_t frames, bool* ended);
    virtual QWORD Length();    // bytes, BASS_QWORD_ERROR when the stream has no length
    virtual QWORD Position();  // bytes
    virtual bool SetPosition(QWORD bytes);
    virtual bool SetAttribute(DWORD attrib, float value);
    virtual bool GetAttribute(DWORD attrib, float* value) const;
    // Releases the codec and marks the stream gone: readers (a tempo stream) see its end.
    void MarkFreed();

    // ---- playback side ----
    std::atomic<DWORD> state{BASS_ACTIVE_STOPPED};
    std::atomic<float> volume{1.0f};
    // Decoding channels only: stopped by BASS_ChannelStop, or read to their end.
    std::atomic<bool> decodeStopped{false};
    std::atomic<bool> decodeEnded{false};

    // Held by the playback thread while it reads a block and runs the DSP procedures; taken by
    // stop, pause and free so that no procedure runs after they return.
    std::mutex fillMtx;
    struct Dsp {
        HDSP handle;
        DSPPROC* proc;
        void* user;
        int priority;
    };
    std::vector<Dsp> dsps;            // guarded by fillMtx
    struct EndSync {
        HSYNC handle;
        SYNCPROC* proc;
        void* user;
    };
    std::vector<EndSync> endSyncs;    // guarded by fillMtx
    bool sourceEnded = false;         // guarded by fillMtx
    SDL_AudioStream* conv = nullptr;  // guarded by fillMtx; rate conversion to the device
    bool convHolds = false;           // guarded by fillMtx; conv may hold back samples
    SampleRing ring;                  // guarded by the output's mix lock

protected:
    virtual std::size_t ReadLocked(std::int16_t* out, std::size_t frames, bool* ended) = 0;
    virtual void ReleaseLocked() {}

    std::mutex dataMtx_;
    bool freed_ = false;
};

class FileStream final : public Channel {
public:
    FileStream(DWORD handle, std::unique_ptr<Decoder> dec, std::string path, bool decode);
    ~FileStream() override;
    const std::string path;  // UTF-8, for the tag reader
    Container container;     // the file's kind as found by its content

    QWORD Length() override;
    QWORD Position() override;
    bool SetPosition(QWORD bytes) override;

protected:
    std::size_t ReadLocked(std::int16_t* out, std::size_t frames, bool* ended) override;
    void ReleaseLocked() override;

private:
    std::unique_ptr<Decoder> dec_;
    QWORD length_;  // guarded by the data lock
};

class PushStream final : public Channel {
public:
    PushStream(DWORD handle, std::uint32_t rate, std::uint32_t chans, bool decode)
        : Channel(Kind::kPush, handle, rate, chans, decode) {}
    // Copies the bytes; returns the bytes now queued, or BASS_DWORD_ERROR.
    DWORD Put(const void* data, DWORD length);
    QWORD Position() override;

protected:
    std::size_t ReadLocked(std::int16_t* out, std::size_t frames, bool* ended) override;
    void ReleaseLocked() override;

private:
    ByteRing bytes_;
    QWORD consumed_ = 0;
};

class TempoStream final : public Channel {
public:
    TempoStream(DWORD handle, std::shared_ptr<Channel> source, bool decode);
    ~TempoStream() override;

    QWORD Length() override;
    QWORD Position() override;
    bool SetPosition(QWORD bytes) override;
    bool SetAttribute(DWORD attrib, float value) override;
    bool GetAttribute(DWORD attrib, float* value) const override;

protected:
    std::size_t ReadLocked(std::int16_t* out, std::size_t frames, bool* ended) override;
    void ReleaseLocked() override;

private:
    std::size_t ReadStretched(std::int16_t* out, std::size_t frames, bool* ended);
    void DrainAtEnd();
    // Copies up to `frames` frames of the pending output to `out`; returns the frames copied.
    std::size_t ServePending(std::int16_t* out, std::size_t frames);
    // Appends everything the stretcher has ready to `into`.
    void ReceiveAll(std::vector<std::int16_t>& into);
    // Empties the stretcher; the counts of what it owes start again with it.
    void ClearStretcher();
    void ApplyParameters();
    void HandOverToSource();
    std::size_t HandOverFrames() const;

    std::shared_ptr<Channel> source_;
    std::unique_ptr<soundtouch::SoundTouch> st_;
    std::atomic<float> tempo_{0.0f};  // percent change
    std::atomic<float> pitch_{0.0f};  // semitones
    float appliedTempo_ = 0.0f;
    float appliedPitch_ = 0.0f;
    // The stretcher holds samples (it is engaged or drains after a return to 0/0).
    bool engaged_ = false;
    bool flushedAtEnd_ = false;
    // Since the stretcher was last cleared: the output it owes by the tempo (source frames fed
    // / tempo factor) and the frames taken from it.
    double expectedOut_ = 0.0;
    std::uint64_t stretchedOut_ = 0;
    // Output owed before anything else is read: after a return to 0/0, the stretcher's last
    // output faded over into the source, so that the pass-through that follows joins without
    // a click; at the end of the source, what was drained out of the stretcher, so that it is
    // heard before the end is reported.
    std::vector<std::int16_t> pending_;
    std::size_t pendingPos_ = 0;  // samples already served
    // The last source frames fed to the stretcher (the fade's target), oldest first. A vector
    // trimmed from the front keeps its memory, so feeding the stretcher allocates nothing.
    std::vector<std::int16_t> history_;
    std::vector<std::int16_t> in16_;
    std::vector<float> inF_;
    std::vector<float> outF_;
};

}  // namespace tamberlo::audio
