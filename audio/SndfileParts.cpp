/*
 * Cuts a joined WAV or AIFF file into byte ranges and lets libsndfile read each range as a file of
 * its own. FindParts learns the container from the first 12 bytes, then steps from part to part
 * with NextPart, trusting a size field only when a part with the same marker starts where it
 * points, else walking chunks; LastEnd bounds the final part. OpenWindow hands one PartWindow to
 * libsndfile, whose callbacks turn window offsets into file offsets for pread.
 */
#include "audio/SndfileParts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tamberlo::audio {
namespace {

// pread may return fewer bytes than asked, so it loops; EINTR retries, and an error or a zero read
// fails the whole call, so callers get all n bytes or false.
bool ReadAt(int fd, std::uint64_t at, unsigned char* out, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t Size32(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                        std::uint32_t{p[2]} << 8 | p[3])
                     : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                        std::uint32_t{p[1]} << 8 | p[0]);
}

// The marker of the file's first part, which every later part repeats.
struct Kind {
    unsigned char marker[4];
    bool bigEndian;
};

bool FormOf(const unsigned char (&head)[12], Kind& kind) {
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0;
    const bool form = std::memcmp(head, "FORM", 4) == 0;
    if (riff && std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    if (form && std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0)
        return false;
    if (!riff && !form) return false;
    std::memcpy(kind.marker, head, 4);
    // Only "RIFF" ends in 'F'; "RIFX" and "FORM" end otherwise, so both read sizes most
    // significant byte first.
    kind.bigEndian = head[3] != 'F';  // RIFX and FORM
    return true;
}

bool PartAt(int fd, std::uint64_t size, std::uint64_t at, const Kind& kind) {
    unsigned char head[12];
    // at > size is tested first so size - at cannot wrap. Only the marker is compared, so an AIFC
    // part may follow an AIFF part, but a RIFX part never follows a RIFF one.
    if (at > size || size - at < sizeof head || !ReadAt(fd, at, head, sizeof head)) return false;
    Kind found{};
    return FormOf(head, found) && std::memcmp(found.marker, kind.marker, 4) == 0;
}

// Where the part that starts at `begin` ends when another part follows it; nothing when none
// does.
std::optional<std::uint64_t> NextPart(int fd, std::uint64_t size, std::uint64_t begin,
                                      const Kind& kind) {
    unsigned char head[12];
    if (!ReadAt(fd, begin, head, sizeof head)) return std::nullopt;
    const std::uint64_t stated = Size32(head + 4, kind.bigEndian);
    // begin is 0 in a file of at least 12 bytes or a start PartAt accepted, so size - begin - 8
    // cannot wrap. Stated 36 at begin 0 gives end 44; an odd 37 tries 45, then 46 past the pad
    // byte.
    if (stated >= 12 && stated != 0xFFFFFFFFu && stated <= size - begin - 8) {
        const std::uint64_t end = begin + 8 + stated;
        if (PartAt(fd, size, end, kind)) return end;
        if ((stated & 1) != 0 && PartAt(fd, size, end + 1, kind)) return end + 1;
    }
    // The chunks inside the part, each padded to an even size; every step moves on by 8 bytes
    // at least, and stops at the end of the file.
    std::uint64_t at = begin + 12;
    // The first probe at begin + 12 is the part's first chunk header. A chunk of length L advances
    // 8 + L + (L odd), so a 16-byte chunk moves 24; at never exceeds size before a step of under
    // 2^33, so it cannot overflow.
    for (int chunk = 0; chunk < kMostChunks && at <= size && size - at >= 12; ++chunk) {
        if (PartAt(fd, size, at, kind)) return at;
        unsigned char chunkHead[8];
        if (!ReadAt(fd, at, chunkHead, sizeof chunkHead)) break;
        const std::uint64_t length = Size32(chunkHead + 4, kind.bigEndian);
        at += 8 + length + (length & 1);
    }
    return std::nullopt;
}

// The end of the last part: where its size field says when that is sane, else the file's end.
std::uint64_t LastEnd(int fd, std::uint64_t size, std::uint64_t begin, const Kind& kind) {
    unsigned char head[12];
    if (!ReadAt(fd, begin, head, sizeof head)) return size;
    const std::uint64_t stated = Size32(head + 4, kind.bigEndian);
    if (stated >= 12 && stated != 0xFFFFFFFFu && stated <= size - begin - 8)
        return begin + 8 + stated;
    return size;
}

// ---- libsndfile's virtual I/O over a window --------------------------------------------------

sf_count_t WindowLength(void* user) {
    const auto* w = static_cast<PartWindow*>(user);
    return static_cast<sf_count_t>(w->bytes.end - w->bytes.begin);
}

sf_count_t WindowSeek(sf_count_t offset, int whence, void* user) {
    auto* w = static_cast<PartWindow*>(user);
    sf_count_t from = 0;
    if (whence == SEEK_CUR) from = w->pos;
    else if (whence == SEEK_END) from = WindowLength(user);
    else if (whence != SEEK_SET) return -1;
    sf_count_t to = 0;
    // A target past the window's end is accepted, and WindowRead then returns 0; negative or
    // overflowing targets give -1.
    if (__builtin_add_overflow(from, offset, &to) || to < 0) return -1;
    w->pos = to;
    return to;
}

sf_count_t WindowRead(void* out, sf_count_t count, void* user) {
    auto* w = static_cast<PartWindow*>(user);
    const sf_count_t length = WindowLength(user);
    if (count <= 0 || w->pos >= length) return 0;
    // Clamped to the window so libsndfile never reads into the next part; a failed or zero pread
    // returns the bytes got so far.
    const sf_count_t n = std::min(count, length - w->pos);
    auto* bytes = static_cast<unsigned char*>(out);
    sf_count_t got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(w->fd, bytes + got, static_cast<std::size_t>(n - got),
                    static_cast<off_t>(w->bytes.begin + static_cast<std::uint64_t>(w->pos + got)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += r;
    }
    w->pos += got;
    return got;
}

sf_count_t WindowWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t WindowTell(void* user) { return static_cast<PartWindow*>(user)->pos; }

}  // namespace

std::vector<PartBytes> FindParts(int fd, std::uint64_t size) {
    unsigned char head[12];
    Kind kind{};
    if (size < sizeof head || !ReadAt(fd, 0, head, sizeof head) || !FormOf(head, kind))
        return {{0, size}};
    std::vector<PartBytes> parts;
    std::uint64_t begin = 0;
    // The + 1 keeps room for the last part, pushed after the loop, so at most kMostParts come
    // back.
    while (parts.size() + 1 < kMostParts) {
        const std::optional<std::uint64_t> next = NextPart(fd, size, begin, kind);
        if (!next) break;
        parts.push_back({begin, *next});
        begin = *next;
    }
    // With no second part the whole file is one part, not cut at its size field.
    if (parts.empty()) return {{0, size}};
    parts.push_back({begin, LastEnd(fd, size, begin, kind)});
    return parts;
}

SNDFILE* OpenWindow(PartWindow& window, SF_INFO& info) {
    static SF_VIRTUAL_IO io{WindowLength, WindowSeek, WindowRead, WindowWrite, WindowTell};
    // pos is reset so a window reopened on its part starts at its first byte; info is cleared
    // before libsndfile fills it.
    window.pos = 0;
    info = SF_INFO{};
    return sf_open_virtual(&io, SFM_READ, &info, &window);
}

}  // namespace tamberlo::audio
