#include "damage_checks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "decoder_checks.h"
#include "frame_map.h"
#include "genuine_files.h"
#include "tests/audio/checksums.h"

namespace audiotest {

namespace {

enum Kind { kFlip, kZero, kRandomise, kDelete, kInsert, kJoin, kRenumber, kKinds = 8 };

// A genuine file, its decode and where its sound lies.
struct Genuine {
    const std::string* bytes = nullptr;
    std::string failure;  // of its own decode: a fault of the decoder on a clean file
    Decoded decoded;
    FrameMap map;
    std::uint64_t Frames() const { return decoded.frames; }
};

const Genuine& GenuineOf(FuzzFormat format, std::size_t index, const std::string& scratch) {
    static std::mutex mutex;
    static std::map<std::pair<FuzzFormat, std::size_t>, Genuine> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(format, index);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    Genuine& g = cache[key];
    g.bytes = &GenuineFiles(format)[index];
    const auto* data = reinterpret_cast<const unsigned char*>(g.bytes->data());
    g.failure = CheckDecoding(data, g.bytes->size(), scratch, &g.decoded, UINT64_MAX);
    if (g.failure.empty() && !g.decoded.opened) g.failure = "it does not open";
    g.map = MapFrames(format, *g.bytes, g.decoded.frames);
    if (g.failure.empty() && g.map.units.empty()) g.failure = "its frames cannot be mapped";
    return g;
}

// Bytes from a seed, for the randomised and inserted stretches the input does not spell out.
std::string Noise(std::size_t n, std::uint64_t seed) {
    std::string out(n, '\0');
    std::uint64_t s = seed | 1;
    for (char& c : out) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        c = static_cast<char>(s >> 56);
    }
    return out;
}

// The number of a FLAC frame coded as its header codes it (like UTF-8, up to 31 bits).
std::string CodedNumber(std::uint32_t v) {
    if (v < 0x80) return std::string(1, static_cast<char>(v));
    int extra = v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : 5;
    std::string out(1, static_cast<char>((0xFF00 >> (extra + 1)) | (v >> (6 * extra))));
    for (int k = extra - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((v >> (6 * k)) & 0x3F));
    return out;
}

// Gives FLAC frames numbered from `first` new numbers (base + i * step); each renumbered frame
// gets its checksums mended.
std::string Renumber(const Genuine& g, std::size_t first, std::size_t count, std::uint32_t base,
                     int step) {
    const std::string& in = *g.bytes;
    const auto& units = g.map.units;
    std::string out = in.substr(0, units[first].begin);
    for (std::size_t i = first; i < units.size(); ++i) {
        const CodecUnit& u = units[i];
        std::string frame = in.substr(u.begin, u.end - u.begin);
        if (i < first + count) {
            const auto* d = reinterpret_cast<const unsigned char*>(frame.data());
            if (FlacHeaderLength(d, frame.size()) != 0) {
                // The coded number's length, from the ones that lead its first byte.
                std::size_t len = 1;
                if (d[4] >= 0xC0)
                    while (len < 7 && (d[4] & (0x80 >> len)) != 0) ++len;
                const auto number = static_cast<std::uint32_t>(
                    (base + static_cast<std::int64_t>(i - first) * step) & 0x7FFFFFFF);
                frame.replace(4, len, CodedNumber(number));
                RepairFlacFrame(reinterpret_cast<unsigned char*>(frame.data()), frame.size());
            }
        }
        out += frame;
    }
    return out + in.substr(units.back().end);
}

// Mends the checksums of what the damage touched: the Ogg pages, or the FLAC frames from the
// one holding `from` to the one holding `to` (as one frame now: the damage may have moved the
// boundary between them).
void MendChecksums(FuzzFormat format, const Genuine& g, std::string& out, std::uint64_t from,
                   std::uint64_t to) {
    auto* d = reinterpret_cast<unsigned char*>(out.data());
    if (format == FuzzFormat::kVorbis || format == FuzzFormat::kOpus) {
        RepairOggChecksums(d, out.size());
        return;
    }
    if (format != FuzzFormat::kFlac || from < g.map.header) return;
    const auto& units = g.map.units;
    const auto holding = [&](std::uint64_t at) {
        return std::find_if(units.begin(), units.end(),
                            [&](const CodecUnit& u) { return at < u.end; });
    };
    const auto first = holding(from);
    const auto last = holding(std::max(from, to > 0 ? to - 1 : 0));
    if (first == units.end()) return;
    const std::int64_t shift =
        static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(g.bytes->size());
    const std::uint64_t end = last == units.end() ? out.size() : last->end + shift;
    if (end > out.size() || end <= first->begin) return;
    RepairFlacFrame(d + first->begin, end - first->begin);
}

struct Damaged {
    std::string bytes;
    const Genuine* first = nullptr;   // the genuine file the damaged one starts as
    const Genuine* second = nullptr;  // and the one it ends as (the same but for a join)
    bool join = false;
    bool renumber = false;
};

std::uint64_t Compare(const std::vector<std::int16_t>& a, std::uint64_t aAt,
                      const std::vector<std::int16_t>& b, std::uint64_t bAt, std::uint64_t n,
                      int tolerance) {
    for (std::uint64_t i = 0; i < n; ++i)
        if (std::abs(int{a[aAt + i]} - int{b[bAt + i]}) > tolerance) return i;
    return n;
}

std::string Check(FuzzFormat format, const unsigned char* data, std::size_t size,
                  const std::string& scratch) {
    const std::size_t files = GenuineFiles(format).size();
    if (files == 0) return "no genuine " + std::string(NameOf(format)) + " file could be written";
    if (size < 7) return {};
    Damaged dmg;
    const Genuine& g1 = GenuineOf(format, data[0] % files, scratch);
    const Genuine& g2 = GenuineOf(format, (data[0] >> 4) % files, scratch);
    for (const Genuine* g : {&g1, &g2})
        if (!g->failure.empty()) return "the genuine file fails: " + g->failure;
    const int kind = data[1] % kKinds;
    const bool mend = (data[1] & 8) != 0;
    const std::uint32_t where =
        (std::uint32_t{data[2]} << 16) | (std::uint32_t{data[3]} << 8) | data[4];
    const std::size_t length = 1 + ((std::size_t{data[5]} << 8) | data[6]);
    const std::string payload(reinterpret_cast<const char*>(data + 7), size - 7);
    std::uint64_t seed = 1469598103934665603ull;
    for (const char c : payload) seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ull;

    const std::string& in = *g1.bytes;
    const std::size_t at = static_cast<std::size_t>((std::uint64_t{where} * in.size()) >> 24);
    const std::size_t n = std::min(length, in.size() - at);
    dmg.first = dmg.second = &g1;
    dmg.bytes = in;
    std::uint64_t mendTo = at + n;
    switch (kind) {
        case kZero:
            std::fill_n(dmg.bytes.begin() + at, n, '\0');
            break;
        case kRandomise:
            dmg.bytes.replace(at, n, Noise(n, seed));
            break;
        case kDelete:
            dmg.bytes.erase(at, n);
            break;
        case kInsert:
            dmg.bytes.insert(at, payload.empty() ? Noise(n, seed) : payload);
            mendTo = at + 1;
            break;
        case kJoin:
            dmg.bytes = in + *g2.bytes;
            dmg.second = &g2;
            dmg.join = true;
            break;
        case kRenumber:
            if (format == FuzzFormat::kFlac) {
                const auto& units = g1.map.units;
                const std::size_t first = (std::uint64_t{where} * units.size()) >> 24;
                const std::uint32_t base =
                    payload.size() >= 4 ? static_cast<std::uint32_t>(
                                              (static_cast<unsigned char>(payload[0]) << 24) |
                                              (static_cast<unsigned char>(payload[1]) << 16) |
                                              (static_cast<unsigned char>(payload[2]) << 8) |
                                              static_cast<unsigned char>(payload[3]))
                                        : 1000000;
                dmg.bytes =
                    Renumber(g1, first, 1 + data[5], base, static_cast<std::int8_t>(data[6]));
                dmg.renumber = true;
                break;
            }
            [[fallthrough]];
        default:  // flip bits
            for (std::size_t i = 0; i < n; ++i)
                dmg.bytes[at + i] = static_cast<char>(
                    dmg.bytes[at + i] ^ (payload.empty() ? 0xFF : payload[i % payload.size()]));
            break;
    }
    if (mend && !dmg.join && !dmg.renumber) MendChecksums(format, g1, dmg.bytes, at, mendTo);

    // The damaged stretch, found by comparing: [a, |G1|) of the first file and [0, b) of the
    // second hold every changed byte; `changed` bytes of the damaged file are new.
    const std::string& f = dmg.bytes;
    const std::string& s1 = *dmg.first->bytes;
    const std::string& s2 = *dmg.second->bytes;
    std::size_t a = 0;
    while (a < f.size() && a < s1.size() && f[a] == s1[a]) ++a;
    std::size_t suffix = 0;
    const std::size_t maxSuffix =
        std::min(f.size() - a, dmg.join ? s2.size() : s1.size() - std::min(a, s1.size()));
    while (suffix < maxSuffix && f[f.size() - 1 - suffix] == s2[s2.size() - 1 - suffix]) ++suffix;
    std::uint64_t b = s2.size() - suffix;
    std::uint64_t changed = f.size() - suffix - a;
    const FrameMap& map1 = dmg.first->map;
    const FrameMap& map2 = dmg.second->map;
    if (!dmg.join && a >= map1.header) {
        // A damaged unit's header may claim the bytes after the damage: the units it swallows
        // are lost with it.
        const auto& units = map1.units;
        auto it =
            std::find_if(units.begin(), units.end(), [&](const CodecUnit& u) { return a < u.end; });
        std::uint64_t reach = f.size() - suffix;
        for (std::uint64_t at = it == units.end() ? reach : it->begin; at < reach;) {
            const std::uint64_t end = DeclaredEnd(format, f, at);
            if (end <= at) break;
            reach = std::max(reach, std::min<std::uint64_t>(end, f.size()));
            at = end;
        }
        b = std::min<std::uint64_t>(s2.size(), b + (reach - (f.size() - suffix)));
    }
    if (dmg.join) {
        // The second file's header now stands in the middle of a stream.
        b = std::max<std::uint64_t>(b, map2.header);
        changed += map2.header;
    }
    const bool headerTouched = a < map1.header && !dmg.join && a < f.size();

    const std::uint64_t perByte = dmg.renumber ? 0 : MostFramesPerByte(format);
    const std::uint64_t genuineFrames = dmg.first->Frames() + (dmg.join ? dmg.second->Frames() : 0);
    const std::uint64_t most = genuineFrames + changed * perByte + 2 * map1.edgeSlack;

    if (const char* dump = std::getenv("TAMBERLO_DAMAGE_DUMP")) {
        // For a look at a finding with other tools: the damaged file and where its damage lies.
        std::FILE* file = std::fopen(dump, "wb");
        if (file != nullptr) {
            std::fwrite(f.data(), 1, f.size(), file);
            std::fclose(file);
        }
        std::fprintf(
            stderr,
            "damaged file: %s, %zu bytes; changed [%zu, +%llu), genuine ends at %llu; "
            "headers %llu and %llu bytes, %zu and %zu units\n",
            dump, f.size(), a, static_cast<unsigned long long>(changed),
            static_cast<unsigned long long>(b), static_cast<unsigned long long>(map1.header),
            static_cast<unsigned long long>(map2.header), map1.units.size(), map2.units.size());
    }

    Decoded out;
    if (std::string failure = CheckDecoding(reinterpret_cast<const unsigned char*>(f.data()),
                                            f.size(), scratch, &out, most);
        !failure.empty())
        return failure;
    // Damage to the header may change the whole stream's format and length (a WAV file's rate,
    // its sample coding): then only the checks of any file hold.
    if (headerTouched) return {};

    // The sound before the damage: the units wholly before it, less the ones the decoder may
    // lose with it.
    const auto& units1 = map1.units;
    std::size_t before = 0;
    while (before < units1.size() && units1[before].end <= a) ++before;
    before -= std::min<std::size_t>(before, map1.unitsBefore);
    const std::uint64_t p = before == 0 ? 0 : units1[before - 1].out1;

    // The sound after it: from the first unit that depends on no changed byte, plus the units
    // a resync may cost and the time the codec's state takes to settle.
    const auto& units2 = map2.units;
    const bool lossy = format != FuzzFormat::kFlac && format != FuzzFormat::kPlain;
    const bool ogg = format == FuzzFormat::kVorbis || format == FuzzFormat::kOpus;
    // A part of another rate or channel count joined on ends the stream: only the first plays.
    const bool otherFormat = dmg.join && (dmg.second->decoded.rate != dmg.first->decoded.rate ||
                                          dmg.second->decoded.chans != dmg.first->decoded.chans);
    const bool tailKept = !(dmg.join && ogg) && !otherFormat &&
                          !(format == FuzzFormat::kPlain && f.size() != s1.size());
    std::size_t after = units2.size();
    while (after > 0 && units2[after - 1].begin >= b && units2[after - 1].dependsFrom >= b) --after;
    after += map2.unitsAfter;
    const std::uint64_t genuine2 = dmg.second->Frames();
    const std::uint64_t s = after < units2.size() ? units2[after].out0 + map2.settle : genuine2;
    const std::uint64_t tail = tailKept && s < genuine2 ? genuine2 - s : 0;

    const std::string where_ =
        " (" + std::to_string(changed) + " bytes changed from byte " + std::to_string(a) + ")";
    if (!out.opened) {
        if (p > 0 || tail > 0)
            return "the damaged file does not open, though sound before or after the damage is "
                   "intact" +
                   where_;
        return {};
    }
    if (out.rate != dmg.first->decoded.rate || out.chans != dmg.first->decoded.chans)
        return "the damaged file opens with " + std::to_string(out.rate) + " Hz, " +
               std::to_string(out.chans) + " channels" + where_;
    if (!out.kept)
        return "the damaged file plays " + std::to_string(out.frames) +
               " frames; the genuine sound and the changed bytes account for at most " +
               std::to_string(most) + where_;

    const std::uint64_t ch = out.chans;
    const auto& heard = out.samples;
    const auto& want1 = dmg.first->decoded.samples;
    if (out.frames < p)
        return "the sound before the damage is cut short: " + std::to_string(out.frames) +
               " frames play, " + std::to_string(p) + " are intact" + where_;
    if (const std::uint64_t same = Compare(heard, 0, want1, 0, p * ch, 0); same < p * ch)
        return "frame " + std::to_string(same / ch) +
               ", before the damage, differs from the genuine sound (intact up to " +
               std::to_string(p) + ")" + where_;
    if (otherFormat && out.frames > dmg.first->Frames() + map1.edgeSlack)
        return std::to_string(out.frames - dmg.first->Frames()) +
               " frames play after the end of a part joined to one of another format" + where_;
    if (tail == 0) return {};

    // Where the tail may start: after the sound before the damage, no later than the sound the
    // damaged stretch held plus what its changed bytes can hold.
    const std::uint64_t lost = dmg.join ? dmg.first->Frames() - p + s : (s > p ? s - p : 0);
    const std::uint64_t latest = std::min<std::uint64_t>(
        p + lost + changed * perByte + map2.edgeSlack, out.frames >= tail ? out.frames - tail : 0);
    const int tolerance = lossy ? 1 : 0;
    const auto& want2 = dmg.second->decoded.samples;
    std::uint64_t longest = 0, longestAt = 0;
    std::uint64_t playsAfter = 0;  // frames after the genuine end where the tail first matched
    for (std::uint64_t q = p; q <= latest && out.frames >= tail; ++q) {
        const std::uint64_t same = Compare(heard, q * ch, want2, s * ch, tail * ch, tolerance);
        if (same > longest) longest = same, longestAt = q;
        if (same < tail * ch) continue;
        // A short tail can also match earlier by chance: only a place it ends the sound at
        // settles it.
        if (out.frames - (q + tail) <= map2.edgeSlack) return {};
        if (playsAfter == 0) playsAfter = out.frames - q - tail;
    }
    if (playsAfter > 0)
        return std::to_string(playsAfter) + " frames play after the genuine end" + where_;
    return "the genuine sound after the damage (its frames " + std::to_string(s) + " to " +
           std::to_string(genuine2) + ") does not play in frames " + std::to_string(p) + " to " +
           std::to_string(latest + tail) + " of " + std::to_string(out.frames) +
           "; the longest match is " + std::to_string(longest / ch) + " frames at " +
           std::to_string(longestAt) + where_;
}

}  // namespace

std::string CheckDamage(FuzzFormat format, const unsigned char* data, std::size_t size,
                        const std::string& scratch) {
    return FailureOf([&] { return Check(format, data, size, scratch); });
}

}  // namespace audiotest
