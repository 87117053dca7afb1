// The settings file beside the executable: the listening volume and the ten reduction and
// playback parameters, kept between runs.
#include <QFileInfo>
#include <cmath>
#include <exception>

#include "app/ControlFormulas.h"
#include "app/Form1.h"
#include "app/widgets/PopupBox.h"
#include "app/widgets/SpinBox.h"
#include "app/widgets/Switch.h"
#include "app/widgets/ValueBars.h"
#include "platform/IniFile.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;

const QString kListening = QStringLiteral("Listening");
const QString kParameters = QStringLiteral("Parameters");
const QString kVolume = QStringLiteral("Volume");
const QString kEnable = QStringLiteral("Enable");
const QString kInverse = QStringLiteral("Inverse");
const QString kParamAmplitude = QStringLiteral("ParamAmplitude");
const QString kParamPhase = QStringLiteral("ParamPhase");
const QString kParamPanPot = QStringLiteral("ParamPanPot");
const QString kFFTPoint = QStringLiteral("FFTPoint");
const QString kKeyChange = QStringLiteral("KeyChange");
const QString kTempo = QStringLiteral("Tempo");
const QString kFreqRangeA = QStringLiteral("FreqRangeA");
const QString kFreqRangeB = QStringLiteral("FreqRangeB");

constexpr double kDefaultVolume = 20.0;
constexpr double kDefaultParamAmplitude = 60.0;
constexpr double kDefaultParamPhase = 30.0;
constexpr double kDefaultParamPanPot = 0.0;
constexpr int kDefaultFFTPoint = 16384;
constexpr double kDefaultKeyChange = 0.0;
constexpr double kDefaultTempo = 0.0;
constexpr double kDefaultFreqRangeA = 200.0;
constexpr double kDefaultFreqRangeB = 16500.0;

// A number that is not finite (an "INF" typed into the file) reads as the default as well.
double ReadNumber(const TIniFile& ini, const QString& section, const QString& key, double def) {
    const double v = ini.ReadFloat(section, key, def);
    return std::isfinite(v) ? v : def;
}

// The same, as the single-precision value a bar holds.
float ReadBarNumber(const TIniFile& ini, const QString& section, const QString& key, double def) {
    return static_cast<float>(ReadNumber(ini, section, key, def));
}

// A band edge for the logarithmic frequency bars: 0 Hz or less has no position there and reads
// as the default.
float ReadBandEdgeBar(const TIniFile& ini, const QString& key, double def) {
    const double hz = ReadNumber(ini, kParameters, key, def);
    return static_cast<float>(std::log10(hz > 0.0 ? hz : def));
}

}  // namespace

void TForm1::SaveSettings() {
    TIniFile ini(SettingsPath(), TIniFile::Use::kUpdate);
    // The file is written even when putting a value into it failed; that failure then follows.
    std::exception_ptr failure;
    try {
        ini.WriteFloat(kListening, kVolume, double(VolumeBar->Value()));
        ini.WriteBool(kParameters, kEnable, VRParams.Enable.load(kRelaxed));
        ini.WriteBool(kParameters, kInverse, VRParams.Inverse.load(kRelaxed));
        ini.WriteFloat(kParameters, kParamAmplitude, VRParams.ParamAmplitude.load(kRelaxed));
        ini.WriteFloat(kParameters, kParamPhase, VRParams.ParamPhase.load(kRelaxed));
        ini.WriteFloat(kParameters, kParamPanPot, VRParams.ParamPanPot.load(kRelaxed));
        ini.WriteInteger(kParameters, kFFTPoint, VRParams.FFTPoint.load(kRelaxed));
        ini.WriteFloat(kParameters, kKeyChange, VRParams.KeyChange.load(kRelaxed));
        ini.WriteFloat(kParameters, kTempo, VRParams.Tempo.load(kRelaxed));
        ini.WriteFloat(kParameters, kFreqRangeA, VRParams.FreqRangeA.load(kRelaxed));
        ini.WriteFloat(kParameters, kFreqRangeB, VRParams.FreqRangeB.load(kRelaxed));
    } catch (...) {
        failure = std::current_exception();
    }
    ini.UpdateFile();
    if (failure) std::rethrow_exception(failure);
}

void TForm1::LoadSettings() {
    const QString path = SettingsPath();
    if (!QFileInfo::exists(path)) return;  // first run: the layout's values stand
    const TIniFile ini(path);

    VolumeBar->SetValue(ReadBarNumber(ini, kListening, kVolume, kDefaultVolume));
    Switch1->SetIsChecked(ini.ReadBool(kParameters, kEnable, false));
    Switch2->SetIsChecked(ini.ReadBool(kParameters, kInverse, false));
    TrackAParam->SetValue(ReadBarNumber(ini, kParameters, kParamAmplitude, kDefaultParamAmplitude));
    TrackPParam->SetValue(ReadBarNumber(ini, kParameters, kParamPhase, kDefaultParamPhase));
    TrackPanPot->SetValue(ReadBarNumber(ini, kParameters, kParamPanPot, kDefaultParamPanPot));
    PopboxFFT->SetItemIndex(FFTEntryOf(ini.ReadInteger(kParameters, kFFTPoint, kDefaultFFTPoint)));
    SpinKeyChange->SetValue(ReadNumber(ini, kParameters, kKeyChange, kDefaultKeyChange));

    // The bars are logarithmic. A tempo of -100 % or less (no speed at all) has no position on
    // the tempo bar and reads as normal speed; a band edge of 0 Hz or less reads as its default.
    TrackTempo->SetValue(
        static_cast<float>(TempoBarOf(ReadNumber(ini, kParameters, kTempo, kDefaultTempo))));
    Freqbar1->SetValue(ReadBandEdgeBar(ini, kFreqRangeA, kDefaultFreqRangeA));
    Freqbar2->SetValue(ReadBandEdgeBar(ini, kFreqRangeB, kDefaultFreqRangeB));

    // The parameters and the streams follow the controls (the volume reaches the stream at the
    // next Play).
    Switch1Switch();
    Switch2Switch();
    TrackAParamChange();
    TrackPParamChange();
    TrackPanPotChange();
    PopboxFFTChange();
    SpinKeyChangeChange();
    TrackTempoChange();
    Freqbar1Change();
    Freqbar2Change();
}
