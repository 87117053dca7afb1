// Every event of the main window and its controls is bound here, and only here. Each handler
// runs inside Guarded(): an exception it throws is shown to the user in an error dialog and
// never crosses Qt's event loop.
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <type_traits>

#include "app/Form1.h"
#include "app/gui/Guard.h"
#include "app/gui/LinkLabel.h"
#include "app/widgets/CalloutPanel.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/Expander.h"
#include "app/widgets/PaintBox.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"

void TForm1::BindHandlers() {
    // The window.
    connect(this, &TForm1::Create, this, [this] { Guarded([&] { FormCreate(this); }); });
    connect(this, &TForm1::Close, this, [this] { Guarded([&] { FormClose(this); }); });
    connect(this, &TForm1::Activate, this, [this] { Guarded([&] { FormActivate(this); }); });
    connect(this, &TForm1::Deactivate, this, [this] { Guarded([&] { FormDeactivate(this); }); });
    connect(this, &TForm1::Paint, this,
            [this](const QRect& r) { Guarded([&] { FormPaint(this, r); }); });

    // Drop targets: the banner and the source box share the three handlers.
    const auto bindDropTarget = [this](auto* target) {
        using Target = std::remove_pointer_t<decltype(target)>;
        connect(target, &Target::DragEnter, this, [this, target](const QStringList& f) {
            Guarded([&] { Edit1DragEnter(target, f); });
        });
        connect(target, &Target::DragOver, this,
                [this, target](const QStringList& f, bool& accept) {
                    Guarded([&] { Edit1DragOver(target, f, accept); });
                });
        connect(target, &Target::DragDrop, this, [this, target](const QStringList& f) {
            Guarded([&] { Edit1DragDrop(target, f); });
        });
    };
    bindDropTarget(Image6);
    bindDropTarget(Edit1);

    // Buttons.
    connect(Button1, &QPushButton::clicked, this,
            [this] { Guarded([&] { Button1Click(Button1); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { Guarded([&] { Button2Click(Button2); }); });
    connect(Button5, &QPushButton::clicked, this,
            [this] { Guarded([&] { Button5Click(Button5); }); });
    connect(CornerButton1, &QPushButton::clicked, this,
            [this] { Guarded([&] { CornerButton1Click(CornerButton1); }); });
    connect(ProcessingButton, &QPushButton::clicked, this,
            [this] { Guarded([&] { ProcessingButtonClick(ProcessingButton); }); });
    connect(Button4, &QPushButton::clicked, this,
            [this] { Guarded([&] { Button4Click(Button4); }); });

    // Position, scope and timers.
    connect(TrackPosition, &TTrackBar::Change, this,
            [this] { Guarded([&] { TrackPositionChange(TrackPosition); }); });
    connect(PaintBox1, &TPaintBox::Paint, this,
            [this](QPainter& canvas) { Guarded([&] { PaintBox1Paint(PaintBox1, canvas); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([&] { Timer1Timer(Timer1); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { Guarded([&] { Timer2Timer(Timer2); }); });

    // Reduction and playback controls.
    connect(VolumeBar, &TTrackBar::Change, this,
            [this] { Guarded([&] { VolumeBarChange(VolumeBar); }); });
    connect(Switch1, &TSwitch::Switch, this, [this] { Guarded([&] { Switch1Switch(Switch1); }); });
    connect(Switch2, &TSwitch::Switch, this, [this] { Guarded([&] { Switch2Switch(Switch2); }); });
    connect(TrackAParam, &TTrackBar::Change, this,
            [this] { Guarded([&] { TrackAParamChange(TrackAParam); }); });
    connect(TrackPParam, &TTrackBar::Change, this,
            [this] { Guarded([&] { TrackPParamChange(TrackPParam); }); });
    connect(TrackPanPot, &TTrackBar::Change, this,
            [this] { Guarded([&] { TrackPanPotChange(TrackPanPot); }); });
    connect(Panel3, &TCalloutPanel::DblClick, this,
            [this] { Guarded([&] { Panel3DblClick(Panel3); }); });
    connect(PopboxFFT, &TPopupBox::Change, this,
            [this] { Guarded([&] { PopboxFFTChange(PopboxFFT); }); });
    connect(SpinKeyChange, &TSpinBox::Change, this,
            [this] { Guarded([&] { SpinKeyChangeChange(SpinKeyChange); }); });
    connect(TrackTempo, &TScrollBar::Change, this,
            [this] { Guarded([&] { TrackTempoChange(TrackTempo); }); });
    connect(Panel6, &TCalloutPanel::DblClick, this,
            [this] { Guarded([&] { Panel6DblClick(Panel6); }); });
    connect(Freqbar1, &TScrollBar::Change, this,
            [this] { Guarded([&] { Freqbar1Change(Freqbar1); }); });
    connect(Freqbar2, &TScrollBar::Change, this,
            [this] { Guarded([&] { Freqbar2Change(Freqbar2); }); });
    connect(Expander1, &TExpander::Resized, this,
            [this] { Guarded([&] { Expander1Resize(Expander1); }); });

    // Debug panel.
    connect(CheckBox1, &QCheckBox::stateChanged, this,
            [this](int) { Guarded([&] { CheckBox1Change(CheckBox1); }); });
    connect(Timer3, &QTimer::timeout, this, [this] { Guarded([&] { Timer3Timer(Timer3); }); });

    // Help, message and version.
    connect(Button6, &QPushButton::clicked, this,
            [this] { Guarded([&] { Button6Click(Button6); }); });
    connect(Button7, &QPushButton::clicked, this,
            [this] { Guarded([&] { Button7Click(Button7); }); });
    connect(VersionLabel, &TLinkLabel::Click, this,
            [this] { Guarded([&] { VersionLabelClick(VersionLabel); }); });
    connect(VersionLabel, &TLinkLabel::MouseEnter, this,
            [this] { Guarded([&] { VersionLabelMouseEnter(VersionLabel); }); });
    connect(VersionLabel, &TLinkLabel::MouseLeave, this,
            [this] { Guarded([&] { VersionLabelMouseLeave(VersionLabel); }); });
}
