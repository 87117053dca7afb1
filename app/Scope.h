// The stereo scope: the feeder LisaProc on the push stream and the drawing of the X-Y figure
// in the scope's paint box.
//
// Threads: LisaProc runs on the audio layer's playback thread only; it takes LisaLock just
// for the copy, never throws, and its one allocation per block is the copy of the block.
// Everything else here runs on the UI thread.
#pragma once

#include <QPainter>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/AudioLib.h"

class TMemoryStream;

// Copies each block that passes into the memory stream given as `user` (replacing what it
// held, position at the block's start) under the global LisaLock; leaves the block unchanged.
void LisaProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user) noexcept;

struct TScopePoint {
    float x;
    float y;
};

// Bytes the painter takes from the stream per drawn trace.
inline constexpr int kScopeReadBytes = 4096;

// The trace points of up to `count` bytes of 16-bit little-endian stereo samples for a
// square box of width w: every other sample frame (0, 2, 4, ...), a trailing partial frame
// ignored; left maps to x, right to y (upwards), full scale reaching 0.95 * w / 4 from the
// centre.
std::vector<TScopePoint> ScopePoints(const std::uint8_t* bytes, int count, int w);

// Whether a trace may be drawn at tick `now` (milliseconds, low 32 bits) when the last one
// was drawn at `last`: the difference is taken with 32-bit wrap-around and read as signed.
bool ScopeTraceDue(std::int32_t now, std::int32_t last, int interval);

// The millisecond tick the throttle uses: a monotonic clock's milliseconds, truncated, low 32
// bits. Tests replace the clock (seconds as a real number; nullptr restores the real one).
std::int32_t ScopeTick();
void SetScopeClockForTest(double (*secondsClock)());

// Draws the scope into a w x w square at the painter's origin: black background, the two
// dark green diagonals and, when a trace is due (`tag` holds the tick of the last trace and
// is updated when one is drawn) and the stream holds unread bytes, the trace of up to 4096
// bytes read under `lock`. Returns the number of points drawn. Never throws; with no stream
// or lock (after the window released them) it draws the empty scope.
int DrawScope(QPainter& painter, int w, int& tag, int interval, TMemoryStream* stream,
              std::mutex* lock) noexcept;
