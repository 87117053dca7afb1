/*
 * Counts, per thread, how many allocations and bytes go through the global operator new while a
 * TCountingScope is open. Each replaced new form goes through Allocate and each replaced delete
 * form through free, so memory from any form is released with the matching call.
 */
#include "tests/common/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local TAllocationCount counted;

void* Allocate(std::size_t n) {
    if (counting) {
        ++counted.Allocations;
        counted.Bytes += n;
    }
    // malloc(0) may return null, so a zero-byte request asks for one byte instead; the count still
    // records the requested n, here 0.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

TCountingScope::TCountingScope() {
    // Opening a scope resets the counts, so consecutive scopes on one thread each start from zero.
    counted = {};
    counting = true;
}
TCountingScope::~TCountingScope() { counting = false; }
TAllocationCount TCountingScope::Count() const { return counted; }

// Every form is replaced, so that memory always goes back the way it came (the sanitizer
// checks that pairing).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
