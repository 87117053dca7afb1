// Small genuine files, written by the encoders libsndfile drives (libFLAC, libvorbis, libopus,
// LAME and its own PCM and ADPCM writers) from one deterministic sound: the seed files of the
// fuzz targets and the starting point of the damage targets, which must be the same bytes in
// the fuzzer and in the test suite that replays their findings.
//
// Threads: GenuineFiles makes its files once, on the first call; later calls from any thread
// read them. WriteSound may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

enum class FuzzFormat;

// A tone on each channel over a little noise, so that lossy coders have something to code and
// a stretch of it is found in one place only.
std::vector<short> SeedSound(int chans, int frames);

// Writes SeedSound in libsndfile's `format` (SF_FORMAT_*); false when that failed. An Ogg
// stream gets a fixed serial number (libsndfile picks a random one), so that the same call
// always writes the same bytes.
bool WriteSound(const std::string& path, int format, int rate, int chans, int frames);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The damage targets' genuine files of one format, a few seconds at most each.
const std::vector<std::string>& GenuineFiles(FuzzFormat f);

}  // namespace audiotest
