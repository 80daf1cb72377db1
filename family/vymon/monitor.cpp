// monitor.cpp - the running service's live configuration.
//
// vy_mon_Open opens $VY_HOME/var/vylive.cfg and takes an exclusive lock on
// it, waiting up to VY_MON_LOCK_WAIT_MS for the service's readers (who read
// under a shared lock) to let go; vy_mon_GetConfig reads the first
// VY_MON_CONFIG_SIZE bytes into a buffer that the library keeps for the
// bracket; vy_mon_Close writes the buffer back when it was changed, then
// unlocks and closes.  The file is never mapped here: a live file that
// another process cuts short is a failed read or a write that makes it
// whole again, never a fault on a page that is gone.  Each failure prints
// one line on standard error and leaves its reason in errno.
// The live file lies where the service account may write: it is opened
// without following a final symbolic link and without waiting, and must be
// a regular file; anything else counts as no live configuration.

#include "vymon.h"

#include "link_owners.h"
#include "service_paths.h"
#include "vyplat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPollMs = 5;
constexpr std::size_t kSize = VY_MON_CONFIG_SIZE;

// One bracket at a time, between vy_mon_Open and vy_mon_Close.  The buffer
// holds two records: the one handed out, then the one as read, so that
// Close writes only what was changed.
int live_fd = -1;
unsigned char *live_buf = nullptr;

int fail(const char *what, int err)
{
    const char *why = err == VY_MON_ESHORT ? "shorter than the record" : vyp_strerror(err);
    std::fprintf(stderr, "vymon: %s: %s\n", what, why);
    errno = err;
    return -1;
}

// The record from the start of the file: 0, or the error number
// (VY_MON_ESHORT when the file ends before the record does).
int read_record(int fd, unsigned char *out)
{
    long got = vyp_pread_full(fd, out, kSize, 0);
    if (got < 0)
        return errno;
    return got < static_cast<long>(kSize) ? VY_MON_ESHORT : 0;
}

// The whole record back to the start of the file: 0, or the error number
// (EIO when the file takes nothing more: no progress to wait for).
int write_record(int fd, const unsigned char *rec)
{
    return vyp_pwrite_full(fd, rec, kSize, 0) != 0 ? errno : 0;
}

} // namespace

extern "C" int vy_mon_Open(void)
{
    if (live_fd >= 0)
        return fail("the live configuration is already open", EBUSY);
    char path[VYP_PATH_ROOM];
    if (vyfamily::service_var_path(path, sizeof path, vyfamily::kLiveConfigName) != 0)
        return fail("the live configuration cannot be located", errno);
    // It is written in place: never through a directory that another user
    // turned into a link to a place of someone else's.
    if (vyfamily::links_may_be_followed(path) != 0)
        return fail("the live configuration cannot be opened", errno);
    int fd = vyp_open(path, VYP_O_RDWR | VYP_O_NOFOLLOW | VYP_O_NONBLOCK, 0);
    if (fd < 0)
        return fail("the live configuration cannot be opened", errno == ELOOP ? ENOENT : errno);
    vyp_stat_t st;
    int err = vyp_fstat(fd, &st) != 0 ? errno : st.is_regular ? 0 : ENOENT;
    if (err != 0) {
        vyp_close(fd);
        return fail("the live configuration cannot be opened", err);
    }
    // The wait is bounded by the clock, not by a count of sleeps, so that a
    // busy machine does not stretch it.  A reader that holds on past it is
    // told as a file in use.
    const int64_t deadline = vyp_monotonic_ms() + VY_MON_LOCK_WAIT_MS;
    while (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) != 0) {
        int err = errno;
        if (err != EWOULDBLOCK || vyp_monotonic_ms() >= deadline) {
            vyp_close(fd);
            if (err == EWOULDBLOCK)
                return fail("the live configuration stays locked by the service's readers",
                            EBUSY);
            return fail("the live configuration cannot be locked", err);
        }
        vyp_sleep_ms(kPollMs);
    }
    live_fd = fd;
    return 0;
}

extern "C" int vy_mon_GetConfig(void **config)
{
    if (config == nullptr)
        return fail("no place for the live configuration", EINVAL);
    if (live_fd < 0)
        return fail("the live configuration is not open", EBADF);
    if (live_buf == nullptr) {
        auto *buf = static_cast<unsigned char *>(std::malloc(2 * kSize));
        if (buf == nullptr)
            return fail("no memory for the live configuration", ENOMEM);
        if (int err = read_record(live_fd, buf); err != 0) {
            std::free(buf);
            return fail(err == VY_MON_ESHORT ? "the live configuration is too short"
                                             : "the live configuration cannot be read",
                        err);
        }
        std::memcpy(buf + kSize, buf, kSize);
        live_buf = buf;
    }
    *config = live_buf;
    return 0;
}

extern "C" int vy_mon_Close(void)
{
    if (live_fd < 0)
        return fail("the live configuration is not open", EBADF);
    int err = 0;
    if (live_buf != nullptr) {
        if (std::memcmp(live_buf, live_buf + kSize, kSize) != 0) {
            err = write_record(live_fd, live_buf);
            if (err != 0)
                fail("the live configuration cannot be written", err);
        }
        std::free(live_buf);
        live_buf = nullptr;
    }
    vyp_lock(live_fd, VYP_LOCK_UN);
    if (vyp_close(live_fd) != 0 && err == 0) {
        err = errno;
        fail("the live configuration cannot be closed", err);
    }
    live_fd = -1;
    if (err == 0)
        return 0;
    errno = err;
    return -1;
}
