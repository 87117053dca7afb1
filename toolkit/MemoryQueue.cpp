#include "toolkit/MemoryQueue.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "toolkit/ToolkitErrors.h"

namespace {
int Saturate(std::int64_t v) {
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}
}  // namespace

TMemoryQueue::TMemoryQueue() = default;

TMemoryQueue::~TMemoryQueue() = default;

void TMemoryQueue::DropHeadLocked() {
    const Buffer& head = FList.front();
    FUnread -= static_cast<std::int64_t>(head.bytes.size() - head.pos);
    FTotal -= static_cast<std::int64_t>(head.bytes.size());
    FList.pop_front();
}

void TMemoryQueue::Write(const void* Data, int Len) {
    // Copy outside the lock: the allocation is the slow part and touches nothing shared.
    Buffer buf;
    if (Len > 0 && Data != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(Data);
        buf.bytes.assign(p, p + Len);
    }
    std::lock_guard<std::mutex> lock(FCS);
    const int limit = Limit();
    if (limit > 0 && static_cast<std::int64_t>(FList.size()) >= limit) {
        if (LimitForce() && !FList.empty()) DropHeadLocked();
        return;
    }
    const auto size = static_cast<std::int64_t>(buf.bytes.size());
    FList.push_back(std::move(buf));  // strong guarantee at the end of a deque
    FUnread += size;
    FTotal += size;
}

int TMemoryQueue::Read(void* Data, int Len) {
    std::lock_guard<std::mutex> lock(FCS);
    auto* out = static_cast<std::uint8_t*>(Data);
    std::int64_t copied = 0;
    std::int64_t wanted = Data != nullptr ? Len : 0;
    const bool stopWhenEmpty = ZeroQueueWait() > 0;
    do {
        if (FList.empty()) {
            if (stopWhenEmpty) break;
            throw std::out_of_range(tamberlo::toolkit::kMsgListIndex);
        }
        Buffer& head = FList.front();
        const auto unread = static_cast<std::int64_t>(head.bytes.size() - head.pos);
        const std::int64_t n = std::max<std::int64_t>(0, std::min(wanted, unread));
        if (n > 0) {
            std::memcpy(out, head.bytes.data() + head.pos, static_cast<std::size_t>(n));
            out += n;
            head.pos += static_cast<std::size_t>(n);
            FUnread -= n;
            copied += n;
        }
        // A head that exactly fills the request stays queued (read to its end); the next
        // Read that reaches it removes it.
        if (n < wanted) DropHeadLocked();
        wanted -= n;
    } while (wanted > 0);
    return static_cast<int>(copied);
}

int TMemoryQueue::TrueLength() const {
    std::lock_guard<std::mutex> lock(FCS);
    return Saturate(FUnread);
}

int TMemoryQueue::Length() const {
    std::lock_guard<std::mutex> lock(FCS);
    return Saturate(FTotal);
}

int TMemoryQueue::Count() const {
    std::lock_guard<std::mutex> lock(FCS);
    return Saturate(static_cast<std::int64_t>(FList.size()));
}

void TMemoryQueue::Clear() {
    std::deque<Buffer> old;
    {
        std::lock_guard<std::mutex> lock(FCS);
        old.swap(FList);
        FUnread = 0;
        FTotal = 0;
    }
    // The buffers are released after the lock is dropped so a waiting Write is not delayed.
}
