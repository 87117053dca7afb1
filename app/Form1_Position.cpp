// The position display and the transport buttons' states, and seeking with the position bar.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "app/Form1.h"
#include "app/PositionDisplay.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/ValueBars.h"

namespace {
// Lowers the position bar's guard however the assignments end.
struct GuardDown {
    TTrackBar* bar;
    ~GuardDown() { bar->Tag = 0; }
};
}  // namespace

void TForm1::Timer2Timer(QObject* /*Sender*/) {
    const double s = ClampedPosition(
        BASS_ChannelBytes2Seconds(dwStream, BASS_ChannelGetPosition(dwStream, BASS_POS_BYTE)));
    Label17->setText(PositionLabel(s));

    // The assignments below raise the bar's change event; the guard tells the change handler
    // that they are not the user's seek.
    TrackPosition->Tag = 1;
    {
        GuardDown down{TrackPosition};
        TrackPosition->SetMax(static_cast<float>(
            BASS_ChannelBytes2Seconds(dwStream, BASS_ChannelGetLength(dwStream, BASS_POS_BYTE))));
        TrackPosition->SetValue(static_cast<float>(s));
    }

    // The tempo stream's state decides which of the five controls can be used.
    const TTransportEnables e = TransportEnables(
        [this] { return BASS_ChannelIsActive(dwFxStream); }, !Edit1->text().isEmpty());
    Edit1->setEnabled(e.Edit1);
    Button1->setEnabled(e.Button1);
    ProcessingButton->setEnabled(e.ProcessingButton);
    Button4->setEnabled(e.Button4);
    Button5->setEnabled(e.Button5);
}

void TForm1::TrackPositionChange(QObject* /*Sender*/) {
    if (TrackPosition->Tag != 0) return;  // set by Timer2Timer, not by the user
    QWORD bytes = BASS_ChannelSeconds2Bytes(dwStream, TrackPosition->Value());
    // The bar's maximum is the length in single precision, which can round above the last
    // sample frame of a long source; the far end is the end, not a position the stream
    // refuses.
    const QWORD length = BASS_ChannelGetLength(dwStream, BASS_POS_BYTE);
    if (bytes != BASS_QWORD_ERROR && length != BASS_QWORD_ERROR) bytes = std::min(bytes, length);
    BASS_ChannelSetPosition(dwStream, bytes, BASS_POS_BYTE);
}
