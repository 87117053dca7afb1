// Positioned reads from an audio file, for the decoders that read the file themselves.
//
// Threads: not thread-safe; its decoder's owner serialises every call. Reads never block on
// anything but the file: only regular files are opened (the caller has checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamberlo::audio {

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // False when the file cannot be opened. The size is taken once, here.
    bool Open(const std::string& path);
    std::uint64_t Size() const { return size_; }
    // Reads up to `bytes` at `offset`, never past the size taken at open. Returns the bytes
    // read; 0 at the end or on an error.
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes) const;

    // For tests only: the bytes that ReadAt has delivered in this process, from all files and
    // threads. Tests count work with it (how often a decoder reads each byte), never time it.
    static std::uint64_t BytesReadForTests();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Forward reads of small spans of a source file, served from one window of bytes that is
// refilled at the span asked for (the frame scans, and libFLAC through the FLAC decoder).
// Threads: as the file's.
class FileWindow {
public:
    static constexpr std::size_t kBytes = 64 * 1024;
    // Allocates the window: may throw std::bad_alloc.
    explicit FileWindow(const SourceFile& file);
    std::uint64_t Size() const { return file_.Size(); }
    // The bytes at `at`, `got` of them: at least min(need, kBytes) unless the file ends (or
    // shrank since it was opened) first. Reads the file only when the window holds fewer.
    const std::uint8_t* At(std::uint64_t at, std::size_t need, std::size_t& got);

private:
    const SourceFile& file_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t at_ = 0;
    std::size_t len_ = 0;
};

}  // namespace tamberlo::audio
