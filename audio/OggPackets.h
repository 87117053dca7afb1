// The packets of one logical stream in an Ogg file, for the decoders that read Ogg themselves.
//
// Pages are read in file order and checked; pages of other streams are passed over. While
// indexing, the source also tells which packets are the first to start on their page, so a
// decoder can note where it may restart: after a restart at such a page the first packet out
// is exactly that one.
//
// Threads: not thread-safe; its decoder's owner serialises every call.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/SourceFile.h"

namespace tamberlo::audio {

class OggPacketSource {
public:
    explicit OggPacketSource(const SourceFile& file);
    ~OggPacketSource();
    OggPacketSource(const OggPacketSource&) = delete;
    OggPacketSource& operator=(const OggPacketSource&) = delete;

    // Takes the first stream whose first packet `accept` takes (given the packet's bytes).
    // False when none of the streams that begin the file is taken.
    bool Select(bool (*accept)(const unsigned char* data, long bytes));

    enum class Next { kPacket, kHole, kEnd };
    // The stream's next packet; kHole when data was lost before the next one; kEnd after the
    // packet marked last, where a new stream begins (only the first link of a chained file
    // is read), or at the end of the file (a page cut off there is not read).
    Next Take(ogg_packet* op);
    // Goes on reading at `offset`, which must be where a page starts; the next `skip`
    // packets are passed over.
    void RestartAt(std::uint64_t offset, int skip);
    // While on, Take notes which packets are the first to start on their page.
    void SetIndexing(bool on);
    // For the packet Take returned last: the offset of its page when it is the first packet
    // to start there and indexing is on.
    std::optional<std::uint64_t> SeekPoint() const { return seekPoint_; }

private:
    bool NextPage(ogg_page* page, std::uint64_t* at);
    // The next page of the selected stream; false at the end of the file or where another
    // stream begins.
    bool NextPageOfStream(ogg_page* page, std::uint64_t* at);

    const SourceFile& file_;
    ogg_sync_state sync_{};
    ogg_stream_state os_{};
    bool osReady_ = false;
    int serial_ = 0;
    std::uint64_t readPos_ = 0;    // the next byte to hand to the sync layer
    std::uint64_t next_ = 0;       // where the next page or skipped run starts
    bool pastFirstPages_ = false;  // a page that begins no stream has been read

    int skip_ = 0;
    bool done_ = false;
    std::uint64_t taken_ = 0;  // packets taken out since the last restart
    bool indexing_ = false;
    // Pages whose first new packet is still to come, by that packet's number.
    struct Awaited {
        std::uint64_t offset;
        std::uint64_t packet;
    };
    std::vector<Awaited> awaited_;
    std::optional<std::uint64_t> seekPoint_;
};

}  // namespace tamberlo::audio
