#include "audio/SndfileDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "audio/SndfileParts.h"

namespace tamberlo::audio {
namespace {

bool PlausibleFormat(std::uint64_t rate, std::uint64_t chans) {
    return rate >= kMinRate && rate <= kMaxRate && chans >= 1 && chans <= kMaxChans;
}

// Sources whose samples are not integers are read as floats and converted here, because the
// library's own float-to-short path wraps overs around instead of clipping them.
bool NeedsFloatPath(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

std::size_t ReadSndfile(SNDFILE* f, bool floatPath, std::vector<float>& scratch,
                        std::uint32_t chans, std::int16_t* out, std::size_t frames) {
    if (!floatPath) {
        const sf_count_t n = sf_readf_short(f, out, static_cast<sf_count_t>(frames));
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (scratch.size() < frames * chans) scratch.resize(frames * chans);
    const sf_count_t n = sf_readf_float(f, scratch.data(), static_cast<sf_count_t>(frames));
    if (n <= 0) return 0;
    const std::size_t samples = static_cast<std::size_t>(n) * chans;
    for (std::size_t i = 0; i < samples; ++i) out[i] = FloatToS16(scratch[i]);
    return static_cast<std::size_t>(n);
}

// The most sample frames a file of `bytes` bytes can hold in the coding `format` names. Every
// coding libsndfile reads takes at least a bit a sample (GSM 6.10 takes 1.65, the ADPCMs two
// or more), except ALAC, whose packets of up to 4096 frames each take at least a byte.
std::uint64_t MostFramesIn(std::uint64_t bytes, int format, std::uint32_t chans) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_ALAC_16:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32:
            return bytes > std::numeric_limits<std::uint64_t>::max() / 4096
                       ? std::numeric_limits<std::uint64_t>::max()
                       : bytes * 4096;
        default:
            return bytes > std::numeric_limits<std::uint64_t>::max() / 8
                       ? std::numeric_limits<std::uint64_t>::max()
                       : bytes * 8 / chans;
    }
}

// How a seek reaches a frame so that it hears what the linear read heard there.
enum class SeekWay {
    kByOffset,  // samples coded one by one: libsndfile seeks by byte offset
    kByBlock,   // blocks that each start the codec afresh: a seek well ahead, then a read
    kFromStart  // codec state that runs through the file: read again from the start
};

SeekWay SeekWayOf(int format) {
    const int container = format & SF_FORMAT_TYPEMASK;
    const bool common = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX ||
                        container == SF_FORMAT_RF64 || container == SF_FORMAT_W64 ||
                        container == SF_FORMAT_AIFF || container == SF_FORMAT_CAF ||
                        container == SF_FORMAT_AU;
    if (!common) return SeekWay::kFromStart;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return SeekWay::kByOffset;
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
            // Every block carries the predictor's state in its own header; only a short last
            // block, decoded over what the buffer held before, needs the block before it.
            return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX ||
                           container == SF_FORMAT_AIFF
                       ? SeekWay::kByBlock
                       : SeekWay::kFromStart;
        default:
            return SeekWay::kFromStart;
    }
}

// How far ahead of its frame a seek by block lands: more than the largest block these codings
// can state (a block align of 65535 bytes holds at most 131,065 frames), so that the read
// passes through the whole block before the frame's.
constexpr std::uint64_t kBlockSeekLead = std::uint64_t{1} << 18;

// The file's parts: its descriptor (-1 when the file is one part, which libsndfile opens by
// its path, as it would the file alone) and where each part lies.
struct Parts {
    std::string path;
    int fd = -1;
    std::vector<PartBytes> bytes;

    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() {
        if (fd >= 0) ::close(fd);
    }
};

// One part opened by libsndfile, with the window it reads through.
class OpenPart {
public:
    OpenPart() = default;
    OpenPart(const Parts& parts, std::size_t part, SF_INFO& info) {
        if (parts.fd < 0) {
            file_ = sf_open(parts.path.c_str(), SFM_READ, &info);
            return;
        }
        window_ = std::make_unique<PartWindow>();
        window_->fd = parts.fd;
        window_->bytes = parts.bytes[part];
        file_ = OpenWindow(*window_, info);
    }
    OpenPart(OpenPart&& o) noexcept
        : window_(std::move(o.window_)), file_(std::exchange(o.file_, nullptr)) {}
    OpenPart& operator=(OpenPart&& o) noexcept {
        if (this != &o) {
            Close();
            window_ = std::move(o.window_);
            file_ = std::exchange(o.file_, nullptr);
        }
        return *this;
    }
    ~OpenPart() { Close(); }
    SNDFILE* File() const { return file_; }

private:
    void Close() {
        if (file_ != nullptr) sf_close(file_);
        file_ = nullptr;
    }
    std::unique_ptr<PartWindow> window_;
    SNDFILE* file_ = nullptr;
};

// The length a part states, bounded by what its bytes can hold; 0 when it states none.
std::uint64_t PartFrames(const SF_INFO& info, const PartBytes& bytes) {
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(info.frames),
                                   MostFramesIn(bytes.end - bytes.begin, info.format,
                                                static_cast<std::uint32_t>(info.channels)));
}

class SndfileDecoder final : public Decoder {
public:
    // `frames` holds each part's length (0 for a part that adds nothing); `first` is the first
    // part, open.
    SndfileDecoder(std::unique_ptr<Parts> parts, std::vector<std::uint64_t> frames,
                   const SF_INFO& info, OpenPart first)
        : parts_(std::move(parts)),
          partFrames_(std::move(frames)),
          format_(info.format),
          floatPath_(NeedsFloatPath(info.format)),
          seekWay_(SeekWayOf(info.format)),
          open_(std::move(first)) {
        rate_ = static_cast<std::uint32_t>(info.samplerate);
        chans_ = static_cast<std::uint32_t>(info.channels);
        for (const std::uint64_t f : partFrames_) frames_ += f;
        if (floatPath_) sf_command(open_.File(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    }

protected:
    std::size_t ReadRaw(std::int16_t* out, std::size_t frames) override {
        while (inPart_ >= partFrames_[part_]) {
            if (part_ + 1 >= partFrames_.size() || !Enter(part_ + 1)) return 0;
        }
        frames = static_cast<std::size_t>(
            std::min<std::uint64_t>(frames, partFrames_[part_] - inPart_));
        std::size_t n = 0;
        if (!dry_) {
            n = ReadSndfile(open_.File(), floatPath_, scratch_, chans_, out, frames);
            dry_ = n == 0;
        }
        if (n == 0) {
            // Some of libsndfile's readers stop short of the length it stated (after a seek,
            // or on a damaged block): silence stands for the rest of the part, so that the
            // length holds (it was bounded at open by what the part's bytes can hold).
            std::fill_n(out, frames * chans_, std::int16_t{0});
            n = frames;
        }
        inPart_ += n;
        return n;
    }

    bool SeekRaw(std::uint64_t frame) override {
        std::size_t part = 0;
        while (part + 1 < partFrames_.size() && frame >= partFrames_[part]) {
            frame -= partFrames_[part];
            ++part;
        }
        const std::uint64_t land =
            seekWay_ == SeekWay::kByOffset  ? frame
            : seekWay_ == SeekWay::kByBlock ? frame - std::min(frame, kBlockSeekLead)
                                            : 0;
        if (land > 0 && (part == part_ || Enter(part)) &&
            sf_seek(open_.File(), static_cast<sf_count_t>(land), SEEK_SET) ==
                static_cast<sf_count_t>(land)) {
            dry_ = false;
            inPart_ = land;
            PassOver(frame - land);
            return true;
        }
        // Other readers may refuse to seek in a damaged block (GSM 6.10, the ADPCMs, SDS) or
        // land with other samples than the linear read heard there (codec state that runs
        // through the file): the part is read again from its start up to the frame, as the
        // linear read went.
        if (!Enter(part)) return false;
        PassOver(frame);
        return true;
    }

private:
    // Reads `frames` frames of the open part and drops them.
    void PassOver(std::uint64_t frames) {
        if (frames == 0) return;
        std::vector<std::int16_t> passed(std::size_t{4096} * chans_);
        for (std::uint64_t left = frames; left > 0;)
            left -= ReadRaw(passed.data(),
                            static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096)));
    }

    // Opens a part afresh at its start; false (the open part unchanged) when libsndfile now
    // refuses it or finds another format there (the file changed since it was opened).
    bool Enter(std::size_t part) {
        SF_INFO info{};
        OpenPart again(*parts_, part, info);
        if (again.File() == nullptr) return false;
        if (info.format != format_ || static_cast<std::uint32_t>(info.channels) != chans_)
            return false;
        open_ = std::move(again);
        if (floatPath_) sf_command(open_.File(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        part_ = part;
        inPart_ = 0;
        dry_ = false;
        return true;
    }

    std::unique_ptr<Parts> parts_;
    std::vector<std::uint64_t> partFrames_;
    int format_;
    bool floatPath_;
    SeekWay seekWay_;
    OpenPart open_;
    std::size_t part_ = 0;
    std::uint64_t inPart_ = 0;  // frames delivered from the open part
    bool dry_ = false;          // the library has delivered all it will from the open part
    std::vector<float> scratch_;
};

// The file's parts; a file that is not joined is one part, opened by its path.
std::unique_ptr<Parts> PartsOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0) return nullptr;
    auto parts = std::make_unique<Parts>();
    parts->path = path;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    parts->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (parts->fd >= 0) parts->bytes = FindParts(parts->fd, size);
    if (parts->bytes.size() <= 1) {
        if (parts->fd >= 0) ::close(parts->fd);
        parts->fd = -1;
        parts->bytes = {{0, size}};
    }
    return parts;
}

// The first part of a joined file that libsndfile refuses leaves the file to be read whole,
// as it is read alone.
OpenPart OpenFirst(Parts& parts, SF_INFO& info) {
    OpenPart first(parts, 0, info);
    if (first.File() != nullptr || parts.fd < 0) return first;
    ::close(parts.fd);
    parts.fd = -1;
    parts.bytes = {{0, parts.bytes.back().end}};
    info = SF_INFO{};
    return OpenPart(parts, 0, info);
}

}  // namespace

bool ProbeSndfile(const std::string& path, SF_INFO& info) {
    if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info)) {
        sf_close(f);
        return true;
    }
    std::unique_ptr<Parts> parts = PartsOf(path);
    if (!parts || parts->fd < 0) return false;
    info = SF_INFO{};
    return OpenPart(*parts, 0, info).File() != nullptr;
}

std::unique_ptr<Decoder> OpenSndfile(const std::string& path) {
    std::unique_ptr<Parts> parts = PartsOf(path);
    if (!parts) return nullptr;
    SF_INFO info{};
    OpenPart first = OpenFirst(*parts, info);
    if (first.File() == nullptr) return nullptr;
    if (!PlausibleFormat(static_cast<std::uint64_t>(std::max(info.samplerate, 0)),
                         static_cast<std::uint64_t>(std::max(info.channels, 0))))
        return nullptr;
    // The formats read here state their length in the header, and libsndfile bounds it by
    // what the file holds for most of them; one that states none is not read. Some of its
    // readers believe the header (and go on delivering past the data): no length goes beyond
    // what the part's bytes can hold.
    // A first part of no sound (an empty file joined ahead of others) adds nothing.
    if (info.frames == SF_COUNT_MAX) return nullptr;
    std::vector<std::uint64_t> frames{PartFrames(info, parts->bytes[0])};
    std::uint64_t total = frames[0];
    for (std::size_t i = 1; i < parts->bytes.size(); ++i) {
        SF_INFO next{};
        const OpenPart part(*parts, i, next);
        if (part.File() == nullptr || next.format != info.format ||
            next.samplerate != info.samplerate || next.channels != info.channels ||
            next.frames == SF_COUNT_MAX)
            break;
        const std::uint64_t n = PartFrames(next, parts->bytes[i]);
        if (__builtin_add_overflow(total, n, &total)) break;
        frames.push_back(n);
    }
    if (total == 0) return nullptr;
    return std::make_unique<SndfileDecoder>(std::move(parts), std::move(frames), info,
                                            std::move(first));
}

}  // namespace tamberlo::audio
