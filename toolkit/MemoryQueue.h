#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Thread-safe first-in-first-out queue of bytes. Each Write appends a private copy of the
// caller's bytes as one buffer; Read copies out across buffer boundaries, oldest first.
//
// Threads: any thread may call Write, Read, TrueLength, Length, Count and Clear at any time;
// each runs under the queue's own mutex and none waits, sleeps or calls out while holding it.
// Write allocates one buffer (the audio thread accepts that cost); Read never allocates.
// The properties are atomics, so setting one while another thread reads or writes is safe;
// a change applies from the next operation on.
// Destruction must happen after every other thread has stopped using the queue.
class TMemoryQueue {
public:
    TMemoryQueue();
    ~TMemoryQueue();
    TMemoryQueue(const TMemoryQueue&) = delete;
    TMemoryQueue& operator=(const TMemoryQueue&) = delete;

    // Greater than 0: Read stops at an empty queue. 0 or less: Read on an empty queue throws
    // std::out_of_range (the list's index error). Nothing ever waits, whatever the value.
    int ZeroQueueWait() const { return FZeroQueueWait.load(std::memory_order_relaxed); }
    void SetZeroQueueWait(int v) { FZeroQueueWait.store(v, std::memory_order_relaxed); }
    // Stored only; no operation reads them.
    int ZeroQueueWaitCount() const { return FZeroQueueWaitCount.load(std::memory_order_relaxed); }
    void SetZeroQueueWaitCount(int v) { FZeroQueueWaitCount.store(v, std::memory_order_relaxed); }
    int ZeroQueueWaitOK() const { return FZeroQueueWaitOK.load(std::memory_order_relaxed); }
    void SetZeroQueueWaitOK(int v) { FZeroQueueWaitOK.store(v, std::memory_order_relaxed); }
    // Greater than 0: the most buffers the queue accepts; a Write to a full queue is dropped
    // (and, with LimitForce, the oldest buffer is dropped too).
    int Limit() const { return FLimit.load(std::memory_order_relaxed); }
    void SetLimit(int v) { FLimit.store(v, std::memory_order_relaxed); }
    bool LimitForce() const { return FLimitForce.load(std::memory_order_relaxed); }
    void SetLimitForce(bool v) { FLimitForce.store(v, std::memory_order_relaxed); }

    // Appends a copy of Len bytes from Data as one buffer (Len <= 0 or a null Data: an empty
    // buffer).
    // Throws std::bad_alloc when out of memory; the queue is then unchanged.
    void Write(const void* Data, int Len);
    // Copies up to Len bytes into Data, consuming them; returns the count copied. Bytes of
    // Data beyond that count are left untouched. A null Data reads like Len 0.
    int Read(void* Data, int Len);
    // Bytes that Read can still deliver (saturates at INT32_MAX).
    int TrueLength() const;
    // Sum of all buffer sizes, bytes already read from the head included (saturates).
    int Length() const;
    // Number of buffers queued (not bytes).
    int Count() const;
    // Removes and releases every buffer.
    void Clear();

private:
    struct Buffer {
        std::vector<std::uint8_t> bytes;
        std::size_t pos = 0;
    };

    void DropHeadLocked();

    std::atomic<int> FZeroQueueWait{100};
    std::atomic<int> FZeroQueueWaitCount{10};
    std::atomic<int> FZeroQueueWaitOK{10};
    std::atomic<int> FLimit{0};
    std::atomic<bool> FLimitForce{true};
    mutable std::mutex FCS;
    std::deque<Buffer> FList;
    // Running totals so that TrueLength and Length are O(1); kept in 64 bits so that a
    // queue holding 2 GiB or more cannot overflow them.
    std::int64_t FUnread = 0;
    std::int64_t FTotal = 0;
};
