// Push streams as encoder sources, the WAV writer and external encoder programs.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "support.h"
#include "audio/Encoder.h"

using namespace audiotest;

namespace {

std::u16string Utf16(const std::string& utf8) {
    // Enough for the test's own paths (ASCII and BMP characters).
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        char32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else {
            cp = c & 0x0F;
            n = 3;
        }
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        out += static_cast<char16_t>(cp);
        i += n;
    }
    return out;
}

// Quotes a value the way the export run builds its command lines.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::vector<std::int16_t> Ramp(std::size_t frames) {
    std::vector<std::int16_t> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        v[2 * i] = static_cast<std::int16_t>((i * 37) % 65536 - 32768);
        v[2 * i + 1] = static_cast<std::int16_t>(-static_cast<long>(i % 20000));
    }
    return v;
}

TEST(PushStream, DecodingPushStreamGivesWhatWasPutInOrder) {
    const HSTREAM h = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    int16_t buf[64];
    EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), 0u);  // dry, not ended
    const auto data = Ramp(100);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // Pieces that split frames: the stream still gives whole frames, in order.
    EXPECT_EQ(BASS_StreamPutData(h, bytes, 7), 7u);
    EXPECT_EQ(BASS_StreamPutData(h, bytes + 7, 193), 200u);
    EXPECT_EQ(BASS_StreamPutData(h, bytes + 200, 200), 400u);
    std::vector<std::int16_t> got;
    for (int i = 0; i < 100; ++i) {
        const DWORD n = BASS_ChannelGetData(h, buf, 24);
        if (n == 0 || n == BASS_DWORD_ERROR) break;
        got.insert(got.end(), buf, buf + n / 2);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 400u);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), BASS_QWORD_ERROR);
    EXPECT_FALSE(BASS_ChannelPlay(h, -1));  // a decoding channel is never played
    BASS_StreamFree(h);
    EXPECT_EQ(BASS_StreamPutData(h, bytes, 4), BASS_DWORD_ERROR);

    EXPECT_EQ(BASS_StreamCreate(0, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_StreamCreate(44100, 0, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr), 0u);
}

TEST(WavEncoder, WritesTheDataBitExactAtTheChannelRate) {
    ScratchDir dir;
    const std::string path = dir.Path("書き出し \"x\".wav");
    const HSTREAM push = BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(push, 0u);
    const std::u16string wide = Utf16(path);
    const HENCODE enc = BASS_Encode_Start(push, wide.c_str(), 0x80040240u, nullptr, nullptr);
    ASSERT_NE(enc, 0u);
    const auto data = Ramp(30000);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t total = data.size() * 2;
    // Chunks that split frames, some from a second thread, in a known order.
    std::size_t off = 0;
    for (std::size_t chunk : {3u, 1001u, 4096u, 2u}) {
        ASSERT_TRUE(BASS_Encode_Write(enc, bytes + off, static_cast<DWORD>(chunk)));
        off += chunk;
    }
    std::thread other([&] { BASS_Encode_Write(enc, bytes + off, 50000); });
    other.join();
    off += 50000;
    ASSERT_TRUE(BASS_Encode_Write(enc, bytes + off, static_cast<DWORD>(total - off)));
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    EXPECT_FALSE(BASS_Encode_Stop(enc));
    EXPECT_FALSE(BASS_Encode_Write(enc, bytes, 4));

    const Pcm back = ReadReference(path);
    EXPECT_EQ(back.rate, 48000);
    EXPECT_EQ(back.chans, 2);
    EXPECT_EQ(back.samples, data);
    BASS_StreamFree(push);
}

TEST(WavEncoder, AutoFreeEncoderIsFinishedWithItsChannel) {
    ScratchDir dir;
    const std::string path = dir.Path("auto.wav");
    const HSTREAM push = BASS_StreamCreate(22050, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HENCODE enc = BASS_Encode_Start(
        push, path.c_str(), BASS_ENCODE_AUTOFREE | BASS_ENCODE_QUEUE | BASS_ENCODE_PCM, nullptr,
        nullptr);
    ASSERT_NE(enc, 0u);
    const auto data = Ramp(5000);
    ASSERT_TRUE(BASS_Encode_Write(enc, data.data(), static_cast<DWORD>(data.size() * 2)));
    ASSERT_TRUE(BASS_StreamFree(push));
    EXPECT_FALSE(BASS_Encode_Write(enc, data.data(), 4));  // gone with its channel
    const Pcm back = ReadReference(path);
    EXPECT_EQ(back.rate, 22050);
    EXPECT_EQ(back.samples, data);
}

TEST(WavEncoder, UnwritableDestinationGivesNoEncoder) {
    ScratchDir dir;
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    for (const std::string& p : {dir.Path("no/such/dir/out.wav"), dir.Path(""), std::string()}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(BASS_Encode_Start(push, p.c_str(), 0x40240u, nullptr, nullptr), 0u);
    }
    BASS_StreamFree(push);
}

TEST(ExternalEncoder, CommandLinesSplitLikeAShell) {
    using tamberlo::audio::SplitCommandLine;
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"lame -b 128", {"lame", "-b", "128"}},
        {"\"/opt/my dir/lame\" -  \"out file.mp3\"", {"/opt/my dir/lame", "-", "out file.mp3"}},
        {"enc --tt \"\" x", {"enc", "--tt", "", "x"}},
        {"enc \"say \"\"hi\"\"\" end", {"enc", "say \"hi\"", "end"}},
        {"enc \"\"\"\"", {"enc", "\""}},
        {"enc pre\"mid dle\"post", {"enc", "premid dlepost"}},
        {"enc C:\\path\\x", {"enc", "C:\\path\\x"}},
        {"enc \"unterminated arg", {"enc", "unterminated arg"}},
        {"\"/a/enc\" \"夜明け\" \" [Reduced]\"", {"/a/enc", "夜明け", " [Reduced]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.words);
    }
    // Whatever the export run quotes comes back as it was.
    for (const std::string v : {"plain", "with \"quotes\"", "\"", "\"\"", "", "a \" b", "末尾\""}) {
        EXPECT_EQ(SplitCommandLine("enc " + Quote(v)), (std::vector<std::string>{"enc", v}));
    }
}

// Encodes the source through a real encoder program and decodes the result again.
TEST(ExternalEncoder, LameOggencAndFlacFilesDecodeBack) {
    ScratchDir dir;
    const Pcm src = ReadReference(Fixture("stereo.wav"));
    struct Case {
        const char* ext;
        std::string args;  // after the program, with <OUT> for the quoted output path
        bool exact;
    };
    const Case cases[] = {
        {"mp3", "lame -r -s 44.1 --bitwidth 16 --signed --little-endian --tt \"夜明け\" - <OUT>",
         false},
        {"ogg", "oggenc -Q -r -R 44100 -B 16 -C 2 -t \"夜明け\" -o <OUT> -", false},
        {"flac",
         "flac -s --force-raw-format --endian=little --sign=signed --channels=2 "
         "--bps=16 --sample-rate=44100 -T \"TITLE=夜明け\" -o <OUT> -",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string out = dir.Path(std::string("出力 \"q\".") + c.ext);
        std::string line = c.args;
        line.replace(line.find("<OUT>"), 5, Quote(out));
        const HSTREAM push =
            BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        const std::u16string wide = Utf16(line);
        const HENCODE enc = BASS_Encode_Start(push, wide.c_str(), 0x80040201u, nullptr, nullptr);
        ASSERT_NE(enc, 0u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(src.samples.data());
        const std::size_t total = src.samples.size() * 2;
        for (std::size_t off = 0; off < total; off += 88200) {
            ASSERT_TRUE(BASS_Encode_Write(
                enc, bytes + off, static_cast<DWORD>(std::min<std::size_t>(88200, total - off))));
        }
        ASSERT_TRUE(BASS_Encode_Stop(enc));
        BASS_StreamFree(push);

        const HSTREAM h = OpenDecode(out);
        ASSERT_NE(h, 0u);
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(h, &info);
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        const double secs = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE));
        EXPECT_NEAR(secs, 1.0, 0.03);
        const auto back = PullAll(h);
        if (c.exact) {
            EXPECT_EQ(back, src.samples);
        }
        // The title went through the command line and the encoder's locale intact.
        EXPECT_STREQ(TAGS_Read(h, "%TITL"), "夜明け");
        BASS_StreamFree(h);
    }
}

TEST(ExternalEncoder, BrokenEncodersEndCleanly) {
    using namespace std::chrono_literals;
    tamberlo::audio::SetEncoderStallLimitForTesting(300ms);
    ScratchDir dir;
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    // Programs that cannot be started.
    EXPECT_EQ(BASS_Encode_Start(push, "\"/no/such/encoder\" -", 0x40201u, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_Encode_Start(push, "", 0x40201u, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_Encode_Start(push, "\"\" x", 0x40201u, nullptr, nullptr), 0u);
    const std::string notExec = dir.Path("not-executable");
    std::ofstream(notExec) << "#!/bin/sh\n";
    EXPECT_EQ(BASS_Encode_Start(push, Quote(notExec).c_str(), 0x40201u, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_Encode_Start(push, Quote(dir.Path("")).c_str(), 0x40201u, nullptr, nullptr), 0u);

    // An encoder that exits at once (our writes then meet a closed pipe: no SIGPIPE death),
    // and one that never reads its input (killed once the stall limit passes).
    const std::vector<std::uint8_t> lots(1 << 20, 0x11);
    // Also a real encoder whose destination cannot be created: it gives up at once.
    for (const char* line : {"false", "sh -c \"exec 0<&-; sleep 0.05\"", "sleep 30",
                             "lame -r -s 44.1 --bitwidth 16 - \"/no/such/dir/out.mp3\""}) {
        SCOPED_TRACE(line);
        const HENCODE enc = BASS_Encode_Start(push, line, 0x40201u, nullptr, nullptr);
        ASSERT_NE(enc, 0u);
        std::this_thread::sleep_for(100ms);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(BASS_Encode_Write(enc, lots.data(), lots.size()));
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(BASS_Encode_Stop(enc));
        // A hang would show as a time-out of the whole test; this only reports a gross excess.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
    }
    BASS_StreamFree(push);
    tamberlo::audio::SetEncoderStallLimitForTesting(0ms);
}

}  // namespace
