/*
 * Tests the number, time and date text helpers against a separator set held in one shared object,
 * `CurrentFormatSettings()`, which the helpers read and each fixture test saves, sets and
 * restores. The fixture cases cover the general number form, a strict parser and one that accepts
 * any separator, and the single-precision round trip that the settings file depends on. They also
 * cover the fixed two-decimal form, time and date text, and half-even rounding under each
 * floating-point rounding mode. The last test builds real locales with `localedef` and points the
 * environment at them, so that `LocaleFormatSettings` reads actual separators.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/FormatSettings.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Sets the separators for one test and puts the previous ones back afterwards.
class FormatSettingsTest : public ::testing::Test {
protected:
    // The saved copy is taken before `Use` overwrites it, so that `TearDown` can put back whatever
    // an earlier test or the program had set.
    void SetUp() override {
        saved_ = CurrentFormatSettings();
        // Every fixture test starts with point, slash and colon, and a case that never calls `Use`
        // runs under these.
        Use(u'.', u'/', u':');
    }
    // Restoring the whole set here undoes any `Use` call made partway through a test, including
    // one whose assertions failed.
    void TearDown() override { CurrentFormatSettings() = saved_; }
    // All three separators are replaced together, so a case that changes only the decimal
    // separator must restate the other two.
    static void Use(char16_t dec, char16_t date, char16_t time) {
        CurrentFormatSettings() = TFormatSettings{dec, date, time};
    }

private:
    TFormatSettings saved_{};
};

TEST_F(FormatSettingsTest, FloatToStrGeneralForm) {
    struct Case {
        double value;
        const char* text;
    };
    // The cases pin down the rule. Fixed notation covers magnitudes from 1e-5 up to just below
    // 1e15, with at most 15 significant digits and trailing zeros dropped. Beyond that range the
    // output uses a mantissa and `E` with no plus sign or padding. For example, 9999999999999999
    // rounds to fifteen nines plus one, which gives 1.00000000000000E16 and prints as `1E16`.
    const Case cases[] = {
        {20.0, "20"},
        {0.0, "0"},
        {-0.0, "0"},
        {-7.0, "-7"},
        {0.5, "0.5"},
        {16500.0, "16500"},
        {static_cast<double>(15.1f), "15.1000003814697"},  // single precision widened
        {static_cast<double>(0.1f), "0.100000001490116"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-49.997, "-49.997"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},  // smallest magnitude in fixed notation
        {0.000012345, "0.000012345"},
        {0.0000099, "9.9E-6"},
        {1.5e-6, "1.5E-6"},
        {-2.5e-10, "-2.5E-10"},
        {999999999999999.0, "999999999999999"},  // 15 integer digits stay fixed
        {1e15, "1E15"},
        {1e20, "1E20"},
        {-1.25e100, "-1.25E100"},
        {123456789012345678.0, "1.23456789012346E17"},
        {9999999999999999.0, "1E16"},  // rounding to 15 digits carries into the exponent
        {999999999999999.9, "1E15"},
        {0.000009999999999999999, "0.00001"},  // rounds up into fixed notation
        {5e-324, "4.94065645841247E-324"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToStr(c.value).toStdString(), c.text) << c.value;
    }
    // Non-finite values become upper-case words instead of digits.
    EXPECT_EQ(FloatToStr(std::nan("")), "NAN");
    EXPECT_EQ(FloatToStr(-HUGE_VAL), "-INF");
}

TEST_F(FormatSettingsTest, FloatToStrUsesTheLocaleDecimalSeparator) {
    Use(u',', u'.', u':');
    EXPECT_EQ(FloatToStr(15.5), "15,5");
    EXPECT_EQ(FloatToStr(-2.5e-10), "-2,5E-10");
    EXPECT_EQ(FloatToStr(1234567.0), "1234567");  // no thousands separator
    // A separator outside ASCII (U+066B) is written as-is, as a single UTF-16 unit.
    Use(u'\u066B', u'/', u':');
    EXPECT_EQ(FloatToStr(0.25), QString::fromUtf16(u"0\u066B25"));
}

TEST_F(FormatSettingsTest, TryStrToFloatAcceptsOnlyNumbersInTheCurrentNotation) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Surrounding spaces, a sign, a bare leading or trailing separator and an exponent are all
    // accepted. Hex, the other separator, digit grouping, `INF`, `NAN`, anything out of double
    // range and trailing text are refused.
    const Case point[] = {
        {"1.5", true, 1.5},       {" -2.5e3 ", true, -2500.0},
        {"+3", true, 3.0},        {".5", true, 0.5},
        {"5.", true, 5.0},        {"1E20", true, 1e20},
        {"1.5E-6", true, 1.5e-6}, {"0x10", false, 0},
        {"1,5", false, 0},        {"", false, 0},
        {" ", false, 0},          {"abc", false, 0},
        {"1.5.2", false, 0},      {"1e", false, 0},
        {"1e+", false, 0},        {"-", false, 0},
        {".", false, 0},          {"1 000", false, 0},
        {"INF", false, 0},        {"NAN", false, 0},
        {"1e400", false, 0},      {"12abc", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : point) {
        double v = -99.0;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99.0) << c.text;  // untouched on failure
    }
    // Once the separator is a comma, the point is refused, because only the current separator is
    // read.
    Use(u',', u'.', u':');
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("1,5", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_FALSE(TryStrToFloat("1.5", v));
    EXPECT_TRUE(TryStrToFloat("20", v));  // whole numbers read under any separator
    EXPECT_EQ(v, 20.0);
}

// Numbers the program wrote under another locale: a point or a comma is the decimal separator
// under any locale, never a thousands separator; everything else as in the strict parser.
TEST_F(FormatSettingsTest, TryStrToFloatAnySeparatorReadsPointAndComma) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5},
        {"1,5", true, 1.5},
        {"15,1000003814697", true, 15.1000003814697},
        {"-2,5E-10", true, -2.5e-10},
        {" 199.999965421632 ", true, 199.999965421632},
        {"1,234", true, 1.234},  // the writer groups no digits: a decimal comma
        {"1.234", true, 1.234},
        {",5", true, 0.5},
        {"20", true, 20.0},
        {"1,234.5", false, 0},
        {"1.5,2", false, 0},
        {"1,,5", false, 0},
        {",", false, 0},
        {"1;5", false, 0},
        {"1 5", false, 0},
        {"abc", false, 0},
        {"", false, 0},
    };
    // Every case must give the same result under a point, a comma and a separator outside ASCII.
    for (const char16_t sep : {u'.', u',', u'\u066B'}) {
        Use(sep, u'/', u':');
        for (const Case& c : cases) {
            double v = -99.0;
            EXPECT_EQ(TryStrToFloatAnySeparator(QString::fromUtf8(c.text), v), c.ok)
                << c.text << " under " << int(sep);
            EXPECT_EQ(v, c.ok ? c.value : -99.0) << c.text << " under " << int(sep);
        }
    }
    // The locale's own separator counts as well.
    double v = 0;
    // The current locale's separator is accepted as well, but only while it is current; under a
    // point the same text fails.
    EXPECT_TRUE(TryStrToFloatAnySeparator(QString::fromUtf16(u"0\u066B25"), v));
    EXPECT_EQ(v, 0.25);
    Use(u'.', u'/', u':');
    EXPECT_FALSE(TryStrToFloatAnySeparator(QString::fromUtf16(u"0\u066B25"), v));
}

// What the settings file relies on: a single-precision control value written and read back
// gives the same single-precision value.
TEST_F(FormatSettingsTest, SinglePrecisionValuesSurviveTheText) {
    // The 0.37 steps give values without short decimal forms. Scaling by 1e-7 and 1e12 takes them
    // into both notations, and 15 significant digits are more than the nine a float needs to come
    // back unchanged.
    for (const char16_t sep : {u'.', u','}) {
        Use(sep, u'/', u':');
        for (float f = -90.0f; f <= 90.0f; f += 0.37f) {
            for (const float v : {f, std::log10(std::fabs(f) + 1.0f), f * 1e-7f, f * 1e12f}) {
                double back = 0;
                // `ASSERT_TRUE` ends the test at the first text that fails to parse, so the
                // comparison never reads an unset `back`.
                ASSERT_TRUE(TryStrToFloat(FloatToStr(v), back)) << v;
                EXPECT_EQ(static_cast<float>(back), v) << FloatToStr(v).toStdString();
            }
        }
    }
}

// Rounding follows the stored binary value, so 2.675 rounds down. A result that rounds to zero
// drops its minus sign, and large numbers get no grouping.
TEST_F(FormatSettingsTest, FormatFixed2) {
    EXPECT_EQ(FormatFixed2(70.0), "70.00");
    EXPECT_EQ(FormatFixed2(15.0), "15.00");
    EXPECT_EQ(FormatFixed2(static_cast<double>(15.1f)), "15.10");
    EXPECT_EQ(FormatFixed2(-20.0), "-20.00");
    EXPECT_EQ(FormatFixed2(2.675), "2.67");   // 2.67499999... in binary
    EXPECT_EQ(FormatFixed2(-0.001), "0.00");  // no "-0.00"
    EXPECT_EQ(FormatFixed2(-0.006), "-0.01");
    EXPECT_EQ(FormatFixed2(1e20), "100000000000000000000.00");  // no grouping
    Use(u',', u'.', u':');
    EXPECT_EQ(FormatFixed2(0.5), "0,50");
}

// Seconds wrap modulo one day, with negatives counting back: -1 gives 23:59:59, and 90061 is 86400
// + 3661, which gives 1:01:01. The hour has no leading zero.
TEST_F(FormatSettingsTest, TimeOfDayText) {
    struct Case {
        std::int64_t s;
        const char* text;
    };
    const Case cases[] = {{0, "0:00:00"},     {2, "0:00:02"},      {60, "0:01:00"},
                          {3725, "1:02:05"},  {86399, "23:59:59"}, {86400, "0:00:00"},
                          {90061, "1:01:01"}, {-1, "23:59:59"}};
    for (const Case& c : cases) EXPECT_EQ(FormatTime_h_nn_ss(c.s).toStdString(), c.text) << c.s;
    Use(u'.', u'/', u'.');
    EXPECT_EQ(FormatTime_h_nn_ss(3725), "1.02.05");
}

// The year is padded to four digits (999 becomes 0999). Date parts take the date separator and
// time parts the time separator, with a space between them.
TEST_F(FormatSettingsTest, DateTimeText) {
    const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(FormatDateTime_yyyymmdd_hhnnss(t), "2026/01/02 03:04:05");
    Use(u',', u'.', u'.');
    EXPECT_EQ(FormatDateTime_yyyymmdd_hhnnss(QDateTime(QDate(999, 12, 31), QTime(23, 59, 58))),
              "0999.12.31 23.59.58");
}

// Ties go to the even integer whatever the rounding mode: 58.5 gives 58 and 113.5 gives 114.
// 0.49999999999999994, the largest double below 0.5, must give 0, and 2^52 + 1 must come back
// exact. NaN gives 0, and values beyond int64 saturate at its limits.
TEST_F(FormatSettingsTest, RoundHalfEvenInEveryRoundingMode) {
    struct Case {
        double v;
        std::int64_t r;
    };
    const Case cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {58.5, 58},
        {34.5, 34},
        {113.5, 114},
        {129.0, 129},
        {-1.5, -2},
        {2.4999, 2},
        {2.5001, 3},
        {0.49999999999999994, 0},
        {-0.49999999999999994, 0},
        {4503599627370497.0, 4503599627370497},
        {-3725.5, -3726},
        {1e18, 1000000000000000000},
    };
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v << " mode " << mode;
        EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
        EXPECT_EQ(RoundHalfEven(1e300), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(RoundHalfEven(-1e300), std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(RoundHalfEven(HUGE_VAL), std::numeric_limits<std::int64_t>::max());
    }
    // The rounding mode is per-thread state, so leaving a directed mode set would change the
    // arithmetic of every later test on this thread.
    std::fesetround(FE_TONEAREST);
}

// The separators come from the user's locale. The locales are compiled into a temporary folder
// so that the test does not depend on which locales the machine has installed.
TEST(LocaleFormatSettings, ReadsSeparatorsOfTheUsersLocale) {
    // The temporary folder and the locales compiled into it are removed when `dir` goes out of
    // scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        char16_t dec, date, time;
    };
    const Case cases[] = {{"de_DE", u',', u'.', u':'},
                          {"fi_FI", u',', u'.', u'.'},
                          {"ja_JP", u'.', u'/', u':'},
                          {"en_US", u'.', u'/', u':'}};
    // The old values are copied into strings because a later `setenv` may overwrite the storage
    // that `getenv` returned.
    const char* oldPath = std::getenv("LOCPATH");
    const std::string savedPath = oldPath ? oldPath : "";
    const char* oldAll = std::getenv("LC_ALL");
    const std::string savedAll = oldAll ? oldAll : "";
    // `LOCPATH` makes glibc load locales from the temporary folder instead of the system's.
    setenv("LOCPATH", dir.path().toLocal8Bit().constData(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // glibc keeps a few bytes for every locale folder given through LOCPATH.
    __lsan::ScopedDisabler glibcKeepsLocalePaths;
#endif
    for (const Case& c : cases) {
        const std::string out = (dir.path() + "/" + c.name + ".UTF-8").toStdString();
        // `-c` has `localedef` write its output despite warnings, and `timeout` limits each build
        // to 60 seconds.
        const std::string cmd = std::string("timeout 60 localedef -c -i ") + c.name +
                                " -f UTF-8 '" + out + "' >/dev/null 2>&1";
        // A nonzero exit can still leave a usable locale behind, so the case fails only when the
        // output folder is also missing.
        if (std::system(cmd.c_str()) != 0 && !QDir(QString::fromStdString(out)).exists()) {
            ADD_FAILURE() << "could not compile the locale " << c.name;
            continue;
        }
        // `LC_ALL` takes precedence over the other locale variables, so this is the locale
        // `LocaleFormatSettings` reads.
        setenv("LC_ALL", (std::string(c.name) + ".UTF-8").c_str(), 1);
        const TFormatSettings fs = LocaleFormatSettings();
        EXPECT_EQ(fs.DecimalSeparator, c.dec) << c.name;
        EXPECT_EQ(fs.DateSeparator, c.date) << c.name;
        EXPECT_EQ(fs.TimeSeparator, c.time) << c.name;
    }
    // The C locale must give the same point, slash and colon that the fixture uses.
    setenv("LC_ALL", "C", 1);
    const TFormatSettings c = LocaleFormatSettings();
    EXPECT_EQ(c.DecimalSeparator, u'.');
    EXPECT_EQ(c.DateSeparator, u'/');
    EXPECT_EQ(c.TimeSeparator, u':');
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);  // a locale that does not exist: the defaults
    EXPECT_EQ(LocaleFormatSettings().DecimalSeparator, u'.');

    // A variable that was absent before the test is unset again rather than left empty, so later
    // tests see the environment as it was.
    if (oldAll)
        setenv("LC_ALL", savedAll.c_str(), 1);
    else
        unsetenv("LC_ALL");
    if (oldPath)
        setenv("LOCPATH", savedPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
}

}  // namespace
