// The engine's stream procedure: collects the decoded sound into overlapping frames of N =
// VRParams.FFTPoint sample frames (a quarter carried over from the previous frame), cancels
// the centre bins of each frame, joins the frames with a cross-fade and hands three quarters
// of each frame to the sink; with the reduction off it hands each block on unchanged. The
// block it is given is always left filled with zeros.
//
// Callers: the audio library on its playback thread (DSP procedure of the tempo stream,
// handle != 0, sink = BASS_StreamPutData on dwPushStream) and the export loop on the UI thread
// (handle 0, sink = BASS_Encode_Write on dwEncoder, pass-through sleeps 20 ms; the first frame
// after a reset leaves out its leading quarter of silence, so the output is aligned with the
// input); never both at once. user is SoundQueue. Needs Form1, PrevInputQueue and
// PrevOutputQueue to exist while the reduction is on.
//
// Playback thread: never throws nor waits (a frame that fails is dropped, its block zeroed and
// the carried data reset) and, once N has been seen, allocates nothing of its own per block; only
// the queues' writes allocate their buffers. A change of N while a call still runs with the
// old N is detected by the carried data's length, which is then discarded.
#pragma once

#include <chrono>
#include <type_traits>

#include "audio/AudioLib.h"
#include "toolkit/MemoryQueue.h"

void VRProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user) noexcept;
static_assert(std::is_convertible_v<decltype(&VRProc), DSPPROC*>,
              "VRProc is installed as the tempo stream's DSP procedure");

// After the last block of a source has been handed to VRProc: hands on what the engine still
// holds (its backlog and carried quarter, by frames made over silence) to the same sink as
// VRProc, then leaves the engine empty, as after VRReset. On the export path (handle 0, UI
// thread) the encoder has then received exactly as many sample frames as VRProc was given
// since the reset, aligned with them: VRProc leaves out the quarter of silence that the first
// frame after a reset starts with, and the flush cuts its last frame where the input ended.
// On the playback thread (handle != 0) the tail reaches the push stream behind what was
// already heard. Nothing to do while the reduction is off (the pass-through holds nothing).
// Same threads and exclusivity as VRProc; it may allocate (the queues' copies).
void VRFlush(HDSP handle, DWORD channel, void* user) noexcept;

// The tempo stream's end-of-source notification for playback (a BASS_SYNC_END procedure
// installed with SoundQueue as its user value): runs on the playback thread after the stream's
// last DSP call and flushes the engine into the push stream, so that the song's tail is heard.
void VRSourceEnded(HSYNC handle, DWORD channel, DWORD data, void* user) noexcept;
static_assert(std::is_convertible_v<decltype(&VRSourceEnded), SYNCPROC*>,
              "VRSourceEnded is installed as the tempo stream's end notification");

// Whether the export path lost sound since the last VRReset: a frame that failed (out of
// memory inside the transforms), a block that could not be queued, a flush that failed. The
// export must then report failure instead of completion. On the playback thread such a frame
// is dropped as before and this stays unchanged.
bool VRExportFrameFailed();

// Starts the engine afresh for a new stream chain: empties soundQueue (the input backlog) and
// the carried data and forgets an earlier export failure. UI thread, while no callback of a
// chain runs (after the old chain has been freed).
void VRReset(TMemoryQueue* soundQueue);

// Test seam: the 20 ms wait of the export path's pass-through goes through this hook (nullptr
// restores the real sleep). The playback thread never calls it.
using TVRSleepHook = void (*)(std::chrono::milliseconds);
void VRSetSleepHook(TVRSleepHook hook);

// Frame lengths the engine accepts: powers of two from 8 to 2^22 sample frames.
bool IsValidFrameLength(int N);
