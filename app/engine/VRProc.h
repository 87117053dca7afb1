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

// Frame lengths the engine accepts: powers of two from 8 to 2^22 sample frames.
bool IsValidFrameLength(int N);
