// A libFuzzer target for one decoder, chosen at build time (FUZZ_FORMAT names it). Each input
// is written to a file in /dev/shm and opened through the decoder chooser, so that the real
// path-based code runs; the shared checks decide whether it passed. Inputs that the chooser
// would send to another decoder are passed over.
//
// Threads: libFuzzer calls the entry points on one thread.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "decoder_checks.h"
#include "tests/audio/checksums.h"

namespace {

const audiotest::FuzzFormat kFormat = *audiotest::FuzzFormatNamed(FUZZ_FORMAT);

const std::string& ScratchPath() {
    static const std::string path = "/dev/shm/tamberlo-fuzz-" +
                                    std::string(audiotest::NameOf(kFormat)) + "-" +
                                    std::to_string(::getpid());
    return path;
}

void RemoveScratch() {
    std::remove(ScratchPath().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (!audiotest::ReachesFormat(kFormat, data, size)) return -1;  // not kept in the corpus
    const std::string failure = audiotest::CheckDecoding(data, size, ScratchPath());
    if (!failure.empty()) {
        std::fprintf(stderr, "\n%s decoding check failed: %s\n", audiotest::NameOf(kFormat),
                     failure.c_str());
        std::abort();
    }
    return 0;
}

#if defined(FUZZ_REPAIR_OGG) || defined(FUZZ_REPAIR_FLAC)
extern "C" std::size_t LLVMFuzzerMutate(unsigned char* data, std::size_t size, std::size_t maxSize);

// Mutates as libFuzzer would, then mends the container's checksums, so that most mutations
// reach the codec's parser instead of being refused at the checksum. One in eight is left
// as it is, so that the refusals are exercised too.
extern "C" std::size_t LLVMFuzzerCustomMutator(unsigned char* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0) {
#ifdef FUZZ_REPAIR_OGG
        audiotest::RepairOggChecksums(data, size);
#else
        audiotest::RepairFlacChecksums(data, size);
#endif
    }
    return size;
}
#endif
