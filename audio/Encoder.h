// Encoders: take the 16-bit PCM that the program writes and turn it into a file, either a WAV
// written here or the standard input of an external encoder program.
//
// Threads: Write, Queued, State and Outcome may be called from any thread (the UI thread
// during an export, the playback thread from a DSP procedure); Write copies the data into a
// queue and returns at once. One worker thread per encoder drains the queue into the output.
// EndInput, Abort and Wait are called from one controlling thread (the UI thread).
//
// Nothing written while the encoder takes input is ever dropped, however long the program
// takes to read it: there is no time limit while the program lives. The queue itself is not
// bounded; a producer that must bound its memory watches Queued() and waits.
//
// An external program runs in a process group of its own, so that an abort, and the end of a
// program that left children behind, ends every process it started.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamberlo::audio {

// How an encoder ended.
enum class EncoderEnd {
    kRunning,      // not ended yet
    kComplete,     // everything written reached the output, which was completed
    kExitStatus,   // the program exited with a status other than 0 (code)
    kSignal,       // the program was ended by a signal (code)
    kInputClosed,  // the program stopped reading (closed its input or exited) before its end
    kWriteFailed,  // the WAV file could not be written or closed (detail)
    kSizeLimit,    // the WAV file is as long as its header can count; the rest was refused
    kAborted,      // ended by Abort()
};

struct EncoderOutcome {
    EncoderEnd end = EncoderEnd::kRunning;
    int code = 0;             // exit status or signal number
    std::string detail;       // the system's text for a failed write
    std::string errorOutput;  // the last part of the program's error output, as it came
};

// The most of an encoder program's error output that is kept (its end).
constexpr std::size_t kEncoderErrorOutputLimit = 8192;

class Encoder {
public:
    enum class State {
        kTakingInput,  // writes are accepted
        kFinishing,    // the input has ended (EndInput, or the output stopped taking data);
                       // the output is still being completed
        kEnded,        // Outcome() tells how
    };

    virtual ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Queues a copy of the bytes. False (and nothing queued) once the input has ended.
    bool Write(const void* data, std::size_t length);
    // Bytes written and not yet taken by the output.
    std::size_t Queued() const;
    State GetState() const;
    EncoderOutcome Outcome() const;

    // Ends the input once everything queued has been taken; returns at once. The output is
    // then completed (the WAV header, or the program finishes its file and exits).
    void EndInput();
    // Ends the encoder at once: nothing more is taken from the queue; an external program and
    // every process of its group are killed; a WAV file is closed with what it holds.
    // Returns at once; the end follows within moments.
    void Abort();
    // Waits until the encoder has ended, for as long as the program lives, and returns how it
    // ended. Without EndInput or Abort before, it waits for a program that ends by itself.
    EncoderOutcome Wait();
    // EndInput, then Wait; true when the output was completely written.
    bool Stop();

protected:
    Encoder() = default;
    // Starts Run() on the worker thread; derived constructors call it last.
    void StartWorker();
    // Worker thread: feeds the output until the input has ended and the output is complete,
    // or the encoder is aborted; ends by calling Finish.
    virtual void Run() = 0;
    // Any thread, with the queue's lock held: the queue or the flags changed.
    virtual void WakeWorker() {}
    // Controlling thread, after the abort flag is set: end the output at once.
    virtual void Interrupt() {}

    // For Run(). Moves the next queued chunk into `chunk`, waiting for one, for the end of the
    // input or for an abort. False once the input has ended and the queue is empty, on a
    // refusal, or on abort. The chunk's bytes count as queued until Consumed reports them
    // taken by the output.
    bool TakeChunk(std::vector<std::uint8_t>& chunk);
    // For Run(), without waiting: the next queued chunk, or whether the input has ended, both
    // decided under one lock, so that a last write that lands together with the end of the
    // input is never mistaken for an empty, ended queue.
    enum class Next { kChunk, kNone, kEnded };
    Next NextChunk(std::vector<std::uint8_t>& chunk);
    void Consumed(std::size_t length);
    bool Aborting() const;
    // The output takes no more data: later writes are refused and the queue is dropped.
    void RefuseInput();
    // The encoder has ended; wakes Wait().
    void Finish(EncoderOutcome outcome);

private:
    Next PopLocked(std::vector<std::uint8_t>& chunk);  // with mtx_ held

    mutable std::mutex mtx_;
    std::condition_variable cv_;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t queuedBytes_ = 0;
    bool inputEnded_ = false;  // EndInput was called
    bool refusing_ = false;    // the output takes no more data
    bool aborting_ = false;
    bool ended_ = false;
    EncoderOutcome outcome_;
    std::thread worker_;
    std::mutex joinMtx_;
};

// Writes a 16-bit WAV file. nullptr when the file cannot be created. The header counts the
// file's length in 32 bits: sound beyond the last whole frame it can count is refused (the
// encoder ends with kSizeLimit, its file complete up to there) rather than written under a
// length that has wrapped.
std::unique_ptr<Encoder> StartWavEncoder(const std::string& path, std::uint32_t rate,
                                         std::uint32_t chans);

// Starts the command line (a program and its arguments, split like a shell splits words in
// double quotes) with the raw PCM on its standard input, in a process group of its own, its
// error output kept (the last kEncoderErrorOutputLimit bytes). nullptr when it cannot be
// started.
std::unique_ptr<Encoder> StartProcessEncoder(const std::string& commandLine);

// Splits a command line into words: blanks separate words, double quotes group, and inside
// double quotes two double quotes stand for one. Every other character is taken literally
// (a line break inside double quotes stays in its word).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Test seam. The most that the WAV header's RIFF length may count, instead of the format's
// 0xFFFFFFFF, for the WAV writers started afterwards; 0 restores the format's own.
void SetWavRiffLimitForTest(std::uint32_t most);

// Test seam. Called on an external program's worker thread each time it has handed the
// program everything it held, just before it looks at the queue for more; lets a test time a
// write and the end of the input against that moment. nullptr (the default): nothing is
// called.
using EncoderDrainHook = void (*)(Encoder& encoder);
void SetEncoderDrainHookForTest(EncoderDrainHook hook);

}  // namespace tamberlo::audio
