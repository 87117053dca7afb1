// The destination dialog with the encoder list, and the export run: WAV and an external
// encoder read back, abort, the refusals, failures that must not pass for success, and a
// window closed in the middle of a run.
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include "app/ExportCommandLine.h"
#include "app/widgets/SpinBox.h"
#include "export_fixture.h"

namespace graphtest {
namespace {

TEST_F(Export, DestinationDialogOffersAndChooses) {
    // Offered: the pseudo-encoder and the present program; not the missing one.
    EXPECT_EQ(ChooseDestination(Path("out.FLAC")), "WAVE (*.wav)|*.wav|FLAC (*.flac)|*.flac|");
    EXPECT_EQ(form->Edit2->text(), Path("out.FLAC"));
    EXPECT_EQ(form->EncodeProgram, "flac");
    EXPECT_EQ(form->EncodeDir, addon);
    EXPECT_EQ(form->Encoders[0]->size(), 1);
    EXPECT_TRUE(form->Encoders[1]->first().startsWith("flac=-s -f"));
    EXPECT_EQ(*form->Encoders[2], QStringList{"missing=-x"});

    // Cancelling keeps the earlier choice.
    ChooseDestination("");
    EXPECT_EQ(form->Edit2->text(), Path("out.FLAC"));
    EXPECT_EQ(form->EncodeProgram, "flac");

    // Chosen by extension alone, offered or not; edits of the list take effect.
    WriteList("[EXTENSION]\nmissing=.mis\n[PARAMETER-LO]\nmissing=-q\n");
    ChooseDestination(Path("x.mis"));
    EXPECT_EQ(form->EncodeProgram, "missing");
    EXPECT_EQ(*form->Encoders[0], QStringList{"missing=-q"});
    EXPECT_TRUE(form->Encoders[1]->isEmpty());

    // No list at all: an empty filter, and no encoder after confirming.
    QFile::remove(addon + "encoder.inf");
    EXPECT_EQ(ChooseDestination(Path("y.wav")), "");
    EXPECT_EQ(form->Edit2->text(), Path("y.wav"));
    EXPECT_TRUE(form->EncodeProgram.isEmpty());
    for (QStringList* list : form->Encoders) EXPECT_TRUE(list->isEmpty());
}

TEST_F(Export, RefusesWithoutDestinationOrEncoder) {
    form->Edit1->setText(MakeWav("a.wav", 1.0));
    RunExport();
    EXPECT_EQ(Texts(), QStringList{"先に保存先を決めてください"});
    // A name whose extension no encoder writes, with no file type chosen to complete it.
    TSaveDialog::SetExecuteTypeHook([&](QString& name, const QString&, int& type) {
        name = Path("out.xyz");
        type = 0;
        return true;
    });
    form->Button2Click(form->Button2);
    TSaveDialog::SetExecuteHook({});
    ASSERT_EQ(form->Edit2->text(), Path("out.xyz"));
    RunExport();
    EXPECT_EQ(Texts().last(), "エンコーダーが不明です");
    EXPECT_EQ(form->dwStream, 0u);  // nothing was built
    ExpectAtRest();
}

TEST_F(Export, RefusesToWriteOverItsOwnSource) {
    const QString in = MakeWav("in.wav", 1.0);
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    form->Edit1->setText(in);
    ASSERT_TRUE(QFile::link(in, Path("alias.wav")));
    ASSERT_EQ(::link(QFile::encodeName(in).constData(), QFile::encodeName(Path("hard.wav"))), 0);
    ASSERT_EQ(::link(QFile::encodeName(in).constData(), QFile::encodeName(Path("hard.flac"))), 0);
    ASSERT_TRUE(QFile::link(in, Path("alias.flac")));
    // The same file under any name, for the WAV writer and an external encoder alike.
    const struct {
        QString destination;
        const char* encoder;
    } cases[] = {{in, "<WAVE>"},
                 {Path("alias.wav"), "<WAVE>"},
                 {Path("./in.wav"), "<WAVE>"},
                 {Path("hard.wav"), "<WAVE>"},
                 {Path("hard.flac"), "flac"},
                 {Path("alias.flac"), "flac"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        ChooseDestination(c.destination);
        ASSERT_EQ(form->EncodeProgram, c.encoder);
        RunExport();
        EXPECT_EQ(Texts().last(), "書き出し先が入力ファイルと同じです");
    }
    EXPECT_EQ(messages.size(), std::size(cases));
    EXPECT_EQ(form->dwStream, 0u);  // nothing was built
    ExpectAtRest();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(Export, WavOfTheSourceReadBack) {
    const int rate = 44100;
    const auto source = TestSignal(rate, 2, static_cast<std::int64_t>(2.3 * rate));
    const QString in = Path("in.wav");
    ASSERT_TRUE(WriteWav(in, rate, 2, source));
    form->Edit1->setText(in);
    ChooseDestination(Path("out.wav"));
    ASSERT_EQ(form->EncodeProgram, "<WAVE>");

    RunExport();  // reduction off: every block reaches the writer unchanged
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    EXPECT_EQ(messages.back().type, TMsgDlgType::mtInformation);
    ExpectAtRest();
    EXPECT_EQ(BASS_ChannelIsActive(form->dwFxStream), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(form->TrackPosition->Value(), 0.0f);
    EXPECT_EQ(BASS_ChannelGetPosition(form->dwStream, BASS_POS_BYTE), 0u);  // rewound

    const Decoded out = ReadSound(Path("out.wav"));
    EXPECT_EQ(out.rate, rate);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.samples, source);
}

TEST_F(Export, ReductionShapesTheExport) {
    // With the reduction on the file holds the whole sound, sample-aligned with the source: a
    // source that the reduction leaves alone (sound in one channel only) comes back within
    // 1 LSB, and a centred tone is cancelled.
    const int rate = 44100;
    const std::int64_t frames = 2 * rate;
    // Tones well below the Nyquist frequency, whose component the inverse transform does not
    // carry.
    std::vector<std::int16_t> oneSided(static_cast<std::size_t>(2 * frames), 0);
    std::vector<std::int16_t> centred(oneSided.size());
    for (std::int64_t i = 0; i < frames; ++i) {
        const double w = 2 * M_PI * static_cast<double>(i) / rate;
        oneSided[2 * i] = static_cast<std::int16_t>(
            std::lround(3000 * std::sin(220 * w) + 1500 * std::sin(1375 * w)));
        const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2 * M_PI * 1000.0 * i / rate));
        centred[2 * i] = centred[2 * i + 1] = v;
    }
    ASSERT_TRUE(WriteWav(Path("one.wav"), rate, 2, oneSided));
    ASSERT_TRUE(WriteWav(Path("centre.wav"), rate, 2, centred));
    ChooseDestination(Path("out.wav"));
    VRParams.Enable = true;
    for (const int n : {8192, 32768}) {
        SCOPED_TRACE(n);
        VRParams.FFTPoint = n;
        form->Edit1->setText(Path("one.wav"));
        messages.clear();
        RunExport();
        EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
        const Decoded out = ReadSound(Path("out.wav"));
        ASSERT_EQ(out.Frames(), frames);
        int worst = 0;
        for (std::size_t i = 0; i < out.samples.size(); ++i)
            worst = std::max(worst, std::abs(out.samples[i] - oneSided[i]));
        EXPECT_LE(worst, 1);

        form->Edit1->setText(Path("centre.wav"));
        RunExport();
        const Decoded cancelled = ReadSound(Path("out.wav"));
        ASSERT_EQ(cancelled.Frames(), frames);
        double in = 0, left = 0;
        for (std::int64_t i = 0; i < frames; ++i) {
            in += double(centred[2 * i]) * centred[2 * i];
            left += double(cancelled.samples[2 * i]) * cancelled.samples[2 * i];
        }
        EXPECT_LT(left, in / 100);  // at least 20 dB down
    }
    VRParams.Enable = false;
}

// A frame that fails on the export path (here a transform that throws) leaves a gap: the run
// ends with an error, never with the completion message.
void ThrowingTransform(int, double*, double*) {
    throw std::runtime_error("transform failed");
}

TEST_F(Export, AFailingFrameEndsTheRunWithAnError) {
    form->Edit1->setText(MakeWav("in.wav", 5.0));
    ChooseDestination(Path("out.wav"));
    VRParams.Enable = true;
    // The first frames work; one during the run fails.
    QTimer::singleShot(0, form.get(),
                       [this] { form->WaveFFT2.SetFFTProcedure(&ThrowingTransform); });
    RunExport();
    form->WaveFFT2.SetFFTProcedure(nullptr);
    VRParams.Enable = false;
    ASSERT_EQ(messages.size(), 1u) << Texts().join("\n").toStdString();
    EXPECT_EQ(messages[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(messages[0].text.startsWith(
        "書き出しに失敗しました。\n音声の処理中にエラーが発生しました。"))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.endsWith("途中まで書き出したファイルはそのまま残っています:\n" +
                                          Path("out.wav")));
    ExpectAtRest();
    EXPECT_LT(ReadSound(Path("out.wav")).Frames(), 5 * 44100);
}

// The tempo stream's own output pulled to its end, as a reference for the export.
std::vector<std::int16_t> TempoStreamOutput(const QString& path, float tempo, float key) {
    const HSTREAM source =
        BASS_StreamCreateFile(0, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    const HSTREAM fx = BASS_FX_TempoCreate(source, BASS_STREAM_DECODE);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO_PITCH, key);
    BASS_ChannelSetAttribute(fx, BASS_ATTRIB_TEMPO, tempo);
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(source, &info);
    std::vector<std::int16_t> block(info.freq / 2 * 2);
    std::vector<std::int16_t> out;
    for (;;) {
        const DWORD got =
            BASS_ChannelGetData(fx, block.data(), static_cast<DWORD>(block.size() * 2));
        if (got == BASS_DWORD_ERROR) break;
        out.insert(out.end(), block.begin(), block.begin() + got / 2);
    }
    BASS_StreamFree(fx);
    BASS_StreamFree(source);
    return out;
}

TEST_F(Export, TheStretchersWholeTailIsExported) {
    // The run pulls until the tempo stream has ended, not until the source position reaches
    // the length: slowed down or sped up, every sample frame it delivers reaches the file.
    const QString in = MakeWav("in.wav", 3.0);
    form->Edit1->setText(in);
    const struct {
        float bar;  // the tempo bar: log10 of the speed factor
        int key;
    } cases[] = {{-0.2f, 0}, {0.0792f, -3}, {0.301f, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo bar " << c.bar << ", key " << c.key);
        form->TrackTempo->SetValue(c.bar);
        form->SpinKeyChange->setValue(c.key);
        const std::vector<std::int16_t> expected = TempoStreamOutput(
            in, static_cast<float>(VRParams.Tempo.load()), static_cast<float>(c.key));
        ASSERT_GT(expected.size(), 0u);
        ChooseDestination(Path("out.wav"));
        messages.clear();
        RunExport();  // reduction off: the blocks reach the writer unchanged
        EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
        const Decoded out = ReadSound(Path("out.wav"));
        EXPECT_EQ(out.Frames(), static_cast<std::int64_t>(expected.size() / 2));
        EXPECT_TRUE(out.samples == expected);
    }
}

// A FLAC of the samples whose header claims `claimedFrames` sample frames instead.
bool WriteFlacClaiming(const QString& path, int rate, const std::vector<std::int16_t>& samples,
                       std::uint64_t claimedFrames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    const auto n = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_write_short(f, samples.data(), n) == n;
    sf_close(f);
    if (!ok) return false;
    // STREAMINFO follows "fLaC" and its block header; the total sample count is the low 36
    // bits of the big-endian 64 bits at its byte 10.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    if (bytes.size() < 26 || !bytes.startsWith("fLaC")) return false;
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = (word << 8) | static_cast<std::uint8_t>(bytes[18 + i]);
    word =
        (word & ~((std::uint64_t{1} << 36) - 1)) | (claimedFrames & ((std::uint64_t{1} << 36) - 1));
    for (int i = 7; i >= 0; --i, word >>= 8) bytes[18 + i] = static_cast<char>(word & 0xFF);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

TEST_F(Export, EndsWithTheSoundWhateverTheLengthClaims) {
    // The loop ends when the tempo stream has ended, not when the source position reaches the
    // length read at the start: a header that claims too little or too much changes nothing.
    const int rate = 44100;
    const auto source = TestSignal(rate, 2, 3 * rate);
    const struct {
        const char* what;
        std::uint64_t claimed;
    } cases[] = {{"half", 3 * rate / 2}, {"ten hours", std::uint64_t{10} * 3600 * rate}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFlacClaiming(Path("in.flac"), rate, source, c.claimed));
        form->Edit1->setText(Path("in.flac"));
        ChooseDestination(Path("out.wav"));
        messages.clear();
        RunExport();
        EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
        const Decoded out = ReadSound(Path("out.wav"));
        EXPECT_EQ(out.Frames(), 3 * rate);
        EXPECT_TRUE(out.samples == source);
    }
}

// Every control beneath the overlay that can take the keyboard focus; those that only open
// other windows (the message window, the maker's site) are left out.
std::vector<QWidget*> KeyboardControlsBeneathTheOverlay(TForm1& form) {
    std::vector<QWidget*> controls;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus) continue;
        if (w == form.WritingView || form.WritingView->isAncestorOf(w)) continue;
        if (w == form.Button6 || w == form.Button7 ||
            w->objectName() == QLatin1String("VersionLabel"))
            continue;
        controls.push_back(w);
    }
    return controls;
}

TEST_F(Export, KeysBeneathTheOverlayChangeNothing) {
    form->Edit1->setText(MakeWav("in.wav", 3.0));
    TOpenDialog::SetExecuteHook([](QString&, const QString&) { return false; });
    VRParams.Enable = true;
    ChooseDestination(Path("undisturbed.wav"));
    RunExport();
    const Decoded undisturbed = ReadSound(Path("undisturbed.wav"));
    ASSERT_GT(undisturbed.Frames(), 0);

    const std::vector<QWidget*> controls = KeyboardControlsBeneathTheOverlay(*form);
    ASSERT_GE(controls.size(), 10u);
    ChooseDestination(Path("keys.wav"));
    int delivered = 0;
    // Inside the run's first pump, every control in turn has the focus and gets the keys that
    // move bars, flip switches, step boxes and press buttons, and the wheel.
    QTimer::singleShot(0, form.get(), [&] {
        for (QWidget* w : controls) {
            w->setFocus();
            for (const int key :
                 {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp,
                  Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Space, Qt::Key_Return,
                  Qt::Key_Plus, Qt::Key_Minus, Qt::Key_A, Qt::Key_Backspace}) {
                const QString text = key == Qt::Key_A ? QStringLiteral("a") : QString();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                QApplication::sendEvent(w, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                QApplication::sendEvent(w, &release);
                ++delivered;
            }
            QWheelEvent wheel(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(w, &wheel);
        }
    });
    RunExport();
    VRParams.Enable = false;
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(Texts(), (QStringList{"書き出しが完了しました。", "書き出しが完了しました。"}));
    const Decoded disturbed = ReadSound(Path("keys.wav"));
    EXPECT_EQ(disturbed.Frames(), undisturbed.Frames());
    EXPECT_TRUE(disturbed.samples == undisturbed.samples);
    EXPECT_EQ(form->Edit1->text(), Path("in.wav"));
}

// A file dropped on the banner or the path box during a run changes neither the path nor the
// run: the drop is not even offered to them.
TEST_F(Export, AFileDroppedDuringTheRunChangesNothing) {
    const QString in = MakeWav("in.wav", 2.0);
    const QString other = MakeWav("other.wav", 0.5);
    form->Edit1->setText(in);
    ChooseDestination(Path("out.wav"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    bool offered = false;
    QTimer::singleShot(0, form.get(), [&] {
        for (QWidget* target :
             {static_cast<QWidget*>(form->Image6), static_cast<QWidget*>(form->Edit1)})
            offered = DragAndDrop(target, data) || offered;
    });
    RunExport();
    EXPECT_FALSE(offered);
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    EXPECT_EQ(form->Edit1->text(), in);
    EXPECT_EQ(ReadSound(Path("out.wav")).Frames(), ReadSound(in).Frames());
}

TEST_F(Export, FlacThroughTheExternalEncoderWithTags) {
    const int rate = 32000;
    const auto source = TestSignal(rate, 2, static_cast<std::int64_t>(1.7 * rate));
    const QString in = Path("in.wav");
    ASSERT_TRUE(WriteWav(in, rate, 2, source, "夜に \"駆\" ける", "Band"));
    form->Edit1->setText(in);
    const QString out = Path("out dir ü/結果.flac");
    ASSERT_TRUE(QDir().mkpath(Path("out dir ü")));
    ChooseDestination(out);
    ASSERT_EQ(form->EncodeProgram, "flac");

    RunExport();
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    const Decoded back = ReadSound(out);
    EXPECT_EQ(back.rate, rate);
    EXPECT_EQ(back.samples, source);
    TagLib::FileRef ref(out.toUtf8().constData());
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(ref.tag()->title().to8Bit(true), "夜に \"駆\" ける");
    EXPECT_EQ(ref.tag()->artist().to8Bit(true), "Band [Reduced]");
}

TEST_F(Export, ASourceWithAnOverlongTitleStillExports) {
    // Longer than the system lets one argument be: the encoder still starts, with the title's
    // beginning.
    const auto source = TestSignal(44100, 2, 22050);
    const QString in = Path("in.wav");
    ASSERT_TRUE(WriteWav(in, 44100, 2, source));
    const std::string title(200000, 'x');
    {
        TagLib::FileRef ref(in.toUtf8().constData());
        ASSERT_FALSE(ref.isNull());
        ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
        ref.tag()->setArtist("Band");
        ASSERT_TRUE(ref.save());
    }
    form->Edit1->setText(in);
    const QString out = Path("out.flac");
    ChooseDestination(out);

    RunExport();
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    EXPECT_EQ(ReadSound(out).samples, source);
    TagLib::FileRef ref(out.toUtf8().constData());
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(ref.tag()->title().to8Bit(true), title.substr(0, kTagArgumentLimit));
    EXPECT_EQ(ref.tag()->artist().to8Bit(true), "Band [Reduced]");
}

TEST_F(Export, AbortWritesWhatCameBeforeAndSaysSo) {
    const int rate = 44100;
    const auto source = TestSignal(rate, 2, 10 * rate);
    ASSERT_TRUE(WriteWav(Path("in.wav"), rate, 2, source));
    form->Edit1->setText(Path("in.wav"));
    ChooseDestination(Path("out.wav"));

    // The abort button is pressed during the first pump.
    QTimer::singleShot(0, form.get(), [this] { form->CornerButton1->click(); });
    RunExport();
    EXPECT_EQ(Texts(), QStringList{"書き出しを中断しました。"});
    EXPECT_EQ(messages.back().type, TMsgDlgType::mtWarning);
    ExpectAtRest();
    const Decoded out = ReadSound(Path("out.wav"));
    // What was pulled before the abort was seen: at most a second, all of it the source's
    // beginning.
    ASSERT_GT(out.Frames(), 0);
    EXPECT_LE(out.Frames(), rate);
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), source.begin()));
}

// The keys beneath the overlay are swallowed, so the run hands the keyboard to the abort
// button: started by a key on the export button, it is aborted by the next one, and the
// keyboard goes back to the export button afterwards.
TEST_F(Export, TheKeyboardReachesTheAbortButton) {
    form->Edit1->setText(MakeWav("in.wav", 10.0));
    ChooseDestination(Path("out.wav"));
    form->Button5->setFocus();
    QWidget* focusedInRun = nullptr;
    QTimer::singleShot(0, form.get(), [&] {
        focusedInRun = form->focusWidget();
        QWidget* target = focusedInRun != nullptr ? focusedInRun : form.get();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(target, &release);
    });
    RunExport();
    EXPECT_EQ(focusedInRun, form->CornerButton1);
    EXPECT_EQ(Texts(), QStringList{"書き出しを中断しました。"});
    ExpectAtRest();
    EXPECT_EQ(form->focusWidget(), form->Button5);
}

TEST_F(Export, FailuresAreReportedNotAnnouncedAsSuccess) {
    form->Edit1->setText(MakeWav("in.wav", 1.0));

    // The chosen program is not in the add-on folder.
    ChooseDestination(Path("x.mis"));
    RunExport();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("エンコーダーを起動できません"))
        << messages[0].text.toStdString();
    ExpectAtRest();

    // The WAV destination's folder does not exist.
    ChooseDestination(Path("no/such/folder/out.wav"));
    RunExport();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].text.startsWith("書き出し先のファイルを作成できません"));
    ExpectAtRest();

    // The source cannot be used: the graph's own message, no result message.
    form->Edit1->setText(Path("nothing.wav"));
    ChooseDestination(Path("out.wav"));
    RunExport();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].text, "対応していないファイル形式です");
    ExpectAtRest();
    EXPECT_FALSE(QFile::exists(Path("out.wav")));
}

TEST_F(Export, NotEnteredTwiceAndPlayIgnoredWhileRunning) {
    const int rate = 44100;
    const auto source = TestSignal(rate, 2, 2 * rate);
    ASSERT_TRUE(WriteWav(Path("in.wav"), rate, 2, source));
    form->Edit1->setText(Path("in.wav"));
    ChooseDestination(Path("out.wav"));
    DWORD tempoDuringRun = 0;
    QTimer::singleShot(0, form.get(), [&] {
        EXPECT_TRUE(ExportRunning());
        tempoDuringRun = form->dwFxStream;
        form->Button5->click();  // keyboard input beneath the overlay
        form->ProcessingButton->click();
        EXPECT_EQ(form->dwFxStream, tempoDuringRun);
    });
    RunExport();
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    EXPECT_EQ(ReadSound(Path("out.wav")).samples, source);
}

TEST_F(Export, ClosingTheWindowDuringARunLeavesCleanly) {
    const int rate = 44100;
    form->Edit1->setText(MakeWav("in.wav", 10.0, rate));
    ChooseDestination(Path("out.wav"));
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    RunExport();
    EXPECT_TRUE(form->Closing);
    EXPECT_TRUE(messages.empty());  // no report over a closed window
    EXPECT_FALSE(ExportRunning());
}

}  // namespace
}  // namespace graphtest
