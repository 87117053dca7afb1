#include "platform/OpenUrl.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace {

TUrlLauncher& Hook() {
    static TUrlLauncher hook;
    return hook;
}

void LaunchXdgOpen(const QString& url) {
    // xdg-open reads an argument that begins with "-" as an option and has no "--" to end
    // them; such an argument is no address, so it goes as the relative path it names.
    const QByteArray arg = (url.startsWith(u'-') ? QStringLiteral("./") + url : url).toUtf8();
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(arg.constData()), nullptr};
    // The browser that xdg-open starts must not inherit the program's open files (the
    // settings file, sockets, the sound device).
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    // xdg-open hands the page to the browser and ends; reap it without holding the caller.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until the program ends, which is
        // harmless.
    }
}

}  // namespace

void SetUrlLauncherHook(TUrlLauncher hook) {
    Hook() = std::move(hook);
}

void OpenUrl(const QString& url) {
    if (Hook()) {
        Hook()(url);
        return;
    }
    LaunchXdgOpen(url);
}
