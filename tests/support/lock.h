// lock.h - another process that holds a lock on a file, as another command
// or the running service would.
#ifndef VYTEST_LOCK_H
#define VYTEST_LOCK_H

#include <string>
#include <sys/types.h>

namespace vytest {

// How the other process takes its lock: a child of the test's own that
// calls flock(2), or the flock(1) program, as an administrator's script
// would hold the file.
enum class lock_by { call, tool };

// release_after_ms of a holder that keeps its lock until it is let go.
inline constexpr int kUntilReleased = -1;

// A child that opens path (creating it when missing) and holds an flock on
// it (mode: LOCK_EX or LOCK_SH, with LOCK_NB to give up at once when it is
// taken): from the constructor until it is let go, or, with
// release_after_ms, until that time has passed.
class lock_holder {
public:
    lock_holder(const std::string &path, int mode, int release_after_ms = kUntilReleased,
                lock_by by = lock_by::call);
    ~lock_holder() { release(); }
    lock_holder(const lock_holder &) = delete;
    lock_holder &operator=(const lock_holder &) = delete;

    // Whether the child got the lock.
    bool holding() const { return holding_; }
    // Lets go and waits for the child to end.
    void release();

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool holding_ = false;
};

// Whether another process could take an exclusive lock on path right now
// (it is created when missing).
bool lock_is_free(const std::string &path);

} // namespace vytest

#endif
