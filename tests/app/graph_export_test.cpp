// The destination dialog with the encoder list, and the export run: WAV and an external
// encoder read back, abort, the refusals, failures that must not pass for success, and a
// window closed in the middle of a run.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include "app/ExportRun.h"
#include "app/widgets/Shapes.h"
#include "app/widgets/ValueBars.h"
#include "graph_fixtures.h"

namespace graphtest {
namespace {

const char kList[] =
    "; test list\n"
    "[ENCODERS]\n<WAVE>=WAVE\nflac=FLAC\nghost=Ghost\n\n"
    "[EXTENSION]\n<WAVE>=.wav\nflac=.flac\nghost=.gho\nmissing=.mis\n\n"
    "[PARAMETER-LO]\nflac=-s -f --force-raw-format --endian=little --sign=signed --channels=2 "
    "--bps=16 --sample-rate=<SFREQ> -8 -T TITLE=<TITLE> -T ARTIST=<ARTIST> -o <OUTPUT> -\n\n"
    "[PARAMETER-MD]\nflac=-s -f --force-raw-format --endian=little --sign=signed --channels=2 "
    "--bps=16 --sample-rate=<SFREQ> -5 -T TITLE=<TITLE> -T ARTIST=<ARTIST> -o <OUTPUT> -\n\n"
    "[PARAMETER-HI]\nmissing=-x\n";

class Export : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        addon = Path("addon.mac/");
        ASSERT_TRUE(QDir().mkpath(addon));
        WriteList(kList);
        const QString flac = QStandardPaths::findExecutable("flac");
        ASSERT_FALSE(flac.isEmpty()) << "the flac encoder is not installed (scripts/setup.sh)";
        ASSERT_TRUE(QFile::link(flac, addon + "flac"));
        SetAddonDirOverride(addon);
    }
    void WriteList(const char* text) {
        QFile f(addon + "encoder.inf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Runs the destination dialog, confirming `file` (or cancelling when it is empty).
    QString ChooseDestination(const QString& file) {
        QString offered;
        TSaveDialog::SetExecuteHook([&](QString& name, const QString& filter) {
            offered = filter;
            if (file.isEmpty()) return false;
            name = file;
            return true;
        });
        form->Button2Click(form->Button2);
        return offered;
    }
    // Runs the export as the button does, catching what the binding would show.
    void RunExport() {
        try {
            form->Button5Click(form->Button5);
        } catch (const std::exception& e) {
            messages.push_back({QString::fromUtf8(e.what()), TMsgDlgType::mtError});
        }
    }
    QStringList Texts() const {
        QStringList texts;
        for (const auto& m : messages) texts << m.text;
        return texts;
    }
    void ExpectAtRest() {
        EXPECT_TRUE(form->WritingView->isHidden());
        EXPECT_EQ(form->ProgressBar1->value(), 0);
        EXPECT_FALSE(ExportRunning());
    }
    QString addon;
};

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
    ChooseDestination(Path("out.xyz"));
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
    for (const QString& destination : {in, Path("alias.wav"), Path("./in.wav")}) {
        ChooseDestination(destination);
        ASSERT_EQ(form->EncodeProgram, "<WAVE>");
        RunExport();
        EXPECT_EQ(Texts().last(), "書き出し先が入力ファイルと同じです");
    }
    EXPECT_EQ(messages.size(), 3u);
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
    const int rate = 44100;
    form->Edit1->setText(MakeWav("in.wav", 2.0, rate));
    ChooseDestination(Path("out.wav"));
    VRParams.Enable = true;
    RunExport();
    VRParams.Enable = false;
    EXPECT_EQ(Texts(), QStringList{"書き出しが完了しました。"});
    const Decoded out = ReadSound(Path("out.wav"));
    const std::int64_t hop = VRParams.FFTPoint.load() * 3 / 4;
    ASSERT_GT(out.Frames(), 0);
    EXPECT_EQ(out.Frames() % hop, 0);  // whole frames only; the tail stays in the engine
    EXPECT_LT(out.Frames(), 2 * rate);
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
    // The block before the pump and the one after the loop: at most a second, all of it the
    // source's beginning.
    ASSERT_GT(out.Frames(), 0);
    EXPECT_LE(out.Frames(), rate);
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), source.begin()));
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
