/*
 * Carries the sound to the X-Y scope in two halves that share one memory stream and the global
 * LisaLock. LisaProc, on the playback thread, replaces the stream's contents with each block.
 * DrawScope, on the UI thread, reads up to kScopeReadBytes of it under the same lock once
 * ScopeTraceDue allows, using ScopeTick's wrapped millisecond tick. ScopePoints turns the bytes
 * read into trace points. The caller's tag and TScopeTrace carry the last trace's tick and points
 * from one paint to the next.
 */
#include "app/Scope.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/engine/MainWindowState.h"
#include "app/engine/MemoryStream.h"

void LisaProc(HDSP /*handle*/, DWORD /*channel*/, void* buffer, DWORD length, void* user) noexcept {
    auto* stream = static_cast<TMemoryStream*>(user);
    // The global is read once, so the null test and the lock below use the same pointer.
    std::mutex* lock = LisaLock;
    if (stream == nullptr || lock == nullptr || buffer == nullptr) return;
    try {
        std::lock_guard<std::mutex> guard(*lock);
        // Emptied without giving the memory back: blocks keep their size while a stream
        // plays, so after the first block the copy needs no allocation on this thread.
        stream->SetSize(0);
        try {
            stream->Write(buffer, length);
            // Stepping back by the block's length leaves the position at its start, so the
            // painter's next Read takes the block from its first frame.
            stream->Seek(-static_cast<std::int64_t>(length), soFromCurrent);
        } catch (...) {
            // No memory for the copy: the scope shows nothing for this block rather than a
            // half-written one, and the failure stays out of the audio layer.
            stream->Clear();
        }
    } catch (...) {
        // Locking failed; skip this block.
    }
}

std::vector<TScopePoint> ScopePoints(const std::uint8_t* bytes, int count, int w) {
    std::vector<TScopePoint> points;
    if (bytes == nullptr || count < 4) return points;
    // Example: 4096 bytes give 1024 frames and 512 points; 5 frames give 3 points (frames 0, 2 and
    // 4), which (frames + 1) / 2 reserves.
    const int frames = count / 4;
    points.reserve(static_cast<std::size_t>((frames + 1) / 2));
    const double width = w;
    for (int i = 0; i < frames; i += 2) {
        const std::uint8_t* f = bytes + 4 * i;
        // Passing through uint16_t turns the two bytes into a signed sample, so 0xFF 0xFF reads as
        // -1.
        const auto left = static_cast<std::int16_t>(static_cast<std::uint16_t>(f[0] | (f[1] << 8)));
        const auto right =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(f[2] | (f[3] << 8)));
        // Example with w = 200: left 0 lands on the centre at 100, and left 32767 lands at about
        // 147.5.
        const double x = ((left / 32768.0) * 0.95) * width / 4.0 + width / 2.0;
        // Negated because the painter's y grows downwards, so a positive right sample rises.
        const double y =
            ((-static_cast<double>(right) / 32768.0) * 0.95) * width / 4.0 + width / 2.0;
        points.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
    return points;
}

bool ScopeTraceDue(std::int32_t now, std::int32_t last, int interval) {
    // Example: now 5 and last -10 give 15 despite the wrap; with an interval of 70, the margin is
    // 17, so a trace is due from 53.
    const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                   static_cast<std::uint32_t>(last));
    return elapsed < 0 || elapsed >= interval - kScopeJitterMargin(interval);
}

namespace {
std::atomic<double (*)()> gClock{nullptr};

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void SetScopeClockForTest(double (*secondsClock)()) {
    gClock.store(secondsClock);
}

std::int32_t ScopeTick() {
    double (*clock)() = gClock.load();
    const double seconds = clock != nullptr ? clock() : SteadySeconds();
    const double ms = std::trunc(seconds * 1000.0);
    if (!std::isfinite(ms)) return 0;
    // Only the low 32 bits count; the wrap-around difference keeps the throttle right.
    const auto low = static_cast<std::int64_t>(std::fmod(ms, 4294967296.0));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(low));
}

int DrawScope(QPainter& painter, int w, int& tag, TScopeTrace& shown, int interval, int holdMs,
              TMemoryStream* stream, std::mutex* lock) noexcept {
    int drawn = 0;
    try {
        const QRectF box(0.0, 0.0, w, w);
        painter.save();
        try {
            painter.setPen(QPen(QColor::fromRgba(0xFF008000u)));
            painter.fillRect(box, QColor::fromRgba(0xFF000000u));
            painter.setOpacity(1.0);
            painter.drawLine(QPointF(0.0, 0.0), QPointF(w, w));
            painter.drawLine(QPointF(0.0, w), QPointF(w, 0.0));

            if (stream == nullptr || lock == nullptr) {
                shown.points.clear();
            } else {
                const std::int32_t now = ScopeTick();
                if (ScopeTraceDue(now, tag, interval)) {
                    // The tag moves on even if the read finds nothing, so an empty stream is asked
                    // again only after another interval.
                    tag = now;
                    std::uint8_t block[kScopeReadBytes];
                    std::int64_t n = 0;
                    {
                        // The lock is held only for the copy; the points are built after it is
                        // released.
                        std::lock_guard<std::mutex> guard(*lock);
                        n = stream->Read(block, kScopeReadBytes);
                    }
                    if (n > 0) {
                        shown.points.clear();
                        for (const TScopePoint& p : ScopePoints(block, static_cast<int>(n), w)) {
                            shown.points.append(QPointF(p.x, p.y));
                        }
                        shown.readAt = now;
                    } else {
                        // Measured with the same wrap rule as the throttle; a negative value
                        // counts as the hold having run out.
                        const auto quiet = static_cast<std::int32_t>(
                            static_cast<std::uint32_t>(now) -
                            static_cast<std::uint32_t>(shown.readAt));
                        if (quiet < 0 || quiet >= holdMs) shown.points.clear();
                    }
                }
            }
            if (!shown.points.isEmpty()) {
                painter.setPen(QPen(QColor::fromRgba(0xFF00FF00u)));
                // A single point draws nothing.
                if (shown.points.size() > 1) painter.drawPolyline(shown.points);
                drawn = static_cast<int>(shown.points.size());
            }
        } catch (...) {
            // Restored before the failure is passed on, so the painter's saved state stays
            // balanced even for the frame that is dropped.
            painter.restore();
            throw;
        }
        painter.restore();
    } catch (...) {
        // A failure while drawing only costs this frame of the scope.
    }
    return drawn;
}
