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

TEST(OpenUrl, RunsXdgOpenWithTheAddressAsOneArgumentAndNoShell) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("args.log");
    const QString marker = dir.filePath("pwned");
    {
        // The stand-in writes its argument count and each argument on a line of its own.
        QFile script(dir.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // It also names the file behind the descriptor in LEAK_FD, should it have inherited it.
        script.write(("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                      " readlink \"/proc/$$/fd/$LEAK_FD\"; echo '<end>'; } > '" +
                      log + "'\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const PathGuard path(dir.path() + ":/usr/bin:/bin");
    SetUrlLauncherHook({});
    const QString url =
        "http://tamberlo.example/a b?x=1&y=$(touch " + marker + ");`touch " + marker + "`";
    // A descriptor opened without close-on-exec, as a library might leave one.
    const QString held = dir.filePath("held");
    const int fd = ::open(held.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    setenv("LEAK_FD", std::to_string(fd).c_str(), 1);
    const auto before = std::chrono::steady_clock::now();
    OpenUrl(url);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));  // no waiting
    EXPECT_EQ(WaitForFile(log), ("1\n" + url + "\n<end>\n").toUtf8());
    EXPECT_FALSE(QFile::exists(marker));
    ::close(fd);
    unsetenv("LEAK_FD");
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
