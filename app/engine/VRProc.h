// The engine's stream procedure: collects the decoded sound into overlapping frames of N =
// VRParams.FFTPoint sample frames (a quarter carried over from the previous frame), cancels
// the centre bins of each frame, joins the frames with a cross-fade and hands three quarters
// of each frame to the sink; with the reduction off it hands each block on unchanged. The
// block it is given is always left filled with zeros.
//
// Callers: the audio library on its playback thread (DSP procedure of the tempo stream,
// handle != 0, sink = BASS_StreamPutData on dwPushStream) and the export loop on the UI thread
// (handle 0, sink = BASS_Encode_Write on dwEncoder, pass-through sleeps 20 ms); never both at
// once. user is SoundQueue. Needs Form1, PrevInputQueue and PrevOutputQueue to exist while
// the reduction is on.
//
// Playback thread: never throws (a frame that fails is dropped, its block zeroed and the
// carried data reset) and, once N has been seen, allocates nothing of its own per block; only
// the queues' writes allocate their buffers. A change of N while a call still runs with the
// old N is detected by the carried data's length, which is then discarded.
#pragma once

#include <type_traits>

#include "audio/AudioLib.h"

void VRProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user) noexcept;
static_assert(std::is_convertible_v<decltype(&VRProc), DSPPROC*>,
              "VRProc is installed as the tempo stream's DSP procedure");

// Export path, UI thread, after the last block has been handed to VRProc: hands on what the
// engine still holds (silence fed through the same frame path) so that the encoder receives
// exactly as many sample frames as VRProc was given, aligned with them. Nothing to do while
// the reduction is off.
void VRFlush(HDSP handle, DWORD channel, void* user) noexcept;

// Whether a frame failed on the export path since the engine was last started afresh; the
// export must then report failure instead of completion.
bool VRExportFrameFailed();

// Frame lengths the engine accepts: powers of two from 8 to 2^22 sample frames.
bool IsValidFrameLength(int N);
