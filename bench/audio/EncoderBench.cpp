// Prints the throughput of the encoders as the export run feeds them (half-second blocks,
// waiting while more than 1 MiB is queued) and the most that was ever queued: into the WAV
// writer, into an external program that only reads (cat), and into one that pauses for a
// second in the middle of its input.
// Run: build/release/bench/audio/encoder_bench
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioLib.h"

namespace {

constexpr QWORD kQueueLimit = 1u << 20;  // as the export run
constexpr DWORD kBlock = 22050 * 4;      // half a second at 44.1 kHz
constexpr int kSeconds = 600;

void Measure(const char* label, const std::string& target, DWORD flags) {
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HENCODE enc = BASS_Encode_Start(push, target.c_str(), flags, nullptr, nullptr);
    if (enc == 0) {
        std::fprintf(stderr, "%s: cannot start\n", label);
        return;
    }
    std::vector<char> block(kBlock, 0x11);
    QWORD most = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2 * kSeconds; ++i) {
        while (BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE) > kQueueLimit &&
               BASS_Encode_IsActive(enc) == BASS_ACTIVE_PLAYING) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        BASS_Encode_Write(enc, block.data(), kBlock);
        const QWORD q = BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE);
        if (q != BASS_QWORD_ERROR && q > most) most = q;
    }
    const bool complete = BASS_Encode_Stop(enc);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    BASS_StreamFree(push);
    std::printf("%-34s %7.1f MB/s  %6.0f x real time  most queued %5.0f kB  %s\n", label,
                kSeconds * 44100.0 * 4 / s / 1e6, kSeconds / s, most / 1024.0,
                complete ? "complete" : "NOT COMPLETE");
}

}  // namespace

int main() {
    std::printf("Encoders fed %d s of 44.1 kHz stereo in half-second blocks:\n", kSeconds);
    Measure("WAV writer", "/tmp/tamberlo-encoder-bench.wav", BASS_ENCODE_PCM);
    Measure("program reading all (cat)", "sh -c \"cat > /dev/null\"", BASS_ENCODE_NOHEAD);
    Measure("program pausing 1 s midway",
            "sh -c \"head -c 10000000 > /dev/null; sleep 1; cat > /dev/null\"", BASS_ENCODE_NOHEAD);
    std::remove("/tmp/tamberlo-encoder-bench.wav");
    return 0;
}
