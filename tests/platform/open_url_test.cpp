// Opening a web page runs xdg-open with the address as its one argument. The test puts a
// stand-in xdg-open first on PATH, so no browser is started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/OpenUrl.h"

namespace {

class PathGuard {
public:
    explicit PathGuard(const QString& path) {
        const char* old = std::getenv("PATH");
        had_ = old != nullptr;
        if (had_) saved_ = old;
        setenv("PATH", path.toLocal8Bit().constData(), 1);
    }
    ~PathGuard() {
        if (had_)
            setenv("PATH", saved_.c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    bool had_ = false;
    std::string saved_;
};

QByteArray WaitForFile(const QString& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            if (data.endsWith("<end>\n")) return data;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "<timed out>";
}

// A stand-in xdg-open first on PATH that writes its argument count and each argument on a
// line of its own to a log, and the name of the file behind the descriptor in LEAK_FD, should
// it have inherited it.
class StandInXdgOpen {
public:
    StandInXdgOpen() {
        EXPECT_TRUE(dir_.isValid());
        QFile script(dir_.filePath("xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                      " readlink \"/proc/$$/fd/$LEAK_FD\"; echo '<end>'; } > '" +
                      Log() + "'\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetUrlLauncherHook({});
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Log() const { return Path("args.log"); }
    // What the stand-in was given, once it has ended.
    QByteArray Arguments() {
        const QByteArray got = WaitForFile(Log());
        QFile::remove(Log());
        return got;
    }

private:
    QTemporaryDir dir_;
    const PathGuard path_{dir_.path() + ":/usr/bin:/bin"};
};

TEST(OpenUrl, RunsXdgOpenWithTheAddressAsOneArgumentAndNoShell) {
    StandInXdgOpen xdg;
    const QString marker = xdg.Path("pwned");
    const QString url =
        "http://tamberlo.example/a b?x=1&y=$(touch " + marker + ");`touch " + marker + "`";
    // A descriptor opened without close-on-exec, as a library might leave one.
    const QString held = xdg.Path("held");
    const int fd = ::open(held.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    setenv("LEAK_FD", std::to_string(fd).c_str(), 1);
    const auto before = std::chrono::steady_clock::now();
    OpenUrl(url);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));  // no waiting
    EXPECT_EQ(xdg.Arguments(), ("1\n" + url + "\n<end>\n").toUtf8());
    EXPECT_FALSE(QFile::exists(marker));
    ::close(fd);
    unsetenv("LEAK_FD");
}

// xdg-open takes an argument that begins with "-" for an option (--help, --version, ...) and
// knows no "--": such an address goes as the relative path it would otherwise name. Quotes,
// ";" and blanks reach it untouched.
TEST(OpenUrl, AnAddressNeverReachesXdgOpenAsAnOption) {
    StandInXdgOpen xdg;
    const struct {
        const char* url;
        const char* argument;
    } cases[] = {
        {"--help", "./--help"},
        {"-v x", "./-v x"},
        {"-", "./-"},
        {"http://tamberlo.example/it's \"quoted\"; ls -l",
         "http://tamberlo.example/it's \"quoted\"; ls -l"},
        {"a-b", "a-b"},
    };
    for (const auto& c : cases) {
        OpenUrl(QString::fromUtf8(c.url));
        EXPECT_EQ(xdg.Arguments(), QByteArray("1\n") + c.argument + "\n<end>\n") << c.url;
    }
}

TEST(OpenUrl, MissingXdgOpenIsSilent) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const PathGuard path(empty.path());
    SetUrlLauncherHook({});
    EXPECT_NO_THROW(OpenUrl("http://tamberlo.example/"));
}

TEST(OpenUrl, HookReplacesTheLauncher) {
    QStringList opened;
    SetUrlLauncherHook([&](const QString& url) { opened << url; });
    const PathGuard path(QStringLiteral("/nonexistent"));
    OpenUrl("http://tamberlo.example/");
    SetUrlLauncherHook({});
    EXPECT_EQ(opened, QStringList{"http://tamberlo.example/"});
}

}  // namespace
