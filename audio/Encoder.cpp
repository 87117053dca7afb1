#include "audio/Encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace tamberlo::audio {

namespace {

constexpr std::chrono::milliseconds kDefaultStallLimit{10000};
std::atomic<long long> g_stallLimitMs{0};

}  // namespace

std::chrono::milliseconds EncoderStallLimit() {
    const long long ms = g_stallLimitMs.load();
    return ms > 0 ? std::chrono::milliseconds(ms) : kDefaultStallLimit;
}

void SetEncoderStallLimitForTesting(std::chrono::milliseconds limit) {
    g_stallLimitMs.store(limit.count());
}

// ---- queue and writer thread --------------------------------------------------------------

Encoder::~Encoder() {
    // Derived classes call Stop() in their destructors; this is the last guard for the thread.
    if (writer_.joinable()) writer_.join();
}

void Encoder::StartWriter() {
    writer_ = std::thread([this] { WriterLoop(); });
}

bool Encoder::Write(const void* data, std::size_t length) {
    if (data == nullptr && length > 0) return false;
    std::vector<std::uint8_t> chunk;
    try {
        chunk.assign(static_cast<const std::uint8_t*>(data),
                     static_cast<const std::uint8_t*>(data) + length);
    } catch (...) {
        return false;
    }
    {
        std::lock_guard lock(mtx_);
        if (closing_) return false;
        if (length == 0) return true;
        queue_.push_back(std::move(chunk));
    }
    cv_.notify_one();
    return true;
}

void Encoder::WriterLoop() {
    // A dead encoder program must make write() fail with EPIPE, not end the process.
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);

    bool alive = true;
    for (;;) {
        std::vector<std::uint8_t> chunk;
        {
            std::unique_lock lock(mtx_);
            cv_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) break;  // closing and drained
            chunk = std::move(queue_.front());
            queue_.pop_front();
        }
        if (alive) alive = Sink(chunk.data(), chunk.size());
    }
    // Take any SIGPIPE left pending on this thread so it never reaches another one.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
}

void Encoder::Stop() {
    {
        std::lock_guard lock(mtx_);
        if (stopped_) return;
        stopped_ = true;
        closing_ = true;
    }
    cv_.notify_one();
    if (writer_.joinable()) writer_.join();
    Finish();
}

// ---- WAV ------------------------------------------------------------------------------------

namespace {

class WavEncoder final : public Encoder {
public:
    WavEncoder(SNDFILE* f, std::uint32_t chans) : file_(f), chans_(chans) { StartWriter(); }
    ~WavEncoder() override { Stop(); }

protected:
    bool Sink(const std::uint8_t* data, std::size_t length) override {
        // Chunks need not hold whole frames: carry a partial frame over to the next chunk.
        pending_.insert(pending_.end(), data, data + length);
        const std::size_t frameBytes = chans_ * sizeof(std::int16_t);
        const std::size_t frames = pending_.size() / frameBytes;
        if (frames == 0) return true;
        samples_.resize(frames * chans_);
        std::memcpy(samples_.data(), pending_.data(), frames * frameBytes);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(frames * frameBytes));
        return sf_writef_short(file_, samples_.data(), static_cast<sf_count_t>(frames)) ==
               static_cast<sf_count_t>(frames);
    }
    void Finish() override {
        if (file_ != nullptr) sf_close(file_);  // writes the final header sizes
        file_ = nullptr;
    }

private:
    SNDFILE* file_;
    std::uint32_t chans_;
    std::vector<std::uint8_t> pending_;
    std::vector<std::int16_t> samples_;
};

}  // namespace

std::unique_ptr<Encoder> StartWavEncoder(const std::string& path, std::uint32_t rate,
                                         std::uint32_t chans) {
    if (path.empty() || rate == 0 || chans == 0) return nullptr;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(chans);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return nullptr;
    try {
        return std::make_unique<WavEncoder>(f, chans);
    } catch (...) {
        sf_close(f);
        return nullptr;
    }
}

// ---- external program -----------------------------------------------------------------------

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    word += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

namespace {

class ProcessEncoder final : public Encoder {
public:
    ProcessEncoder(pid_t pid, int fd) : pid_(pid), fd_(fd) { StartWriter(); }
    ~ProcessEncoder() override { Stop(); }

protected:
    bool Sink(const std::uint8_t* data, std::size_t length) override {
        auto lastProgress = std::chrono::steady_clock::now();
        while (length > 0) {
            const ssize_t n = ::write(fd_, data, length);
            if (n > 0) {
                data += n;
                length -= static_cast<std::size_t>(n);
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return false;  // EPIPE: the program has gone
            if (std::chrono::steady_clock::now() - lastProgress > EncoderStallLimit())
                return false;  // takes no input any more: give up on it
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }
    void Finish() override {
        if (fd_ >= 0) ::close(fd_);  // end of input: the program finishes its file
        fd_ = -1;
        if (pid_ <= 0) return;
        const auto deadline = std::chrono::steady_clock::now() + EncoderStallLimit();
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

private:
    pid_t pid_;
    int fd_;
};

// The encoder's environment: ours, with a UTF-8 locale so that tag texts keep every script.
std::vector<std::string> EncoderEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LC_CTYPE=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("LC_ALL=C.UTF-8");
    return env;
}

}  // namespace

std::unique_ptr<Encoder> StartProcessEncoder(const std::string& commandLine) {
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return nullptr;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    const int readEnd = fds[0];
    const int writeEnd = fds[1];

    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> envStrings = EncoderEnvironment();
    std::vector<char*> envp;
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours reaches the encoder: an inherited end of another encoder's pipe
    // would keep that encoder from ever seeing the end of its input.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipeDefault;
    sigemptyset(&pipeDefault);
    sigaddset(&pipeDefault, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeDefault);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(readEnd);
    if (rc != 0) {
        ::close(writeEnd);
        return nullptr;
    }
    // Writes never block the writer thread for good: it polls and watches for a stall.
    ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
    try {
        return std::make_unique<ProcessEncoder>(pid, writeEnd);
    } catch (...) {
        ::close(writeEnd);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
}

}  // namespace tamberlo::audio
