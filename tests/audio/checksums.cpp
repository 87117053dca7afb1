/*
 * Computes the Ogg page CRC-32 and the FLAC CRC-8 and CRC-16 bit by bit, high bit first, and
 * writes them into the caller's buffer in place. RepairOggChecksums finds pages by their "OggS"
 * marker, sizes each from its segment table and restamps it. RepairFlacChecksums steps over the
 * metadata blocks, records each offset where FlacHeaderLength accepts a header, and passes the
 * span up to the next one to RepairFlacFrame. No state is shared between calls.
 */
#include "checksums.h"

#include <cstring>
#include <vector>

namespace audiotest {

// Length of the FLAC frame header that starts at `d` (its CRC-8 byte included), or 0 when
// the bytes there are not one.
std::size_t FlacHeaderLength(const unsigned char* d, std::size_t n) {
    // Needs 6 bytes: sync 0xFF then 0xF8 or 0xF9, since the mask drops the blocking-strategy bit.
    if (n < 6 || d[0] != 0xFF || (d[1] & 0xFE) != 0xF8) return 0;
    const int blockCode = d[2] >> 4;
    const int rateCode = d[2] & 0x0F;
    const int chanCode = d[3] >> 4;
    const int bpsCode = (d[3] >> 1) & 0x07;
    // Rejects the reserved codes: block size 0, rate 15, channel codes above 10, sample size 3 and
    // a set reserved bit.
    if (blockCode == 0 || rateCode == 15 || chanCode > 10 || bpsCode == 3 || (d[3] & 1) != 0)
        return 0;
    // The frame or sample number, coded like UTF-8 in up to 7 bytes.
    int extra = 0;
    // The lead byte gives the count of continuation bytes; e.g. 0xE2 matches 1110xxxx, so extra is
    // 2, and each of those bytes must be 10xxxxxx.
    const unsigned char lead = d[4];
    if (lead < 0x80) {
        extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
    } else if ((lead & 0xFC) == 0xF8) {
        extra = 4;
    } else if ((lead & 0xFE) == 0xFC) {
        extra = 5;
    } else if (lead == 0xFE) {
        extra = 6;
    } else {
        return 0;
    }
    std::size_t at = 5;
    for (int k = 0; k < extra; ++k, ++at)
        if (at >= n || (d[at] & 0xC0) != 0x80) return 0;
    // Block codes 6 and 7 add an 8- or 16-bit block size; rate code 12 adds one byte, 13 and 14
    // add two.
    if (blockCode == 6) at += 1;
    if (blockCode == 7) at += 2;
    if (rateCode == 12) at += 1;
    if (rateCode == 13 || rateCode == 14) at += 2;
    // The CRC-8 byte sits at `at`, so it must lie inside the n bytes.
    return at < n ? at + 1 : 0;
}

std::uint32_t OggCrc(const unsigned char* page, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(page[i]) << 24;
        // Polynomial 0x04C11DB7, starting from zero with no final inversion.
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::uint8_t FlacCrc8(const unsigned char* data, std::size_t size) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : crc << 1;
    }
    return static_cast<std::uint8_t>(crc);
}

std::uint16_t FlacCrc16Update(std::uint16_t crc, unsigned char byte) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int k = 0; k < 8; ++k)
        crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    return crc;
}

std::uint16_t FlacCrc16(const unsigned char* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = FlacCrc16Update(crc, data[i]);
    return crc;
}

void RepairOggChecksums(unsigned char* data, std::size_t size) {
    std::size_t at = 0;
    // 27 bytes is the fixed page header; byte 26 counts the lacing values, whose sum is the body
    // length.
    while (at + 27 <= size) {
        if (std::memcmp(data + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const std::size_t header = 27 + std::size_t{data[at + 26]};
        std::size_t body = 0;
        if (at + header <= size)
            for (std::size_t k = 27; k < header; ++k) body += data[at + k];
        if (at + header + body > size) {
            ++at;  // cut off: perhaps a page starts inside it
            continue;
        }
        unsigned char* crcField = data + at + 22;
        // The CRC is taken with its own field zeroed, then stored little-endian at offset 22.
        std::memset(crcField, 0, 4);
        const std::uint32_t crc = OggCrc(data + at, header + body);
        for (int k = 0; k < 4; ++k) crcField[k] = static_cast<unsigned char>(crc >> (8 * k));
        at += header + body;
    }
}

void RepairFlacChecksums(unsigned char* data, std::size_t size) {
    if (size < 4 || std::memcmp(data, "fLaC", 4) != 0) return;
    std::size_t at = 4;
    for (;;) {
        if (at + 4 > size) return;
        // The high bit marks the last metadata block; the next three bytes are its big-endian
        // length, e.g. 00 00 22 skips 4 + 34 bytes.
        const bool last = (data[at] & 0x80) != 0;
        at += 4 +
              ((std::size_t{data[at + 1]} << 16) | (std::size_t{data[at + 2]} << 8) | data[at + 3]);
        if (last) break;
    }
    std::vector<std::size_t> starts;
    for (std::size_t p = at; p < size;) {
        const std::size_t length = FlacHeaderLength(data + p, size - p);
        if (length == 0) {
            ++p;
            continue;
        }
        starts.push_back(p);
        p += length;
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t start = starts[i];
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : size;
        RepairFlacFrame(data + start, end - start);
    }
}

void RepairFlacFrame(unsigned char* data, std::size_t size) {
    const std::size_t header = FlacHeaderLength(data, size);
    if (header == 0) return;
    // The CRC-8 covers every header byte before its own.
    data[header - 1] = FlacCrc8(data, header - 1);
    if (size < header + 2) return;
    // Two bytes must follow the header; the CRC-16 covers all but the last two, stored big-endian.
    const std::uint16_t crc = FlacCrc16(data, size - 2);
    data[size - 2] = static_cast<unsigned char>(crc >> 8);
    data[size - 1] = static_cast<unsigned char>(crc);
}

}  // namespace audiotest
