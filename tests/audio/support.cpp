/*
 * Helpers shared by the audio tests: they find fixtures, make scratch directories, read and write
 * PCM with libsndfile, pull 16-bit data out of BASS channels, and compare signals by correlation,
 * peak frequency and sample difference. They also take FLAC and Ogg files apart and put them back
 * together, so a test can damage or misstate one field and still get a well-formed file.
 * ReadFlacFrames splits a FLAC file into its metadata head and its frames. WriteFlacFrames
 * rebuilds every frame header and CRC from the edited fields. ReadOggPages and WriteOggPages do
 * the same for Ogg pages, giving each rewritten page a fresh checksum.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace audiotest {

// The directory comes from the TAMBERLO_AUDIO_FIXTURES macro; whether the file exists is not
// checked here.
std::string Fixture(const std::string& name) {
    return std::string(TAMBERLO_AUDIO_FIXTURES) + "/" + name;
}

// The name joins the process id and a random number, so parallel test processes and several
// scratch directories in one process are unlikely to share a path.
ScratchDir::ScratchDir() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("tamberlo-audio-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
}

// The error_code overload is used so that a failed removal does not throw out of a destructor; the
// directory goes together with everything written into it.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Reads in chunks of 4096 frames and appends only n × channels samples per chunk, so a short last
// chunk adds no stale data; samples stay interleaved.
Pcm ReadReference(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) throw std::runtime_error("reference unreadable: " + path);
    Pcm p;
    p.rate = info.samplerate;
    p.chans = info.channels;
    std::vector<std::int16_t> buf(4096 * info.channels);
    sf_count_t n;
    while ((n = sf_readf_short(f, buf.data(), 4096)) > 0)
        p.samples.insert(p.samples.end(), buf.begin(), buf.begin() + n * info.channels);
    sf_close(f);
    return p;
}

// The function-local static reads the fixture on the first call and returns the same object after
// that; if that first read throws, the next call tries again.
const Pcm& Source() {
    static const Pcm pcm = ReadReference(Fixture("stereo.wav"));
    return pcm;
}

void WriteFloatWav(const std::string& path, int rate, int chans, const std::vector<float>& v,
                   int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = chans;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    // Values beyond full scale must reach the file as they are.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    // The count given to sf_write_float is in samples, not frames, so `v` holds interleaved
    // samples.
    sf_write_float(f, v.data(), static_cast<sf_count_t>(v.size()));
    sf_close(f);
}

void WriteShortFile(const std::string& path, int rate, int chans,
                    const std::vector<std::int16_t>& s, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = chans;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // `n` counts samples, and sf_write_short also counts samples, so the two can be compared
    // directly for a short write.
    const sf_count_t n = static_cast<sf_count_t>(s.size());
    const sf_count_t written = sf_write_short(f, s.data(), n);
    sf_close(f);
    if (written != n) throw std::runtime_error("short write to " + path);
}

// Opens the file as a decode-only stream, which the caller pulls with BASS_ChannelGetData; BASS
// returns 0 when the file cannot be opened.
HSTREAM OpenDecode(const std::string& path) {
    return BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
}

// `block` is in bytes and the buffer holds block / 2 samples; for example, Stretched passes 22050
// × 4 = 88200 bytes, which is 22050 stereo frames. Reading stops on an error or a zero return, and
// the guard caps the loop at a million reads so that a stream that never ends cannot hang the
// test.
std::vector<std::int16_t> PullAll(DWORD handle, DWORD block) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buf(block / 2);
    for (int guard = 0; guard < 1000000; ++guard) {
        const DWORD got = BASS_ChannelGetData(handle, buf.data(), block);
        if (got == BASS_DWORD_ERROR || got == 0) break;
        if (got > block) throw std::runtime_error("GetData delivered more than asked");
        out.insert(out.end(), buf.begin(), buf.begin() + got / 2);
    }
    return out;
}

// Picks every chans-th sample starting at `ch`; for stereo with ch = 1 that is indices 1, 3, 5,
// and so on.
std::vector<double> ChannelOf(const std::vector<std::int16_t>& s, int chans, int ch) {
    std::vector<double> out;
    out.reserve(s.size() / chans);
    for (std::size_t i = ch; i < s.size(); i += chans) out.push_back(s[i]);
    return out;
}

// For each lag in [-maxLag, maxLag], the normalised correlation of a[i] with b[i + lag] is taken
// over the overlapping samples only. If b is a delayed by 3 samples, lag 3 gives 1.0. The start
// value of -2 is below any correlation, so the first lag is always taken, and the strict > keeps
// the smallest lag on a tie.
Alignment Align(const std::vector<double>& a, const std::vector<double>& b, long maxLag) {
    Alignment best{0, -2.0};
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (long i = 0; i < static_cast<long>(a.size()); ++i) {
            const long j = i + lag;
            if (j < 0 || j >= static_cast<long>(b.size())) continue;
            ab += a[i] * b[j];
            aa += a[i] * a[i];
            bb += b[j] * b[j];
        }
        // A side with no energy in the overlap gives 0 instead of a division by zero.
        const double c = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0.0;
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

// Evaluates a Hann-windowed DFT at every whole hertz from lo to hi and returns the frequency with
// the most power, so the resolution is 1 Hz. On a tie the lowest frequency wins; an empty signal
// returns lo.
double PeakFrequency(const std::vector<double>& x, int rate, double lo, double hi) {
    double bestF = 0, bestP = -1;
    const double n = static_cast<double>(x.size());
    for (double f = lo; f <= hi; f += 1.0) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);  // Hann
            re += w * x[i] * std::cos(2 * M_PI * f * i / rate);
            im -= w * x[i] * std::sin(2 * M_PI * f * i / rate);
        }
        const double p = re * re + im * im;
        if (p > bestP) {
            bestP = p;
            bestF = f;
        }
    }
    return bestF;
}

// ---- Damaged and misstated files ----------------------------------------------------------

std::vector<std::int16_t> SynthStereo(std::size_t frames) {
    // The generator always starts from the same seed, so every call yields the same samples. Left
    // is 440 Hz and right is 660 Hz, each at 0.35 of full scale, with ±0.075 of shared noise,
    // added on the left and subtracted on the right. The peak is 0.425 of full scale, so nothing
    // clips.
    std::vector<std::int16_t> s(frames * 2);
    std::uint32_t noise = 987654321u;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        // The unsigned arithmetic wraps modulo 2^32; only the top 16 bits are used as noise,
        // scaled to [-0.5, 0.5).
        noise = noise * 1664525u + 1013904223u;
        const double n = static_cast<double>(noise >> 16) / 65536.0 - 0.5;
        s[2 * i] = static_cast<std::int16_t>(
            std::lrint((0.35 * std::sin(2 * M_PI * 440 * t) + 0.15 * n) * 32767));
        s[2 * i + 1] = static_cast<std::int16_t>(
            std::lrint((0.35 * std::sin(2 * M_PI * 660 * t) - 0.15 * n) * 32767));
    }
    return s;
}

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // trunc replaces the whole file with the given bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes `total` into the 36-bit total-samples field of the STREAMINFO block, which follows the
// "fLaC" marker and the block's 4-byte header.
void PatchFlacTotal(const std::string& path, std::uint64_t total) {
    std::string b = ReadBytes(path);
    // A failed ASSERT returns from this function, which leaves the file unchanged.
    ASSERT_GT(b.size(), 42u);
    ASSERT_EQ(b.compare(0, 4, "fLaC"), 0);
    // The low 7 bits of the block header's first byte give the block type; the top bit, which
    // marks the last block, is masked off.
    ASSERT_EQ(b[4] & 0x7F, 0);  // STREAMINFO comes first
    // Byte 21 holds the low 4 bits of bits-per-sample in its upper nibble, which is kept, and the
    // top 4 bits of the total in its lower nibble. The low 32 bits then follow big-endian: a total
    // of 0x123456789 writes 1 into the nibble, then 23 45 67 89.
    const std::size_t at = 8 + 13;
    b[at] = static_cast<char>((b[at] & 0xF0) | ((total >> 32) & 0x0F));
    for (int k = 0; k < 4; ++k) b[at + 1 + k] = static_cast<char>(total >> (24 - 8 * k));
    WriteBytes(path, b);
}

namespace {

// STREAMINFO's bytes follow the "fLaC" marker and the block's 4-byte header; checks that
// they are there.
std::size_t StreamInfoAt(const std::string& b) {
    if (b.size() <= 42 || b.compare(0, 4, "fLaC") != 0 || (b[4] & 0x7F) != 0)
        throw std::runtime_error("no STREAMINFO where a FLAC file has it");
    // Always 8 once the checks pass; it throws instead of asserting because its callers need a
    // value back.
    return 8;
}

// Bytes of the tail that the block-size and rate codes call for.
std::size_t FlacTailBytes(const unsigned char (&codes)[2]) {
    const unsigned size = codes[0] >> 4;
    const unsigned rate = codes[0] & 0x0F;
    // Size code 6 adds an 8-bit block size less one and code 7 a 16-bit one; rate code 12 adds one
    // byte and codes 13 and 14 add two. For example, codes[0] = 0x7C gives 2 + 1 = 3 bytes.
    return (size == 6   ? 1
            : size == 7 ? 2
                        : 0) +
           (rate == 12                 ? 1
            : rate == 13 || rate == 14 ? 2
                                       : 0);
}

// The header is the sync byte, 0xF8 or 0xF9 for fixed or variable blocking, the two code bytes,
// the coded number and the tail, closed by FlacCrc8 of all the bytes before it.
std::string FlacHeader(const FlacFrame& f) {
    std::string h;
    h += static_cast<char>(0xFF);
    h += static_cast<char>(f.variable ? 0xF9 : 0xF8);
    h += static_cast<char>(f.codes[0]);
    h += static_cast<char>(f.codes[1]);
    // The number, UTF-8 coded: `more` continuation bytes of 6 bits after a lead byte.
    if (f.number < 0x80) {
        h += static_cast<char>(f.number);
    } else {
        // A lead byte with `more` continuation bytes carries 6 − more value bits, so 6 + 5 × more
        // bits fit in all; `more` grows until the number fits, up to 6.
        int more = 1;
        while (more < 6 && (f.number >> (5 * more + 6)) != 0) ++more;
        // The low byte of 0xFF00 >> (more + 1) has more + 1 leading ones. For example, 0x800 gives
        // more = 2 and the bytes E0 A0 80.
        h += static_cast<char>((0xFF00u >> (more + 1)) | (f.number >> (6 * more)));
        for (int k = more - 1; k >= 0; --k)
            h += static_cast<char>(0x80 | ((f.number >> (6 * k)) & 0x3F));
    }
    h += f.tail;
    h += static_cast<char>(FlacCrc8(h));
    return h;
}

// Parses the frame header at `at`; false when there is none. `length` gets its bytes.
bool ParseFlacHeader(const std::string& b, std::size_t at, FlacFrame& f, std::size_t& length) {
    if (at >= b.size()) return false;
    const auto* d = reinterpret_cast<const unsigned char*>(b.data()) + at;
    // A length of 0 counts as no header, as does a last byte that does not match FlacCrc8 of the
    // bytes before it.
    length = FlacHeaderLength(d, b.size() - at);
    if (length == 0 || FlacCrc8(d, length - 1) != d[length - 1]) return false;
    f.variable = (d[1] & 1) != 0;
    f.codes[0] = d[2];
    f.codes[1] = d[3];
    const unsigned lead = d[4];
    int ones = 0;  // leading one bits: 0 for a single byte, else the bytes in all
    while (ones < 8 && (lead & (0x80u >> ones)) != 0) ++ones;
    const int more = ones == 0 ? 0 : ones - 1;
    // The lead's value bits sit below its leading ones and the zero after them. Decoding E0 A0 80
    // gives ones = 3 and more = 2, then v = 0, then 0x20, then 0x800, which matches what
    // FlacHeader writes.
    std::uint64_t v = lead & (0x7Fu >> ones);
    for (int k = 0; k < more; ++k) v = (v << 6) | (d[5 + k] & 0x3F);
    f.number = v;
    const std::size_t tail = FlacTailBytes(f.codes);
    // The tail sits just before the CRC byte, so it is counted back from the end of the header.
    f.tail = b.substr(at + length - 1 - tail, tail);
    return true;
}

}  // namespace

void PatchFlacFormat(const std::string& path, std::uint32_t rate, std::uint32_t chans,
                     std::uint32_t bps) {
    std::string b = ReadBytes(path);
    // From STREAMINFO's 11th byte: 20 bits of rate, 3 of channels, 5 of bits per sample, then
    // the 36-bit total, whose top 4 bits share the fourth byte.
    const std::size_t at = StreamInfoAt(b) + 10;
    rate &= 0xFFFFF;
    // Channels and bits per sample are stored as one less; chans = 0 wraps to 7 through the mask.
    // For 44100 Hz stereo 16-bit the bytes are 0A C4 42, then F followed by the kept nibble.
    chans = (chans - 1) & 7;
    bps = (bps - 1) & 31;
    b[at] = static_cast<char>(rate >> 12);
    b[at + 1] = static_cast<char>(rate >> 4);
    b[at + 2] = static_cast<char>(((rate & 0xF) << 4) | (chans << 1) | (bps >> 4));
    b[at + 3] = static_cast<char>(((bps & 0xF) << 4) | (b[at + 3] & 0x0F));
    WriteBytes(path, b);
}

void PatchFlacBlockSizes(const std::string& path, std::uint16_t min, std::uint16_t max) {
    std::string b = ReadBytes(path);
    const std::size_t at = StreamInfoAt(b);
    // The minimum and maximum block sizes are STREAMINFO's first four bytes, each 16-bit
    // big-endian; nothing else changes.
    b[at] = static_cast<char>(min >> 8);
    b[at + 1] = static_cast<char>(min);
    b[at + 2] = static_cast<char>(max >> 8);
    b[at + 3] = static_cast<char>(max);
    WriteBytes(path, b);
}

std::uint32_t FlacFrame::BlockSize() const {
    const unsigned code = codes[0] >> 4;
    const auto t = [this](std::size_t i) { return static_cast<unsigned char>(tail[i]); };
    // Code 1 gives 192, codes 2 to 5 give 576 to 4608, codes 6 and 7 read the size less one from
    // the tail, and codes 8 to 15 give 256 to 32768.
    if (code == 1) return 192;
    if (code <= 5) return 576u << (code - 2);
    if (code == 6) return t(0) + 1u;
    if (code == 7) return (static_cast<std::uint32_t>(t(0)) << 8 | t(1)) + 1u;
    return 256u << (code - 8);
}

FlacFile ReadFlacFrames(const std::string& path) {
    const std::string b = ReadBytes(path);
    StreamInfoAt(b);
    FlacFile file;
    // Walks the metadata blocks after the marker: a set top bit ends the list, and the next three
    // bytes give the block length big-endian. `head` keeps all of it verbatim.
    std::size_t at = 4;
    for (bool last = false; !last;) {
        if (at + 4 > b.size()) throw std::runtime_error(path + ": metadata cut off");
        last = (b[at] & 0x80) != 0;
        at += 4 + ((std::size_t{static_cast<unsigned char>(b[at + 1])} << 16) |
                   (std::size_t{static_cast<unsigned char>(b[at + 2])} << 8) |
                   static_cast<unsigned char>(b[at + 3]));
    }
    file.head = b.substr(0, at);
    // A frame ends where the CRC-16 of its bytes, its own two included, comes out zero and the
    // next header, or the file's end, follows.
    while (at < b.size()) {
        FlacFrame f;
        std::size_t length = 0;
        if (!ParseFlacHeader(b, at, f, length))
            throw std::runtime_error(path + ": no frame header at " + std::to_string(at));
        std::uint16_t crc = 0;
        std::size_t end = at;
        for (; end < b.size(); ++end) {
            crc = FlacCrc16Update(crc, static_cast<unsigned char>(b[end]));
            // A zero CRC is only accepted after at least a header, one body byte and the two CRC
            // bytes. It also needs a parseable header, which checks its own CRC-8, or the file's
            // end right after it, so body bytes that happen to zero the CRC do not split a frame.
            if (crc != 0 || end + 1 - at < length + 3) continue;
            FlacFrame next;
            std::size_t nextLength = 0;
            if (end + 1 == b.size() || ParseFlacHeader(b, end + 1, next, nextLength)) break;
        }
        // The scan ran off the end without finding a boundary.
        if (end == b.size()) throw std::runtime_error(path + ": a frame is cut off");
        // The body leaves out the header and the two CRC bytes; WriteFlacFrames recomputes those.
        f.body = b.substr(at + length, end + 1 - at - length - 2);
        file.frames.push_back(std::move(f));
        at = end + 1;
    }
    return file;
}

// The head is written as it is. Each frame gets a header rebuilt by FlacHeader and a big-endian
// CRC-16 over its header and body, so an edited field or body still yields a frame whose checksum
// matches.
void WriteFlacFrames(const std::string& path, const FlacFile& file) {
    std::string out = file.head;
    for (const FlacFrame& f : file.frames) {
        const std::string frame = FlacHeader(f) + f.body;
        std::uint16_t crc = 0;
        for (unsigned char c : frame) crc = FlacCrc16Update(crc, c);
        out += frame;
        out += static_cast<char>(crc >> 8);
        out += static_cast<char>(crc);
    }
    WriteBytes(path, out);
}

std::vector<OggPage> ReadOggPages(const std::string& path) {
    const std::string b = ReadBytes(path);
    const auto u8 = [&b](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // Little-endian: the byte at the highest address is shifted in first.
    const auto le = [&u8](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | u8(at + k);
        return v;
    };
    std::vector<OggPage> pages;
    std::size_t at = 0;
    while (at < b.size()) {
        // Byte 26 is the segment count, and the sum of the lacing values is the body length; stray
        // bytes after the last page throw as well. The checksum at bytes 22 to 25 is not kept.
        if (at + 27 > b.size() || b.compare(at, 4, "OggS") != 0 || at + 27 + u8(at + 26) > b.size())
            throw std::runtime_error(path + ": not a sequence of whole pages");
        OggPage p;
        p.flags = u8(at + 5);
        p.granule = static_cast<std::int64_t>(le(at + 6, 8));
        p.serial = static_cast<std::uint32_t>(le(at + 14, 4));
        p.sequence = static_cast<std::uint32_t>(le(at + 18, 4));
        p.lacing = b.substr(at + 27, u8(at + 26));
        std::size_t body = 0;
        for (unsigned char v : p.lacing) body += v;
        const std::size_t bodyAt = at + 27 + p.lacing.size();
        if (bodyAt + body > b.size()) throw std::runtime_error(path + ": a page is cut off");
        p.body = b.substr(bodyAt, body);
        pages.push_back(std::move(p));
        at = bodyAt + body;
    }
    return pages;
}

// The lacing values are written as given and are not recomputed from the body, so the caller must
// keep them consistent with it. The segment count is one byte, which allows at most 255 lacing
// values.
void WriteOggPages(const std::string& path, const std::vector<OggPage>& pages) {
    std::string out;
    for (const OggPage& p : pages) {
        std::string h = "OggS";
        h += '\0';  // version
        h += static_cast<char>(p.flags);
        const auto put = [&h](std::uint64_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) h += static_cast<char>(v >> (8 * k));
        };
        put(static_cast<std::uint64_t>(p.granule), 8);
        put(p.serial, 4);
        put(p.sequence, 4);
        put(0, 4);  // the checksum, computed over the page with this field zero
        h += static_cast<char>(p.lacing.size());
        std::string page = h + p.lacing + p.body;
        // The checksum is taken over the whole page while its field is still zero, then stored
        // little-endian at bytes 22 to 25.
        const std::uint32_t crc = OggCrc(page);
        for (int k = 0; k < 4; ++k) page[22 + k] = static_cast<char>(crc >> (8 * k));
        out += page;
    }
    WriteBytes(path, out);
}

void PatchLastOggGranule(const std::string& path, std::int64_t granule) {
    // Every page is rewritten with a fresh checksum; only the last page's granule changes.
    auto pages = ReadOggPages(path);
    ASSERT_FALSE(pages.empty());
    pages.back().granule = granule;
    WriteOggPages(path, pages);
}

// Runs a command line; the raw little-endian 16-bit output file it wrote, read back.
std::vector<std::int16_t> DecodeWithTool(const std::string& command, const std::string& raw) {
    // stderr is discarded.
    const int rc = std::system((command + " 2>/dev/null").c_str());
    (void)rc;  // the reference decoders report a cut file as an error yet write what decoded
    const std::string bytes = ReadBytes(raw);
    // An odd trailing byte is dropped, a missing output gives an empty result, and the samples are
    // read in host byte order.
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// The size is checked before each read, so the result can exceed maxBytes by up to one block. With
// maxBytes 8000 and a 4000-byte block, three blocks (12000 bytes) are read. `ended` is true only
// when an error return comes while the channel is stopped.
Pulled PullAtMost(DWORD h, std::size_t maxBytes, DWORD block) {
    Pulled p;
    std::vector<std::int16_t> buf(block / 2);
    while (p.samples.size() * 2 <= maxBytes) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), block);
        if (got == BASS_DWORD_ERROR || got == 0) {
            p.ended = got == BASS_DWORD_ERROR && BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED;
            break;
        }
        p.samples.insert(p.samples.end(), buf.begin(), buf.begin() + got / 2);
    }
    return p;
}

// The largest difference between a[aFrom + i] and b[bFrom + i] for i < count; a sample that
// one of them lacks counts as a difference of 65536.
std::size_t MaxDifference(const std::vector<std::int16_t>& a, std::size_t aFrom,
                          const std::vector<std::int16_t>& b, std::size_t bFrom,
                          std::size_t count) {
    std::size_t worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // 65536 is larger than any real difference between two 16-bit samples, which is at most
        // 65535.
        if (aFrom + i >= a.size() || bFrom + i >= b.size()) return 65536;
        worst = std::max<std::size_t>(worst, std::abs(int(a[aFrom + i]) - int(b[bFrom + i])));
    }
    return worst;
}

// Each frame within the length is reached by a byte seek (frame × 2 × chans; frame 500 in stereo
// is byte 2000). Up to 1000 frames after it are then compared with the linear decoding; frames
// past the end are skipped.
void ExpectSeeksLand(DWORD h, const std::vector<std::int16_t>& linear,
                     const std::vector<std::size_t>& at, std::size_t tolerance,
                     std::size_t chans) {
    const std::size_t frames = linear.size() / chans;
    for (std::size_t frame : at) {
        if (frame >= frames) continue;
        SCOPED_TRACE("seek to " + std::to_string(frame));
        if (!BASS_ChannelSetPosition(h, frame * 2 * chans, BASS_POS_BYTE)) {
            ADD_FAILURE() << "seek refused";
            continue;
        }
        const Pulled part = PullAtMost(h, 2000 * 2 * chans, static_cast<DWORD>(2000 * chans));
        const std::size_t want = std::min<std::size_t>(frames - frame, 1000) * chans;
        if (part.samples.size() < want) {
            ADD_FAILURE() << "short read after the seek: " << part.samples.size();
            continue;
        }
        EXPECT_LE(MaxDifference(part.samples, 0, linear, frame * chans, want), tolerance);
    }
}

// libsndfile's own 16-bit reading of a float codec wraps overs round, so the reference is read
// as floats and converted by the rule: round(v * 32767), clipped.
std::vector<std::int16_t> ReadFloatReference(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // An unreadable file gives an empty vector instead of an exception.
    if (f == nullptr) return {};
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    std::vector<float> v(4096 * static_cast<std::size_t>(info.channels));
    std::vector<std::int16_t> s;
    sf_count_t n;
    while ((n = sf_readf_float(f, v.data(), 4096)) > 0) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * info.channels; ++i)
            s.push_back(static_cast<std::int16_t>(
                std::clamp<long>(std::lrint(double(v[i]) * 32767), -32768, 32767)));
    }
    sf_close(f);
    return s;
}

}  // namespace audiotest
