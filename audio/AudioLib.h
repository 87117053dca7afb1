// The audio services the program calls: decoding, tempo and pitch, playback, push streams,
// DSP procedures, encoders and tags. The operations keep the names and calling contracts that
// the rest of the program is written against; underneath they run on libsndfile, libmpg123,
// SoundTouch, SDL2 and TagLib.
//
// Threads: every operation is called from the UI thread (or a test's main thread), except
// BASS_StreamPutData and BASS_Encode_Write, which a DSP procedure may also call on the playback
// thread. DSP procedures run only on the layer's playback thread.
//
// Handles: 32-bit, 0 = none or failure, never given out twice. Every call on 0 or on a freed
// handle has no effect and reports failure; BASS_ChannelIsActive then gives 0.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using BOOL = int;

using HSTREAM = DWORD;
using HDSP = DWORD;
using HSYNC = DWORD;
using HENCODE = DWORD;

// Stream and channel flags.
constexpr DWORD BASS_UNICODE = 0x80000000u;        // text arguments are UTF-16 (char16_t)
constexpr DWORD BASS_STREAM_DECODE = 0x200000u;    // decoding channel: never played, pulled
constexpr DWORD BASS_FX_FREESOURCE = 0x10000u;     // (not used by the program; sources stay)

// Encoder flags.
constexpr DWORD BASS_ENCODE_NOHEAD = 0x1u;         // raw samples on the program's stdin
constexpr DWORD BASS_ENCODE_PCM = 0x40u;           // the layer writes a WAV file itself
constexpr DWORD BASS_ENCODE_QUEUE = 0x200u;        // writes are queued, never block
constexpr DWORD BASS_ENCODE_AUTOFREE = 0x40000u;   // freed together with its channel

// Configuration options.
constexpr DWORD BASS_CONFIG_BUFFER = 0;            // playback buffer length in ms
constexpr DWORD BASS_CONFIG_ENCODE_QUEUE = 0x10301;

// Attributes.
constexpr DWORD BASS_ATTRIB_VOL = 2;               // linear gain, 1 = unchanged
constexpr DWORD BASS_ATTRIB_TEMPO = 0x10000;       // percent change, 0 = unchanged
constexpr DWORD BASS_ATTRIB_TEMPO_PITCH = 0x10001; // semitones

// Sync types. Only the end of a playing channel, delivered at mix time, is offered.
constexpr DWORD BASS_SYNC_END = 2;
constexpr DWORD BASS_SYNC_MIXTIME = 0x40000000u;

// Position modes.
constexpr DWORD BASS_POS_BYTE = 0;

// Channel states.
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;

// Error results of the 64-bit and 32-bit queries.
constexpr QWORD BASS_QWORD_ERROR = ~QWORD{0};
constexpr DWORD BASS_DWORD_ERROR = ~DWORD{0};

struct BASS_CHANNELINFO {
    DWORD freq;     // sample rate in Hz
    DWORD chans;    // channel count
    DWORD flags;
    DWORD ctype;
    DWORD origres;
    DWORD plugin;
    DWORD sample;
    const char* filename;
};

// A DSP procedure: called on the playback thread for every block of the channel, before the
// block is heard; what it leaves in the block is what is played. handle is never 0.
using DSPPROC = void(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
// A sync procedure: called on the playback thread when its event happens. data is 0 for
// BASS_SYNC_END. handle is never 0.
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);
// A stream procedure; only the push marker below is used by the program.
using STREAMPROC = DWORD(HSTREAM handle, void* buffer, DWORD length, void* user);
#define STREAMPROC_PUSH (reinterpret_cast<STREAMPROC*>(-1))
// Encoder callback; the program always passes none.
using ENCODEPROC = void(HENCODE handle, DWORD channel, const void* buffer, DWORD length,
                        void* user);

// Device.
bool BASS_Init(int device, DWORD freq, DWORD flags, void* win, void* clsid);
bool BASS_SetConfig(DWORD option, DWORD value);
bool BASS_Start();
bool BASS_Stop();
// After it returns no DSP procedure runs again and every handle is gone; encoders still
// running are ended at once (as by BASS_Encode_StopEx with queue 0), so that no encoder
// program outlives the library.
bool BASS_Free();

// Version queries (fixed numbers).
DWORD BASS_FX_GetVersion();
DWORD BASS_Mixer_GetVersion();
DWORD BASS_Encode_GetVersion();
DWORD TAGS_GetVersion();

// Streams. file is UTF-16 (char16_t, NUL-terminated) when BASS_UNICODE is set, else UTF-8.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                              DWORD flags);
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length);
// Encoders started with BASS_ENCODE_AUTOFREE on the stream are stopped with it (as by
// BASS_Encode_Stop, waiting for them).
bool BASS_StreamFree(HSTREAM handle);
HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags);

// Channels.
bool BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
// type BASS_SYNC_END | BASS_SYNC_MIXTIME on a playable file or tempo stream (param 0): proc is
// called on the playback thread each time the playing channel reaches the end of its data,
// after the channel's last DSP call and before its last samples are heard, while the channel's
// DSP procedures could run (so never after a stop, pause or free of it has returned). It may
// call what a DSP procedure may call. Other types, and decoding or push channels, give 0.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
// restart != 0 plays a file or tempo stream from its start; a push stream keeps and plays
// everything put into it either way.
bool BASS_ChannelPlay(DWORD handle, BOOL restart);
bool BASS_ChannelPause(DWORD handle);
bool BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
bool BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
// The attribute's value as last set (after the layer kept it within its range); false, with
// *value untouched, for an attribute the channel does not have.
bool BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);    // BASS_QWORD_ERROR on failure
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);  // BASS_QWORD_ERROR on failure
bool BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);  // negative on failure
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);  // BASS_QWORD_ERROR on failure
// Pulls up to length bytes (whole frames) from a decoding channel: 1..length, or
// BASS_DWORD_ERROR at the end or on error; 0 while a push stream (or a tempo stream reading
// one) has nothing queued.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);

// Encoders. text is UTF-16 when BASS_UNICODE is set, else UTF-8: the output path (with
// BASS_ENCODE_PCM) or the encoder's command line (words split as a shell splits double-quoted
// words; "" inside quotes is one "), whose program gets raw 16-bit PCM on its standard input
// and runs in a process group of its own; the end of its error output is kept.
// Writes are always queued and never dropped while the encoder takes input, however long the
// program takes to read; there is no time limit while it lives. The queue is not bounded: a
// writer that must bound its memory watches BASS_ENCODE_COUNT_QUEUE and waits.
HENCODE BASS_Encode_Start(DWORD handle, const void* text, DWORD flags, ENCODEPROC* proc,
                          void* user);
// False (nothing queued) for an unknown handle and once the encoder takes no more input.
bool BASS_Encode_Write(DWORD handle, const void* buffer, DWORD length);

// BASS_Encode_GetCount: bytes written into the encoder and not yet taken by its output.
constexpr DWORD BASS_ENCODE_COUNT_QUEUE = 1;
QWORD BASS_Encode_GetCount(HENCODE handle, DWORD count);  // BASS_QWORD_ERROR when unknown

// BASS_Encode_IsActive: BASS_ACTIVE_PLAYING while the encoder takes input;
// BASS_ACTIVE_FINISHING once its input has ended (BASS_Encode_StopEx, or the program stopped
// reading, or a write failed) and the output is still being completed; BASS_ACTIVE_STOPPED
// once it has ended (and for an unknown handle). Never waits.
constexpr DWORD BASS_ACTIVE_FINISHING = 4;
DWORD BASS_Encode_IsActive(HENCODE handle);

// Ends an encoder without waiting for it; the handle stays until BASS_Encode_Stop (or its
// channel is freed) so that its state and result can be read.
// queue non-zero: the input ends once everything queued has been taken; the WAV file is then
// completed, or the program sees the end of its input and finishes its file.
// queue 0: at once: nothing more is taken from the queue, the program and every process
// of its group are killed, a WAV file is closed with what it holds (an abort).
bool BASS_Encode_StopEx(HENCODE handle, BOOL queue);

// Ends the input once everything queued has been taken, waits until the encoder has ended,
// for as long as its program lives, and frees the handle. True when the output was completely
// written; false for an unknown handle and when it was not (read BASS_Encode_GetResult first
// to learn why).
bool BASS_Encode_Stop(HENCODE handle);

// How an encoder ended (BASS_ENCODE_RESULT::status).
constexpr DWORD BASS_ENCODE_RESULT_COMPLETE = 0;      // the output was completely written
constexpr DWORD BASS_ENCODE_RESULT_EXIT = 1;          // the program's exit status (code) was not 0
constexpr DWORD BASS_ENCODE_RESULT_SIGNAL = 2;        // the program died by signal `code`
constexpr DWORD BASS_ENCODE_RESULT_INPUT_CLOSED = 3;  // it stopped reading before the end
constexpr DWORD BASS_ENCODE_RESULT_WRITE_FAILED = 4;  // the WAV file could not be written
constexpr DWORD BASS_ENCODE_RESULT_ABORTED = 5;       // ended by StopEx(h, 0) or BASS_Free
constexpr DWORD BASS_ENCODE_RESULT_SIZE_LIMIT = 6;    // the WAV file is as long as its header
                                                      // can count; the rest was refused

struct BASS_ENCODE_RESULT {
    DWORD status;
    int code;                // exit status or signal number
    char detail[256];        // the system's text for a failed write (UTF-8), else empty
    char errorOutput[8193];  // the end of the program's error output (at most 8 KB, bytes as
                             // written, so it may begin inside a character), NUL-terminated
};
// Fills `result` once the encoder has ended (BASS_Encode_IsActive gives BASS_ACTIVE_STOPPED).
// False while it runs and for an unknown handle.
bool BASS_Encode_GetResult(HENCODE handle, BASS_ENCODE_RESULT* result);

// Tags: the format with "%TITL", "%ARTI", "%ALBM", "%GNRE" and "%YEAR" replaced by the tag
// values (UTF-8; a missing tag gives the empty text), every other character kept. The text
// stays valid until the next TAGS_Read on any thread.
const char* TAGS_Read(DWORD handle, const char* fmt);
