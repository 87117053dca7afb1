// The program as a whole: started, then ended by a termination signal, it closes its main
// window like the close button does, so the settings are written beside the executable, and
// it ends even when they cannot be. Qt's own dialogs and buttons speak the user's language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <sys/stat.h>

#include <csignal>

#include "gui/QtTranslations.h"

namespace {
// True once the process has a handler for the signal installed (its "caught" signal mask).
bool Catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ull << (signal - 1)));
    }
    return false;
}

// The program copied into `dir`, started there (its settings file beside it), and ready: its
// handler for `signal` installed.
void StartProgram(QProcess& program, const QTemporaryDir& dir, int signal) {
    const QString exe = dir.filePath(QStringLiteral("Tamberlo"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBERLO_EXE), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    program.setProcessEnvironment(env);
    program.start(exe, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QDeadlineTimer deadline(30000);
    while (!Catches(program.processId(), signal) && !deadline.hasExpired()) QThread::msleep(20);
    ASSERT_TRUE(Catches(program.processId(), signal)) << "the program never got ready";
}
}  // namespace

TEST(Entry, TerminationSignalsCloseTheWindowAndKeepTheSettings) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess program;
        ASSERT_NO_FATAL_FAILURE(StartProgram(program, dir, signal));

        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Tamberlo.ini"))));
    }
}

// A settings file that cannot be written at the end (here a named pipe in its place, which a
// save must not replace) does not keep a program that was told to end alive waiting for an
// answer to a dialog: the failure, a write that failed, goes to the standard error, and the
// exit status says so.
TEST(Entry, ATerminationSignalEndsTheProgramWhenTheSettingsCannotBeWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(StartProgram(program, dir, SIGTERM));
    const QString settings = dir.filePath(QStringLiteral("Tamberlo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(30000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still running after the termination signal";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("書き込めません"))) << error.toStdString();
    EXPECT_TRUE(error.contains(settings)) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("読み込めません"))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(settings).exists() && !QFileInfo(settings).isFile());  // still a pipe
}

// Under a Japanese locale Qt's standard buttons and its dialogs' texts are Japanese; a
// language Qt has no translation for keeps Qt's English and installs nothing.
TEST(Entry, QtsOwnTextsSpeakTheUsersLanguage) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFileInfo::exists(folder + QStringLiteral("/qtbase_ja.qm")))
        GTEST_SKIP() << "Qt's translations are not installed (Debian package "
                        "qt6-translations-l10n, which scripts/setup.sh installs)";

    const auto yesText = [] {
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No);
        return box.button(QDialogButtonBox::Yes)->text();
    };
    ASSERT_EQ(yesText(), QStringLiteral("&Yes"));

    EXPECT_EQ(InstallQtTranslations(*qApp, QLocale(QStringLiteral("sw_KE"))), nullptr);
    EXPECT_EQ(yesText(), QStringLiteral("&Yes"));

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QTranslator* japanese = InstallQtTranslations(*qApp);  // the default locale, as at start
    QLocale::setDefault(saved);
    ASSERT_NE(japanese, nullptr);
    EXPECT_EQ(japanese->parent(), qApp);
    EXPECT_TRUE(yesText().startsWith(QStringLiteral("はい"))) << yesText().toStdString();
    EXPECT_TRUE(QCoreApplication::translate("QPlatformTheme", "&No").startsWith(QStringLiteral("いいえ")));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Save As"));

    QCoreApplication::removeTranslator(japanese);
    delete japanese;
    EXPECT_EQ(yesText(), QStringLiteral("&Yes"));
}
