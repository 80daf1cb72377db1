// lock.cpp - another process that holds a lock on a file.

#include "lock.h"

#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vytest {

namespace {

// The words that make flock(1) hold path as mode asks: it prints "1" once
// it holds the lock, then waits for its standard input to end, or sleeps.
std::vector<std::string> tool_words(const std::string &path, int mode, int release_after_ms)
{
    std::vector<std::string> argv{"flock", (mode & LOCK_SH) != 0 ? "-s" : "-x"};
    if ((mode & LOCK_NB) != 0)
        argv.push_back("-n");
    std::string then = "read x";
    if (release_after_ms >= 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%d.%03d", release_after_ms / 1000,
                      release_after_ms % 1000);
        then = std::string("sleep ") + seconds;
    }
    argv.insert(argv.end(), {path, "-c", "printf 1; " + then});
    return argv;
}

// In the child: takes the lock itself and says so on ready.
[[noreturn]] void hold_by_call(const std::string &path, int mode, int release_after_ms, int ready,
                               int go)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    char ok = fd >= 0 && flock(fd, mode) == 0 ? '1' : '0';
    if (write(ready, &ok, 1) != 1)
        _exit(2);
    if (release_after_ms >= 0) {
        struct timespec ts{release_after_ms / 1000, (release_after_ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        _exit(0); // the lock goes with the process
    }
    char c;
    while (read(go, &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

} // namespace

lock_holder::lock_holder(const std::string &path, int mode, int release_after_ms, lock_by by)
{
    // Close-on-exec: no other program the test starts keeps the pipes open,
    // which would keep the holder waiting after it is let go.
    int ready[2], go[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::vector<std::string> tool;
    if (by == lock_by::tool)
        tool = tool_words(path, mode, release_after_ms);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The parent's ends: with the write end of go open here, the child
        // would never see the parent let go.
        close(ready[0]);
        close(go[1]);
        if (by == lock_by::call)
            hold_by_call(path, mode, release_after_ms, ready[1], go[0]);
        dup2(go[0], 0);
        dup2(ready[1], 1);
        exec_or_exit(tool);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(ready[0]);
        return;
    }
    char ok = '0';
    ssize_t n;
    while ((n = read(ready[0], &ok, 1)) < 0 && errno == EINTR) {
    }
    holding_ = n == 1 && ok == '1';
    close(ready[0]);
}

void lock_holder::release()
{
    if (go_ >= 0)
        close(go_);
    go_ = -1;
    if (pid_ > 0) {
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    holding_ = false;
}

bool lock_is_free(const std::string &path)
{
    return lock_holder(path, LOCK_EX | LOCK_NB).holding();
}

} // namespace vytest
