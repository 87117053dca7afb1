// Counts what the calling thread allocates while a scope is open. The program that uses it
// links allocation_counter.cpp, which replaces the global allocation functions, so it must be
// a test program of its own.
#pragma once

#include <cstddef>

struct TAllocationCount {
    std::size_t Allocations = 0;
    std::size_t Bytes = 0;
};

// Starts counting on this thread when made, stops when destroyed.
class TCountingScope {
public:
    TCountingScope();
    ~TCountingScope();
    TCountingScope(const TCountingScope&) = delete;
    TCountingScope& operator=(const TCountingScope&) = delete;
    TAllocationCount Count() const;
};
