// The engine's state for the whole run of the process: the reduction parameters, the four
// transform components, the main window's own handles and queues, and the module-level
// objects that the stream callbacks use.
//
// Threads: VRParams is written by the UI thread and read without a lock by VRProc on the
// playback thread (and on the UI thread during an export); every field is an atomic read and
// written with relaxed order, so a reader sees the old or the new value of each field and no
// order between fields. Everything else belongs to the UI thread, except that VRProc uses the
// components, the queues, ChInfo.freq, dwPushStream and dwEncoder while its graph runs (the UI
// writes those only while no callback of the graph runs). The queues lock themselves;
// LisaStream is guarded by LisaLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/MemoryStream.h"
#include "audio/AudioLib.h"
#include "toolkit/MemoryQueue.h"
#include "toolkit/WaveFFT.h"
#include "toolkit/WaveIFFT.h"

// Reduction and playback parameters. All zero when the program starts; the main window's
// creation gives the start values.
struct TVRParams {
    std::atomic<bool> Enable{false};          // reduction on; off = pass-through
    std::atomic<bool> Inverse{false};         // keep only what the cancellation removes
    std::atomic<double> ParamAmplitude{0.0};  // dB, level-difference limit (magnitude used)
    std::atomic<double> ParamPhase{0.0};      // degrees, phase-difference limit
    std::atomic<double> ParamPanPot{0.0};     // dB, target position, positive = right louder
    std::atomic<std::int32_t> FFTPoint{0};    // frame length N in sample frames
    std::atomic<double> KeyChange{0.0};       // semitones (applied to the tempo stream)
    std::atomic<double> Tempo{0.0};           // percent (applied to the tempo stream)
    std::atomic<double> FreqRangeA{0.0};      // Hz, one band edge
    std::atomic<double> FreqRangeB{0.0};      // Hz, the other band edge (either may be higher)
};

// The playback thread must never wait on a lock to read a parameter.
static_assert(std::atomic<double>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::int32_t>::is_always_lock_free);

extern TVRParams VRParams;

// The widget-free part of the main window. TForm1 derives from it; tests make one directly.
// Owns the four transform components; the queue and tag list pointers are filled by the
// window's creation and released by its close (after the audio library has been freed).
class TMainWindowState {
public:
    // Gives the components their stored settings: forward Count 2, SamplingRate 44100,
    // rectangular window, no radix test; inverse Count 2.
    TMainWindowState();
    virtual ~TMainWindowState();
    TMainWindowState(const TMainWindowState&) = delete;
    TMainWindowState& operator=(const TMainWindowState&) = delete;

    // In their creation order.
    TWaveFFT WaveFFT1;    // left channel
    TWaveIFFT WaveIFFT1;  // left channel
    TWaveIFFT WaveIFFT2;  // right channel
    TWaveFFT WaveFFT2;    // right channel

    DWORD dwStream = 0;                         // decoding stream of the source file
    DWORD dwFxStream = 0;                       // tempo and pitch stream reading dwStream
    TMemoryQueue* SoundQueue = nullptr;         // input backlog; VRProc's user value
    BASS_CHANNELINFO ChInfo{};                  // the source's rate (freq) and channel count
    std::vector<std::string>* ChTag = nullptr;  // tag lines "NAME\x1EVALUE"
};

// Separator between a tag line's name and its value.
inline constexpr char kTagSeparator = '\x1E';

// The value of the first line whose name matches (ASCII case-insensitive); empty when none.
std::string TagValue(const std::vector<std::string>& Lines, std::string_view Name);

// Module-level state, all null or 0 at start. The window's creation makes the objects, its
// close releases them after BASS_Free; references to released objects are not reset.
extern TMainWindowState* Form1;        // set by the window's constructor
extern TMemoryQueue* PrevInputQueue;   // last quarter of the previous frame's input
extern TMemoryQueue* PrevOutputQueue;  // the previous processed frame
extern TMemoryStream* LisaStream;      // the latest heard block, for the stereo scope
extern std::mutex* LisaLock;           // guards LisaStream
extern DWORD dwPushStream;             // push stream: heard, or fed to the encoder
extern DWORD dwEncoder;                // the running export's encoder
