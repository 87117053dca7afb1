#include "app/engine/VRProc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "app/engine/CentreBins.h"
#include "app/engine/CrossFade.h"
#include "app/engine/MainWindowState.h"
#include "app/engine/SampleConvert.h"
#include "toolkit/FFTKernels.h"

static_assert(std::endian::native == std::endian::little,
              "the queues carry little-endian 16-bit samples");

bool IsValidFrameLength(int N) {
    return N >= 8 && N <= (1 << 22) && std::has_single_bit(static_cast<unsigned>(N));
}

namespace {

// Work buffers kept between calls: they grow when N grows and are reused otherwise, so the
// playback thread does not allocate per block. Only one caller runs VRProc at a time.
struct TWork {
    int capacity = 0;                                // the largest N the buffers can hold
    std::vector<double> left, right;                 // N each
    std::vector<double> ampL, phaseL, ampR, phaseR;  // N/2 each
    std::vector<std::int16_t> frame, prev;           // N stereo sample frames each
    TCrossFade fade;

    // Makes the buffers and the components ready for N. May throw (out of memory); the
    // queues are untouched at that point.
    void Prepare(int N, TMainWindowState& w) {
        if (N > capacity) {
            const auto n = static_cast<std::size_t>(N);
            std::vector<double> l(n), r(n), al(n / 2), pl(n / 2), ar(n / 2), pr(n / 2);
            std::vector<std::int16_t> f(2 * n), p(2 * n);
            left.swap(l), right.swap(r), ampL.swap(al), phaseL.swap(pl), ampR.swap(ar),
                phaseR.swap(pr), frame.swap(f), prev.swap(p);
            capacity = N;
        }
        fade.Prepare(N);
        // Unchanged sizes cost nothing; a new size builds the components' arrays and tables.
        w.WaveFFT1.SetCount(N);
        w.WaveFFT2.SetCount(N);
        w.WaveIFFT1.SetCount(N / 2);
        w.WaveIFFT2.SetCount(N / 2);
    }
};

TWork& Work() {
    static TWork work;
    return work;
}

// Set when the export path lost sound; cleared only by VRReset.
std::atomic<bool> gExportFailed{false};

void NoteLoss(HDSP handle) {
    if (handle == 0) gExportFailed.store(true);
}

void RealSleep(std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
}
std::atomic<TVRSleepHook> gSleep{&RealSleep};

void Emit(HDSP handle, const void* data, DWORD length) {
    if (handle != 0)
        BASS_StreamPutData(dwPushStream, data, length);
    else
        BASS_Encode_Write(dwEncoder, data, length);
}

void PassThrough(HDSP handle, void* buffer, DWORD length, TMemoryQueue* queue) {
    if (queue != nullptr && queue->Count() > 0) queue->Clear();
    Emit(handle, buffer, length);
    // The export loop pulls as fast as it can; without the reduction's cost this keeps it
    // from racing the encoder.
    if (handle == 0) gSleep.load()(std::chrono::milliseconds(20));
}

// Carried data is only ever written as one frame's worth: N bytes of input quarter and 4N
// bytes of processed frame. Anything else was left by a call that still ran with another
// frame length while the length changed; reading it as this N would misalign every later
// frame, so it is dropped and this frame starts from silence, as after a reset.
void DiscardForeignCarry(int N) {
    const int in = PrevInputQueue->TrueLength();
    const int out = PrevOutputQueue->TrueLength();
    if ((in != 0 && in != N) || (out != 0 && out != 4 * N)) {
        PrevInputQueue->Clear();
        PrevOutputQueue->Clear();
    }
}

// One frame: 3N/4 new sample frames from the queue after the carried quarter (zeros where the
// queue runs short, which is how a flush feeds silence). Of the frame's 3N/4 output sample
// frames the first `due` are handed on; on the export path a frame that starts from silence
// (no carried quarter: the first frame after a reset) leaves out that quarter of silence, so
// the file is aligned with the source instead of delayed by N/4.
void ProcessFrame(HDSP handle, int N, TMemoryQueue& queue, TMainWindowState& w, TWork& work,
                  int due) {
    const int B = 4 * N;
    std::int16_t* frame = work.frame.data();
    std::int16_t* prev = work.prev.data();
    auto* frameBytes = reinterpret_cast<std::uint8_t*>(frame);
    std::memset(frame, 0, static_cast<std::size_t>(B));
    std::memset(prev, 0, static_cast<std::size_t>(B));

    DiscardForeignCarry(N);
    // Short reads (a queue emptied meanwhile) leave zeros.
    const int carried = PrevInputQueue->Read(frameBytes, N);
    queue.Read(frameBytes + N, 3 * N);
    PrevInputQueue->Write(frameBytes + 3 * N, N);

    double* left = work.left.data();
    double* right = work.right.data();
    SplitToDoubles(frame, N, left, right);

    const auto n = static_cast<std::size_t>(N);
    w.WaveFFT1.SetSourceByArray(std::span<const double>(left, n));
    w.WaveFFT1.Execute();
    w.WaveFFT2.SetSourceByArray(std::span<const double>(right, n));
    w.WaveFFT2.Execute();

    const std::span<double> ampL(work.ampL.data(), n / 2), phaseL(work.phaseL.data(), n / 2);
    const std::span<double> ampR(work.ampR.data(), n / 2), phaseR(work.phaseR.data(), n / 2);
    CancelCentreBins(w.WaveFFT1, w.WaveFFT2, N, VRParams.FreqRangeA.load(std::memory_order_relaxed),
                     VRParams.FreqRangeB.load(std::memory_order_relaxed), w.ChInfo.freq, ampL,
                     phaseL, ampR, phaseR);

    w.WaveIFFT1.SetSourcePolar(ampL, phaseL);
    w.WaveIFFT2.SetSourcePolar(ampR, phaseR);
    w.WaveIFFT1.Execute();
    w.WaveIFFT2.Execute();
    // The processed frame is read straight from the components' output (N samples each)
    // rather than copied out first.
    JoinFromDoubles(w.WaveIFFT1.ResultReData(), w.WaveIFFT2.ResultReData(), N, frame,
                    [] { return VRParams.Inverse.load(std::memory_order_relaxed); });

    PrevOutputQueue->Read(prev, B);
    work.fade.Apply(prev, frame);
    PrevOutputQueue->Write(frame, B);

    const int first = handle == 0 && carried == 0 ? N / 4 : 0;
    if (due > first)
        Emit(handle, frame + 2 * first, static_cast<DWORD>(4 * (due - first)));
}

bool EngineReady(const TMemoryQueue* queue) {
    return queue != nullptr && Form1 != nullptr && PrevInputQueue != nullptr &&
           PrevOutputQueue != nullptr;
}

// The frame length the settings ask for; 0 (the backlog dropped, so that it cannot grow
// without end, and the loss noted) when no frame can be formed with it.
int UsableFrameLength(HDSP handle, TMemoryQueue& queue) {
    const int N = VRParams.FFTPoint.load(std::memory_order_relaxed);
    if (IsValidFrameLength(N)) return N;
    queue.Clear();
    NoteLoss(handle);
    return 0;
}

// Readies the work buffers and the components for N. False (nothing read, the backlog and
// the carried data dropped so that the next frame that can be made starts cleanly, and the
// loss noted) when there is no memory for them.
bool PrepareFor(HDSP handle, int N, TMemoryQueue& queue, TWork& work) {
    try {
        work.Prepare(N, *Form1);
        return true;
    } catch (...) {
        queue.Clear();
        PrevInputQueue->Clear();
        PrevOutputQueue->Clear();
        NoteLoss(handle);
        return false;
    }
}

void Reduce(HDSP handle, void* buffer, DWORD length, TMemoryQueue* queue) {
    if (!EngineReady(queue) || length > 0x7fffffffu) {
        NoteLoss(handle);
        return;
    }
    TMainWindowState* w = Form1;

    // If the block cannot be queued it is lost; the queue is unchanged.
    try {
        queue->Write(buffer, static_cast<int>(length));
    } catch (...) {
        NoteLoss(handle);
        return;
    }

    const int N = UsableFrameLength(handle, *queue);
    if (N == 0) return;
    const int B = 4 * N;
    if (queue->TrueLength() < B) return;

    TWork& work = Work();
    if (!PrepareFor(handle, N, *queue, work)) return;

    try {
        do {
            ProcessFrame(handle, N, *queue, *w, work, 3 * N / 4);
        } while (queue->TrueLength() > B);
    } catch (...) {
        // The failing frame's input has been taken and is dropped; the carried data may be
        // half updated, so the next frame starts from silence instead.
        PrevInputQueue->Clear();
        PrevOutputQueue->Clear();
        NoteLoss(handle);
    }
}

// What the engine still holds (the backlog and the carried quarter) is handed on by frames
// made over silence. The carried quarter, or in its place the quarter of silence that a
// fresh start emits first, comes out before the backlog, so N/4 + backlog sample frames are
// due; the last frame is cut there. The engine is then empty, as after a reset.
void Flush(HDSP handle, TMemoryQueue* queue) {
    if (!VRParams.Enable.load(std::memory_order_relaxed)) return;
    if (!EngineReady(queue)) {
        NoteLoss(handle);
        return;
    }
    const int N = UsableFrameLength(handle, *queue);
    if (N == 0) return;
    DiscardForeignCarry(N);
    const std::int64_t backlog = queue->TrueLength() / 4;
    if (backlog == 0 && PrevInputQueue->TrueLength() == 0) return;  // nothing held

    TWork& work = Work();
    if (!PrepareFor(handle, N, *queue, work)) return;
    try {
        for (std::int64_t due = backlog + N / 4; due > 0; due -= 3 * N / 4)
            ProcessFrame(handle, N, *queue, *Form1, work,
                         static_cast<int>(std::min<std::int64_t>(due, 3 * N / 4)));
    } catch (...) {
        NoteLoss(handle);
    }
    queue->Clear();
    PrevInputQueue->Clear();
    PrevOutputQueue->Clear();
}

}  // namespace

void VRProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user) noexcept {
    (void)channel;
    auto* queue = static_cast<TMemoryQueue*>(user);
    if (buffer == nullptr) length = 0;  // nothing to read, nothing to hand on
    try {
        if (VRParams.Enable.load(std::memory_order_relaxed))
            Reduce(handle, buffer, length, queue);
        else
            PassThrough(handle, buffer, length, queue);
    } catch (...) {
        // Nothing may reach the audio library; the block is silenced below as always.
        NoteLoss(handle);
    }
    if (buffer != nullptr) std::memset(buffer, 0, length);
}

void VRFlush(HDSP handle, DWORD channel, void* user) noexcept {
    (void)channel;
    try {
        Flush(handle, static_cast<TMemoryQueue*>(user));
    } catch (...) {
        NoteLoss(handle);
    }
}

void VRSourceEnded(HSYNC handle, DWORD channel, DWORD data, void* user) noexcept {
    (void)data;
    VRFlush(handle, channel, user);
}

bool VRExportFrameFailed() {
    return gExportFailed.load();
}

void VRReset(TMemoryQueue* soundQueue) {
    if (soundQueue != nullptr) soundQueue->Clear();
    if (PrevInputQueue != nullptr) PrevInputQueue->Clear();
    if (PrevOutputQueue != nullptr) PrevOutputQueue->Clear();
    gExportFailed.store(false);
}

void VRSetSleepHook(TVRSleepHook hook) {
    gSleep.store(hook != nullptr ? hook : &RealSleep);
}
