// The main window: the player, the reduction settings, the export overlay and the window's
// lifecycle. It holds the engine's state (TMainWindowState) for the whole run of the program.
//
// Threads: UI thread only. Every handler runs on the UI thread; the playback thread never
// touches the window, only the state and the globals it shares through the engine.
//
// Handlers keep the names of the controls and events they serve. Each takes an optional
// sender that it never reads, so a direct call with no sender does exactly what the control's
// event does. The events are connected to them in one place, BindHandlers()
// (Form1_Bindings.cpp), each wrapped so that no exception crosses Qt's event loop; called
// directly, a handler may throw std::runtime_error carrying the user's message.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "app/Scope.h"
#include "app/engine/MainWindowState.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TAniIndicator;
class TCalloutPanel;
class TDropEdit;
class TDropImage;
class TExpander;
class TLine;
class TLinkLabel;
class TOpenDialog;
class TPaintBox;
class TPopupBox;
class TRectangle;
class TSaveDialog;
class TScrollBar;
class TSmallScrollBar;
class TSpinBox;
class TSwitch;
class TTrackBar;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget, public TMainWindowState {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The settings file: the executable's path with the extension ".ini". Tests point it
    // elsewhere with the override (an empty text restores the default).
    static QString SettingsPath();
    static void SetSettingsPathOverride(const QString& path);

    // ---- Controls (owned by the window) --------------------------------------------------
    // Header strip.
    TDropImage* Image6 = nullptr;  // banner; also a drop target for files
    TLine* Line1 = nullptr;
    TLinkLabel* VersionLabel = nullptr;
    QPushButton* Button7 = nullptr;  // online help
    QLabel* Image8 = nullptr;
    QPushButton* Button6 = nullptr;  // short message
    QLabel* Image7 = nullptr;
    QLabel* Label18 = nullptr;
    // File rows.
    QLabel* Image1 = nullptr;
    TDropEdit* Edit1 = nullptr;  // source path; also a drop target
    QPushButton* Button1 = nullptr;
    QLabel* Image2 = nullptr;
    QLineEdit* Edit2 = nullptr;  // destination path, read-only
    QPushButton* Button2 = nullptr;
    TLine* Line2 = nullptr;
    QComboBox* QualitySelecter = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button5 = nullptr;  // export
    QLabel* Image10 = nullptr;
    // Player group.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Image3 = nullptr;
    QFrame* Panel8 = nullptr;
    TPaintBox* PaintBox1 = nullptr;
    TTrackBar* VolumeBar = nullptr;
    TTrackBar* TrackPosition = nullptr;
    QPushButton* ProcessingButton = nullptr;  // Play
    QLabel* Image4 = nullptr;
    QLabel* Label15 = nullptr;
    QPushButton* Button4 = nullptr;  // Pause
    QLabel* Image5 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;  // time display
    // Reduction settings.
    TExpander* Expander1 = nullptr;
    TSwitch* Switch1 = nullptr;
    TSwitch* Switch2 = nullptr;
    TTrackBar* TrackAParam = nullptr;
    TTrackBar* TrackPParam = nullptr;
    TTrackBar* TrackPanPot = nullptr;
    TCalloutPanel* Panel1 = nullptr;
    TCalloutPanel* Panel2 = nullptr;
    TCalloutPanel* Panel3 = nullptr;
    TCalloutPanel* Panel4 = nullptr;
    TCalloutPanel* Panel5 = nullptr;
    TCalloutPanel* Panel6 = nullptr;
    QFrame* Panel7 = nullptr;
    TPopupBox* PopboxFFT = nullptr;
    TSpinBox* SpinKeyChange = nullptr;
    TScrollBar* TrackTempo = nullptr;
    TSmallScrollBar* Freqbar1 = nullptr;
    TSmallScrollBar* Freqbar2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    // Debug panel.
    TCalloutPanel* CalloutPanel1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // Export overlay.
    TRectangle* WritingView = nullptr;
    TAniIndicator* AniIndicator1 = nullptr;
    QLabel* Label19 = nullptr;
    QPushButton* CornerButton1 = nullptr;
    QLabel* Image9 = nullptr;
    QLabel* Label20 = nullptr;
    // Non-visual components.
    QTimer* Timer1 = nullptr;  // 70 ms, scope repaint
    QTimer* Timer2 = nullptr;  // 1000 ms, position and transport states
    QTimer* Timer3 = nullptr;  // 250 ms, debug panel, off at start
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;

    // ---- The window's own fields ---------------------------------------------------------
    QString sDropPath;
    QString EncodeProgram;
    QString EncodeDir;
    QStringList* Encoders[3] = {nullptr, nullptr, nullptr};
    bool _AbortFlag = false;
    // Set by the close handler before it releases anything. A loop that pumps events (the
    // export) checks it after every pump and leaves without touching the released objects.
    bool Closing = false;
    // The stereo scope's last trace, drawn again until a new one is read or the sound has run
    // out.
    TScopeTrace ScopeTrace;

    // ---- Lifecycle (Form1_Lifecycle.cpp) -------------------------------------------------
    void FormCreate(QObject* Sender = nullptr);
    void FormClose(QObject* Sender = nullptr);
    void FormActivate(QObject* Sender = nullptr);
    void FormDeactivate(QObject* Sender = nullptr);
    void FormPaint(QObject* Sender, const QRect& ARect);
    void Expander1Resize(QObject* Sender = nullptr);

    // ---- Reduction and playback controls (Form1_Controls.cpp) ----------------------------
    void Switch1Switch(QObject* Sender = nullptr);
    void Switch2Switch(QObject* Sender = nullptr);
    void TrackAParamChange(QObject* Sender = nullptr);
    void TrackPParamChange(QObject* Sender = nullptr);
    void TrackPanPotChange(QObject* Sender = nullptr);
    void PopboxFFTChange(QObject* Sender = nullptr);
    void SpinKeyChangeChange(QObject* Sender = nullptr);
    void TrackTempoChange(QObject* Sender = nullptr);
    void Freqbar1Change(QObject* Sender = nullptr);
    void Freqbar2Change(QObject* Sender = nullptr);
    void VolumeBarChange(QObject* Sender = nullptr);
    void Panel3DblClick(QObject* Sender = nullptr);
    void Panel6DblClick(QObject* Sender = nullptr);

    // ---- Settings file (Form1_Settings.cpp) ----------------------------------------------
    void SaveSettings();
    void LoadSettings();

    // ---- Stereo scope (Form1_Scope.cpp) --------------------------------------------------
    // Draws the scope with Canvas, a painter on PaintBox1 (or, in tests, on an image).
    void PaintBox1Paint(QObject* Sender, QPainter& Canvas);
    void Timer1Timer(QObject* Sender = nullptr);

    // ---- Position display and transport states (Form1_Position.cpp) ----------------------
    void Timer2Timer(QObject* Sender = nullptr);
    void TrackPositionChange(QObject* Sender = nullptr);

    // ---- Debug panel (Form1_Debug.cpp) ---------------------------------------------------
    void CheckBox1Change(QObject* Sender = nullptr);
    void Timer3Timer(QObject* Sender = nullptr);

    // ---- Stream graph (Form1_StreamGraph.cpp) --------------------------------------------
    void ProcessingButtonClick(QObject* Sender = nullptr);
    void Button4Click(QObject* Sender = nullptr);

    // ---- Source-file selection (Form1_Source.cpp) ----------------------------------------
    void Button1Click(QObject* Sender = nullptr);
    void Edit1DragEnter(QObject* Sender, const QStringList& Files);
    void Edit1DragOver(QObject* Sender, const QStringList& Files, bool& Accept);
    void Edit1DragDrop(QObject* Sender, const QStringList& Files);

    // ---- Encoder list and destination (Form1_EncoderList.cpp) ----------------------------
    void Button2Click(QObject* Sender = nullptr);

    // ---- Export run (Form1_Export.cpp) ---------------------------------------------------
    void Button5Click(QObject* Sender = nullptr);
    void CornerButton1Click(QObject* Sender = nullptr);

    // ---- Online help, version link, auxiliary windows (Form1_Help.cpp) -------------------
    void Button7Click(QObject* Sender = nullptr);
    void Button6Click(QObject* Sender = nullptr);
    void VersionLabelClick(QObject* Sender = nullptr);
    void VersionLabelMouseEnter(QObject* Sender = nullptr);
    void VersionLabelMouseLeave(QObject* Sender = nullptr);

signals:
    // The window's own events, raised from Qt's event handlers and bound like any control's.
    void Create();
    void Close();
    void Activate();
    void Deactivate();
    void Paint(const QRect& rect);

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void TakeControls();
    void BindHandlers();
    // Stops the audio library and releases the objects the creation made; runs once, from the
    // close handler or, when the window goes without being closed, from the destructor.
    void ShutDown();

    std::unique_ptr<Ui::TForm1> ui;
    bool closed_ = false;
    bool shutDown_ = false;
    bool centred_ = false;
};
