// lock.h - another process that holds a lock on a file, as another command
// or the running service would.
#ifndef VYTEST_LOCK_H
#define VYTEST_LOCK_H

#include <string>
#include <sys/types.h>

namespace vytest {

// A forked child that opens path (creating it when missing) and holds an
// flock on it (mode: LOCK_EX or LOCK_SH): from the constructor until it is
// let go, or, with release_after_ms, until that time has passed.
class lock_holder {
public:
    lock_holder(const std::string &path, int mode, int release_after_ms = -1);
    ~lock_holder() { release(); }
    lock_holder(const lock_holder &) = delete;
    lock_holder &operator=(const lock_holder &) = delete;

    bool holding() const { return holding_; }
    // Lets go and waits for the child to end.
    void release();

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool holding_ = false;
};

} // namespace vytest

#endif
