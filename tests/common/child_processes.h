// Fake encoder programs (small shell scripts) and the processes they start: writing a script,
// reading the process ids it notes, and checking that a process or a whole group is gone.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>

namespace childproc {

// Started as an encoder with the destination as "$1": starts a child, notes the child's id
// in "$1.child" and its own (the group's, as it leads one) in "$1.pid", and then never reads
// its input.
inline constexpr char kStuckScript[] =
    "sleep 600 & echo $! > \"$1.child\"; echo $$ > \"$1.pid\"; sleep 600";

// The same, but reading its input into "$1" to the end and then leaving its child behind.
inline constexpr char kParentScript[] =
    "sleep 600 & echo $! > \"$1.child\"; echo $$ > \"$1.pid\"; cat > \"$1\"";

// Orphans of an encoder's children are adopted by this process (as a sane init would reap
// them) and collected with the encoder, so that "no process of the group remains" can be
// checked with kill(-group, 0) even where the container's init leaves zombies behind.
struct AdoptOrphans {
    AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

inline bool GroupGone(pid_t group) {
    return group > 0 && ::kill(-group, 0) != 0 && errno == ESRCH;
}
inline bool ProcessGone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Writes `body` as an executable shell script at `path`. False when it cannot be written.
inline bool WriteScript(const std::string& path, const std::string& body) {
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << "#!/bin/sh\n" << body << "\n";
        if (!f) return false;
    }
    return ::chmod(path.c_str(), 0755) == 0;
}

// The number a script wrote into a file (its own or its child's process id); 0 while there
// is none.
inline pid_t ReadPid(const std::string& path) {
    std::ifstream f(path);
    std::string text;
    std::getline(f, text);
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end != text.data() ? static_cast<pid_t>(value) : 0;
}

// The group and the child that a script such as kStuckScript noted beside `destination` were
// started and are gone.
inline void ExpectGroupAndChildGone(const std::string& destination) {
    const pid_t group = ReadPid(destination + ".pid");
    const pid_t child = ReadPid(destination + ".child");
    ASSERT_GT(group, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(GroupGone(group));
    EXPECT_TRUE(ProcessGone(child));
}

}  // namespace childproc
