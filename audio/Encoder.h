// Encoders: take the 16-bit PCM that the program writes and turn it into a file, either a WAV
// written here or the standard input of an external encoder program.
//
// Threads: Write may be called from any thread (the UI thread during an export, the playback
// thread from a DSP procedure); it copies the data into a queue and returns at once. One
// writer thread per encoder drains the queue. Stop is called from the UI thread; it drains the
// queue and finishes the output within a bounded time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamberlo::audio {

class Encoder {
public:
    virtual ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Queues a copy of the bytes. False once the encoder is stopped.
    bool Write(const void* data, std::size_t length);
    // Feeds everything queued, then completes the output. Idempotent; bounded in time.
    void Stop();

protected:
    Encoder() = default;
    void StartWriter();
    // Writer thread: consumes one chunk. False when the output is dead: the rest is discarded.
    virtual bool Sink(const std::uint8_t* data, std::size_t length) = 0;
    // UI thread, after the writer has ended: closes the output.
    virtual void Finish() = 0;

private:
    void WriterLoop();

    std::mutex mtx_;
    std::condition_variable cv_;
    std::deque<std::vector<std::uint8_t>> queue_;
    bool closing_ = false;
    bool stopped_ = false;
    std::thread writer_;
};

// Writes a 16-bit WAV file. nullptr when the file cannot be created.
std::unique_ptr<Encoder> StartWavEncoder(const std::string& path, std::uint32_t rate,
                                         std::uint32_t chans);

// Starts the command line (a program and its arguments, split like a shell splits words in
// double quotes) with the raw PCM on its standard input. nullptr when it cannot be started.
std::unique_ptr<Encoder> StartProcessEncoder(const std::string& commandLine);

// Splits a command line into words: blanks separate words, double quotes group, and inside
// double quotes two double quotes stand for one. Every other character is taken literally.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// How long a stop waits for an external encoder that takes no input, and for one that does
// not exit after its input is closed, before it is killed.
std::chrono::milliseconds EncoderStallLimit();
// For tests: shortens the limit above (0 restores the default).
void SetEncoderStallLimitForTesting(std::chrono::milliseconds limit);

}  // namespace tamberlo::audio
