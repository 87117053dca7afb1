// MPEG audio files (Layers I, II and III; MPEG-1, 2 and 2.5) decoded with libmpg123, which is
// fed only frames that a scan of our own has accepted.
//
// The scan at open walks the file's frame headers once, front to back, and keeps an index of
// the frames it accepts (offset, length). The stream's format (MPEG version, layer, rate, mono
// or not) is set by its first frame that two more headers confirm at exactly its length. A
// frame is accepted when its header has that format and either continues the last accepted
// frame exactly, or starts a run of three such headers each at exactly the last one's length
// (a tag or the end may stand for the rest of the run); anything else is damage, and the scan
// moves one byte on. A continuing frame that no header follows is dropped again when the next
// accepted frame starts inside it (its own header was damaged and misstates its length). Bytes
// between two accepted frames that one frame of the format can fill are a frame whose header
// was damaged: it is fed with a header made for that length, so it keeps its place in time and
// its main data stays in the bit reservoir of the frames after it.
// A run of four headers of another format, each continuing the last, ends the stream (a file
// of another rate or channel count joined on). ID3v2 tags (also mid-file, as in joined files),
// ID3v1 and APE tags are passed over. Info/Xing/VBRI frames are not sound: the first one, at
// the start, gives the encoder's delay, and its padding counts only when its frame count equals
// the frames the index holds (a joined file or a damaged count keeps every frame).
// A free-format stream (bitrate index 0: its headers state no length) has one frame length
// apart from the padding slot. The scan finds it once, at the stream's first frame, from the
// distance to a following header of the same format within the longest frame libmpg123
// decodes (3460 bytes), confirmed by two more headers at exactly that length, and uses it
// after that as a bit rate; libmpg123 is told it. Free format and stated bit rates are two
// formats to the scan; a joined part of another free-format length is not played, nor is
// Layer I in free format.
//
// The length is the index's frames times the samples a frame holds, less those trims. Reading
// feeds libmpg123 the accepted frames one at a time (it never sees a change of format, which
// is what once let it write past its own buffers on seeks) and counts its output per frame: a
// frame it refuses or skips plays as its own length of silence, so nothing after it shifts.
// Frames are decoded in cells of 64: every frame of a cell comes from one libmpg123 session,
// started afresh before the cell's first frame, far enough back for the bit reservoir (511
// bytes of main data for MPEG-1, 255 for MPEG-2/2.5) of the two frames before it, whose
// overlap and synthesis state that frame needs, and fed on from there. The linear read moves
// to the next cell's session at its first frame; a seek starts the target's cell's session and
// decodes up to the target unheard. Both produce each frame from the same history, so a read
// after a seek hears exactly what the linear read hears, however far back libmpg123's state
// reaches in a damaged file: it gives a frame whose side info or bit allocation it refuses as
// silence and leaves its synthesis and overlap state as the last frame it decoded left them,
// so after such frames the next one carries state from before the pre-roll. The cells also
// keep the linear read's time linear in the file's length.
//
// Threads: as for every decoder, the owner serialises all calls. Opening reads the file once
// (the scan) and decodes nothing.
#pragma once

#include <memory>
#include <string>

#include "audio/Decoder.h"

namespace tamberlo::audio {

// nullptr when the file holds no accepted MPEG audio frame or announces an absurd format.
std::unique_ptr<Decoder> OpenMp3(const std::string& path);

}  // namespace tamberlo::audio
