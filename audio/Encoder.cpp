#include "audio/Encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace tamberlo::audio {

// ---- queue, state and worker thread ---------------------------------------------------------

Encoder::~Encoder() {
    // Derived destructors abort and wait before their members go; this is the last guard.
    if (worker_.joinable()) worker_.join();
}

void Encoder::StartWorker() {
    worker_ = std::thread([this] {
        try {
            Run();
        } catch (...) {
            // Run() catches what it can meet; this only keeps an escape from ending the process.
            EncoderOutcome o;
            o.end = EncoderEnd::kWriteFailed;
            o.detail = "internal error";
            Finish(std::move(o));
        }
    });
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
        if (inputEnded_ || refusing_ || aborting_ || ended_) return false;
        if (length == 0) return true;
        queue_.push_back(std::move(chunk));
        queuedBytes_ += length;
        WakeWorker();
    }
    cv_.notify_all();
    return true;
}

std::size_t Encoder::Queued() const {
    std::lock_guard lock(mtx_);
    return queuedBytes_;
}

Encoder::State Encoder::GetState() const {
    std::lock_guard lock(mtx_);
    if (ended_) return State::kEnded;
    if (inputEnded_ || refusing_ || aborting_) return State::kFinishing;
    return State::kTakingInput;
}

EncoderOutcome Encoder::Outcome() const {
    std::lock_guard lock(mtx_);
    return outcome_;
}

void Encoder::EndInput() {
    {
        std::lock_guard lock(mtx_);
        inputEnded_ = true;
        WakeWorker();
    }
    cv_.notify_all();
}

void Encoder::Abort() {
    {
        std::lock_guard lock(mtx_);
        if (ended_ || aborting_) return;
        aborting_ = true;
        queue_.clear();
        queuedBytes_ = 0;
        WakeWorker();
    }
    cv_.notify_all();
    Interrupt();
}

EncoderOutcome Encoder::Wait() {
    {
        std::unique_lock lock(mtx_);
        cv_.wait(lock, [this] { return ended_; });
    }
    {
        std::lock_guard join(joinMtx_);
        if (worker_.joinable()) worker_.join();
    }
    return Outcome();
}

bool Encoder::Stop() {
    EndInput();
    return Wait().end == EncoderEnd::kComplete;
}

bool Encoder::TakeChunk(std::vector<std::uint8_t>& chunk) {
    std::unique_lock lock(mtx_);
    cv_.wait(lock, [this] { return aborting_ || inputEnded_ || refusing_ || !queue_.empty(); });
    return PopLocked(chunk) == Next::kChunk;
}

Encoder::Next Encoder::NextChunk(std::vector<std::uint8_t>& chunk) {
    std::lock_guard lock(mtx_);
    return PopLocked(chunk);
}

Encoder::Next Encoder::PopLocked(std::vector<std::uint8_t>& chunk) {
    if (aborting_) return Next::kNone;
    if (queue_.empty()) return inputEnded_ ? Next::kEnded : Next::kNone;
    chunk = std::move(queue_.front());
    queue_.pop_front();
    // The chunk's bytes still count as queued until the output has taken them (Consumed).
    return Next::kChunk;
}

void Encoder::Consumed(std::size_t length) {
    std::lock_guard lock(mtx_);
    // An abort or a refusal has already dropped the count of what was in hand.
    queuedBytes_ -= std::min(length, queuedBytes_);
}

bool Encoder::Aborting() const {
    std::lock_guard lock(mtx_);
    return aborting_;
}

void Encoder::RefuseInput() {
    std::lock_guard lock(mtx_);
    refusing_ = true;
    queue_.clear();
    queuedBytes_ = 0;
}

void Encoder::Finish(EncoderOutcome outcome) {
    {
        std::lock_guard lock(mtx_);
        if (ended_) return;
        outcome_ = std::move(outcome);
        ended_ = true;
        refusing_ = true;
        queue_.clear();
        queuedBytes_ = 0;
    }
    cv_.notify_all();
}

// ---- WAV ------------------------------------------------------------------------------------

namespace {

std::atomic<std::uint32_t> g_riffLimit{0};

// The most sound bytes, in whole frames, that a WAV file with a header of `headerBytes` can
// hold while its RIFF length (the file less its first 8 bytes) stays within `riffMost`.
std::uint64_t WavDataLimit(std::uint64_t riffMost, std::uint64_t headerBytes,
                           std::uint64_t frameBytes) {
    if (headerBytes > riffMost + 8) return 0;
    return (riffMost + 8 - headerBytes) / frameBytes * frameBytes;
}

class WavEncoder final : public Encoder {
public:
    WavEncoder(SNDFILE* f, std::uint32_t chans, std::uint64_t dataLimit)
        : file_(f), chans_(chans), dataLimit_(dataLimit) {
        StartWorker();
    }
    ~WavEncoder() override {
        Abort();
        Wait();
    }

protected:
    void Run() override {
        std::string failure;
        bool full = false;
        std::vector<std::uint8_t> chunk;
        while (failure.empty() && !full && TakeChunk(chunk)) {
            try {
                const Sunk sunk = Sink(chunk.data(), chunk.size());
                if (sunk == Sunk::kFailed) failure = sf_strerror(file_);
                full = sunk == Sunk::kFull;
                Consumed(chunk.size());
            } catch (...) {
                failure = "out of memory";
            }
            if (!failure.empty() || full) RefuseInput();
        }
        // Closing writes the final header sizes: the file then holds what was written.
        const int rc = sf_close(file_);
        file_ = nullptr;
        if (rc != 0 && failure.empty()) failure = sf_error_number(rc);
        EncoderOutcome o;
        if (!failure.empty()) {
            o.end = EncoderEnd::kWriteFailed;
            o.detail = failure;
        } else if (full) {
            o.end = EncoderEnd::kSizeLimit;
        } else {
            o.end = Aborting() ? EncoderEnd::kAborted : EncoderEnd::kComplete;
        }
        Finish(std::move(o));
    }

private:
    enum class Sunk { kWritten, kFailed, kFull };

    Sunk Sink(const std::uint8_t* data, std::size_t length) {
        // Chunks need not hold whole frames: carry a partial frame over to the next chunk.
        pending_.insert(pending_.end(), data, data + length);
        const std::size_t frameBytes = chans_ * sizeof(std::int16_t);
        std::size_t frames = pending_.size() / frameBytes;
        const std::uint64_t room = (dataLimit_ - written_) / frameBytes;
        const bool full = frames > room;
        if (full) frames = static_cast<std::size_t>(room);
        if (frames == 0) return full ? Sunk::kFull : Sunk::kWritten;
        samples_.resize(frames * chans_);
        std::memcpy(samples_.data(), pending_.data(), frames * frameBytes);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(frames * frameBytes));
        if (sf_writef_short(file_, samples_.data(), static_cast<sf_count_t>(frames)) !=
            static_cast<sf_count_t>(frames))
            return Sunk::kFailed;
        written_ += frames * frameBytes;
        return full ? Sunk::kFull : Sunk::kWritten;
    }

    SNDFILE* file_;
    std::uint32_t chans_;
    std::uint64_t dataLimit_;  // the most sound bytes the header can count
    std::uint64_t written_ = 0;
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
    // The header is written at the open: the file's size now is the header's.
    struct stat st {};
    const std::uint64_t headerBytes =
        ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
            ? static_cast<std::uint64_t>(st.st_size)
            : 44;
    const std::uint32_t riffLimit = g_riffLimit.load();
    const std::uint64_t dataLimit = WavDataLimit(riffLimit != 0 ? riffLimit : 0xFFFFFFFFu,
                                                 headerBytes, std::uint64_t{chans} * 2);
    try {
        return std::make_unique<WavEncoder>(f, chans, dataLimit);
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

// The end of a byte stream, at most kEncoderErrorOutputLimit bytes; never allocates.
class Tail {
public:
    void Append(const char* data, std::size_t n) {
        const std::size_t cap = buf_.size();
        if (n > cap) {
            data += n - cap;
            n = cap;
        }
        if (len_ + n > cap) {
            const std::size_t drop = len_ + n - cap;
            std::memmove(buf_.data(), buf_.data() + drop, len_ - drop);
            len_ -= drop;
        }
        std::memcpy(buf_.data() + len_, data, n);
        len_ += n;
    }
    std::string Text() const { return std::string(buf_.data(), len_); }

private:
    std::array<char, kEncoderErrorOutputLimit> buf_{};
    std::size_t len_ = 0;
};

std::atomic<EncoderDrainHook> g_drainHook{nullptr};

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Feeds the program's standard input, keeps the end of its error output and watches for its
// exit, all on one worker thread that sleeps in poll() until one of them (or the queue, or an
// abort) has something for it. No time limit: a slow program is waited for as long as it lives.
class ProcessEncoder final : public Encoder {
public:
    ProcessEncoder(pid_t pid, int in, int err, int pidfd, int wake)
        : pid_(pid), in_(in), err_(err), pidfd_(pidfd), wake_(wake) {
        StartWorker();
    }
    ~ProcessEncoder() override {
        Abort();
        Wait();
        CloseFd(in_);
        CloseFd(err_);
        CloseFd(pidfd_);
        CloseFd(wake_);
    }

protected:
    void WakeWorker() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    }

    void Interrupt() override {
        // The group is signalled only while its leader is unreaped, so its id cannot yet
        // belong to anybody else.
        std::lock_guard lock(groupMtx_);
        if (!groupEnded_) ::kill(-pid_, SIGKILL);
    }

    void Run() override {
        // A program that stops reading must make write() fail with EPIPE, not end the process.
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);

        bool stoppedReading = false;
        try {
            stoppedReading = Feed();
        } catch (...) {
            // Only an allocation can throw here; the program is ended below all the same.
            Abort();
        }
        RefuseInput();
        CloseFd(in_);

        // End every process of the group (what the program started may outlive it), then
        // collect the program's status. Only the program is our child: its own children are
        // ended by the group kill and, once orphaned, reaped by whichever ancestor adopts
        // them (init, or a child subreaper above us). The program does not make itself a
        // subreaper, since it would then also inherit the orphans of every other program it
        // starts (a web browser opened for the manual among them); should it run under a
        // process that did, the loop below reaps the group's adopted members as well.
        {
            std::lock_guard lock(groupMtx_);
            ::kill(-pid_, SIGKILL);
            groupEnded_ = true;
        }
        int status = 0;
        bool haveStatus = false;
        for (;;) {
            int st = 0;
            const pid_t r = ::waitpid(-pid_, &st, 0);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;  // no child of the group left
            }
            if (r == pid_) {
                status = st;
                haveStatus = true;
            }
        }
        ReadErrorOutput();
        CloseFd(err_);

        // Take any SIGPIPE left pending on this thread so that it never reaches another one.
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }

        EncoderOutcome o;
        o.errorOutput = tail_.Text();
        if (Aborting()) {
            o.end = EncoderEnd::kAborted;
        } else if (haveStatus && WIFSIGNALED(status)) {
            o.end = EncoderEnd::kSignal;
            o.code = WTERMSIG(status);
        } else if (haveStatus && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            o.end = EncoderEnd::kExitStatus;
            o.code = WEXITSTATUS(status);
        } else if (stoppedReading) {
            o.end = EncoderEnd::kInputClosed;
        } else {
            o.end = EncoderEnd::kComplete;
        }
        Finish(std::move(o));
    }

private:
    // Until the program has exited or the encoder is aborted. True when the program stopped
    // reading before the end of its input.
    bool Feed() {
        std::vector<std::uint8_t> chunk;
        std::size_t off = 0;
        bool stoppedReading = false;
        for (;;) {
            if (Aborting()) return stoppedReading;
            if (in_ >= 0 && off == chunk.size()) {
                chunk.clear();
                off = 0;
                // The end of the input reaches the program once everything queued has.
                if (const EncoderDrainHook hook = g_drainHook.load()) hook(*this);
                if (NextChunk(chunk) == Next::kEnded) CloseFd(in_);
            }

            pollfd fds[4];
            nfds_t n = 0;
            fds[n++] = {wake_, POLLIN, 0};
            int inIdx = -1;
            int errIdx = -1;
            int pidIdx = -1;
            if (in_ >= 0) {
                // With nothing to write this still reports POLLERR once the program has
                // closed its end.
                inIdx = static_cast<int>(n);
                fds[n++] = {in_, static_cast<short>(off < chunk.size() ? POLLOUT : 0), 0};
            }
            if (err_ >= 0) {
                errIdx = static_cast<int>(n);
                fds[n++] = {err_, POLLIN, 0};
            }
            if (pidfd_ >= 0) {
                pidIdx = static_cast<int>(n);
                fds[n++] = {pidfd_, POLLIN, 0};
            }
            // Without a process descriptor the exit is looked for between short sleeps.
            if (::poll(fds, n, pidfd_ >= 0 ? -1 : 20) < 0 && errno != EINTR) {
                ::usleep(20000);
                continue;
            }

            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] const auto r = ::read(wake_, &count, sizeof count);
            }
            if (errIdx >= 0 && fds[errIdx].revents != 0) ReadErrorOutput();
            if (inIdx >= 0 && fds[inIdx].revents != 0) {
                if (off < chunk.size()) {
                    const ssize_t w = ::write(in_, chunk.data() + off, chunk.size() - off);
                    if (w > 0) {
                        off += static_cast<std::size_t>(w);
                        Consumed(static_cast<std::size_t>(w));
                    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                        stoppedReading = true;  // EPIPE: the program closed its input
                    }
                } else if (fds[inIdx].revents & (POLLERR | POLLHUP)) {
                    stoppedReading = true;
                }
                if (stoppedReading) {
                    CloseFd(in_);
                    RefuseInput();
                    chunk.clear();
                    off = 0;
                }
            }

            bool exited = false;
            if (pidIdx >= 0) {
                exited = (fds[pidIdx].revents & POLLIN) != 0;
            } else {
                siginfo_t si{};
                exited = ::waitid(P_PID, static_cast<id_t>(pid_), &si,
                                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         si.si_pid == pid_;
            }
            if (exited) {
                // Gone while its input was still open: it cannot have read to the end.
                if (in_ >= 0) stoppedReading = true;
                return stoppedReading;
            }
        }
    }

    void ReadErrorOutput() {
        if (err_ < 0) return;
        char buf[4096];
        for (;;) {
            const ssize_t r = ::read(err_, buf, sizeof buf);
            if (r > 0) {
                tail_.Append(buf, static_cast<std::size_t>(r));
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) CloseFd(err_);  // every writer has gone
            return;                     // EAGAIN: nothing more for now
        }
    }

    pid_t pid_;
    int in_;
    int err_;
    int pidfd_;
    int wake_;
    std::mutex groupMtx_;
    bool groupEnded_ = false;
    Tail tail_;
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

void SetEncoderDrainHookForTest(EncoderDrainHook hook) {
    g_drainHook.store(hook);
}

void SetWavRiffLimitForTest(std::uint32_t most) {
    g_riffLimit.store(most);
}

std::unique_ptr<Encoder> StartProcessEncoder(const std::string& commandLine) {
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return nullptr;

    int inPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return nullptr;
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return nullptr;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        for (int fd : {inPipe[0], inPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        return nullptr;
    }

    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> envStrings = EncoderEnvironment();
    std::vector<char*> envp;
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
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
    // A group of its own: an abort ends the program together with whatever it started, and a
    // terminal's interrupt reaches only us, who then end it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(inPipe[0]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(inPipe[1]);
        ::close(errPipe[0]);
        ::close(wake);
        return nullptr;
    }
    // The worker never blocks in a read or a write: it waits in poll() for all of them.
    ::fcntl(inPipe[1], F_SETFL, ::fcntl(inPipe[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, ::fcntl(errPipe[0], F_GETFL) | O_NONBLOCK);
    // A descriptor that becomes readable when the program exits (pidfds are close-on-exec).
    // Where the kernel has none, the worker looks for the exit between short sleeps.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    try {
        return std::make_unique<ProcessEncoder>(pid, inPipe[1], errPipe[0], pidfd, wake);
    } catch (...) {
        ::close(inPipe[1]);
        ::close(errPipe[0]);
        if (pidfd >= 0) ::close(pidfd);
        ::close(wake);
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
}

}  // namespace tamberlo::audio
