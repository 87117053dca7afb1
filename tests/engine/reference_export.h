// The export path's shape around the transcription: what reaches the encoder when the engine
// is fed from a fresh start and flushed at the end. The quarter of silence that a fresh start
// emits first is left out, and the flush is the transcription fed with silence, cut where the
// input ended. Built on ReferenceEngine's public calls only.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/engine/reference_engine.h"

class ReferenceExport {
public:
    // One block handed to VRProc(0, ...): what it writes into the encoder.
    std::vector<std::int16_t> Call(const std::vector<std::int16_t>& block,
                                   const ReferenceParams& p);
    // VRFlush(0, ...) after the last block: what it writes into the encoder. Afterwards the
    // encoder has received exactly as many sample frames as the blocks held.
    std::vector<std::int16_t> Flush(const ReferenceParams& p);

private:
    std::vector<std::int16_t> Trim(std::vector<std::int16_t> emitted);

    ReferenceEngine ref_;
    std::int64_t taken_ = 0;    // sample frames given
    std::int64_t emitted_ = 0;  // sample frames the transcription emitted, silent quarter included
    std::int64_t lead_ = -1;    // sample frames of the silent quarter still to leave out
};
