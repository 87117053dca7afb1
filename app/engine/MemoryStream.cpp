/*
 * Implements the byte stream as one vector, whose size is the stream's size, plus an index into it
 * that serves as the position. Write and SetSize grow the vector and Read never does. Seek and
 * SetSize keep the position at zero or above. Clear swaps in an empty vector, so its capacity is
 * released too.
 */
#include "app/engine/MemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void TMemoryStream::Clear() {
    std::vector<std::uint8_t>().swap(FData);
    FPosition = 0;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0 || Buffer == nullptr) return 0;
    const std::int64_t end = FPosition + Count;
    if (end > Size()) FData.resize(static_cast<std::size_t>(end));  // new bytes are zero
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition = end;
    return Count;
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
    if (Count <= 0 || Buffer == nullptr || FPosition >= Size()) return 0;
    // Count is capped at the bytes left, so a read near the end returns fewer.
    const std::int64_t n = std::min(Count, Size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, int Origin) {
    std::int64_t base = 0;
    // An Origin other than these two counts from the beginning.
    if (Origin == soFromCurrent) base = FPosition;
    if (Origin == soFromEnd) base = Size();
    // Saturate instead of overflowing on absurd offsets.
    std::int64_t pos;
    if (__builtin_add_overflow(base, Offset, &pos)) pos = Offset > 0 ? INT64_MAX : 0;
    FPosition = std::max<std::int64_t>(0, pos);
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    FData.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, NewSize)));
    // A position already within the new size is kept.
    FPosition = std::min(FPosition, Size());
}
