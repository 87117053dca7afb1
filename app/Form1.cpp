#include "app/Form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "gui/AccessibleText.h"
#include "gui/LinkLabel.h"
#include "gui/Opacity.h"
#include "app/widgets/AniIndicator.h"
#include "app/widgets/CalloutPanel.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/Expander.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/PaintBox.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/Shapes.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"
#include "ui_Form1.h"

// The pictures are compiled into this static library; its resources must be registered by
// hand (outside any namespace, as the macro requires).
static void RegisterMainWindowPictures() {
    Q_INIT_RESOURCE(main);
}

namespace {
QString& SettingsPathOverride() {
    static QString path;
    return path;
}
}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
    // The engine reaches the transform components and the channel description through it.
    ::Form1 = this;
    RegisterMainWindowPictures();
    // Before any control exists, so that a screen reader already running is told the truth
    // about the read-only destination box and the debug panel's text from the first question.
    InstallAccessibleTextBoxes();

    ui->setupUi(this);
    TakeControls();

    // Fixed single border: system menu, minimise and close only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(523, 507);

    QFont f = font();
    f.setFamilies({QStringLiteral("VL PGothic"), QStringLiteral("VL Gothic")});
    f.setPixelSize(12);
    setFont(f);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(70);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(250);
    OpenDialog1 = new TOpenDialog(this);
    SaveDialog1 = new TSaveDialog(this);

    BindHandlers();
    // The window takes the height its expander gives it before it is first shown, rather than
    // being resized by the expander's first resize event while already on screen.
    Expander1Resize();

    Timer1->start();
    Timer2->start();
    emit Create();
}

TForm1::~TForm1() {
    // A window that goes without a close (a test, an error on the way out) still stops the
    // audio library before the objects its callbacks use, and before the components go.
    ShutDown();
    // The controls go after this body (with QWidget); nothing they raise on the way out may
    // reach a handler of the half-destroyed window.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
    disconnect(this, nullptr, this, nullptr);
    delete OpenDialog1;
    delete SaveDialog1;
    if (::Form1 == this) ::Form1 = nullptr;
}

QString TForm1::SettingsPath() {
    if (!SettingsPathOverride().isEmpty()) return SettingsPathOverride();
    // The executable's path with its extension replaced by ".ini" (appended when it has none).
    QString path = QCoreApplication::applicationFilePath();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash) path.truncate(dot);
    return path + QStringLiteral(".ini");
}

void TForm1::SetSettingsPathOverride(const QString& path) {
    SettingsPathOverride() = path;
}

void TForm1::TakeControls() {
    Image6 = ui->Image6;
    Line1 = ui->Line1;
    VersionLabel = ui->VersionLabel;
    Button7 = ui->Button7;
    Image8 = ui->Image8;
    Button6 = ui->Button6;
    Image7 = ui->Image7;
    Label18 = ui->Label18;
    Image1 = ui->Image1;
    Edit1 = ui->Edit1;
    Button1 = ui->Button1;
    Image2 = ui->Image2;
    Edit2 = ui->Edit2;
    Button2 = ui->Button2;
    Line2 = ui->Line2;
    QualitySelecter = ui->QualitySelecter;
    ProgressBar1 = ui->ProgressBar1;
    Button5 = ui->Button5;
    Image10 = ui->Image10;
    GroupBox1 = ui->GroupBox1;
    Image3 = ui->Image3;
    Panel8 = ui->Panel8;
    PaintBox1 = ui->PaintBox1;
    VolumeBar = ui->VolumeBar;
    TrackPosition = ui->TrackPosition;
    ProcessingButton = ui->ProcessingButton;
    Image4 = ui->Image4;
    Label15 = ui->Label15;
    Button4 = ui->Button4;
    Image5 = ui->Image5;
    Label16 = ui->Label16;
    Label17 = ui->Label17;
    Expander1 = ui->Expander1;
    Switch1 = ui->Switch1;
    Switch2 = ui->Switch2;
    TrackAParam = ui->TrackAParam;
    TrackPParam = ui->TrackPParam;
    TrackPanPot = ui->TrackPanPot;
    Panel1 = ui->Panel1;
    Panel2 = ui->Panel2;
    Panel3 = ui->Panel3;
    Panel4 = ui->Panel4;
    Panel5 = ui->Panel5;
    Panel6 = ui->Panel6;
    Panel7 = ui->Panel7;
    PopboxFFT = ui->PopboxFFT;
    SpinKeyChange = ui->SpinKeyChange;
    TrackTempo = ui->TrackTempo;
    Freqbar1 = ui->Freqbar1;
    Freqbar2 = ui->Freqbar2;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Label4 = ui->Label4;
    Label5 = ui->Label5;
    Label6 = ui->Label6;
    Label7 = ui->Label7;
    Label8 = ui->Label8;
    Label9 = ui->Label9;
    Label10 = ui->Label10;
    Label11 = ui->Label11;
    Label12 = ui->Label12;
    Label13 = ui->Label13;
    Label14 = ui->Label14;
    CheckBox1 = ui->CheckBox1;
    CalloutPanel1 = ui->CalloutPanel1;
    Memo1 = ui->Memo1;
    WritingView = ui->WritingView;
    AniIndicator1 = ui->AniIndicator1;
    Label19 = ui->Label19;
    CornerButton1 = ui->CornerButton1;
    Image9 = ui->Image9;
    Label20 = ui->Label20;

    // Pictures and captions inside buttons let the click through to the button.
    for (QWidget* w : {static_cast<QWidget*>(Image4), static_cast<QWidget*>(Image5),
                       static_cast<QWidget*>(Image7), static_cast<QWidget*>(Image8),
                       static_cast<QWidget*>(Image9), static_cast<QWidget*>(Image10),
                       static_cast<QWidget*>(Label15), static_cast<QWidget*>(Label16),
                       static_cast<QWidget*>(Label18), static_cast<QWidget*>(Label20)}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The title picture lies on the group's frame and must not swallow clicks either.
    Image3->setAttribute(Qt::WA_TransparentForMouseEvents);

    SetOpacity(Button7, 0.6);
    SetOpacity(Button6, 0.6);
    SetOpacity(CalloutPanel1, 0.7);
    SetOpacity(WritingView, 0.7);

    // Hidden until the debug box is ticked, and until an export runs.
    CalloutPanel1->setVisible(false);
    WritingView->setVisible(false);
    WritingView->raise();
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (!closed_) {
        closed_ = true;
        emit Close();
    }
    e->accept();
}

void TForm1::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            emit Activate();
        } else {
            emit Deactivate();
        }
    }
}

void TForm1::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    emit Paint(e->rect());
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The export overlay covers the whole client area, whatever its height.
    if (WritingView) WritingView->setGeometry(rect());
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (centred_) return;
    centred_ = true;
    // First shown centred on the screen.
    if (QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        move(avail.x() + (avail.width() - width()) / 2,
             avail.y() + (avail.height() - height()) / 2);
    }
}
