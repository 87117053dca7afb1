// The checksums of the containers the decoders read, for tests that rewrite files and for the
// fuzz targets, whose mutations must get past the checksums to reach the codecs' parsers.
// Plain functions of their arguments: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audiotest {

// The Ogg page checksum of `page` (whose own checksum field must be zero).
std::uint32_t OggCrc(const unsigned char* page, std::size_t size);
inline std::uint32_t OggCrc(const std::string& page) {
    return OggCrc(reinterpret_cast<const unsigned char*>(page.data()), page.size());
}

// The checksums of a FLAC frame: CRC-8 over its header, CRC-16 over the whole frame (a frame
// whose CRC-16 is right has a CRC-16 of zero over all its bytes, its own two included).
std::uint8_t FlacCrc8(const unsigned char* data, std::size_t size);
inline std::uint8_t FlacCrc8(const std::string& s) {
    return FlacCrc8(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
// Length of the FLAC frame header that starts at `d` (its CRC-8 byte included; the CRC-8 is
// not checked), or 0 when the bytes there are not one: no sync code, a reserved code, a
// number that is not coded right, or fewer than `n` bytes.
std::size_t FlacHeaderLength(const unsigned char* d, std::size_t n);
std::uint16_t FlacCrc16Update(std::uint16_t crc, unsigned char byte);
std::uint16_t FlacCrc16(const unsigned char* data, std::size_t size);

// Gives every whole page found in `data` the checksum of its contents. Bytes that do not form
// a whole page are left as they are.
void RepairOggChecksums(unsigned char* data, std::size_t size);

// Gives the FLAC frame that fills `data` (a header, then its subframes and its CRC-16) the
// checksums of its contents; bytes that start with no frame header are left as they are.
void RepairFlacFrame(unsigned char* data, std::size_t size);

// Gives every frame of a FLAC file the checksums of its contents. A frame reaches from a
// header that parses to the next one (or the file's end); the metadata blocks are passed over
// as their headers say.
void RepairFlacChecksums(unsigned char* data, std::size_t size);

}  // namespace audiotest
