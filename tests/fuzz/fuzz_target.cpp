// A libFuzzer target for one decoder, or for tag reading, chosen at build time (FUZZ_FORMAT
// names the decoder's format, or is "tags"). Each input is written to a file in /dev/shm and
// opened through the path-based code the program runs: the decoder chooser, or FormatTags
// as every kind of container. The shared checks decide whether it passed. Inputs that the
// chooser would send to another decoder are passed over.
//
// Threads: libFuzzer calls the entry points on one thread.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "decoder_checks.h"
#include "tag_checks.h"
#include "tests/audio/checksums.h"

namespace {

constexpr bool kTags = std::string_view(FUZZ_FORMAT) == "tags";

const std::string& ScratchPath() {
    static const std::string path =
        "/dev/shm/tamberlo-fuzz-" + std::string(FUZZ_FORMAT) + "-" + std::to_string(::getpid());
    return path;
}

void RemoveScratch() {
    std::remove(ScratchPath().c_str());
}

// True when the input goes where this target aims (tag reading takes every input).
bool Reaches(const unsigned char* data, std::size_t size) {
    if constexpr (kTags) return true;
    static const audiotest::FuzzFormat format = *audiotest::FuzzFormatNamed(FUZZ_FORMAT);
    return audiotest::ReachesFormat(format, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (!Reaches(data, size)) return -1;  // not kept in the corpus
    const std::string failure = kTags ? audiotest::CheckTags(data, size, ScratchPath())
                                      : audiotest::CheckDecoding(data, size, ScratchPath());
    if (!failure.empty()) {
        std::fprintf(stderr, "\n%s check failed: %s\n", FUZZ_FORMAT, failure.c_str());
        std::abort();
    }
    return 0;
}

#ifdef FUZZ_REPAIR_CHECKSUMS
extern "C" std::size_t LLVMFuzzerMutate(unsigned char* data, std::size_t size, std::size_t maxSize);

// Mutates as libFuzzer would, then mends the checksums of an Ogg or FLAC file, so that most
// mutations reach the codec's (or the comment's) parser instead of being refused at the
// checksum. One in eight is left as it is, so that the refusals are exercised too.
extern "C" std::size_t LLVMFuzzerCustomMutator(unsigned char* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0 && size >= 4) {
        if (std::memcmp(data, "OggS", 4) == 0) audiotest::RepairOggChecksums(data, size);
        if (std::memcmp(data, "fLaC", 4) == 0) audiotest::RepairFlacChecksums(data, size);
    }
    return size;
}
#endif
