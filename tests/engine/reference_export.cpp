#include "tests/engine/reference_export.h"

#include <algorithm>

std::vector<std::int16_t> ReferenceExport::Trim(std::vector<std::int16_t> emitted) {
    emitted_ += static_cast<std::int64_t>(emitted.size() / 2);
    const auto drop = static_cast<std::size_t>(std::min<std::int64_t>(lead_, emitted.size() / 2));
    lead_ -= static_cast<std::int64_t>(drop);
    emitted.erase(emitted.begin(), emitted.begin() + static_cast<long>(2 * drop));
    return emitted;
}

std::vector<std::int16_t> ReferenceExport::Call(const std::vector<std::int16_t>& block,
                                                const ReferenceParams& p) {
    if (lead_ < 0) lead_ = p.N / 4;
    taken_ += static_cast<std::int64_t>(block.size() / 2);
    return Trim(ref_.Call(block, p));
}

std::vector<std::int16_t> ReferenceExport::Flush(const ReferenceParams& p) {
    if (lead_ < 0) lead_ = p.N / 4;
    // Every frame takes as many new sample frames as it emits, so the backlog is what was
    // given and not yet emitted; the carried quarter (or the silent quarter before the first
    // frame) comes out ahead of it.
    const std::int64_t backlog = taken_ - emitted_;
    if (backlog == 0 && emitted_ == 0) return {};
    const std::int64_t due = backlog + p.N / 4;
    std::vector<std::int16_t> out =
        ref_.Call(std::vector<std::int16_t>(static_cast<std::size_t>(2 * (due + p.N)), 0), p);
    out.resize(static_cast<std::size_t>(2 * due));
    out = Trim(std::move(out));
    ref_.ClearAll();
    taken_ = emitted_ = 0;
    lead_ = -1;
    return out;
}
