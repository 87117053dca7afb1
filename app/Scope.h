// The stereo scope: the feeder LisaProc on the push stream and the drawing of the X-Y figure
// in the scope's paint box.
//
// Threads: LisaProc runs on the audio layer's playback thread only; it takes LisaLock just
// for the copy, never throws, and its one allocation per block is the copy of the block.
// Everything else here runs on the UI thread.
#pragma once

#include <QPainter>
#include <QPolygonF>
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

// Whether a new trace may be drawn at tick `now` (milliseconds, low 32 bits) when the last one
// was drawn at `last`. The difference is taken with 32-bit wrap-around and read as signed.
// A trace is due once the difference reaches the interval less kScopeJitterMargin(interval):
// the repaint timer's ticks arrive a few milliseconds early or late, and a strict interval
// would leave a fed scope without a fresh trace on a good share of its paints. A negative
// difference is due as well: the tick only runs forwards, so it means that `last` is no tick
// of this run's clock (0 before the first trace, while the clock's low 32 bits read negative,
// which a clock counting from boot does from about 24.9 to 49.7 days of uptime) or that no
// trace was drawn for over 24.8 days; waiting for the difference to turn positive again would
// keep the scope empty for weeks.
bool ScopeTraceDue(std::int32_t now, std::int32_t last, int interval);

// The share of the interval by which a repaint tick may come early and still bring a fresh
// trace: a quarter (17 ms of 70 ms).
constexpr int kScopeJitterMargin(int interval) {
    return interval > 0 ? interval / 4 : 0;
}

// The millisecond tick the throttle uses: a monotonic clock's milliseconds, truncated, low 32
// bits. Tests replace the clock (seconds as a real number; nullptr restores the real one).
std::int32_t ScopeTick();
void SetScopeClockForTest(double (*secondsClock)());

// The playback buffer the window asks of the output when it opens it, in milliseconds.
inline constexpr int kPlaybackBufferMs = 1100;

// How long the last trace stands for the sound once the stream has nothing new to read. The
// playback thread hands the push stream's blocks to LisaProc when it buffers them, up to one
// playback buffer (1100 ms, set when the window opens the output) before they are heard, and
// with the reduction on it buffers each processed frame at once: the scope gets a burst of
// blocks, then nothing for up to a frame's hop, while the sound plays on evenly. Only when no
// new bytes came for a whole buffer has the heard sound run out.
inline constexpr int kScopeHoldMs = kPlaybackBufferMs;

// What the scope keeps from one paint to the next besides its tag: the last trace and the tick
// at which its bytes were read.
struct TScopeTrace {
    QPolygonF points;
    std::int32_t readAt = 0;
};

// Draws the scope into a w x w square at the painter's origin: black background, the two
// dark green diagonals and a trace.
// - When a new trace is due (`tag` holds the tick of the last one and is updated when one is
//   due) and a stream and lock are given, up to 4096 bytes are read from the stream under
//   `lock`; their points are drawn and kept in `shown`. When nothing is left to read, the kept
//   trace is drawn again if its bytes were read less than `holdMs` ago; otherwise the stream
//   has run dry, and the trace is dropped and the empty scope drawn.
// - A paint that comes before the next trace is due draws the kept trace again, so the scope
//   does not blink empty between two traces.
// - Without a stream or lock (after the window released them) the kept trace is dropped and
//   the empty scope drawn.
// Returns the number of points of the trace drawn (new or kept). Never throws.
int DrawScope(QPainter& painter, int w, int& tag, TScopeTrace& shown, int interval, int holdMs,
              TMemoryStream* stream, std::mutex* lock) noexcept;
