// A libFuzzer target for tag reading. Each input is written to a file in /dev/shm and its
// tags are read through FormatTags as every kind of container, as the program reads them when
// a source is opened; the shared checks decide whether it passed.
//
// Threads: libFuzzer calls the entry points on one thread.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tag_checks.h"
#include "tests/audio/checksums.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = "/dev/shm/tamberlo-fuzz-tags-" + std::to_string(::getpid());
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
    const std::string failure = audiotest::CheckTags(data, size, ScratchPath());
    if (!failure.empty()) {
        std::fprintf(stderr, "\ntag reading check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(unsigned char* data, std::size_t size, std::size_t maxSize);

// Mutates as libFuzzer would, then mends the checksums of an Ogg or FLAC file, so that most
// mutations of their comment headers reach the tag parser. One in eight is left as it is.
extern "C" std::size_t LLVMFuzzerCustomMutator(unsigned char* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0 && size >= 4) {
        if (std::memcmp(data, "OggS", 4) == 0) audiotest::RepairOggChecksums(data, size);
        if (std::memcmp(data, "fLaC", 4) == 0) audiotest::RepairFlacChecksums(data, size);
    }
    return size;
}
