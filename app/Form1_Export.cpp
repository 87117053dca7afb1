// The export run: renders the processed sound of the source into the chosen destination with
// the WAV writer or an external encoder, on the UI thread, pumping events between blocks.
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "app/EncoderList.h"
#include "app/ExportCommandLine.h"
#include "app/ExportRun.h"
#include "app/Form1.h"
#include "app/engine/VRProc.h"
#include "gui/MessageDlg.h"
#include "app/widgets/AniIndicator.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/Shapes.h"
#include "app/widgets/ValueBars.h"

namespace {
// The pump inside the loop lets keyboard input reach the buttons beneath the overlay.
bool gExportRunning = false;

struct RunningFlag {
    RunningFlag() { gExportRunning = true; }
    ~RunningFlag() { gExportRunning = false; }
};

// Equal within the larger of 1e-12 and 1e-12 times the smaller magnitude.
bool SameValue(double a, double b) {
    const double epsilon = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= epsilon;
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The last step of every run that the window's close did not cut short: hide the overlay,
// rewind and stop the transport, and report an abort or (when `completed`) the completion.
void FinishRun(TForm1& form, bool completed) {
    form.WritingView->setVisible(false);
    form.AniIndicator1->SetEnabled(false);
    form.TrackPosition->SetValue(0.0f);  // with the guard down this also rewinds dwStream
    BASS_ChannelSetPosition(form.dwFxStream, 0, BASS_POS_BYTE);
    BASS_ChannelStop(form.dwFxStream);
    if (form._AbortFlag) {
        MessageDlg(QStringLiteral("書き出しを中断しました。"), TMsgDlgType::mtWarning, mbOK);
    } else if (completed) {
        MessageDlg(QStringLiteral("書き出しが完了しました。"), TMsgDlgType::mtInformation, mbOK);
    }
}

// Starts the WAV writer or the external encoder on the push stream. A start that fails
// (the program cannot be run, the destination cannot be created) is reported instead of
// rendering into nothing and announcing success.
HENCODE StartEncoder(TForm1& form) {
    const QString destination = form.Edit2->text();
    if (SameTextAscii(form.EncodeProgram, QLatin1String(kWaveEncoder))) {
        const HENCODE encoder = BASS_Encode_Start(
            dwPushStream, destination.utf16(),
            BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_QUEUE | BASS_ENCODE_PCM, nullptr,
            nullptr);
        if (encoder == 0) {
            throw std::runtime_error(
                ("書き出し先のファイルを作成できません:\n" + destination).toStdString());
        }
        return encoder;
    }
    int quality = form.QualitySelecter->currentIndex();
    if (quality < 0 || quality > 2) quality = 1;
    const QString commandLine = BuildEncoderCommandLine(
        form.EncodeDir, form.EncodeProgram, ValueOfKey(*form.Encoders[quality], form.EncodeProgram),
        destination, form.ChInfo.freq, FromUtf8(TagValue(*form.ChTag, "TITLE")),
        FromUtf8(TagValue(*form.ChTag, "ARTIST")));
    const HENCODE encoder = BASS_Encode_Start(
        dwPushStream, commandLine.utf16(),
        BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_QUEUE | BASS_ENCODE_NOHEAD, nullptr,
        nullptr);
    if (encoder == 0) {
        throw std::runtime_error(
            ("エンコーダーを起動できません:\n" + form.EncodeDir + form.EncodeProgram)
                .toStdString());
    }
    return encoder;
}
}  // namespace

bool ExportRunning() {
    return gExportRunning;
}

void TForm1::Button5Click(QObject* /*Sender*/) {
    if (gExportRunning) return;  // a second start from inside the run's own pump

    if (Edit2->text().isEmpty()) throw std::runtime_error("先に保存先を決めてください");
    if (EncodeProgram.isEmpty()) throw std::runtime_error("エンコーダーが不明です");
    // Writing over the file that is being read would destroy the source while it is decoded.
    const QString sourceFile = QFileInfo(Edit1->text()).canonicalFilePath();
    if (!sourceFile.isEmpty() && sourceFile == QFileInfo(Edit2->text()).canonicalFilePath()) {
        throw std::runtime_error("書き出し先が入力ファイルと同じです");
    }

    RunningFlag running;
    QPointer<TForm1> self(this);

    WritingView->setVisible(true);
    AniIndicator1->SetEnabled(true);
    _AbortFlag = false;

    try {
        ProcessingButtonClick();  // the graph in decoding mode, no playback
        dwEncoder = StartEncoder(*this);

        const auto len = static_cast<std::int64_t>(BASS_ChannelGetLength(dwStream, BASS_POS_BYTE));
        if (len > 0) {
            const DWORD size = (ChInfo.freq / 2) * 4;  // half a second of 16-bit stereo
            std::vector<std::uint8_t> block(size, 0);
            auto pullBlock = [&] {
                const auto got =
                    static_cast<std::int32_t>(BASS_ChannelGetData(dwFxStream, block.data(), size));
                if (got > 0 && static_cast<DWORD>(got) <= size) {
                    VRProc(0, dwFxStream, block.data(), static_cast<DWORD>(got), SoundQueue);
                }
            };
            try {
                double progress = 0.0;
                while (!SameValue(progress, 100.0)) {
                    pullBlock();
                    QApplication::processEvents();
                    // The window may have been closed inside the pump: its close has freed the
                    // audio library and released the queues, so nothing may be touched.
                    if (!self || self->Closing) return;
                    progress =
                        static_cast<double>(BASS_ChannelGetPosition(dwStream, BASS_POS_BYTE)) /
                        static_cast<double>(len) * 100.0;
                    ProgressBar1->setValue(static_cast<int>(std::clamp(progress, 0.0, 100.0)));
                    if (_AbortFlag) break;
                }
                pullBlock();  // the block after the last pump
            } catch (...) {
                ProgressBar1->setValue(0);
                throw;
            }
            ProgressBar1->setValue(0);
        }
        BASS_Encode_Stop(dwEncoder);
        Button4Click();
    } catch (...) {
        FinishRun(*this, false);
        throw;
    }
    FinishRun(*this, true);
}

void TForm1::CornerButton1Click(QObject* /*Sender*/) {
    _AbortFlag = true;
}
