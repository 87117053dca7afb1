// A growable in-memory byte stream with a size and a read/write position. The scope's feeder
// writes the latest heard block into one (LisaStream) and the scope painter reads it back.
//
// Threads: no lock of its own; whoever shares one guards it (LisaStream with LisaLock).
// Write and SetSize may allocate, so a caller on the playback thread should reuse the stream
// (its capacity is kept until Clear) rather than release it block after block.
#pragma once

#include <cstdint>
#include <vector>

// Origins of TMemoryStream::Seek.
enum TSeekOrigin : int { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TMemoryStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    // Empties the stream and releases its memory; size and position become 0.
    void Clear();
    // Writes Count bytes at the position (growing the stream, zero-filling any gap left by a
    // seek past the end) and advances the position. Count <= 0 writes nothing. Returns the
    // bytes written. Throws std::bad_alloc (or std::length_error for an absurd
    // position) when the memory cannot be had; the stream is then unchanged.
    std::int64_t Write(const void* Buffer, std::int64_t Count);
    // Copies up to Count bytes from the position, advances it, returns the bytes copied.
    std::int64_t Read(void* Buffer, std::int64_t Count);
    // Moves the position and returns it; a position below 0 becomes 0. A position past the
    // end is allowed (reads there give 0 bytes; a write fills the gap with zeros).
    std::int64_t Seek(std::int64_t Offset, int Origin);
    std::int64_t Size() const { return static_cast<std::int64_t>(FData.size()); }
    // Truncates or zero-extends; the position is pulled back to the new end if beyond it.
    void SetSize(std::int64_t NewSize);
    std::int64_t Position() const { return FPosition; }
    void SetPosition(std::int64_t Pos) { Seek(Pos, soFromBeginning); }
    // The bytes themselves (Size() of them).
    const std::uint8_t* Memory() const { return FData.data(); }

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};
