// Shared helpers of the main-window tests for playback, export and the displays: small
// generated sound files, a window with its settings file in a temporary folder, captured
// message dialogs and bounded waits.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/EncoderList.h"
#include "app/Form1.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/FileDialogs.h"
#include "gui/MessageDlg.h"

namespace graphtest {

// Drags `data` onto `target` and drops it there, as a file manager does: enter, move, drop.
// Whether the target offered to take it (accepted the move).
inline bool DragAndDrop(QWidget* target, QMimeData& data) {
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return move.isAccepted();
}

// A deterministic stereo test signal: two tones and a little noise, different per channel.
inline std::vector<std::int16_t> TestSignal(int rate, int channels, std::int64_t frames) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    std::uint32_t noise = 12345;
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / rate;
            const double v = 8000.0 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t) +
                             3000.0 * std::sin(2 * M_PI * 97.0 * t) +
                             static_cast<double>(static_cast<int>(noise >> 20) - 2048);
            samples[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(v);
        }
    }
    return samples;
}

inline sf_count_t WriteItems(SNDFILE* f, const std::vector<std::int16_t>& samples) {
    return sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
}
inline sf_count_t WriteItems(SNDFILE* f, const std::vector<double>& samples) {
    return sf_write_double(f, samples.data(), static_cast<sf_count_t>(samples.size()));
}

// Writes samples (16-bit, or doubles with full scale 1.0; interleaved) in a libsndfile format,
// with title and artist when given.
template <typename Sample>
bool WriteSound(const QString& path, int rate, int channels, const std::vector<Sample>& samples,
                int format, const char* title = nullptr, const char* artist = nullptr) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    if (title != nullptr) sf_set_string(f, SF_STR_TITLE, title);
    if (artist != nullptr) sf_set_string(f, SF_STR_ARTIST, artist);
    const bool ok = WriteItems(f, samples) == static_cast<sf_count_t>(samples.size());
    sf_close(f);
    return ok;
}

// Writes a 16-bit WAV file (with title and artist in its INFO chunk when given).
inline bool WriteWav(const QString& path, int rate, int channels,
                     const std::vector<std::int16_t>& samples, const char* title = nullptr,
                     const char* artist = nullptr) {
    return WriteSound(path, rate, channels, samples, SF_FORMAT_WAV | SF_FORMAT_PCM_16, title,
                      artist);
}

struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
    std::int64_t Frames() const {
        return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
};

// Reads any file libsndfile knows (WAV, FLAC, Ogg) as 16-bit samples.
inline Decoded ReadSound(const QString& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (f == nullptr) return d;
    d.rate = info.samplerate;
    d.channels = info.channels;
    d.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got =
        sf_read_short(f, d.samples.data(), static_cast<sf_count_t>(d.samples.size()));
    d.samples.resize(static_cast<std::size_t>(got));
    sf_close(f);
    return d;
}

// Pumps events until `done` holds or `ms` milliseconds pass; returns whether it held.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

struct Message {
    QString text;
    TMsgDlgType type;
};

// A window with its settings file in a temporary folder (none at the start), message
// dialogs captured, file dialogs hooked, and everything put back afterwards.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        TForm1::SetSettingsPathOverride(dir.filePath("Tamberlo.ini"));
        SetMessageDlgHook([this](const QString& msg, TMsgDlgType type, unsigned) {
            messages.push_back({msg, type});
            return static_cast<unsigned>(mbOK);
        });
        form = std::make_unique<TForm1>();
    }
    void TearDown() override {
        form.reset();
        SetMessageDlgHook({});
        TOpenDialog::SetExecuteHook({});
        TSaveDialog::SetExecuteHook({});
        SetAddonDirOverride(QString());
        TForm1::SetSettingsPathOverride(QString());
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // A stereo 16-bit WAV of `seconds` at `rate` in the temporary folder.
    QString MakeWav(const QString& name, double seconds, int rate = 44100, int channels = 2,
                    const char* title = nullptr, const char* artist = nullptr) {
        const auto frames = static_cast<std::int64_t>(seconds * rate);
        const QString path = Path(name);
        EXPECT_TRUE(
            WriteWav(path, rate, channels, TestSignal(rate, channels, frames), title, artist));
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::vector<Message> messages;
};

}  // namespace graphtest
