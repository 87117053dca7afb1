// Every event of the main window and its controls is bound here, and only here. Each handler
// runs inside Guarded(): an exception it throws is shown to the user in an error dialog and
// never crosses Qt's event loop.
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <type_traits>

#include "app/Form1.h"
#include "gui/Guard.h"
#include "gui/LinkLabel.h"
#include "app/widgets/CalloutPanel.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/Expander.h"
#include "app/widgets/PaintBox.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"

void TForm1::BindHandlers() {
    // Most controls: a signal whose arguments the handler does not need, the control itself
    // handed over as the sender.
    const auto bind = [this](auto* control, auto signal, void (TForm1::*handler)(QObject*)) {
        connect(control, signal, this,
                [this, control, handler] { Guarded([&] { (this->*handler)(control); }); });
    };

    // The window.
    bind(this, &TForm1::Create, &TForm1::FormCreate);
    bind(this, &TForm1::Close, &TForm1::FormClose);
    bind(this, &TForm1::Activate, &TForm1::FormActivate);
    bind(this, &TForm1::Deactivate, &TForm1::FormDeactivate);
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
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(Button5, &QPushButton::clicked, &TForm1::Button5Click);
    bind(CornerButton1, &QPushButton::clicked, &TForm1::CornerButton1Click);
    bind(ProcessingButton, &QPushButton::clicked, &TForm1::ProcessingButtonClick);
    bind(Button4, &QPushButton::clicked, &TForm1::Button4Click);

    // Position, scope and timers.
    bind(TrackPosition, &TTrackBar::Change, &TForm1::TrackPositionChange);
    connect(PaintBox1, &TPaintBox::Paint, this,
            [this](QPainter& canvas) { Guarded([&] { PaintBox1Paint(PaintBox1, canvas); }); });
    bind(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    bind(Timer2, &QTimer::timeout, &TForm1::Timer2Timer);

    // Reduction and playback controls.
    bind(VolumeBar, &TTrackBar::Change, &TForm1::VolumeBarChange);
    bind(Switch1, &TSwitch::Switch, &TForm1::Switch1Switch);
    bind(Switch2, &TSwitch::Switch, &TForm1::Switch2Switch);
    bind(TrackAParam, &TTrackBar::Change, &TForm1::TrackAParamChange);
    bind(TrackPParam, &TTrackBar::Change, &TForm1::TrackPParamChange);
    bind(TrackPanPot, &TTrackBar::Change, &TForm1::TrackPanPotChange);
    bind(Panel3, &TCalloutPanel::DblClick, &TForm1::Panel3DblClick);
    bind(PopboxFFT, &TPopupBox::Change, &TForm1::PopboxFFTChange);
    bind(SpinKeyChange, &TSpinBox::Change, &TForm1::SpinKeyChangeChange);
    bind(TrackTempo, &TScrollBar::Change, &TForm1::TrackTempoChange);
    bind(Panel6, &TCalloutPanel::DblClick, &TForm1::Panel6DblClick);
    bind(Freqbar1, &TScrollBar::Change, &TForm1::Freqbar1Change);
    bind(Freqbar2, &TScrollBar::Change, &TForm1::Freqbar2Change);
    bind(Expander1, &TExpander::Resized, &TForm1::Expander1Resize);

    // Debug panel.
    bind(CheckBox1, &QCheckBox::stateChanged, &TForm1::CheckBox1Change);
    bind(Timer3, &QTimer::timeout, &TForm1::Timer3Timer);

    // Help, message and version.
    bind(Button6, &QPushButton::clicked, &TForm1::Button6Click);
    bind(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    bind(VersionLabel, &TLinkLabel::Click, &TForm1::VersionLabelClick);
    bind(VersionLabel, &TLinkLabel::MouseEnter, &TForm1::VersionLabelMouseEnter);
    bind(VersionLabel, &TLinkLabel::MouseLeave, &TForm1::VersionLabelMouseLeave);
}
