// How much the procedure allocates once it runs steadily. Built as its own program because it
// replaces the global allocation functions to count what the calling thread asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "tests/engine/EngineFixture.h"

namespace {
thread_local bool counting = false;
thread_local std::size_t allocatedBytes = 0;
thread_local std::size_t allocations = 0;
}  // namespace

// Every form of the global allocation functions is replaced, so that memory always goes back
// the way it came (the sanitizer checks that pairing).
namespace {
void* Allocate(std::size_t n) {
    if (counting) {
        allocatedBytes += n;
        ++allocations;
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

// Once the frame length has been seen, a call allocates only the queues' own copies (the
// block, and per frame the carried quarter and the processed frame): no work buffers, which
// would cost some 40N bytes per frame.
TEST(VRProcAllocation, SteadyCallsAllocateOnlyTheQueuesCopies) {
    for (int N : {8192, 32768}) {
        SCOPED_TRACE(N);
        EngineGlobals g;
        EngineGlobals::Reduction(N);
        const int blockFrames = 3 * N / 4;  // every call makes one frame
        const Samples warm = RandomStereo(2 * N, 1);
        g.Call(1, warm);
        g.Call(1, warm);
        std::vector<std::int16_t> block = RandomStereo(blockFrames, 2);
        std::size_t worst = 0, worstCount = 0;
        for (int i = 0; i < 8; ++i) {
            std::vector<std::int16_t> b = block;
            const int before = g.sound.TrueLength();
            counting = true;
            allocatedBytes = allocations = 0;
            VRProc(1, 0, b.data(), DWORD(b.size() * 2), &g.sound);
            counting = false;
            // The block brought 3N bytes and one frame took 3N.
            ASSERT_EQ(g.sound.TrueLength(), before);
            worst = std::max(worst, allocatedBytes);
            worstCount = std::max(worstCount, allocations);
        }
        const std::size_t copies = 3 * N /*block*/ + N /*quarter*/ + 4 * N /*frame*/;
        EXPECT_LE(worst, copies + 4096) << worstCount << " allocations";
        EXPECT_LE(worstCount, 6u);
    }
}
