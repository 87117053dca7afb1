// A libFuzzer target for one decoder, for tag reading or for the settings file, chosen at build
// time (FUZZ_FORMAT names the decoder's format, or is "tags" or "ini"). Each input is written
// to a file in /dev/shm and opened through the path-based code the program runs: the decoder
// chooser, FormatTags as every kind of container, or the settings file's reader. The shared checks
// decide whether it passed. Inputs that the chooser would send to another decoder are passed over.
// With FUZZ_DAMAGE, a decoder's target takes each input as a description of damage done to a
// genuine file of its format instead (damage_checks.h), whose sound is then compared with the
// genuine file's.
//
// Threads: libFuzzer calls the entry points on one thread.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "damage_checks.h"
#include "decoder_checks.h"
#include "ini_checks.h"
#include "tag_checks.h"
#include "tests/audio/checksums.h"

namespace {

constexpr bool kTags = std::string_view(FUZZ_FORMAT) == "tags";
constexpr bool kIni = std::string_view(FUZZ_FORMAT) == "ini";
#ifdef FUZZ_DAMAGE
constexpr bool kDamage = true;
#else
constexpr bool kDamage = false;
#endif

const char* TargetName() {
    return kDamage ? FUZZ_FORMAT "_damage" : FUZZ_FORMAT;
}

const std::string& ScratchPath() {
    static const std::string path =
        "/dev/shm/tamberlo-fuzz-" + std::string(TargetName()) + "-" + std::to_string(::getpid());
    return path;
}

void RemoveScratch() {
    std::remove(ScratchPath().c_str());
}

// True when the input goes where this target aims (tag reading and the settings file take
// every input).
bool Reaches(const unsigned char* data, std::size_t size) {
    if constexpr (kTags || kIni || kDamage) {
        return true;
    } else {
        static const audiotest::FuzzFormat format = *audiotest::FuzzFormatNamed(FUZZ_FORMAT);
        return audiotest::ReachesFormat(format, data, size);
    }
}

// What the target's checks found wrong with the input; empty when they hold. A template, so
// that only the checks of this target are instantiated and linked.
template <int = 0>
std::string Failure(const unsigned char* data, std::size_t size) {
    if constexpr (kTags) {
        return audiotest::CheckTags(data, size, ScratchPath());
    } else if constexpr (kIni) {
        return audiotest::CheckIni(data, size, ScratchPath());
    } else if constexpr (kDamage) {
        return audiotest::CheckDamage(*audiotest::FuzzFormatNamed(FUZZ_FORMAT), data, size,
                                      ScratchPath());
    } else {
        return audiotest::CheckDecoding(data, size, ScratchPath());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (!Reaches(data, size)) return -1;  // not kept in the corpus
    const std::string failure = Failure(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "\n%s check failed: %s\n", TargetName(), failure.c_str());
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
