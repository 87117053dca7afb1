/*
 * Opens a regular, non-empty file once and serves positioned reads clamped to the size taken then;
 * FileWindow caches one 64 KiB span of those reads and refills it only when a request leaves the
 * span.
 */
#include "audio/SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>

namespace tamberlo::audio {

namespace {
// One total for every SourceFile; relaxed adds keep it exact without ordering other memory.
std::atomic<std::uint64_t> g_bytesRead{0};
}  // namespace

std::uint64_t SourceFile::BytesReadForTests() {
    return g_bytesRead.load(std::memory_order_relaxed);
}

SourceFile::~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::Open(const std::string& path) {
    if (fd_ >= 0) return false;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st {};
    // On refusal fd_ returns to -1, so the destructor closes nothing twice, ReadAt returns 0 and
    // Open may be tried again.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::size_t SourceFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes) const {
    if (fd_ < 0 || offset >= size_) return 0;
    if (bytes > size_ - offset) bytes = static_cast<std::size_t>(size_ - offset);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, bytes - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // an error, or the file shrank since it was opened
        done += static_cast<std::size_t>(n);
    }
    g_bytesRead.fetch_add(done, std::memory_order_relaxed);
    return done;
}

FileWindow::FileWindow(const SourceFile& file) : file_(file), bytes_(kBytes) {}

const std::uint8_t* FileWindow::At(std::uint64_t at, std::size_t need, std::size_t& got) {
    got = 0;
    const std::uint64_t size = file_.Size();
    if (at >= size) return nullptr;
    need = static_cast<std::size_t>(std::min<std::uint64_t>({need, kBytes, size - at}));
    // With at_ 0 and len_ 65536, At(65000, 1000) ends past the filled bytes and refills from
    // 65000, while At(100, 50) is served in place.
    if (at < at_ || at - at_ + need > len_) {
        at_ = at;
        len_ = file_.ReadAt(at, bytes_.data(), kBytes);
        if (len_ == 0) return nullptr;  // the file shrank
    }
    const std::size_t offset = static_cast<std::size_t>(at - at_);
    got = len_ - offset;
    return bytes_.data() + offset;
}

}  // namespace tamberlo::audio
