// The reduction and playback controls: each handler turns its control's current value into
// one field of VRParams or one attribute of a stream. None reads its sender.
#include <QLabel>
#include <cmath>

#include "app/ControlFormulas.h"
#include "app/Form1.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"
#include "audio/AudioLib.h"
#include "toolkit/MemoryQueue.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

void TForm1::Switch1Switch(QObject*) {
    VRParams.Enable.store(Switch1->IsChecked(), kRelaxed);
    // Every toggle has the key box and the tempo bar apply their values again, so that what is
    // heard stays what the controls (and the debug panel) show. They are written straight over
    // the current ones: a detour through normal tempo and key could be picked up by the
    // playback thread in between, which would hand the sound back to the source and restart
    // the stretcher, an audible jump.
    SpinKeyChangeChange();
    TrackTempoChange();
}

void TForm1::Switch2Switch(QObject*) {
    VRParams.Inverse.store(Switch2->IsChecked(), kRelaxed);
}

void TForm1::TrackAParamChange(QObject*) {
    VRParams.ParamAmplitude.store(double(TrackAParam->Value()), kRelaxed);
}

void TForm1::TrackPParamChange(QObject*) {
    VRParams.ParamPhase.store(double(TrackPParam->Value()), kRelaxed);
}

void TForm1::TrackPanPotChange(QObject*) {
    VRParams.ParamPanPot.store(double(TrackPanPot->Value()), kRelaxed);
}

void TForm1::PopboxFFTChange(QObject*) {
    // Carried-over input, the carried quarter frame and the backlog belong to the old frame
    // length; they go on every run, also when the entry did not change.
    if (PrevInputQueue) PrevInputQueue->Clear();
    if (PrevOutputQueue) PrevOutputQueue->Clear();
    if (SoundQueue) SoundQueue->Clear();
    VRParams.FFTPoint.store(FFTPointOf(PopboxFFT->ItemIndex()), kRelaxed);
}

void TForm1::SpinKeyChangeChange(QObject*) {
    const double key = SpinKeyChange->Value();
    VRParams.KeyChange.store(key, kRelaxed);
    BASS_ChannelSetAttribute(dwFxStream, BASS_ATTRIB_TEMPO_PITCH, static_cast<float>(key));
}

void TForm1::TrackTempoChange(QObject*) {
    // The bar is the base-10 logarithm of the speed factor; the change is in percent, with a
    // dead zone of +-5 % (both ends included) around normal speed.
    const double t = TempoPercentOf(double(TrackTempo->Value()));
    VRParams.Tempo.store(t, kRelaxed);
    BASS_ChannelSetAttribute(dwFxStream, BASS_ATTRIB_TEMPO, static_cast<float>(t));
}

void TForm1::Freqbar1Change(QObject*) {
    const double hz = BandHzOf(double(Freqbar1->Value()));
    VRParams.FreqRangeA.store(hz, kRelaxed);
    Label13->setText(BandLabelOf(hz));
}

void TForm1::Freqbar2Change(QObject*) {
    const double hz = BandHzOf(double(Freqbar2->Value()));
    VRParams.FreqRangeB.store(hz, kRelaxed);
    Label14->setText(BandLabelOf(hz));
}

void TForm1::VolumeBarChange(QObject*) {
    // The bar is an attenuation in dB; the volume lives only in the bar and the heard stream.
    const double gain = VolumeGainOf(double(VolumeBar->Value()));
    BASS_ChannelSetAttribute(dwPushStream, BASS_ATTRIB_VOL, static_cast<float>(gain));
}

void TForm1::Panel3DblClick(QObject*) {
    TrackPanPot->SetValue(0.0f);
    TrackPanPotChange();
}

void TForm1::Panel6DblClick(QObject*) {
    TrackTempo->SetValue(0.0f);
    TrackTempoChange();
}
