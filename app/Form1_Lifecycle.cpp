// The window's creation and close, activation, painting and the height that follows the
// reduction settings' expander.
#include <QTimer>
#include <cmath>
#include <exception>
#include <mutex>

#include "app/Form1.h"
#include "app/Scope.h"
#include "app/engine/MemoryStream.h"
#include "gui/LinkLabel.h"
#include "app/widgets/Expander.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/ValueBars.h"
#include "audio/AudioLib.h"
#include "toolkit/MemoryQueue.h"

namespace {
constexpr const char* kOpenFilter =
    "All Supported|*.wav;*.mp3;*.ogg|Wave (*.wav)|*.wav|MP3 (*.mp3)|*.mp3|Ogg Vorbis (*.ogg)|*.ogg";
}

void TForm1::FormCreate(QObject*) {
    // 1-4: the default output device at 44.1 kHz with an 1100 ms playback buffer. No result is
    // tested: without a device the window still opens, and Play reports the failure later.
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    BASS_FX_GetVersion();
    BASS_Mixer_GetVersion();
    BASS_Encode_GetVersion();
    TAGS_GetVersion();
    BASS_SetConfig(BASS_CONFIG_BUFFER, kPlaybackBufferMs);
    BASS_Start();

    // 5-11: the objects the stream callbacks and the export use.
    LisaStream = new TMemoryStream;
    SoundQueue = new TMemoryQueue;
    PrevInputQueue = new TMemoryQueue;
    PrevOutputQueue = new TMemoryQueue;
    ChTag = new std::vector<std::string>;
    LisaLock = new std::mutex;
    for (QStringList*& list : Encoders) list = new QStringList;

    // 12: start values; the controls' handlers replace them below, so they never reach a
    // running stream. Inverse keeps the false it had from the program's start.
    VRParams.Enable.store(false, std::memory_order_relaxed);
    VRParams.ParamAmplitude.store(10, std::memory_order_relaxed);
    VRParams.ParamPhase.store(20, std::memory_order_relaxed);
    VRParams.ParamPanPot.store(0, std::memory_order_relaxed);
    VRParams.FFTPoint.store(8192, std::memory_order_relaxed);
    VRParams.KeyChange.store(0, std::memory_order_relaxed);
    VRParams.Tempo.store(0, std::memory_order_relaxed);
    VRParams.FreqRangeA.store(10, std::memory_order_relaxed);
    VRParams.FreqRangeB.store(24000, std::memory_order_relaxed);

    // 13: the band from 200 Hz to 16500 Hz; each assignment raises the bar's change handler.
    Freqbar1->SetValue(static_cast<float>(std::log10(200.0L)));
    Freqbar2->SetValue(static_cast<float>(std::log10(16500.0L)));

    // 14: the layout's A, P and frame length into the parameters.
    TrackAParamChange();
    TrackPParamChange();
    PopboxFFTChange();

    // 15-16.
    OpenDialog1->Filter = QString::fromLatin1(kOpenFilter);
    VersionLabel->setText(QStringLiteral("Ver. 1.01"));

    // 17: the stored settings, last.
    LoadSettings();
}

void TForm1::FormClose(QObject*) {
    if (Closing) return;
    // Qt's event loop runs on after this handler: from here on no tick and no pumping loop may
    // reach what is released below.
    Closing = true;
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();

    // The settings first. A file that cannot be written is reported, but only after the audio
    // library has stopped and the objects are released, so that the failure cannot leave the
    // playback thread running over freed objects.
    std::exception_ptr failure;
    try {
        SaveSettings();
    } catch (...) {
        failure = std::current_exception();
    }
    ShutDown();
    if (failure) std::rethrow_exception(failure);
}

void TForm1::ShutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    Closing = true;
    if (Timer1) Timer1->stop();
    if (Timer2) Timer2->stop();
    if (Timer3) Timer3->stop();

    // Once BASS_Free has returned no stream callback runs again.
    BASS_Stop();
    BASS_Free();

    // The references are cleared as well, so that nothing can reach a released object.
    delete SoundQueue;
    SoundQueue = nullptr;
    delete LisaStream;
    LisaStream = nullptr;
    delete PrevInputQueue;
    PrevInputQueue = nullptr;
    delete PrevOutputQueue;
    PrevOutputQueue = nullptr;
    delete ChTag;
    ChTag = nullptr;
    delete LisaLock;
    LisaLock = nullptr;
    for (QStringList*& list : Encoders) {
        delete list;
        list = nullptr;
    }
}

void TForm1::FormActivate(QObject*) {
    update();
}

void TForm1::FormDeactivate(QObject*) {
    update();
}

// Qt draws child widgets over every repainted part of their parent, so the export overlay is
// already redrawn over whatever the window repaints. Asking for another repaint of it from
// inside the paint pass would only make the window repaint itself without end.
void TForm1::FormPaint(QObject*, const QRect&) {}

void TForm1::Expander1Resize(QObject*) {
    // The client area ends 15 below the expander, expanded or collapsed.
    const double height = double(Expander1->height()) + double(Expander1->y()) + 15.0;
    setFixedSize(width(), static_cast<int>(std::nearbyint(height)));
}
