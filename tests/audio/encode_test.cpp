// Push streams as encoder sources, the WAV writer and external encoder programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>

#include "audio/Encoder.h"
#include "support.h"
#include "tests/common/child_processes.h"
#include "tests/common/file_size_limit.h"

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
        // Line breaks separate words outside quotes and stay inside them.
        {"enc a\nb \"line 1\nline 2\" \"x\r\ny\"", {"enc", "a", "b", "line 1\nline 2", "x\r\ny"}},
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

TEST(ExternalEncoder, ProgramsThatCannotStartGiveNoEncoder) {
    ScratchDir dir;
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    EXPECT_EQ(BASS_Encode_Start(push, "\"/no/such/encoder\" -", 0x40201u, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_Encode_Start(push, "", 0x40201u, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_Encode_Start(push, "\"\" x", 0x40201u, nullptr, nullptr), 0u);
    const std::string notExec = dir.Path("not-executable");
    std::ofstream(notExec) << "#!/bin/sh\n";
    EXPECT_EQ(BASS_Encode_Start(push, Quote(notExec).c_str(), 0x40201u, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_Encode_Start(push, Quote(dir.Path("")).c_str(), 0x40201u, nullptr, nullptr), 0u);
    BASS_StreamFree(push);
}

// ---- encoders that fail, stall, linger or leave children -------------------------------------

using childproc::AdoptOrphans;
using childproc::GroupGone;
using childproc::ProcessGone;
using childproc::ReadPid;

// A small shell script as encoder program, executable, in the scratch folder.
std::string Script(const ScratchDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.Path(name);
    childproc::WriteScript(path, body);
    return path;
}

template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// An encoder on a fresh push stream; the stream is freed with the object.
struct EncoderRun {
    HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    HENCODE enc = 0;
    explicit EncoderRun(const std::string& commandLine) {
        enc = BASS_Encode_Start(push, commandLine.c_str(), 0x40201u, nullptr, nullptr);
    }
    ~EncoderRun() { BASS_StreamFree(push); }
    // Ends the input, waits for the end and reads the result before the handle goes.
    BASS_ENCODE_RESULT Finish(bool* stopResult = nullptr) {
        BASS_ENCODE_RESULT r{};
        BASS_Encode_StopEx(enc, 1);
        EXPECT_TRUE(WaitFor([&] { return BASS_Encode_IsActive(enc) == BASS_ACTIVE_STOPPED; },
                            std::chrono::seconds(60)));
        EXPECT_TRUE(BASS_Encode_GetResult(enc, &r));
        const bool stopped = BASS_Encode_Stop(enc);
        if (stopResult != nullptr) *stopResult = stopped;
        return r;
    }
};

// Bytes that tell where they came from: a gap or a repeat shows in the comparison.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST(ExternalEncoder, FailuresAreReportedWithTheirCause) {
    ScratchDir dir;
    const std::string out = dir.Path("out.raw");
    struct Case {
        const char* what;
        std::string body;
        DWORD status;
        int code;
        const char* errorText;  // expected in the error output
    };
    const Case cases[] = {
        {"fails at once", "echo 'unknown option --zz' >&2; exit 3", BASS_ENCODE_RESULT_EXIT, 3,
         "unknown option --zz"},
        {"crashes midway", "head -c 100000 > /dev/null; echo 'about to crash' >&2; kill -SEGV $$",
         BASS_ENCODE_RESULT_SIGNAL, SIGSEGV, "about to crash"},
        {"closes its input", "exec 0<&-; echo 'no more input' >&2; sleep 0.3",
         BASS_ENCODE_RESULT_INPUT_CLOSED, 0, "no more input"},
        {"stops reading and exits 0", "head -c 1000 > /dev/null", BASS_ENCODE_RESULT_INPUT_CLOSED,
         0, ""},
    };
    const std::string data = Pattern(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EncoderRun run(Quote(Script(dir, "enc.sh", c.body)) + " " + Quote(out));
        ASSERT_NE(run.enc, 0u);
        // Writes are accepted until the encoder is seen to take no more; none may hang.
        for (int i = 0; i < 4; ++i)
            BASS_Encode_Write(run.enc, data.data(), static_cast<DWORD>(data.size()));
        bool stopped = true;
        const BASS_ENCODE_RESULT r = run.Finish(&stopped);
        EXPECT_FALSE(stopped);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(std::string(r.errorOutput).find(c.errorText), std::string::npos) << r.errorOutput;
        EXPECT_FALSE(BASS_Encode_Write(run.enc, data.data(), 4));  // the handle is gone
    }

    // A real encoder whose destination folder does not exist: it says why and fails.
    EncoderRun flac(
        "flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
        "--sample-rate=44100 -o " +
        Quote(dir.Path("no/such/folder/out.flac")) + " -");
    ASSERT_NE(flac.enc, 0u);
    BASS_Encode_Write(flac.enc, data.data(), static_cast<DWORD>(data.size()));
    const BASS_ENCODE_RESULT r = flac.Finish();
    EXPECT_EQ(r.status, BASS_ENCODE_RESULT_EXIT);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(std::string(r.errorOutput).find("opening the output file"), std::string::npos)
        << r.errorOutput;
}

TEST(ExternalEncoder, ErrorOutputIsKeptBoundedAndNeverBlocksTheProgram) {
    // Far more error output than the pipe holds, while the program also reads its input: an
    // undrained pipe would stall it for good.
    ScratchDir dir;
    const std::string out = dir.Path("out.raw");
    EncoderRun run(Quote(Script(dir, "chatty.sh",
                                "i=0; while [ $i -lt 8000 ]; do echo \"progress line $i\" >&2; "
                                "i=$((i+1)); done; cat > \"$1\"; echo 'last words' >&2")) +
                   " " + Quote(out));
    ASSERT_NE(run.enc, 0u);
    const std::string data = Pattern(300000);
    ASSERT_TRUE(BASS_Encode_Write(run.enc, data.data(), static_cast<DWORD>(data.size())));
    bool stopped = false;
    const BASS_ENCODE_RESULT r = run.Finish(&stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r.status, BASS_ENCODE_RESULT_COMPLETE);
    const std::string tail = r.errorOutput;
    EXPECT_LE(tail.size(), 8192u);
    EXPECT_GT(tail.size(), 8000u);
    EXPECT_NE(tail.find("progress line 7999\nlast words\n"), std::string::npos);
    EXPECT_EQ(ReadFile(out), data);
}

TEST(ExternalEncoder, SlowProgramsLoseNothing) {
    // No time limit while the program lives: one that pauses in the middle of its input and
    // one that takes long to finish once its input has ended both get everything.
    ScratchDir dir;
    const std::string out = dir.Path("out.raw");
    const std::string data = Pattern(3 << 20);
    for (const std::string body : {"head -c 200000 > \"$1\"; sleep 1.5; cat >> \"$1\"",
                                   "cat > \"$1.part\"; sleep 1.5; mv \"$1.part\" \"$1\""}) {
        SCOPED_TRACE(body);
        std::filesystem::remove(out);
        EncoderRun run(Quote(Script(dir, "slow.sh", body)) + " " + Quote(out));
        ASSERT_NE(run.enc, 0u);
        for (std::size_t off = 0; off < data.size(); off += 65536) {
            ASSERT_TRUE(BASS_Encode_Write(run.enc, data.data() + off, 65536));
        }
        bool stopped = false;
        const BASS_ENCODE_RESULT r = run.Finish(&stopped);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(r.status, BASS_ENCODE_RESULT_COMPLETE);
        EXPECT_EQ(ReadFile(out), data);
    }
}

// The export's last write and the end of its input can arrive just as the worker, the queue
// drained, looks at it again. Were the queue's emptiness and the end of the input two looks
// under two locks, the write could land between them: the end seen, the program's input
// closed, the last bytes lost. No hook reaches between two looks that are one, and the gap
// between two would be a few tens of nanoseconds, so the moment is swept instead: in each
// round the worker, stopped at its first drained moment, goes on at a set time on the steady
// clock, and this thread writes and ends the input at another, the two 0 to 1.6 us apart.
// Every round the program must get every byte. (With two looks, put back to try this test,
// 800 rounds lost their bytes in 39 to 71 of them, in five runs.)
TEST(ExternalEncoder, TheLastWriteAndTheEndOfInputLoseNothingWhenTheyMeetADrainedQueue) {
    using namespace tamberlo::audio;
    using Clock = std::chrono::steady_clock;
    ScratchDir dir;
    const std::string out = dir.Path("out.raw");
    const std::string tee = "/usr/bin/tee " + Quote(out);
    // Set: the next drained moment stops the worker, which then says it is there and goes on
    // at `workerGoes` (steady clock ticks), once that is set.
    static std::atomic<bool> armed{false};
    static std::atomic<bool> reached{false};
    static std::atomic<Clock::rep> workerGoes{0};
    SetEncoderDrainHookForTest([](Encoder&) {
        bool set = true;
        if (!armed.compare_exchange_strong(set, false)) return;
        reached = true;
        Clock::rep at = 0;
        while ((at = workerGoes.load()) == 0) {
        }
        while (Clock::now().time_since_epoch().count() < at) {
        }
    });
    const auto ticks = [](std::chrono::nanoseconds d) {
        return std::chrono::duration_cast<Clock::duration>(d).count();
    };
    const std::string data = Pattern(64);
    constexpr int kRounds = 800;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(out);
        workerGoes = 0;
        reached = false;
        armed = true;
        auto enc = StartProcessEncoder(tee);
        ASSERT_NE(enc, nullptr);
        const std::string last = data.substr(round % 13, 1 + round % 16);
        while (!reached.load()) {
        }
        const Clock::rep writerGoes =
            Clock::now().time_since_epoch().count() + ticks(std::chrono::microseconds(20));
        workerGoes = writerGoes + ticks(std::chrono::nanoseconds(round % 80 * 20));
        while (Clock::now().time_since_epoch().count() < writerGoes) {
        }
        ASSERT_TRUE(enc->Write(last.data(), last.size()));
        enc->EndInput();
        EXPECT_EQ(enc->Wait().end, EncoderEnd::kComplete);
        if (ReadFile(out) != last) ++lost;
    }
    SetEncoderDrainHookForTest(nullptr);
    EXPECT_EQ(lost, 0) << "rounds that lost their bytes, of " << kRounds;
}

TEST(ExternalEncoder, QueueCountAndStatesFollowTheProgram) {
    ScratchDir dir;
    const std::string gate = dir.Path("gate");
    const std::string out = dir.Path("out.raw");
    // Reads nothing until the gate file exists.
    EncoderRun run(
        Quote(Script(dir, "gated.sh", "while [ ! -e \"$2\" ]; do sleep 0.01; done; cat > \"$1\"")) +
        " " + Quote(out) + " " + Quote(gate));
    ASSERT_NE(run.enc, 0u);
    EXPECT_EQ(BASS_Encode_IsActive(run.enc), BASS_ACTIVE_PLAYING);
    const std::string data = Pattern(1 << 20);
    ASSERT_TRUE(BASS_Encode_Write(run.enc, data.data(), static_cast<DWORD>(data.size())));
    // At most a pipe's worth can have left the queue.
    EXPECT_GE(BASS_Encode_GetCount(run.enc, BASS_ENCODE_COUNT_QUEUE), data.size() - (1u << 17));
    BASS_Encode_StopEx(run.enc, 1);
    EXPECT_EQ(BASS_Encode_IsActive(run.enc), BASS_ACTIVE_FINISHING);
    EXPECT_FALSE(BASS_Encode_Write(run.enc, data.data(), 4));  // the input has ended
    BASS_ENCODE_RESULT r{};
    EXPECT_FALSE(BASS_Encode_GetResult(run.enc, &r));  // not ended yet
    std::ofstream(gate) << "open";
    EXPECT_TRUE(WaitFor([&] { return BASS_Encode_IsActive(run.enc) == BASS_ACTIVE_STOPPED; },
                        std::chrono::seconds(60)));
    EXPECT_EQ(BASS_Encode_GetCount(run.enc, BASS_ENCODE_COUNT_QUEUE), 0u);
    EXPECT_TRUE(BASS_Encode_GetResult(run.enc, &r));
    EXPECT_EQ(r.status, BASS_ENCODE_RESULT_COMPLETE);
    EXPECT_TRUE(BASS_Encode_Stop(run.enc));
    EXPECT_EQ(ReadFile(out), data);
    // Unknown handles.
    EXPECT_EQ(BASS_Encode_GetCount(run.enc, BASS_ENCODE_COUNT_QUEUE), BASS_QWORD_ERROR);
    EXPECT_EQ(BASS_Encode_IsActive(run.enc), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_Encode_StopEx(run.enc, 0));
    EXPECT_FALSE(BASS_Encode_GetResult(run.enc, &r));
}

TEST(ExternalEncoder, AbortEndsTheProgramAndEverythingItStarted) {
    AdoptOrphans adopt;
    ScratchDir dir;
    const std::string pids = dir.Path("pids");
    // Never reads its input, and leaves a child running.
    EncoderRun run(Quote(Script(dir, "stuck.sh", childproc::kStuckScript)) + " " + Quote(pids));
    ASSERT_NE(run.enc, 0u);
    ASSERT_TRUE(
        WaitFor([&] { return ReadPid(pids + ".pid") != 0 && ReadPid(pids + ".child") != 0; },
                std::chrono::seconds(30)));
    const pid_t group = ReadPid(pids + ".pid");
    const pid_t child = ReadPid(pids + ".child");
    EXPECT_EQ(::getpgid(child), group);  // the program leads a group of its own
    const std::string data = Pattern(1 << 20);
    ASSERT_TRUE(BASS_Encode_Write(run.enc, data.data(), static_cast<DWORD>(data.size())));

    ASSERT_TRUE(BASS_Encode_StopEx(run.enc, 0));
    EXPECT_TRUE(WaitFor([&] { return BASS_Encode_IsActive(run.enc) == BASS_ACTIVE_STOPPED; },
                        std::chrono::seconds(1)));
    BASS_ENCODE_RESULT r{};
    EXPECT_TRUE(BASS_Encode_GetResult(run.enc, &r));
    EXPECT_EQ(r.status, BASS_ENCODE_RESULT_ABORTED);
    EXPECT_FALSE(BASS_Encode_Stop(run.enc));
    EXPECT_TRUE(GroupGone(group));
    EXPECT_TRUE(ProcessGone(child));
}

TEST(ExternalEncoder, ChildrenLeftBehindEndWithTheProgram) {
    AdoptOrphans adopt;
    ScratchDir dir;
    const std::string out = dir.Path("out.raw");
    EncoderRun run(Quote(Script(dir, "parent.sh", childproc::kParentScript)) + " " + Quote(out));
    ASSERT_NE(run.enc, 0u);
    const std::string data = Pattern(100000);
    ASSERT_TRUE(BASS_Encode_Write(run.enc, data.data(), static_cast<DWORD>(data.size())));
    bool stopped = false;
    const BASS_ENCODE_RESULT r = run.Finish(&stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r.status, BASS_ENCODE_RESULT_COMPLETE);
    EXPECT_EQ(ReadFile(out), data);
    childproc::ExpectGroupAndChildGone(out);
}

TEST(ExternalEncoder, FreeingTheLibraryEndsRunningPrograms) {
    AdoptOrphans adopt;
    ScratchDir dir;
    const std::string pids = dir.Path("pids");
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const std::string line =
        Quote(Script(dir, "stuck.sh", childproc::kStuckScript)) + " " + Quote(pids);
    ASSERT_NE(BASS_Encode_Start(push, line.c_str(), 0x40201u, nullptr, nullptr), 0u);
    ASSERT_TRUE(
        WaitFor([&] { return ReadPid(pids + ".pid") != 0 && ReadPid(pids + ".child") != 0; },
                std::chrono::seconds(30)));
    BASS_Free();  // as the window's close does
    EXPECT_TRUE(GroupGone(ReadPid(pids + ".pid")));
    EXPECT_TRUE(ProcessGone(ReadPid(pids + ".child")));
}

TEST(WavEncoder, AFailedWriteIsReportedAndThePartialFileKept) {
    // A file-size limit makes the writes fail midway, as a full disk does.
    ScratchDir dir;
    const std::string path = dir.Path("limited.wav");
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HENCODE enc = BASS_Encode_Start(push, path.c_str(), BASS_ENCODE_PCM, nullptr, nullptr);
    ASSERT_NE(enc, 0u);
    const auto data = Ramp(200000);  // 800 kB
    BASS_ENCODE_RESULT r{};
    {
        const FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.Applied());
        BASS_Encode_Write(enc, data.data(), static_cast<DWORD>(data.size() * 2));
        BASS_Encode_StopEx(enc, 1);
        EXPECT_TRUE(WaitFor([&] { return BASS_Encode_IsActive(enc) == BASS_ACTIVE_STOPPED; },
                            std::chrono::seconds(60)));
    }
    EXPECT_TRUE(BASS_Encode_GetResult(enc, &r));
    EXPECT_EQ(r.status, BASS_ENCODE_RESULT_WRITE_FAILED);
    EXPECT_STRNE(r.detail, "");
    EXPECT_FALSE(BASS_Encode_Stop(enc));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_LE(std::filesystem::file_size(path), 100000u);
    BASS_StreamFree(push);
}

}  // namespace

namespace {
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}
}  // namespace

TEST(WavEncoder, SoundBeyondWhatTheHeaderCanCountIsRefusedNotWrapped) {
    // The RIFF length counts the file less its first 8 bytes in 32 bits; past 4 GiB it would
    // wrap and the file would read as a few frames. The hook lowers that most to a few hundred
    // bytes past the 44-byte header, where the same arithmetic decides.
    struct Case {
        const char* what;
        std::uint32_t riffMost;
        std::size_t bytesWritten;
        std::size_t framesKept;
        DWORD status;
    };
    const Case cases[] = {
        {"fills it exactly", 36 + 1000, 1000, 250, BASS_ENCODE_RESULT_COMPLETE},
        {"one frame more", 36 + 1000, 1004, 250, BASS_ENCODE_RESULT_SIZE_LIMIT},
        {"most ends inside a frame", 36 + 1003, 4000, 250, BASS_ENCODE_RESULT_SIZE_LIMIT},
        {"far more", 36 + 1000, 40000, 250, BASS_ENCODE_RESULT_SIZE_LIMIT},
        {"not even the header", 30, 400, 0, BASS_ENCODE_RESULT_SIZE_LIMIT},
    };
    ScratchDir dir;
    const auto data = Ramp(10000);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Path("limit.wav");
        tamberlo::audio::SetWavRiffLimitForTest(c.riffMost);
        const HSTREAM push =
            BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        const HENCODE enc =
            BASS_Encode_Start(push, path.c_str(), BASS_ENCODE_PCM, nullptr, nullptr);
        tamberlo::audio::SetWavRiffLimitForTest(0);
        ASSERT_NE(enc, 0u);
        // In pieces that cross the limit inside one of them.
        for (std::size_t off = 0; off < c.bytesWritten; off += 602) {
            const std::size_t n = std::min<std::size_t>(602, c.bytesWritten - off);
            BASS_Encode_Write(enc, bytes + off, static_cast<DWORD>(n));
        }
        BASS_Encode_StopEx(enc, 1);
        ASSERT_TRUE(WaitFor([&] { return BASS_Encode_IsActive(enc) == BASS_ACTIVE_STOPPED; },
                            std::chrono::seconds(60)));
        BASS_ENCODE_RESULT r{};
        ASSERT_TRUE(BASS_Encode_GetResult(enc, &r));
        EXPECT_EQ(r.status, c.status);
        BASS_Encode_Stop(enc);
        BASS_StreamFree(push);

        // The header counts exactly what the file holds, within the most.
        const std::string file = ReadBytes(path);
        ASSERT_EQ(file.size(), 44 + c.framesKept * 4);
        EXPECT_EQ(Le32(file, 4), file.size() - 8);
        EXPECT_EQ(Le32(file, 40), c.framesKept * 4);
        if (c.framesKept > 0) {
            EXPECT_LE(Le32(file, 4), c.riffMost);
        }
        const Pcm back = ReadReference(path);
        EXPECT_EQ(back.Frames(), c.framesKept);
        EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), data.begin()));
    }
}
