// The audio layer's process-wide state, its playback thread and the operations of AudioLib.h.
//
// Locks, always taken in this order and never the other way round:
//   1. a channel's fillMtx (held by the playback thread while it reads a block and runs the
//      channel's DSP procedures; taken by stop, pause and free so that none runs after them),
//   2. the layer's mtx (handle tables; held only for look-ups, never while waiting),
//   3. a channel's data lock (inside Channel),
//   4. the output's mixMtx (channel rings and the mix list; held by SDL's callback).
// A DSP procedure (and an end sync, which runs in the same place) may call BASS_StreamPutData or
// BASS_Encode_Write on the playback thread: they take 2 and 3 of other objects only, so they
// never wait for the thread that runs them. A
// procedure that sets, plays or moves another channel takes that channel's fill lock as well;
// only the playback thread ever holds two fill locks, so that cannot deadlock.
#include "audio/AudioLib.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/Channel.h"
#include "audio/Decoder.h"
#include "audio/Encoder.h"
#include "audio/Output.h"
#include "audio/Tags.h"
#include "audio/Text.h"

namespace tamberlo::audio {
namespace {

constexpr int kDeviceRate = 44100;
constexpr std::uint32_t kDefaultBufferMs = 500;
constexpr std::uint32_t kMinBufferMs = 10;
constexpr std::uint32_t kMaxBufferMs = 5000;
// The playback thread reads each channel in blocks of this length (and so calls its DSP
// procedures with blocks of this length).
constexpr std::uint32_t kBlockMs = 20;
// A playing channel with less than this in its ring is about to be heard running dry.
constexpr std::size_t kUnderrunFrames = kDeviceRate * 60 / 1000;
// Longest the playback thread sleeps between rounds when nothing wakes it.
constexpr auto kIdleWait = std::chrono::milliseconds(10);

struct EncoderEntry {
    std::shared_ptr<Encoder> encoder;
    DWORD channel;
    bool autoFree;
};

struct Layer {
    std::mutex mtx;
    std::map<DWORD, std::shared_ptr<Channel>> channels;
    std::map<DWORD, EncoderEntry> encoders;
    DWORD lastHandle = 0;
    bool inited = false;
    bool sdlSubsystem = false;  // SDL_InitSubSystem succeeded (else SDL_AudioInit was used)
    SDL_AudioDeviceID device = 0;
    std::atomic<std::uint32_t> bufferMs{kDefaultBufferMs};

    // Output.
    std::mutex mixMtx;
    std::vector<std::shared_ptr<Channel>> mixList;  // every playable channel, guarded by mixMtx
    std::thread player;
    std::atomic<std::thread::id> playerId{};
    std::atomic<bool> quit{false};
    std::mutex wakeMtx;
    std::condition_variable wakeCv;

    DWORD NewHandle() {
        // Handles are never given out twice; 0 is never a handle.
        if (++lastHandle == 0) ++lastHandle;
        return lastHandle;
    }
};

// Never destroyed: the playback thread and SDL's callback may outlive static destruction.
Layer& L() {
    static Layer* layer = new Layer;
    return *layer;
}

std::shared_ptr<Channel> FindChannel(DWORD handle) {
    if (handle == 0) return nullptr;
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    const auto it = l.channels.find(handle);
    return it == l.channels.end() ? nullptr : it->second;
}

void Wake() {
    L().wakeCv.notify_one();
}

bool OnPlayerThread() {
    return std::this_thread::get_id() == L().playerId.load();
}

// Waits until the playback thread is outside this channel's block, so that after return no
// DSP procedure of it runs (the caller has already changed its state). On the playback thread
// itself (a DSP procedure stopping a channel) there is nothing to wait for.
void SyncWithPlayer(Channel& ch) {
    if (OnPlayerThread()) return;
    std::lock_guard lock(ch.fillMtx);
}

// The channel whose block the playback thread is producing right now: this thread holds its
// fill lock while the channel's DSP procedures run, so a procedure's call on that same channel
// must not take the lock again. Null on every other thread.
thread_local const Channel* tFilling = nullptr;

// Takes a channel's fill lock, unless this thread already holds it (a DSP procedure calling on
// its own channel). On the playback thread a call on another channel does take it: the UI
// thread may be changing that channel at the same moment. Only the playback thread ever holds
// two fill locks, so this cannot deadlock.
std::unique_lock<std::mutex> LockFill(Channel& ch) {
    if (tFilling == &ch) return {};
    return std::unique_lock(ch.fillMtx);
}

void ClearRing(Channel& ch) {
    std::lock_guard lock(L().mixMtx);
    ch.ring.Clear();
}

// ---- playback thread -------------------------------------------------------------------------

void RunDsps(Channel& ch, std::int16_t* block, DWORD bytes) {
    // A procedure may set another procedure on this channel, which can move the list: walk it
    // by position and call a copy of each entry.
    tFilling = &ch;
    for (std::size_t i = 0; i < ch.dsps.size(); ++i) {
        const Channel::Dsp d = ch.dsps[i];
        try {
            d.proc(d.handle, ch.handle, block, bytes, d.user);
        } catch (...) {
            // Program code must not take the playback thread down with it.
        }
        // One set ahead of it by priority runs from the next block; go on after this one.
        while (ch.dsps[i].handle != d.handle) ++i;
    }
    tFilling = nullptr;
}

// The channel has just reached the end of its data, after its last DSP call.
void RunEndSyncs(Channel& ch) {
    tFilling = &ch;
    for (std::size_t i = 0; i < ch.endSyncs.size(); ++i) {
        const Channel::EndSync s = ch.endSyncs[i];
        try {
            s.proc(s.handle, ch.handle, 0, s.user);
        } catch (...) {
            // Program code must not take the playback thread down with it.
        }
    }
    tFilling = nullptr;
}

// Maps a block of the channel's own layout to stereo (mono doubled, further channels dropped).
void ToStereo(const Channel& ch, const std::int16_t* in, std::size_t frames,
              std::vector<std::int16_t>& out) {
    out.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int16_t* f = in + i * ch.chans;
        out[2 * i] = f[0];
        out[2 * i + 1] = ch.chans > 1 ? f[1] : f[0];
    }
}

// Converts a stereo block at the channel's rate to the device rate and appends it to the ring.
void QueueForDevice(Channel& ch, const std::vector<std::int16_t>& stereo, bool flush) {
    Layer& l = L();
    if (ch.rate == static_cast<std::uint32_t>(kDeviceRate)) {
        std::lock_guard lock(l.mixMtx);
        ch.ring.Push(stereo.data(), stereo.size() / 2);
        return;
    }
    if (ch.conv == nullptr) {
        ch.conv = SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(ch.rate), AUDIO_S16SYS, 2,
                                     kDeviceRate);
        if (ch.conv == nullptr) return;
    }
    if (!stereo.empty()) {
        SDL_AudioStreamPut(ch.conv, stereo.data(), static_cast<int>(stereo.size() * 2));
        ch.convHolds = true;
    }
    if (flush) SDL_AudioStreamFlush(ch.conv);
    std::int16_t buf[2048];
    for (;;) {
        const int got = SDL_AudioStreamGet(ch.conv, buf, sizeof buf);
        if (got <= 0) break;
        std::lock_guard lock(l.mixMtx);
        ch.ring.Push(buf, static_cast<std::size_t>(got) / 4);
    }
    if (flush) {
        SDL_AudioStreamClear(ch.conv);
        ch.convHolds = false;
    }
}

// Produces one block of a playing channel. False when the channel needs nothing more now
// (its ring is full, it is dry, ended or no longer playing). The channel's fill lock is held
// for this one block only, so a stop or pause waits at most for one block's DSP procedures.
bool FillOneBlock(Channel& ch, std::vector<std::int16_t>& block,
                  std::vector<std::int16_t>& stereo) {
    Layer& l = L();
    std::lock_guard fill(ch.fillMtx);
    if (ch.state.load() != BASS_ACTIVE_PLAYING || l.quit.load()) return false;
    const std::size_t target = static_cast<std::size_t>(l.bufferMs.load()) * kDeviceRate / 1000;
    const std::size_t blockFrames = std::max<std::size_t>(64, ch.rate * kBlockMs / 1000);
    const std::size_t blockDeviceFrames = static_cast<std::size_t>(kDeviceRate) * kBlockMs / 1000;
    if (block.size() < blockFrames * ch.chans) block.resize(blockFrames * ch.chans);
    std::size_t queued;
    {
        std::lock_guard lock(l.mixMtx);
        queued = ch.ring.Frames();
    }
    if (ch.sourceEnded) {
        // Played to its end once the last samples have left the ring.
        if (queued == 0) {
            DWORD playing = BASS_ACTIVE_PLAYING;
            ch.state.compare_exchange_strong(playing, BASS_ACTIVE_STOPPED);
        }
        return false;
    }
    if (queued + blockDeviceFrames > target) return false;
    bool ended = false;
    const std::size_t n = ch.Read(block.data(), blockFrames, &ended);
    if (n == 0) {
        stereo.clear();
        if (ended) {
            ch.sourceEnded = true;
            RunEndSyncs(ch);
            QueueForDevice(ch, stereo, true);
        } else if (ch.convHolds && queued < kUnderrunFrames) {
            // A dry push stream about to fall silent: the rate converter's last samples must
            // be heard now, not when more data comes.
            QueueForDevice(ch, stereo, true);
        }
        return false;  // ended, or a push stream running dry
    }
    RunDsps(ch, block.data(), static_cast<DWORD>(n * ch.FrameBytes()));
    ToStereo(ch, block.data(), n, stereo);
    QueueForDevice(ch, stereo, false);
    return true;
}

void FillChannel(Channel& ch, std::vector<std::int16_t>& block, std::vector<std::int16_t>& stereo) {
    try {
        for (int guard = 0; guard < 1000 && FillOneBlock(ch, block, stereo); ++guard) {
        }
    } catch (...) {
        // Out of memory while decoding or stretching: this round gives the channel nothing;
        // the thread itself must go on.
    }
}

void PlayerLoop() {
    Layer& l = L();
    std::vector<std::int16_t> block;
    std::vector<std::int16_t> stereo;
    // Reused from round to round: the copy of the mix list costs no allocation once it has
    // held the most channels that played at once.
    std::vector<std::shared_ptr<Channel>> list;
    while (!l.quit.load()) {
        try {
            {
                std::lock_guard lock(l.mixMtx);
                list.assign(l.mixList.begin(), l.mixList.end());
            }
            for (const auto& ch : list) {
                if (ch->state.load() == BASS_ACTIVE_PLAYING) FillChannel(*ch, block, stereo);
            }
        } catch (...) {
            // No memory for the list: this round plays nothing new, and an exception must
            // not end the thread (that would end the process).
        }
        list.clear();
        std::unique_lock lock(l.wakeMtx);
        l.wakeCv.wait_for(lock, kIdleWait);
    }
}

// SDL's audio thread.
void MixCallback(void*, Uint8* stream, int len) {
    MixOutput(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 4);
}

SDL_AudioDeviceID OpenDevice(int freq) {
    SDL_AudioSpec want{};
    want.freq = freq;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = MixCallback;
    SDL_AudioSpec have{};
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

// Stops a channel's playback: after return none of its DSP procedures runs.
void Halt(Channel& ch, DWORD newState) {
    ch.state.store(newState);
    SyncWithPlayer(ch);
}

void FreeChannel(const std::shared_ptr<Channel>& ch) {
    Layer& l = L();
    Halt(*ch, BASS_ACTIVE_STOPPED);
    {
        std::lock_guard lock(l.mixMtx);
        std::erase(l.mixList, ch);
        ch->ring.Clear();
    }
    ch->MarkFreed();
}

std::vector<std::shared_ptr<Encoder>> TakeAutoFreeEncoders(DWORD channel) {
    // Caller holds l.mtx.
    Layer& l = L();
    std::vector<std::shared_ptr<Encoder>> out;
    for (auto it = l.encoders.begin(); it != l.encoders.end();) {
        if (it->second.channel == channel && it->second.autoFree) {
            out.push_back(it->second.encoder);
            it = l.encoders.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

}  // namespace

void MixOutput(std::int16_t* dst, std::size_t frames) {
    Layer& l = L();
    constexpr std::size_t kChunk = 256;
    float acc[kChunk * 2];
    std::int16_t tmp[kChunk * 2];
    {
        std::lock_guard lock(l.mixMtx);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(kChunk, frames - done);
            std::fill(acc, acc + n * 2, 0.0f);
            for (const auto& ch : l.mixList) {
                if (ch->state.load() != BASS_ACTIVE_PLAYING) continue;
                const float vol = ch->volume.load();
                const std::size_t got = ch->ring.Pop(tmp, n);
                for (std::size_t i = 0; i < got * 2; ++i)
                    acc[i] += static_cast<float>(tmp[i]) * vol;
            }
            for (std::size_t i = 0; i < n * 2; ++i) {
                const float v = std::clamp(acc[i], -32768.0f, 32767.0f);
                dst[done * 2 + i] = static_cast<std::int16_t>(std::lrintf(v));
            }
            done += n;
        }
    }
    Wake();  // room in the rings: the playback thread tops them up
}

std::size_t QueuedFrames(DWORD handle) {
    const auto ch = FindChannel(handle);
    if (!ch) return 0;
    std::lock_guard lock(L().mixMtx);
    return ch->ring.Frames();
}

}  // namespace tamberlo::audio

using namespace tamberlo::audio;

// ---- device ------------------------------------------------------------------------------------

bool BASS_Init(int device, DWORD freq, DWORD, void*, void*) {
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    if (l.inited) return false;
    const int rate = kDeviceRate;
    (void)freq;  // the mixer runs at one rate; channels are converted to it
    SDL_AudioDeviceID dev = 0;
    bool subsystem = false;
    // Starting SDL's audio also starts its event subsystem, which would take over SIGINT and
    // SIGTERM while the program still has the default action: a termination signal would
    // then be swallowed instead of ending or closing the program. The program owns its
    // signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (device != 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        subsystem = true;
        dev = OpenDevice(rate);
    }
    if (dev == 0) {
        // No usable output (a machine without sound): run silently at real-time pace.
        if (subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem = false;
        SDL_AudioQuit();
        if (SDL_AudioInit("dummy") == 0) dev = OpenDevice(rate);
        if (dev == 0) {
            SDL_AudioQuit();
            return false;
        }
    }
    l.device = dev;
    l.sdlSubsystem = subsystem;
    l.quit = false;
    try {
        l.player = std::thread(PlayerLoop);
    } catch (...) {
        SDL_CloseAudioDevice(dev);
        if (subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        else
            SDL_AudioQuit();
        l.device = 0;
        return false;
    }
    l.playerId = l.player.get_id();
    l.inited = true;
    SDL_PauseAudioDevice(dev, 0);
    return true;
}

bool BASS_SetConfig(DWORD option, DWORD value) {
    if (option == BASS_CONFIG_BUFFER) {
        L().bufferMs = std::clamp<DWORD>(value, kMinBufferMs, kMaxBufferMs);
        Wake();
        return true;
    }
    // The encoder queue option is accepted: writes are always queued without limit.
    return option == BASS_CONFIG_ENCODE_QUEUE;
}

bool BASS_Start() {
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    if (!l.inited) return false;
    SDL_PauseAudioDevice(l.device, 0);
    return true;
}

bool BASS_Stop() {
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    if (!l.inited) return false;
    SDL_PauseAudioDevice(l.device, 1);
    return true;
}

bool BASS_Free() {
    Layer& l = L();
    if (OnPlayerThread()) return false;  // the playback thread cannot wait for itself
    std::map<DWORD, std::shared_ptr<Channel>> channels;
    std::map<DWORD, EncoderEntry> encoders;
    bool wasInited;
    SDL_AudioDeviceID dev;
    bool subsystem;
    std::thread player;
    {
        std::lock_guard lock(l.mtx);
        channels.swap(l.channels);
        encoders.swap(l.encoders);
        wasInited = l.inited;
        l.inited = false;
        dev = l.device;
        l.device = 0;
        subsystem = l.sdlSubsystem;
        player = std::move(l.player);
    }
    for (auto& [h, ch] : channels) ch->state = BASS_ACTIVE_STOPPED;
    if (player.joinable()) {
        l.quit = true;
        Wake();
        player.join();  // after this no DSP procedure runs again
        l.playerId = std::thread::id();
    }
    if (dev != 0) {
        SDL_CloseAudioDevice(dev);  // waits for a callback in progress
        if (subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        else
            SDL_AudioQuit();
    }
    {
        std::lock_guard lock(l.mixMtx);
        l.mixList.clear();
    }
    for (auto& [h, ch] : channels) ch->MarkFreed();
    for (auto& [h, e] : encoders) e.encoder->Abort();
    for (auto& [h, e] : encoders) e.encoder->Wait();
    return wasInited;
}

DWORD BASS_FX_GetVersion() {
    return 0x02040C00;
}
DWORD BASS_Mixer_GetVersion() {
    return 0x02040B00;
}
DWORD BASS_Encode_GetVersion() {
    return 0x02041000;
}
DWORD TAGS_GetVersion() {
    return 18;
}

// ---- streams -----------------------------------------------------------------------------------

namespace {

HSTREAM Register(const std::shared_ptr<Channel>& ch) {
    Layer& l = L();
    {
        std::lock_guard lock(l.mtx);
        l.channels.emplace(ch->handle, ch);
    }
    if (!ch->decode) {
        std::lock_guard lock(l.mixMtx);
        l.mixList.push_back(ch);
    }
    return ch->handle;
}

DWORD NewHandleLocked() {
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    return l.NewHandle();
}

bool PlayableAllowed(DWORD flags) {
    if (flags & BASS_STREAM_DECODE) return true;
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    return l.inited;
}

}  // namespace

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    if (mem || file == nullptr || offset != 0 || length != 0) return 0;
    if (!PlayableAllowed(flags)) return 0;
    try {
        const std::string path = ArgumentToUtf8(file, (flags & BASS_UNICODE) != 0);
        if (path.empty()) return 0;
        std::unique_ptr<Decoder> dec = OpenDecoder(path);
        if (!dec) return 0;
        auto ch = std::make_shared<FileStream>(NewHandleLocked(), std::move(dec), path,
                                               (flags & BASS_STREAM_DECODE) != 0);
        if (ch->decode) ch->state = BASS_ACTIVE_PLAYING;
        return Register(ch);
    } catch (...) {
        return 0;
    }
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void*) {
    if (proc != STREAMPROC_PUSH) return 0;  // only push streams are offered
    if (freq < kMinRate || freq > kMaxRate || chans == 0 || chans > kMaxChans) return 0;
    if (!PlayableAllowed(flags)) return 0;
    try {
        auto ch = std::make_shared<PushStream>(NewHandleLocked(), freq, chans,
                                               (flags & BASS_STREAM_DECODE) != 0);
        if (ch->decode) ch->state = BASS_ACTIVE_PLAYING;
        return Register(ch);
    } catch (...) {
        return 0;
    }
}

DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length) {
    auto ch = FindChannel(handle);
    if (!ch || ch->kind != Channel::Kind::kPush) return BASS_DWORD_ERROR;
    const DWORD r = static_cast<PushStream&>(*ch).Put(buffer, length);
    Wake();
    return r;
}

bool BASS_StreamFree(HSTREAM handle) {
    if (handle == 0) return false;
    Layer& l = L();
    std::shared_ptr<Channel> ch;
    std::vector<std::shared_ptr<Encoder>> autoFree;
    {
        std::lock_guard lock(l.mtx);
        const auto it = l.channels.find(handle);
        if (it == l.channels.end()) return false;
        ch = it->second;
        l.channels.erase(it);
        autoFree = TakeAutoFreeEncoders(handle);
    }
    FreeChannel(ch);
    for (auto& e : autoFree) e->Stop();
    return true;
}

HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags) {
    auto source = FindChannel(chan);
    if (!source || !source->decode) return 0;  // the source must be a decoding channel
    if (source->chans > 16) return 0;
    if (!PlayableAllowed(flags)) return 0;
    try {
        auto ch = std::make_shared<TempoStream>(NewHandleLocked(), source,
                                                (flags & BASS_STREAM_DECODE) != 0);
        if (ch->decode) ch->state = BASS_ACTIVE_PLAYING;
        return Register(ch);
    } catch (...) {
        return 0;
    }
}

// ---- channels ----------------------------------------------------------------------------------

bool BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    auto ch = FindChannel(handle);
    if (!ch || info == nullptr) return false;
    *info = BASS_CHANNELINFO{};
    info->freq = ch->rate;
    info->chans = ch->chans;
    return true;
}

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
    if (proc == nullptr) return 0;
    auto ch = FindChannel(handle);
    if (!ch) return 0;
    Layer& l = L();
    HDSP h;
    {
        std::lock_guard lock(l.mtx);
        h = l.NewHandle();
    }
    // Higher priority runs first; equal priorities in the order they were set.
    const auto fill = LockFill(*ch);
    auto pos = std::find_if(ch->dsps.begin(), ch->dsps.end(),
                            [&](const Channel::Dsp& d) { return d.priority < priority; });
    ch->dsps.insert(pos, Channel::Dsp{h, proc, user, priority});
    return h;
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    if (proc == nullptr || type != (BASS_SYNC_END | BASS_SYNC_MIXTIME) || param != 0) return 0;
    auto ch = FindChannel(handle);
    if (!ch || ch->decode || ch->kind == Channel::Kind::kPush) return 0;
    Layer& l = L();
    HSYNC h;
    {
        std::lock_guard lock(l.mtx);
        h = l.NewHandle();
    }
    try {
        const auto fill = LockFill(*ch);
        ch->endSyncs.push_back(Channel::EndSync{h, proc, user});
    } catch (...) {
        return 0;
    }
    return h;
}

bool BASS_ChannelPlay(DWORD handle, BOOL restart) {
    auto ch = FindChannel(handle);
    if (!ch || ch->decode) return false;
    {
        Layer& l = L();
        std::lock_guard lock(l.mtx);
        if (!l.inited) return false;
    }
    // A restart plays a file or tempo stream from its beginning. A push stream has no
    // beginning to go back to: what was put into it is kept and played, never dropped (the
    // program starts its push stream just after the tempo stream whose DSP already feeds it).
    if (restart && ch->kind != Channel::Kind::kPush) {
        ch->state = BASS_ACTIVE_STOPPED;
        SyncWithPlayer(*ch);
        ClearRing(*ch);
        ch->SetPosition(0);
    }
    {
        const auto fill = LockFill(*ch);
        ch->sourceEnded = false;
        if (ch->conv != nullptr) SDL_AudioStreamClear(ch->conv);
        ch->state = BASS_ACTIVE_PLAYING;
    }
    Wake();
    return true;
}

bool BASS_ChannelPause(DWORD handle) {
    auto ch = FindChannel(handle);
    if (!ch || ch->decode) return false;
    if (ch->state.load() != BASS_ACTIVE_PLAYING) return false;
    Halt(*ch, BASS_ACTIVE_PAUSED);
    return true;
}

bool BASS_ChannelStop(DWORD handle) {
    auto ch = FindChannel(handle);
    if (!ch) return false;
    if (ch->decode) {
        ch->decodeStopped = true;
        return true;
    }
    Halt(*ch, BASS_ACTIVE_STOPPED);
    ClearRing(*ch);
    return true;
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    auto ch = FindChannel(handle);
    if (!ch) return BASS_ACTIVE_STOPPED;
    if (ch->decode) {
        return ch->decodeStopped.load() || ch->decodeEnded.load() ? BASS_ACTIVE_STOPPED
                                                                  : BASS_ACTIVE_PLAYING;
    }
    return ch->state.load();
}

bool BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    auto ch = FindChannel(handle);
    if (!ch) return false;
    if (attrib == BASS_ATTRIB_VOL) {
        if (!std::isfinite(value)) return false;
        ch->volume = std::max(0.0f, value);
        return true;
    }
    return ch->SetAttribute(attrib, value);
}

bool BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    auto ch = FindChannel(handle);
    if (!ch || value == nullptr) return false;
    if (attrib == BASS_ATTRIB_VOL) {
        *value = ch->volume.load();
        return true;
    }
    return ch->GetAttribute(attrib, value);
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    auto ch = FindChannel(handle);
    if (!ch || mode != BASS_POS_BYTE) return BASS_QWORD_ERROR;
    return ch->Length();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    auto ch = FindChannel(handle);
    if (!ch || mode != BASS_POS_BYTE) return BASS_QWORD_ERROR;
    return ch->Position();
}

bool BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    auto ch = FindChannel(handle);
    if (!ch || mode != BASS_POS_BYTE || pos == BASS_QWORD_ERROR) return false;
    if (ch->kind == Channel::Kind::kPush) return false;
    if (ch->decode) {
        if (!ch->SetPosition(pos)) return false;
        ch->decodeEnded = false;
        ch->decodeStopped = false;
        return true;
    }
    // A playing channel is heard from the new position at once.
    const auto fill = LockFill(*ch);
    if (!ch->SetPosition(pos)) return false;
    ch->sourceEnded = false;
    if (ch->conv != nullptr) SDL_AudioStreamClear(ch->conv);
    ClearRing(*ch);
    return true;
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    auto ch = FindChannel(handle);
    if (!ch || pos == BASS_QWORD_ERROR) return -1.0;
    return static_cast<double>(pos / ch->FrameBytes()) / static_cast<double>(ch->rate);
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    auto ch = FindChannel(handle);
    if (!ch || !(pos >= 0.0) || !std::isfinite(pos)) return BASS_QWORD_ERROR;
    // A hair above the exact product, so that 0.3 s is not read as 13229.9999 frames.
    const double frames = std::floor(pos * static_cast<double>(ch->rate) + 1e-6);
    if (frames >= 9.0e15) return BASS_QWORD_ERROR;
    return static_cast<QWORD>(frames) * ch->FrameBytes();
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    auto ch = FindChannel(handle);
    if (!ch || !ch->decode || buffer == nullptr) return BASS_DWORD_ERROR;
    const std::size_t frames = length / ch->FrameBytes();
    if (frames == 0) return BASS_DWORD_ERROR;
    bool ended = false;
    std::size_t n = 0;
    try {
        n = ch->Read(static_cast<std::int16_t*>(buffer), frames, &ended);
    } catch (...) {
        return BASS_DWORD_ERROR;
    }
    if (n == 0) {
        if (!ended) return 0;  // a push stream (or a tempo stream on one) with nothing queued
        ch->decodeEnded = true;
        return BASS_DWORD_ERROR;
    }
    return static_cast<DWORD>(n * ch->FrameBytes());
}

// ---- encoders ----------------------------------------------------------------------------------

HENCODE BASS_Encode_Start(DWORD handle, const void* text, DWORD flags, ENCODEPROC*, void*) {
    auto ch = FindChannel(handle);
    if (!ch || text == nullptr) return 0;
    std::unique_ptr<Encoder> enc;
    try {
        const std::string arg = ArgumentToUtf8(text, (flags & BASS_UNICODE) != 0);
        if (flags & BASS_ENCODE_PCM)
            enc = StartWavEncoder(arg, ch->rate, ch->chans);
        else
            enc = StartProcessEncoder(arg);
    } catch (...) {
        return 0;
    }
    if (!enc) return 0;
    std::shared_ptr<Encoder> shared(std::move(enc));
    Layer& l = L();
    {
        std::lock_guard lock(l.mtx);
        if (l.channels.find(handle) != l.channels.end()) {
            const HENCODE h = l.NewHandle();
            l.encoders.emplace(h,
                               EncoderEntry{shared, handle, (flags & BASS_ENCODE_AUTOFREE) != 0});
            return h;
        }
    }
    // The channel went away meanwhile: nothing will ever be written, so the program is ended
    // rather than waited for.
    shared->Abort();
    shared->Wait();
    return 0;
}

namespace {
std::shared_ptr<Encoder> FindEncoder(HENCODE handle) {
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    const auto it = l.encoders.find(handle);
    return it == l.encoders.end() ? nullptr : it->second.encoder;
}
}  // namespace

bool BASS_Encode_Write(DWORD handle, const void* buffer, DWORD length) {
    const auto enc = FindEncoder(handle);
    return enc && enc->Write(buffer, length);
}

static_assert(sizeof(BASS_ENCODE_RESULT::errorOutput) == kEncoderErrorOutputLimit + 1,
              "the result holds all of the error output that an encoder keeps");

namespace {
void CopyText(char* dst, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}
}  // namespace

QWORD BASS_Encode_GetCount(HENCODE handle, DWORD count) {
    const auto enc = FindEncoder(handle);
    if (!enc || count != BASS_ENCODE_COUNT_QUEUE) return BASS_QWORD_ERROR;
    return enc->Queued();
}

DWORD BASS_Encode_IsActive(HENCODE handle) {
    const auto enc = FindEncoder(handle);
    if (!enc) return BASS_ACTIVE_STOPPED;
    switch (enc->GetState()) {
        case Encoder::State::kTakingInput:
            return BASS_ACTIVE_PLAYING;
        case Encoder::State::kFinishing:
            return BASS_ACTIVE_FINISHING;
        case Encoder::State::kEnded:
            break;
    }
    return BASS_ACTIVE_STOPPED;
}

bool BASS_Encode_StopEx(HENCODE handle, BOOL queue) {
    const auto enc = FindEncoder(handle);
    if (!enc) return false;
    if (queue)
        enc->EndInput();
    else
        enc->Abort();
    return true;
}

bool BASS_Encode_GetResult(HENCODE handle, BASS_ENCODE_RESULT* result) {
    const auto enc = FindEncoder(handle);
    if (!enc || result == nullptr) return false;
    const EncoderOutcome o = enc->Outcome();
    DWORD status;
    switch (o.end) {
        case EncoderEnd::kRunning:
            return false;
        case EncoderEnd::kComplete:
            status = BASS_ENCODE_RESULT_COMPLETE;
            break;
        case EncoderEnd::kExitStatus:
            status = BASS_ENCODE_RESULT_EXIT;
            break;
        case EncoderEnd::kSignal:
            status = BASS_ENCODE_RESULT_SIGNAL;
            break;
        case EncoderEnd::kInputClosed:
            status = BASS_ENCODE_RESULT_INPUT_CLOSED;
            break;
        case EncoderEnd::kWriteFailed:
            status = BASS_ENCODE_RESULT_WRITE_FAILED;
            break;
        case EncoderEnd::kSizeLimit:
            status = BASS_ENCODE_RESULT_SIZE_LIMIT;
            break;
        case EncoderEnd::kAborted:
        default:
            status = BASS_ENCODE_RESULT_ABORTED;
            break;
    }
    result->status = status;
    result->code = o.code;
    CopyText(result->detail, sizeof result->detail, o.detail);
    CopyText(result->errorOutput, sizeof result->errorOutput, o.errorOutput);
    return true;
}

bool BASS_Encode_Stop(DWORD handle) {
    const auto enc = FindEncoder(handle);
    if (!enc) return false;
    // Waits without the layer's lock: the program may take as long as it needs.
    const bool complete = enc->Stop();
    Layer& l = L();
    std::lock_guard lock(l.mtx);
    l.encoders.erase(handle);
    return complete;
}

// ---- tags --------------------------------------------------------------------------------------

const char* TAGS_Read(DWORD handle, const char* fmt) {
    static std::mutex resultMtx;
    static std::string* result = new std::string;
    std::string path;
    Container kind = Container::kUnknown;
    if (auto ch = FindChannel(handle); ch && ch->kind == Channel::Kind::kFile) {
        path = static_cast<FileStream&>(*ch).path;
        kind = static_cast<FileStream&>(*ch).container;
    }
    std::string text;
    try {
        text = fmt == nullptr ? std::string() : FormatTags(path, kind, fmt);
    } catch (...) {
        text.clear();
    }
    std::lock_guard lock(resultMtx);
    *result = std::move(text);
    return result->c_str();
}
