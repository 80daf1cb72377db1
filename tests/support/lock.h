// lock.h - another process that holds a lock on a file, as another command
// or the running service would.
#ifndef VYTEST_LOCK_H
#define VYTEST_LOCK_H

#include <string>
#include <sys/types.h>
#if defined(_WIN32)
// flock's modes, which the holder's mode is given in.
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#else
#include <sys/file.h>
#endif

namespace vytest {

// How the other process takes its lock: a child of the test's own that
// calls flock(2), or the flock(1) program, as an administrator's script
// would hold the file.  On Windows both are the tests' lock holder program
// (vytest_lock_holder.exe), which takes the lock through the platform layer
// (LockFileEx on the layer's byte), as another command would.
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
#if defined(_WIN32)
    void *process_ = nullptr; // the holder's handle
    void *go_ = nullptr;      // the write end of its standard input
#else
    pid_t pid_ = -1;
    int go_ = -1;
#endif
    bool holding_ = false;
};

// Whether another process could take an exclusive lock on path right now
// (it is created when missing).
bool lock_is_free(const std::string &path);

} // namespace vytest

#endif
