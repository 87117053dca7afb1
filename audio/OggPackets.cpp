#include "audio/OggPackets.h"

namespace tamberlo::audio {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// True when a packet begins on the page (rather than only continuing across it).
bool StartsPacket(const ogg_page& page) {
    const int segments = page.header[26];
    const unsigned char* lacing = page.header + 27;
    if (!ogg_page_continued(&page) && segments > 0) return true;
    for (int i = 0; i + 1 < segments; ++i)
        if (lacing[i] < 255) return true;
    return false;
}

// True when libogg holds the open start of a packet that the page goes on with: the stream's
// last page ended inside a packet and this page's number follows it. libogg joins the page's
// first segments to such a packet whatever the page's continued flag says, and drops a
// continued page's leading segments when no packet is open.
bool PacketOpen(const ogg_stream_state& os, const ogg_page& page) {
    if (os.lacing_fill < 1 || ogg_page_pageno(&page) != os.pageno) return false;
    const int last = os.lacing_vals[os.lacing_fill - 1];
    return (last & 0x400) == 0 && (last & 0xff) == 255;  // 0x400 marks lost data
}

}  // namespace

OggPacketSource::OggPacketSource(const SourceFile& file) : file_(file) {
    ogg_sync_init(&sync_);
}

OggPacketSource::~OggPacketSource() {
    ogg_sync_clear(&sync_);
    if (osReady_) ogg_stream_clear(&os_);
}

bool OggPacketSource::NextPage(ogg_page* page, std::uint64_t* at) {
    for (;;) {
        const long r = ogg_sync_pageseek(&sync_, page);
        if (r > 0) {
            *at = next_;
            next_ += static_cast<std::uint64_t>(r);
            return true;
        }
        if (r < 0) {  // bytes that do not form a page with a good checksum
            next_ += static_cast<std::uint64_t>(-r);
            continue;
        }
        char* buf = ogg_sync_buffer(&sync_, static_cast<long>(kReadChunk));
        if (buf == nullptr) return false;
        const std::size_t n = file_.ReadAt(readPos_, buf, kReadChunk);
        if (n == 0) return false;
        ogg_sync_wrote(&sync_, static_cast<long>(n));
        readPos_ += n;
    }
}

bool OggPacketSource::NextPageOfStream(ogg_page* page, std::uint64_t* at) {
    for (;;) {
        if (!NextPage(page, at)) return false;  // what is left of a cut page is not read
        if (ogg_page_bos(page)) {
            // A stream that begins after the first pages (the next link of a chained file,
            // whatever its serial number) ends the one being read.
            if (pastFirstPages_) return false;
        } else {
            pastFirstPages_ = true;
        }
        if (ogg_page_serialno(page) == serial_) return true;
    }
}

bool OggPacketSource::Select(bool (*accept)(const unsigned char* data, long bytes)) {
    // The streams' first pages come before any other page; each holds just the stream's
    // first packet.
    RestartAt(0, 0);
    ogg_page page;
    std::uint64_t at = 0;
    while (NextPage(&page, &at) && ogg_page_bos(&page)) {
        if (!accept(page.body, page.body_len)) continue;
        serial_ = ogg_page_serialno(&page);
        if (osReady_) ogg_stream_clear(&os_);
        osReady_ = ogg_stream_init(&os_, serial_) == 0;
        RestartAt(0, 0);
        return osReady_;
    }
    return false;
}

void OggPacketSource::RestartAt(std::uint64_t offset, int skip) {
    ogg_sync_reset(&sync_);
    readPos_ = next_ = offset;
    if (osReady_) ogg_stream_reset(&os_);
    // Every restart other than at the start is at a page of the stream's sound, which lies
    // past the first pages.
    pastFirstPages_ = offset > 0;
    skip_ = skip;
    done_ = false;
    taken_ = 0;
    awaited_.clear();
    seekPoint_.reset();
}

void OggPacketSource::SetIndexing(bool on) {
    indexing_ = on;
    awaited_.clear();
    seekPoint_.reset();
}

OggPacketSource::Next OggPacketSource::Take(ogg_packet* op) {
    if (!osReady_) return Next::kEnd;
    for (;;) {
        if (done_) return Next::kEnd;
        const int r = ogg_stream_packetout(&os_, op);
        if (r < 0) {
            awaited_.clear();
            seekPoint_.reset();
            return Next::kHole;
        }
        if (r > 0) {
            const std::uint64_t number = taken_++;
            seekPoint_.reset();
            while (!awaited_.empty() && awaited_.front().packet < number)
                awaited_.erase(awaited_.begin());
            if (!awaited_.empty() && awaited_.front().packet == number) {
                seekPoint_ = awaited_.front().offset;
                awaited_.erase(awaited_.begin());
            }
            if (op->e_o_s) done_ = true;
            if (skip_ > 0) {
                --skip_;
                seekPoint_.reset();
                continue;
            }
            return Next::kPacket;
        }
        ogg_page page;
        std::uint64_t at = 0;
        if (!NextPageOfStream(&page, &at)) {
            done_ = true;
            return Next::kEnd;
        }
        const bool open = PacketOpen(os_, page);
        if (ogg_stream_pagein(&os_, &page) != 0) continue;
        // Packets are numbered as libogg delivers them, whatever the page's flag claims.
        // After a page that completes an open packet, the first packet out is that one. A
        // page that claims to start afresh while a packet is open is no place to restart:
        // libogg joins its first packet to the open one, which a restart there would not.
        if (indexing_ && StartsPacket(page) && open == (ogg_page_continued(&page) != 0))
            awaited_.push_back({at, taken_ + (open ? 1u : 0u)});
    }
}

}  // namespace tamberlo::audio
