// lock.cpp - another process that holds a lock on a file.

#include "lock.h"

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

lock_holder::lock_holder(const std::string &path, int mode, int release_after_ms)
{
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        close(go[1]);
        int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        char ok = fd >= 0 && flock(fd, mode) == 0 ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1)
            _exit(2);
        if (release_after_ms >= 0) {
            struct timespec ts{release_after_ms / 1000, (release_after_ms % 1000) * 1000000L};
            nanosleep(&ts, nullptr);
            _exit(0); // the lock goes with the process
        }
        char c;
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char ok = '0';
    if (pid_ > 0 && read(ready[0], &ok, 1) == 1)
        holding_ = ok == '1';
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
}

} // namespace vytest
