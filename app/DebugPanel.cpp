/*
 * Builds the debug panel's text from the shared parameters. Each atomic is read once, and the
 * values are formatted as booleans, fixed two-place numbers or rounded integers.
 */
#include "app/DebugPanel.h"

#include "app/engine/MainWindowState.h"
#include "platform/FormatSettings.h"

namespace {
// Each load is atomic on its own but not ordered against the others, so one panel may mix values
// written at slightly different moments by another thread.
constexpr auto kRelaxed = std::memory_order_relaxed;

QString TrueFalse(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Bands, pitch and speed show no decimals: the half-even rounding turns 2.5 into 2 and 3.5 into 4.
QString Rounded(double value) {
    return QString::number(RoundHalfEven(value));
}

// The separator appears twice, after the time and after Inverse, so the stream below yields
// fourteen lines: title, time, rule, eight reduction values, rule, pitch and speed.
const QString kRule = QStringLiteral("----------------------");
}  // namespace

QStringList DebugPanelLines(const TVRParams& params, const QDateTime& now) {
    QStringList lines;
    // The order of these items is the order of the panel's lines.
    lines << QStringLiteral("Tamberlo ver1.01") << FormatDateTime_yyyymmdd_hhnnss(now) << kRule
          << QStringLiteral("VREnable:") + TrueFalse(params.Enable.load(kRelaxed))
          << QStringLiteral("FFTPoint:") + QString::number(params.FFTPoint.load(kRelaxed))
          << QStringLiteral("AParam  :") + FormatFixed2(params.ParamAmplitude.load(kRelaxed)) +
                 QStringLiteral(" [dB]")
          << QStringLiteral("PParam  :") + FormatFixed2(params.ParamPhase.load(kRelaxed)) +
                 QStringLiteral(" [Deg]")
          << QStringLiteral("PanPot  :") + FormatFixed2(params.ParamPanPot.load(kRelaxed))
          << QStringLiteral("Band-1  :") + Rounded(params.FreqRangeA.load(kRelaxed)) +
                 QStringLiteral(" [Hz]")
          << QStringLiteral("Band-2  :") + Rounded(params.FreqRangeB.load(kRelaxed)) +
                 QStringLiteral(" [Hz]")
          << QStringLiteral("Inverse :") + TrueFalse(params.Inverse.load(kRelaxed)) << kRule
          << QStringLiteral("Pitch   :") + Rounded(params.KeyChange.load(kRelaxed)) +
                 QStringLiteral(" [semitone]")
          << QStringLiteral("Speed   :") + Rounded(params.Tempo.load(kRelaxed)) +
                 QStringLiteral(" [percent]");
    return lines;
}
