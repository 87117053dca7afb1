// Positioned reads from an audio file, for the decoders that read the file themselves.
//
// Threads: not thread-safe; its decoder's owner serialises every call. Reads never block on
// anything but the file: only regular files are opened (the caller has checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace tamberlo::audio
