// The export run: renders the processed sound of the source into the chosen destination with
// the WAV writer or an external encoder, on the UI thread, pumping events between blocks.
//
// Nothing blocks the UI thread for longer than one block's processing: while the encoder is
// behind (its queue full) or still finishing its file, the run waits by pumping events, with
// the overlay up and the abort button working.
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "app/EncoderList.h"
#include "app/ExportCommandLine.h"
#include "app/ExportRun.h"
#include "app/Form1.h"
#include "app/SourcePath.h"
#include "app/engine/VRProc.h"
#include "app/widgets/AniIndicator.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/Shapes.h"
#include "app/widgets/ValueBars.h"
#include "gui/MessageDlg.h"

namespace {
// The pump inside the loop would let a second export start from within the first.
bool gExportRunning = false;

struct RunningFlag {
    RunningFlag() { gExportRunning = true; }
    ~RunningFlag() { gExportRunning = false; }
};

// The most that may wait in the encoder's queue before the run stops pulling and waits for
// it: about six seconds of sound at 44.1 kHz, whatever the encoder's speed.
constexpr QWORD kQueueLimitBytes = 1u << 20;
// How long an aborted encoder may take to close its file with what it has before it is
// killed (together with everything it started).
constexpr qint64 kAbortGraceMs = 500;
// While the run waits for the encoder: pump events, look again after this long.
constexpr int kWaitSliceMs = 10;
// Of the encoder's error output the message shows the last lines.
constexpr int kErrorOutputLines = 8;
constexpr int kErrorOutputLineLength = 200;

// Processes events for about `ms` milliseconds, sleeping while there are none.
void PumpEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool IsInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// For the length of a run, input meant for the window's controls beneath the overlay is
// swallowed: the overlay hides them from the pointer, but keys still reach the focused one (a
// position bar would seek the source, a switch would change the sound) and files can still
// be dropped. The overlay and its abort button get their input as always, and the window
// looks as it does without the guard. As no key can move the focus out from beneath, the
// abort button takes the keyboard for the run (made after the overlay is shown), and the
// control that had it gets it back at the end.
class OverlayInputGuard final : public QObject {
public:
    explicit OverlayInputGuard(TForm1& form) : form_(form), focusBefore_(form.focusWidget()) {
        qApp->installEventFilter(this);
        if (form.CornerButton1 != nullptr) form.CornerButton1->setFocus(Qt::OtherFocusReason);
    }
    ~OverlayInputGuard() override {
        qApp->removeEventFilter(this);
        // Null once the window is gone, its controls with it.
        if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsInputEvent(event->type()) || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != &form_ && !form_.isAncestorOf(widget)) return false;
        QWidget* overlay = form_.WritingView;
        if (overlay != nullptr && (widget == overlay || overlay->isAncestorOf(widget)))
            return false;
        return true;
    }

private:
    TForm1& form_;
    QPointer<QWidget> focusBefore_;
};

// Equal within the larger of 1e-12 and 1e-12 times the smaller magnitude.
bool SameValue(double a, double b) {
    const double epsilon = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= epsilon;
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Whether the destination, when it exists, is the source file itself under any name (a hard
// or symbolic link, another spelling of the path): writing it would destroy the source while
// it is decoded.
bool IsSameFile(const QString& source, const QString& destination) {
    struct stat a {};
    struct stat b {};
    if (::stat(QFile::encodeName(source).constData(), &a) != 0) return false;
    if (::stat(QFile::encodeName(destination).constData(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the destination was before the run, to tell afterwards whether the encoder wrote it:
// an encoder may exit with 0 and yet leave no file, or a file of another name.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

FileStamp StampOf(const QString& path) {
    struct stat st {};
    FileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

// Whether the destination is as it was before the run: the encoder did not write it (writing,
// even truncating, a file moves its modification time; a file put in its place is another).
bool Unchanged(const FileStamp& before, const FileStamp& after) {
    return before.exists && after.exists && before.device == after.device &&
           before.inode == after.inode && before.size == after.size &&
           before.modified.tv_sec == after.modified.tv_sec &&
           before.modified.tv_nsec == after.modified.tv_nsec;
}

// The last few lines of an encoder's error output, for the message.
QString LastLines(const char* text) {
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    QStringList lines;
    for (QString line : QString::fromUtf8(text).split(lineBreak, Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.size() > kErrorOutputLineLength)
            line = line.left(kErrorOutputLineLength) + QStringLiteral("…");
        lines << line;
    }
    if (lines.size() > kErrorOutputLines) lines = lines.mid(lines.size() - kErrorOutputLines);
    return lines.join(QLatin1Char('\n'));
}

// Why the encoder did not complete the file.
QString EncoderFailureReason(const BASS_ENCODE_RESULT& r) {
    switch (r.status) {
        case BASS_ENCODE_RESULT_EXIT:
            return QStringLiteral("エンコーダーがエラーで終了しました (終了コード %1)。")
                .arg(r.code);
        case BASS_ENCODE_RESULT_SIGNAL: {
            const char* name = sigabbrev_np(r.code);
            return QStringLiteral("エンコーダーが異常終了しました (シグナル %1%2)。")
                .arg(r.code)
                .arg(name != nullptr ? QStringLiteral(" SIG") + QLatin1String(name) : QString());
        }
        case BASS_ENCODE_RESULT_WRITE_FAILED:
            return QStringLiteral("ファイルへの書き込みに失敗しました (%1)。")
                .arg(QString::fromUtf8(r.detail));
        case BASS_ENCODE_RESULT_ABORTED:
            return QStringLiteral("エンコーダーが停止されました。");
        case BASS_ENCODE_RESULT_SIZE_LIMIT:
            return QStringLiteral(
                "WAV ファイルに書ける大きさ (4 GB) を超えるため、その先は書き出せませんでした。");
        case BASS_ENCODE_RESULT_INPUT_CLOSED:
        default:
            return QStringLiteral("エンコーダーが音声データを最後まで受け取りませんでした。");
    }
}

// The error message of a run that did not write its file completely. `untouched`: the file
// at the destination is one that was there before the run.
QString FailureMessage(const QString& reason, const QString& errorOutput,
                       const QString& destination, bool untouched = false) {
    QString text = QStringLiteral("書き出しに失敗しました。\n") + reason;
    if (!errorOutput.isEmpty())
        text += QStringLiteral("\n\nエンコーダーのエラー出力:\n") + errorOutput;
    if (untouched) {
        text += QStringLiteral("\n\n書き出し先にあったファイルは書き換えられていません:\n") +
                destination;
    } else if (QFileInfo::exists(destination)) {
        text +=
            QStringLiteral("\n\n途中まで書き出したファイルはそのまま残っています:\n") + destination;
    } else {
        text += QStringLiteral("\n\n書き出し先のファイルは作成されませんでした:\n") + destination;
    }
    return text;
}

enum class RunEnd { kCompleted, kFailed, kError };

// The last step of every run that the window's close did not cut short: hide the overlay,
// empty the progress bar, rewind and stop the transport, and report an abort, the failure or
// the completion. After an error the caller rethrows it, and only its message is shown.
void FinishRun(TForm1& form, RunEnd end, const QString& failure) {
    form.WritingView->setVisible(false);
    form.AniIndicator1->SetEnabled(false);
    form.ProgressBar1->setValue(0);
    form.TrackPosition->SetValue(0.0f);  // with the guard down this also rewinds dwStream
    BASS_ChannelSetPosition(form.dwFxStream, 0, BASS_POS_BYTE);
    BASS_ChannelStop(form.dwFxStream);
    if (form._AbortFlag) {
        MessageDlg(QStringLiteral("書き出しを中断しました。"), TMsgDlgType::mtWarning, mbOK);
    } else if (end == RunEnd::kFailed) {
        MessageDlg(failure, TMsgDlgType::mtError, mbOK);
    } else if (end == RunEnd::kCompleted) {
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

// Whether the window is gone or closing: its close has then freed the audio library (which
// ended the encoder) and released the queues, so the run may touch nothing more.
bool Closed(const QPointer<TForm1>& self) {
    return !self || self->Closing;
}

// Waits, pumping events, while the encoder's queue is full and it still takes input, so
// that a slow encoder holds the run back instead of filling the memory. False when the window
// was closed meanwhile.
bool WaitForRoom(TForm1& form, HENCODE encoder, const QPointer<TForm1>& self) {
    for (;;) {
        const QWORD queued = BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_QUEUE);
        if (queued == BASS_QWORD_ERROR || queued <= kQueueLimitBytes) return true;
        if (BASS_Encode_IsActive(encoder) != BASS_ACTIVE_PLAYING || form._AbortFlag) return true;
        PumpEventsFor(kWaitSliceMs);
        if (Closed(self)) return false;
    }
}

// Ends the encoder's input after what it holds and waits, pumping events, until it has
// finished its file, for as long as it lives. After an abort (pressed before or during the
// wait) it gets a moment to close its file with what it has, then it is killed with all it
// started. False when the window was closed meanwhile.
bool EndEncoder(TForm1& form, HENCODE encoder, const QPointer<TForm1>& self) {
    BASS_Encode_StopEx(encoder, 1);
    QElapsedTimer sinceAbort;
    bool killed = false;
    while (BASS_Encode_IsActive(encoder) != BASS_ACTIVE_STOPPED) {
        if (form._AbortFlag && !killed) {
            if (!sinceAbort.isValid()) {
                sinceAbort.start();
            } else if (sinceAbort.elapsed() >= kAbortGraceMs) {
                BASS_Encode_StopEx(encoder, 0);
                killed = true;
            }
        }
        PumpEventsFor(kWaitSliceMs);
        if (Closed(self)) return false;
    }
    return true;
}

// On the way out after an error: the encoder is ended at once, so that no program is left
// running behind the run.
void KillEncoder(HENCODE encoder) {
    if (encoder == 0) return;
    BASS_Encode_StopEx(encoder, 0);
    BASS_Encode_Stop(encoder);
}
}  // namespace

bool ExportRunning() {
    return gExportRunning;
}

void TForm1::Button5Click(QObject* /*Sender*/) {
    if (gExportRunning) return;  // a second start from inside the run's own pump

    if (Edit2->text().isEmpty()) throw std::runtime_error("先に保存先を決めてください");
    if (EncodeProgram.isEmpty()) throw std::runtime_error("エンコーダーが不明です");
    if (IsSameFile(SourcePath(Edit1->text()), Edit2->text())) {
        throw std::runtime_error("書き出し先が入力ファイルと同じです");
    }

    RunningFlag running;
    QPointer<TForm1> self(this);

    WritingView->setVisible(true);
    OverlayInputGuard inputGuard(*this);
    AniIndicator1->SetEnabled(true);
    _AbortFlag = false;

    HENCODE encoder = 0;
    QString failure;
    try {
        ProcessingButtonClick();  // the graph in decoding mode, no playback
        dwEncoder = 0;
        const FileStamp destinationBefore = StampOf(Edit2->text());
        encoder = dwEncoder = StartEncoder(*this);

        // Pulled until the tempo stream has ended, whatever length the source claimed: the
        // stretcher's whole tail is exported. The length only scales the progress bar.
        const auto len = static_cast<std::int64_t>(BASS_ChannelGetLength(dwStream, BASS_POS_BYTE));
        const DWORD size = (ChInfo.freq / 2) * 4;  // half a second of 16-bit stereo
        std::vector<std::uint8_t> block(size, 0);
        bool sourceEnded = false;
        bool encoderGone = false;
        double progress = 0.0;
        for (;;) {
            if (!WaitForRoom(*this, encoder, self)) return;
            if (_AbortFlag) break;
            if (BASS_Encode_IsActive(encoder) != BASS_ACTIVE_PLAYING) {
                encoderGone = true;  // it takes nothing more: no use rendering the rest
                break;
            }
            const DWORD got = BASS_ChannelGetData(dwFxStream, block.data(), size);
            if (got == BASS_DWORD_ERROR) {
                sourceEnded = true;
                break;
            }
            if (got > 0 && got <= size) {
                VRProc(0, dwFxStream, block.data(), got, SoundQueue);
                if (VRExportFrameFailed()) break;
            }
            QApplication::processEvents();
            if (Closed(self)) return;
            if (len > 0) {
                progress = static_cast<double>(BASS_ChannelGetPosition(dwStream, BASS_POS_BYTE)) /
                           static_cast<double>(len) * 100.0;
                progress = std::clamp(progress, 0.0, 100.0);
                if (SameValue(progress, 100.0)) progress = 100.0;
            }
            ProgressBar1->setValue(static_cast<int>(progress));
            if (_AbortFlag) break;
        }
        // The sound the engine still holds belongs to the file as well.
        if (sourceEnded && !_AbortFlag && !VRExportFrameFailed()) {
            VRFlush(0, dwFxStream, SoundQueue);
        }

        // Even after a lost frame the encoder completes what it has, so that the file left
        // behind is readable.
        if (!EndEncoder(*this, encoder, self)) return;
        BASS_ENCODE_RESULT result{};
        const bool haveResult = BASS_Encode_GetResult(encoder, &result);
        BASS_Encode_Stop(encoder);
        encoder = 0;
        if (!haveResult) result.status = BASS_ENCODE_RESULT_ABORTED;
        // An encoder that stopped taking input before the end cannot have completed the file.
        if (encoderGone && result.status == BASS_ENCODE_RESULT_COMPLETE)
            result.status = BASS_ENCODE_RESULT_INPUT_CLOSED;
        if (VRExportFrameFailed()) {
            failure = FailureMessage(QStringLiteral("音声の処理中にエラーが発生しました。"),
                                     QString(), Edit2->text());
        } else if (!_AbortFlag && result.status != BASS_ENCODE_RESULT_COMPLETE) {
            failure = FailureMessage(EncoderFailureReason(result), LastLines(result.errorOutput),
                                     Edit2->text());
        } else if (!_AbortFlag) {
            const FileStamp after = StampOf(Edit2->text());
            const bool untouched = Unchanged(destinationBefore, after);
            if (!after.exists || untouched) {
                failure = FailureMessage(
                    QStringLiteral("エンコーダーは書き出し先のファイルを書かずに終了しました。"),
                    LastLines(result.errorOutput), Edit2->text(), untouched);
            }
        }
        Button4Click();
    } catch (...) {
        if (!Closed(self)) {
            KillEncoder(encoder);
            FinishRun(*this, RunEnd::kError, QString());
        }
        throw;
    }
    FinishRun(*this, failure.isEmpty() ? RunEnd::kCompleted : RunEnd::kFailed, failure);
}

void TForm1::CornerButton1Click(QObject* /*Sender*/) {
    _AbortFlag = true;
}
