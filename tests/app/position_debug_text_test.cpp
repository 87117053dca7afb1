// The texts of the position display and of the debug panel under different locale separators.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <limits>

#include "app/DebugPanel.h"
#include "app/PositionDisplay.h"
#include "app/engine/MainWindowState.h"
#include "platform/FormatSettings.h"
#include "tests/common/params_reset.h"

namespace {

// Sets the separators for one test and puts the previous ones back.
struct Separators {
    // The member initializer runs before the constructor body, so this captures the separators
    // that were in effect before the test replaced them.
    TFormatSettings saved = CurrentFormatSettings();
    Separators(char16_t decimal, char16_t date, char16_t time) {
        // All three separators are replaced together, so a test sees exactly the triple it names
        // and nothing left over from an earlier test.
        CurrentFormatSettings() = TFormatSettings{decimal, date, time};
    }
    // The destructor runs at the end of the test's scope even after a failed EXPECT, so the next
    // test starts from the saved separators.
    ~Separators() { CurrentFormatSettings() = saved; }
};

// VRParams for one test, zeroed afterwards.
struct Params {
    // Zeroing on entry gives the test a known start; zeroing on exit keeps its values from leaking
    // into later tests that share the global VRParams.
    Params() { ZeroVRParams(); }
    ~Params() { ZeroVRParams(); }
};

// Halves go to the even second: 2.5 reads 2, 3.5 reads 4, and 59.5 rounds up to a full minute.
// Whole days wrap, so 90061 = 86400 + 3661 reads 1:01:01.
TEST(PositionLabel, WholeSecondsHalvesToEvenWrappingAtADay) {
    Separators sep(u'.', u'/', u':');
    const struct {
        double seconds;
        const char* label;
    } cases[] = {
        {0.0, "0:00:00"},
        {2.5, "0:00:02"},
        {3.5, "0:00:04"},
        {59.5, "0:01:00"},
        {59.49, "0:00:59"},
        {3725.0, "1:02:05"},
        {86399.4, "23:59:59"},
        {86400.0, "0:00:00"},
        {90061.0, "1:01:01"},
        // The failure results of the audio layer and anything not a number read as 0.
        {-1.0, "0:00:00"},
        {-0.4, "0:00:00"},
        {std::nan(""), "0:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(PositionLabel(c.seconds), c.label) << c.seconds;
    // ClampedPosition only clamps negatives and NaN to zero and keeps the fraction, unlike the
    // label, which rounds.
    EXPECT_EQ(ClampedPosition(42.25), 42.25);  // the bar gets the unrounded position
    EXPECT_EQ(ClampedPosition(-3.0), 0.0);
    EXPECT_EQ(ClampedPosition(std::nan("")), 0.0);
}

TEST(PositionLabel, LocaleTimeSeparator) {
    Separators sep(u',', u'-', u'.');
    // 3725 s is 1 h, 2 min, 5 s, joined here with the locale's '.' time separator.
    EXPECT_EQ(PositionLabel(3725.0), "1.02.05");
}

TEST(TransportEnables, TableOfStates) {
    using E = TTransportEnables;
    // The five flags are compared as a whole with ==. The paused row and the stopped-with-a-path
    // row hold the same values.
    const E playing{false, false, false, true, false};
    const E paused{true, true, true, false, true};
    const E stoppedWithPath{true, true, true, false, true};
    const E sourceOnly{true, true, false, false, false};
    const struct {
        DWORD state;
        bool havePath;
        E expected;
    } cases[] = {
        {BASS_ACTIVE_PLAYING, true, playing},         {BASS_ACTIVE_PLAYING, false, playing},
        {BASS_ACTIVE_PAUSED, true, paused},           {BASS_ACTIVE_PAUSED, false, paused},
        {BASS_ACTIVE_STOPPED, true, stoppedWithPath}, {BASS_ACTIVE_STOPPED, false, sourceOnly},
        {BASS_ACTIVE_STALLED, true, sourceOnly},      {7, true, sourceOnly},
        {BASS_DWORD_ERROR, true, sourceOnly},
    };
    for (const auto& c : cases) {
        // The state is passed as a callable rather than as a value, so TransportEnables can ask
        // for it more than once.
        EXPECT_TRUE(TransportEnables([&] { return c.state; }, c.havePath) == c.expected)
            << c.state << " " << c.havePath;
    }
    // The state is asked afresh for each test: a stream that turns from stalled to paused
    // between the first two questions gets the paused row.
    const DWORD answers[] = {BASS_ACTIVE_STALLED, BASS_ACTIVE_PAUSED};
    int asked = 0;
    // The first call answers stalled and the second answers paused, so the result is the paused
    // row, and the count proves that exactly two calls were made.
    EXPECT_TRUE(TransportEnables([&] { return answers[asked++]; }, false) == paused);
    EXPECT_EQ(asked, 2);
}

TEST(DebugPanel, FourteenLinesForTheLayoutValues) {
    Separators sep(u'.', u'/', u':');
    Params p;
    VRParams.Enable = false;
    VRParams.FFTPoint = 16384;
    VRParams.ParamAmplitude = 70.0;
    VRParams.ParamPhase = 15.0;
    VRParams.ParamPanPot = 0.0;
    // The band bars hold log10 of the edges as single-precision values.
    VRParams.FreqRangeA =
        std::pow(10.0, static_cast<double>(static_cast<float>(std::log10(200.0))));
    VRParams.FreqRangeB =
        std::pow(10.0, static_cast<double>(static_cast<float>(std::log10(16500.0))));
    // A fixed moment makes the timestamp line predictable and shows that every field is
    // zero-padded to two digits.
    const QDateTime when(QDate(2026, 3, 4), QTime(7, 5, 9));
    const QStringList expected = {
        "Tamberlo ver1.01",      "2026/03/04 07:05:09",  "----------------------",
        "VREnable:False",        "FFTPoint:16384",       "AParam  :70.00 [dB]",
        "PParam  :15.00 [Deg]",  "PanPot  :0.00",        "Band-1  :200 [Hz]",
        "Band-2  :16500 [Hz]",   "Inverse :False",       "----------------------",
        "Pitch   :0 [semitone]", "Speed   :0 [percent]",
    };
    // The lists are compared whole, so the line order and the count of fourteen both matter.
    EXPECT_EQ(DebugPanelLines(VRParams, when), expected);
}

TEST(DebugPanel, RoundedValuesSignsAndSeparators) {
    Separators sep(u',', u'-', u'.');
    Params p;
    VRParams.Enable = true;
    VRParams.Inverse = true;
    VRParams.FFTPoint = 32768;
    VRParams.ParamAmplitude = -3.456;
    VRParams.ParamPhase = 180.0;
    VRParams.ParamPanPot = -20.0;
    // 199.99997 prints as 200, and 20.5 prints as 20, so band edges round half to even as well.
    VRParams.FreqRangeA = 199.99997;
    VRParams.FreqRangeB = 20.5;
    VRParams.KeyChange = -7.0;
    // -49.997 rounds to -50, while the amplitude keeps two decimals: -3.456 prints as -3,46 with
    // the ',' separator.
    VRParams.Tempo = -49.997;
    const QStringList lines =
        DebugPanelLines(VRParams, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    // ASSERT rather than EXPECT stops the test before the indexed reads below could run past a
    // shorter list.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[1], "2026-12-31 23.59.58");
    EXPECT_EQ(lines[3], "VREnable:True");
    EXPECT_EQ(lines[4], "FFTPoint:32768");
    EXPECT_EQ(lines[5], "AParam  :-3,46 [dB]");
    EXPECT_EQ(lines[6], "PParam  :180,00 [Deg]");
    EXPECT_EQ(lines[7], "PanPot  :-20,00");
    EXPECT_EQ(lines[8], "Band-1  :200 [Hz]");
    EXPECT_EQ(lines[9], "Band-2  :20 [Hz]");
    EXPECT_EQ(lines[10], "Inverse :True");
    EXPECT_EQ(lines[12], "Pitch   :-7 [semitone]");
    EXPECT_EQ(lines[13], "Speed   :-50 [percent]");

    // Speed ties round half to even in both signs (12.5 to 12, 13.5 to 14, -12.5 to -12), and 0.49
    // prints 0 with no minus sign.
    const struct {
        double tempo;
        const char* line;
    } ties[] = {{12.5, "Speed   :12 [percent]"},
                {13.5, "Speed   :14 [percent]"},
                {-12.5, "Speed   :-12 [percent]"},
                {0.49, "Speed   :0 [percent]"}};
    for (const auto& t : ties) {
        VRParams.Tempo = t.tempo;
        // Only the speed line is checked, so the current time is good enough here.
        EXPECT_EQ(DebugPanelLines(VRParams, QDateTime::currentDateTime())[13], t.line) << t.tempo;
    }
}

}  // namespace
