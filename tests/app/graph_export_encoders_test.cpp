// The export run with encoders that misbehave, played by small shell scripts in the add-on
// folder: ones that fail, crash or stop reading (the run says so and why, never "done"), a
// WAV write that fails, slow ones (waited for, nothing lost, the window kept alive), stuck
// ones (ended by the abort button or the window's close, with everything they started), and
// the tags and the destination reaching the encoder as one argument each.
#include <QApplication>
#include <QFileInfo>

#include "audio/Encoder.h"
#include "export_fixture.h"
#include "tests/common/file_size_limit.h"

namespace graphtest {
namespace {

// The queue limit of the run and the size of one half-second block at 44.1 kHz.
constexpr QWORD kQueueLimit = 1u << 20;
constexpr QWORD kBlockBytes = 22050 * 4;

class ExportEncoders : public Export {
protected:
    // A source of `seconds` whose samples the test keeps.
    void MakeSource(double seconds) {
        source = TestSignal(44100, 2, static_cast<std::int64_t>(seconds * 44100));
        ASSERT_TRUE(WriteWav(Path("in.wav"), 44100, 2, source));
        form->Edit1->setText(Path("in.wav"));
    }
    // A ten-second source and, as the destination's encoder, one that never reads its input
    // and has started a child; returns the destination, beside which it notes both ids.
    QString ChooseStuckEncoder() {
        MakeSource(10.0);
        AddScript("stuck", ".stu", childproc::kStuckScript);
        const QString out = Path("out.stu");
        ChooseDestination(out);
        return out;
    }
    // The one message of the run, which must be the failure's.
    QString FailureText() {
        EXPECT_EQ(messages.size(), 1u) << Texts().join("\n---\n").toStdString();
        if (messages.empty()) return QString();
        EXPECT_EQ(messages[0].type, TMsgDlgType::mtError);
        EXPECT_TRUE(messages[0].text.startsWith("書き出しに失敗しました。\n"))
            << messages[0].text.toStdString();
        return messages[0].text;
    }

    std::vector<std::int16_t> source;
};

TEST_F(ExportEncoders, FailuresSayWhyAndWhatBecameOfTheFile) {
    MakeSource(3.0);
    const QString kept = QStringLiteral("途中まで書き出したファイルはそのまま残っています:\n");
    const QString notMade = QStringLiteral("書き出し先のファイルは作成されませんでした:\n");
    struct Case {
        const char* what;
        QString script;
        QString body;
        QString destination;
        QString reason;
        QString errorOutput;
        bool fileKept;
    };
    const Case cases[] = {
        {"fails at once", "fails", "echo 'unknown option --zz' >&2; exit 2", Path("a.fai"),
         "エンコーダーがエラーで終了しました (終了コード 2)。", "unknown option --zz", false},
        {"crashes midway", "crashes",
         "head -c 200000 > \"$1\"; echo 'encoder crashed' >&2; kill -SEGV $$", Path("b.cra"),
         "エンコーダーが異常終了しました (シグナル 11 SIGSEGV)。", "encoder crashed", true},
        {"closes its input", "closes", "exec 0<&-; echo 'input closed' >&2; sleep 0.2",
         Path("c.clo"), "エンコーダーが音声データを最後まで受け取りませんでした。", "input closed",
         false},
        {"flac into a missing folder", "", "", Path("gone/d.flac"),
         "エンコーダーがエラーで終了しました (終了コード 1)。", "opening the output file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.script.isEmpty())
            AddScript(c.script, "." + QFileInfo(c.destination).suffix(), c.body);
        messages.clear();
        ChooseDestination(c.destination);
        RunExport();
        const QString text = FailureText();
        EXPECT_TRUE(text.contains("\n" + c.reason + "\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("エンコーダーのエラー出力:\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.errorOutput)) << text.toStdString();
        EXPECT_TRUE(text.endsWith((c.fileKept ? kept : notMade) + c.destination))
            << text.toStdString();
        EXPECT_EQ(QFile::exists(c.destination), c.fileKept);
        ExpectAtRest();
    }
}

TEST_F(ExportEncoders, AnEncoderThatLeavesNoFileHasNotExported) {
    // Each reads all its input and exits with 0, but the destination is not its work.
    MakeSource(1.0);
    const QByteArray earlier = "an earlier file";
    struct Case {
        const char* what;
        QString script;
        QString body;
        bool destinationExisted;
        QString ending;  // the message's last line before the destination
    };
    const Case cases[] = {
        {"writes nothing", "nothing", "cat > /dev/null", false,
         "書き出し先のファイルは作成されませんでした:\n"},
        {"writes another file", "another", "cat > \"$1.tmp\"", false,
         "書き出し先のファイルは作成されませんでした:\n"},
        {"leaves an earlier file as it was", "untouched", "cat > /dev/null", true,
         "書き出し先にあったファイルは書き換えられていません:\n"},
    };
    // Exports through a script to "out.<script>", over an earlier file or none.
    const auto exportThrough = [&](const QString& script, const QString& body, bool overEarlier) {
        AddScript(script, "." + script, body);
        const QString out = Path("out." + script);
        if (overEarlier) {
            QFile f(out);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        messages.clear();
        ChooseDestination(out);
        RunExport();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = exportThrough(c.script, c.body, c.destinationExisted);
        const QString text = FailureText();
        EXPECT_TRUE(text.contains("\nエンコーダーは書き出し先のファイルを書かずに終了しました。\n"))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.ending + out)) << text.toStdString();
        EXPECT_EQ(QFile::exists(out), c.destinationExisted);
        if (c.destinationExisted) {
            EXPECT_EQ(ReadBytes(out), earlier);
        }
        ExpectAtRest();
    }

    // An encoder that does write it replaces an earlier file as always.
    const QString out = exportThrough("writes", "cat > \"$1\"", true);
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    EXPECT_TRUE(ReadBytes(out) == RawBytes(source));
}

TEST_F(ExportEncoders, AFailedWavWriteIsReportedOverThePartialFile) {
    // A file-size limit makes the writer's writes fail midway, as a full disk does.
    MakeSource(5.0);
    ChooseDestination(Path("out.wav"));
    {
        const FileSizeLimit limit(200000);
        ASSERT_TRUE(limit.Applied());
        RunExport();
    }

    const QString text = FailureText();
    EXPECT_TRUE(text.contains("\nファイルへの書き込みに失敗しました (")) << text.toStdString();
    EXPECT_FALSE(text.contains("エンコーダーのエラー出力"));
    EXPECT_TRUE(
        text.endsWith("途中まで書き出したファイルはそのまま残っています:\n" + Path("out.wav")));
    ExpectAtRest();
    // What fitted is in the file, in order.
    const Decoded out = ReadSound(Path("out.wav"));
    ASSERT_GT(out.Frames(), 0);
    EXPECT_LT(out.Frames(), 50000);
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), source.begin()));
}

TEST_F(ExportEncoders, AWavLongerThanItsHeaderCanCountIsReportedNotWrapped) {
    // Past 4 GiB the header's 32-bit lengths would wrap; the hook brings that most down to
    // 100000 bytes of sound.
    MakeSource(3.0);
    ChooseDestination(Path("long.wav"));
    tamberlo::audio::SetWavRiffLimitForTest(36 + 100000);
    RunExport();
    tamberlo::audio::SetWavRiffLimitForTest(0);

    const QString text = FailureText();
    EXPECT_TRUE(text.contains(
        "\nWAV ファイルに書ける大きさ (4 GB) を超えるため、その先は書き出せませんでした。\n"))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith("途中まで書き出したファイルはそのまま残っています:\n" + Path("long.wav")));
    ExpectAtRest();
    const Decoded out = ReadSound(Path("long.wav"));
    EXPECT_EQ(out.Frames(), 25000);
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), source.begin()));
}

TEST_F(ExportEncoders, SlowEncodersAreWaitedForAndLoseNothing) {
    // One pauses in the middle of its input, one takes long to finish once its input has
    // ended. The run holds back while the queue is full, keeps the window alive meanwhile
    // (the timer below runs), and everything reaches the file.
    MakeSource(10.0);
    AddScript("pauses", ".pau",
              "head -c 200000 > \"$1\"; touch \"$1.waiting\"; sleep 1.5; rm \"$1.waiting\"; "
              "cat >> \"$1\"");
    AddScript("lingers", ".lin",
              "cat > \"$1.part\"; touch \"$1.waiting\"; sleep 1.5; rm \"$1.waiting\"; "
              "mv \"$1.part\" \"$1\"");
    for (const QString name : {"out.pau", "out.lin"}) {
        SCOPED_TRACE(name.toStdString());
        const QString out = Path(name);
        ChooseDestination(out);
        messages.clear();
        QWORD mostQueued = 0;
        int ticksWhileWaiting = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const QWORD q = BASS_Encode_GetCount(dwEncoder, BASS_ENCODE_COUNT_QUEUE);
            if (q != BASS_QWORD_ERROR) mostQueued = std::max(mostQueued, q);
            if (QFile::exists(out + ".waiting")) ++ticksWhileWaiting;
        });
        sampler.start(5);
        RunExport();
        sampler.stop();
        EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
        EXPECT_TRUE(ReadBytes(out) == RawBytes(source));
        EXPECT_GT(ticksWhileWaiting, 0);
        // Bounded memory: the queue never grew past its limit by more than what one pass
        // writes.
        EXPECT_LE(mostQueued, kQueueLimit + 2 * kBlockBytes);
        ExpectAtRest();
    }
}

TEST_F(ExportEncoders, AbortEndsAStuckEncoderAndEverythingItStarted) {
    AdoptOrphans adopt;
    const QString out = ChooseStuckEncoder();
    // Pressed once the run is held back by the full queue.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        const QWORD q = BASS_Encode_GetCount(dwEncoder, BASS_ENCODE_COUNT_QUEUE);
        if (q != BASS_QWORD_ERROR && q > kQueueLimit) {
            presser.stop();
            form->CornerButton1->click();
        }
    });
    presser.start(5);
    RunExport();
    presser.stop();
    EXPECT_EQ(Texts(), QStringList{"書き出しを中断しました。"});
    ExpectAtRest();
    ExpectGroupAndChildGone(out);
}

TEST_F(ExportEncoders, ClosingTheWindowEndsAStuckEncoder) {
    AdoptOrphans adopt;
    const QString out = ChooseStuckEncoder();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (ReadPid(out + ".pid") != 0 && ReadPid(out + ".child") != 0) {
            closer.stop();
            form->close();
        }
    });
    closer.start(5);
    RunExport();
    closer.stop();
    EXPECT_TRUE(form->Closing);
    EXPECT_TRUE(messages.empty());  // no report over a closed window
    EXPECT_FALSE(ExportRunning());
    ExpectGroupAndChildGone(out);
}

TEST_F(ExportEncoders, WhatAnEncoderLeavesRunningEndsWithIt) {
    AdoptOrphans adopt;
    MakeSource(2.0);
    AddScript("parent", ".par", childproc::kParentScript);
    const QString out = Path("out.par");
    ChooseDestination(out);
    RunExport();
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    EXPECT_TRUE(ReadBytes(out) == RawBytes(source));
    ExpectGroupAndChildGone(out);
}

TEST_F(ExportEncoders, TagsAndTheDestinationArriveAsOneArgumentEach) {
    // Tags that look like placeholders, quotes and options, and a destination holding
    // placeholders: each reaches the encoder as exactly one argument, unchanged.
    const char* title = "Song<ARTIST> \"q\" <OUTPUT>";
    const char* artist = "-o /tmp/elsewhere <TITLE> <SFREQ>";
    ASSERT_TRUE(WriteWav(Path("in.wav"), 32000, 2, TestSignal(32000, 2, 16000), title, artist));
    form->Edit1->setText(Path("in.wav"));
    const QString record = Path("argv");
    AddScript("record", ".rec",
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record + "'; cat > \"$8\"",
              "--tt <TITLE> --ta <ARTIST> -s <SFREQ> -o <OUTPUT> -");
    const QString out = Path("x <TITLE> \"<SFREQ>\".rec");
    ChooseDestination(out);
    RunExport();
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    QList<QByteArray> argv = ReadBytes(record).split('\0');
    ASSERT_FALSE(argv.isEmpty());
    argv.removeLast();  // after the last terminator
    const QList<QByteArray> expected = {"--tt", title,   "--ta", QByteArray(artist) + " [Reduced]",
                                        "-s",   "32000", "-o",   out.toUtf8(),
                                        "-"};
    EXPECT_EQ(argv, expected);
}

}  // namespace
}  // namespace graphtest
