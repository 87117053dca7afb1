// How much the procedure allocates once it runs steadily. Built as its own program because it
// replaces the global allocation functions to count what the calling thread asks for.
#include <gtest/gtest.h>

#include <vector>

#include "tests/common/allocation_counter.h"
#include "tests/engine/engine_fixture.h"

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
            TAllocationCount used;
            {
                TCountingScope c;
                VRProc(1, 0, b.data(), DWORD(b.size() * 2), &g.sound);
                used = c.Count();
            }
            // The block brought 3N bytes and one frame took 3N.
            ASSERT_EQ(g.sound.TrueLength(), before);
            worst = std::max(worst, used.Bytes);
            worstCount = std::max(worstCount, used.Allocations);
        }
        const std::size_t copies = 3 * N /*block*/ + N /*quarter*/ + 4 * N /*frame*/;
        EXPECT_LE(worst, copies + 4096) << worstCount << " allocations";
        EXPECT_LE(worstCount, 6u);
    }
}
