/*
 * Builds a FrameMap of a well-formed file by walking its codec units in a way that suits each
 * format. FLAC frames come from libFLAC's own frame-by-frame decode, Ogg pages and MP3 frames from
 * their headers, and WAV and AIFF blocks from their chunks. Each mapper records where the header
 * ends, then appends units in file order, carrying a running output count `out` that gives each
 * unit's [out0, out1). MapFrames picks the mapper and clips every unit's output to the decode
 * length the caller measured. DeclaredEnd reads a single unit's length from its own header, with
 * no map, so it also works on damaged bytes.
 */
#include "frame_map.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#include "decoder_checks.h"

namespace audiotest {

namespace {

// Reads `n` bytes from `at` as a big-endian number, so bytes 01 02 give 0x0102. Every call here
// passes an `n` of at most 4, so the value fits in 32 bits.
std::uint32_t Be(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The little-endian reading: the last byte goes in first and ends up highest, so bytes 01 02 give
// 0x0201.
std::uint32_t Le(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// FLAC: libFLAC itself tells where each frame ends and how many samples it holds.
struct FlacWalk {
    const std::string* bytes;
    // Counts the bytes handed to libFLAC so far. The tell callback reports it, and
    // get_decode_position turns it into the byte offset of the next frame.
    std::size_t at = 0;
    std::uint64_t samples = 0;  // of the last frame decoded
};

// libFLAC gets only read, tell, write and error callbacks, with no seek, length or eof, so it
// reads the string once, front to back.
FrameMap MapFlac(const std::string& bytes) {
    FrameMap map;
    FlacWalk walk{&bytes};
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* self) {
        auto* w = static_cast<FlacWalk*>(self);
        // Hands out what is left of the string, up to the buffer's size. With nothing left, it
        // reports the end of the stream, and process_single then decodes no frame.
        const std::size_t k = std::min(*n, w->bytes->size() - w->at);
        std::memcpy(buffer, w->bytes->data() + w->at, k);
        w->at += k;
        *n = k;
        return k == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const[],
                          void* self) {
        // Only the frame's block size is kept. The loop resets `samples` to 0 before each call, so
        // a call that decoded no frame can be seen.
        static_cast<FlacWalk*>(self)->samples = f->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto tell = [](const FLAC__StreamDecoder*, FLAC__uint64* at, void* self) {
        *at = static_cast<FlacWalk*>(self)->at;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    };
    // init_stream requires an error callback. This one does nothing.
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_stream(dec, read, nullptr, tell, nullptr, nullptr, write,
                                         nullptr, error,
                                         &walk) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        FLAC__stream_decoder_process_until_end_of_metadata(dec)) {
        FLAC__uint64 pos = 0;
        // After the metadata, the decode position is the byte offset of the first frame, so
        // everything before it is the header.
        FLAC__stream_decoder_get_decode_position(dec, &pos);
        map.header = pos;
        std::uint64_t out = 0;
        for (;;) {
            walk.samples = 0;
            // Stops when the call fails or when no frame reached the write callback, as happens at
            // the end of the stream.
            if (!FLAC__stream_decoder_process_single(dec) || walk.samples == 0) break;
            FLAC__uint64 end = 0;
            if (!FLAC__stream_decoder_get_decode_position(dec, &end)) break;
            // A FLAC frame decodes on its own, so it depends only on its own bytes [pos, end).
            // With 4096-sample blocks, for example, the third frame covers output [8192, 12288).
            map.units.push_back({pos, end, pos, out, out + walk.samples});
            out += walk.samples;
            pos = end;
        }
    }
    FLAC__stream_decoder_delete(dec);
    return map;
}

// Ogg: pages, each decoding up to its granule position (less Opus's pre-skip). The header
// pages are those before the first page that ends a packet of sound.
FrameMap MapOgg(const std::string& bytes, bool opus, std::uint64_t decodedFrames) {
    FrameMap map;
    std::uint64_t preSkip = 0;
    std::uint64_t out = 0;
    // Pages count as header until this many packets have ended on them.
    int headerPackets = opus ? 2 : 3;
    for (std::size_t at = 0; at + 27 <= bytes.size();) {
        if (bytes.compare(at, 4, "OggS") != 0) return {};
        // Byte 26 of a page header holds the number of lacing values. The segment table follows
        // the 27-byte fixed header.
        const std::size_t segs = static_cast<unsigned char>(bytes[at + 26]);
        std::size_t body = 0;
        int packets = 0;
        for (std::size_t k = 0; k < segs; ++k) {
            const auto lace = static_cast<unsigned char>(bytes[at + 27 + k]);
            body += lace;
            // A lacing value under 255 ends a packet, while 255 continues the packet into the next
            // segment. So `packets` counts the packets that end on this page.
            if (lace < 255) ++packets;
        }
        const std::size_t end = at + 27 + segs + body;
        // On the first page, the Opus ID header's pre-skip is a 16-bit little-endian field 10
        // bytes into the packet.
        if (opus && at == 0) preSkip = Le(bytes, at + 27 + segs + 10, 2);
        // The granule position is 64 bits, little-endian, at byte 6 of the page header, read here
        // as two 32-bit halves.
        const std::uint64_t granule = Le(bytes, at + 6, 4) | (std::uint64_t{Le(bytes, at + 10, 4)} << 32);
        if (headerPackets > 0) {
            // A page that ends more packets than the headers still need is still header. For
            // Vorbis with 1 packet on the first page and 2 on the second, the count goes 3, 2, 0,
            // so the third page is the first unit.
            headerPackets -= packets;
            map.header = end;
        } else {
            // The page's sound ends at its granule less the pre-skip, and never past the measured
            // decode. Taking the max with `out` keeps out1 at or above out0, so no range runs
            // backwards.
            const std::uint64_t to =
                std::min(decodedFrames, granule > preSkip ? granule - preSkip : 0);
            map.units.push_back({at, end, at, out, std::max(out, to)});
            out = std::max(out, to);
        }
        at = end;
    }
    // Vorbis loses the packet after a lost one (its overlap); Opus settles within the pre-roll
    // its seeks decode.
    map.unitsAfter = 1;
    if (opus) map.settle = 24000;
    return map;
}

// The length of the MPEG audio layer III frame whose header starts at `at`; 0 when none does.
std::size_t Mp3FrameSize(const std::string& bytes, std::size_t at) {
    static const int kBitrates[2][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRates[3] = {44100, 48000, 32000};
    if (at + 4 > bytes.size()) return 0;
    const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
    const auto b2 = static_cast<unsigned char>(bytes[at + 2]);
    if (static_cast<unsigned char>(bytes[at]) != 0xFF || (b1 & 0xE0) != 0xE0 ||
        ((b1 >> 1) & 3) != 1)
        return 0;
    const int version = (b1 >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const bool mpeg1 = version == 3;
    // Bit-rate index 15 is refused here. Index 0 gives 0 from the table and is refused below,
    // together with the reserved version 1 and sample-rate index 3.
    if ((b2 >> 4) == 15) return 0;
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][b2 >> 4];
    const int rateIndex = (b2 >> 2) & 3;
    if (bitrate == 0 || rateIndex == 3 || version == 1) return 0;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it, so rate index 0 gives 44100, 22050
    // or 11025.
    const int rate = kRates[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    // At 128 kbps and 44100 Hz MPEG-1, for example, 144000·128/44100 gives 417 bytes, or 418 with
    // the padding bit set.
    return (mpeg1 ? 144000 : 72000) * static_cast<std::size_t>(bitrate) / rate + ((b2 >> 1) & 1);
}

// MPEG audio layer III frames after an ID3v2 tag and the encoder's Info frame.
FrameMap MapMp3(const std::string& bytes, std::uint64_t decodedFrames) {
    FrameMap map;
    std::size_t at = 0;
    // The ID3v2 size is four bytes of seven bits each, counted after the 10-byte tag header. Bytes
    // 00 00 02 01, for example, give 10 + 257 = 267.
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0)
        at = 10 + ((Be(bytes, 6, 1) << 21) | (Be(bytes, 7, 1) << 14) | (Be(bytes, 8, 1) << 7) |
                   Be(bytes, 9, 1));
    std::uint64_t skip = 0;
    std::uint64_t spf = 1152;
    // The main data of the frames so far, as [first byte, end) in the file, to walk back
    // through for each frame's reservoir.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> data;
    std::uint64_t out = 0;
    bool first = true;
    while (at + 4 <= bytes.size()) {
        // No layer III header: the end (an ID3v1 tag).
        const std::size_t size = Mp3FrameSize(bytes, at);
        if (size == 0) break;
        const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
        const auto b3 = static_cast<unsigned char>(bytes[at + 3]);
        const int version = (b1 >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const bool mpeg1 = version == 3;
        const bool mono = (b3 >> 6) == 3;
        spf = mpeg1 ? 1152 : 576;
        // The side info follows the 4-byte header, plus a 2-byte CRC when the protection bit is 0.
        const std::size_t side = at + 4 + ((b1 & 1) == 0 ? 2 : 0);
        const std::size_t sideSize = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        // Stops at a frame that runs past the file or is too short to hold its side info.
        if (at + size > bytes.size() || side + sideSize > at + size) break;
        if (first) {
            first = false;
            const std::size_t tag = side + sideSize;
            // An Info or Xing tag right after the first frame's side info marks a frame with no
            // sound, which joins the header. When its LAME block fits, `skip` is the top 12 bits
            // of the two bytes at offset 21, plus 529.
            if (bytes.compare(tag, 4, "Info") == 0 || bytes.compare(tag, 4, "Xing") == 0) {
                const std::size_t lame = bytes.find("LAME", tag);
                if (lame != std::string::npos && lame + 24 <= at + size)
                    skip = (Be(bytes, lame + 21, 2) >> 4) + 529;
                map.header = at + size;
                at += size;
                continue;
            }
            map.header = at;
        }
        // main_data_begin: how many bytes of the frames before this one its main data starts.
        std::uint64_t back = mpeg1 ? Be(bytes, side, 2) >> 7 : Be(bytes, side, 1);
        std::uint64_t from = side + sideSize;
        // Walks back through earlier frames' main data, newest first, taking from each what `back`
        // still needs. For example, with back 300 and the previous two frames holding 200 and 400
        // bytes, it takes 200 then 100. So `from` ends 100 bytes before the end of the older
        // frame's main data.
        for (auto it = data.rbegin(); back > 0 && it != data.rend(); ++it) {
            const std::uint64_t k = std::min(back, it->second - it->first);
            from = it->second - k;
            back -= k;
        }
        // The frame's own main data is recorded only after the walk, so a frame never borrows from
        // itself.
        data.emplace_back(side + sideSize, at + size);
        // The output of a frame overlaps the one before it (the transform's second half).
        const std::uint64_t dependsFrom =
            map.units.empty() ? from : std::min(from, map.units.back().dependsFrom);
        // Output is shifted back by `skip` and clamped at 0 and at the decode length. With skip
        // 1105 and spf 1152, for example, frame 0 gives [0, 47) and frame 1 gives [47, 1199).
        const std::uint64_t out1 = std::min(decodedFrames, (out + spf > skip ? out + spf - skip : 0));
        const std::uint64_t out0 = std::min(decodedFrames, out > skip ? out - skip : 0);
        // `from` lies past the frame's first byte when nothing is borrowed, so it is capped at
        // `at`.
        map.units.push_back({at, at + size, std::min<std::uint64_t>(dependsFrom, at), out0, out1});
        out += spf;
        at += size;
    }
    map.unitsBefore = 1;
    map.unitsAfter = 1;
    // Uses the last frame's spf, so a file of MPEG-1 frames gets 2·1152 + 1105 = 3409.
    map.edgeSlack = 2 * spf + 1105;
    return map;
}

// WAV and AIFF with PCM or IMA ADPCM: the data chunk in blocks.
FrameMap MapPlain(const std::string& bytes) {
    FrameMap map;
    if (bytes.size() < 12) return map;
    const bool riff = bytes.compare(0, 4, "RIFF") == 0;
    const bool form = bytes.compare(0, 4, "FORM") == 0;
    if (!riff && !form) return map;
    std::uint64_t blockBytes = 0, blockFrames = 1, dataAt = 0, dataSize = 0;
    // Chunks follow the 12-byte RIFF or FORM header. Their sizes are little-endian in RIFF and
    // big-endian in FORM.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint64_t n = riff ? Le(bytes, at + 4, 4) : Be(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (riff && id == "fmt " && body + 16 <= bytes.size()) {
            // Bytes 12–13 of the fmt chunk give the block align. For format tag 0x11, IMA ADPCM,
            // bytes 18–19 give the frames per block; other formats keep one frame per block.
            blockBytes = Le(bytes, body + 12, 2);
            if (Le(bytes, body, 2) == 0x11 && body + 20 <= bytes.size())
                blockFrames = Le(bytes, body + 18, 2);
        } else if (form && id == "COMM" && body + 8 <= bytes.size()) {
            // A COMM chunk gives channels times whole bytes per sample, with bits rounded up, so 1
            // channel of 16 bits gives 2.
            blockBytes = Be(bytes, body, 2) * ((Be(bytes, body + 6, 2) + 7) / 8);
        } else if (riff && id == "data") {
            dataAt = body;
            dataSize = n;
        } else if (form && id == "SSND") {
            // The SSND body starts with 8 bytes of offset and block size before the samples.
            dataAt = body + 8;
            dataSize = n - 8;
        }
        // Chunks are padded to an even length.
        at = body + n + (n & 1);
    }
    // With no block size, no data chunk, or data running past the file, the map has no units.
    if (blockBytes == 0 || dataAt == 0 || dataAt + dataSize > bytes.size()) return map;
    map.header = dataAt;
    std::uint64_t out = 0;
    // Only whole blocks become units, so a partial last block is left out.
    for (std::uint64_t at = dataAt; at + blockBytes <= dataAt + dataSize; at += blockBytes) {
        map.units.push_back({at, at + blockBytes, at, out, out + blockFrames});
        out += blockFrames;
    }
    return map;
}

}  // namespace

std::uint64_t DeclaredEnd(FuzzFormat format, const std::string& bytes, std::uint64_t at) {
    if (format == FuzzFormat::kVorbis || format == FuzzFormat::kOpus) {
        // Returns `at` itself when no page header fits or starts there.
        if (at + 27 > bytes.size() || bytes.compare(at, 4, "OggS") != 0) return at;
        const std::size_t segs = static_cast<unsigned char>(bytes[at + 26]);
        // The segment table must fit, but the body may run past the file: the result is what the
        // header declares.
        if (at + 27 + segs > bytes.size()) return at;
        std::uint64_t body = 0;
        for (std::size_t k = 0; k < segs; ++k) body += static_cast<unsigned char>(bytes[at + 27 + k]);
        return at + 27 + segs + body;
    }
    // Mp3FrameSize gives 0 when no valid header starts there, which makes the result `at`.
    if (format == FuzzFormat::kMp3) return at + Mp3FrameSize(bytes, at);
    // FLAC and the plain formats declare no unit length here.
    return at;
}

FrameMap MapFrames(FuzzFormat format, const std::string& bytes, std::uint64_t decodedFrames) {
    FrameMap map;
    switch (format) {
        case FuzzFormat::kFlac:
            map = MapFlac(bytes);
            break;
        case FuzzFormat::kVorbis:
        case FuzzFormat::kOpus:
            map = MapOgg(bytes, format == FuzzFormat::kOpus, decodedFrames);
            break;
        case FuzzFormat::kMp3:
            map = MapMp3(bytes, decodedFrames);
            break;
        case FuzzFormat::kPlain:
            map = MapPlain(bytes);
            break;
    }
    // Clipped again here because MapFlac and MapPlain count output from the file's structure, not
    // from the measured decode.
    for (CodecUnit& u : map.units) {
        u.out0 = std::min(u.out0, decodedFrames);
        u.out1 = std::min(u.out1, decodedFrames);
    }
    return map;
}

}  // namespace audiotest
