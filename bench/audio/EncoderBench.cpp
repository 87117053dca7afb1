// The encoders as the export run feeds them: half-second blocks, waiting while more than
// 1 MiB is queued. Reports the throughput (bytes/s, and as a multiple of real time) and the
// most that was ever queued, into the WAV writer, into an external program that only reads,
// and into one that pauses for a second in the middle of its input.
// Run: build/release/bench/audio/encoder_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioLib.h"

namespace {

constexpr QWORD kQueueLimit = 1u << 20;  // as the export run
constexpr DWORD kBlock = 22050 * 4;      // half a second at 44.1 kHz
constexpr int kSeconds = 120;

void BM_EncoderFeed(benchmark::State& state, const char* target, DWORD flags) {
    std::vector<char> block(kBlock, 0x11);
    QWORD most = 0;
    for (auto _ : state) {
        const HSTREAM push =
            BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        const HENCODE enc = BASS_Encode_Start(push, target, flags, nullptr, nullptr);
        if (enc == 0) {
            state.SkipWithError("cannot start the encoder");
            break;
        }
        for (int i = 0; i < 2 * kSeconds; ++i) {
            while (BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE) > kQueueLimit &&
                   BASS_Encode_IsActive(enc) == BASS_ACTIVE_PLAYING) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            BASS_Encode_Write(enc, block.data(), kBlock);
            const QWORD q = BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE);
            if (q != BASS_QWORD_ERROR && q > most) most = q;
        }
        if (!BASS_Encode_Stop(enc)) state.SkipWithError("the output is not complete");
        BASS_StreamFree(push);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{2 * kSeconds} * kBlock);
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
    state.counters["most_queued_kB"] = static_cast<double>(most) / 1024.0;
    std::remove("/tmp/tamberlo-encoder-bench.wav");
}

BENCHMARK_CAPTURE(BM_EncoderFeed, wav_writer, "/tmp/tamberlo-encoder-bench.wav", BASS_ENCODE_PCM)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EncoderFeed, program_reading_all, "sh -c \"cat > /dev/null\"",
                  BASS_ENCODE_NOHEAD)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EncoderFeed, program_pausing_1s,
                  "sh -c \"head -c 10000000 > /dev/null; sleep 1; cat > /dev/null\"",
                  BASS_ENCODE_NOHEAD)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
