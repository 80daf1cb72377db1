// monitor.cpp - the running service's live configuration.
//
// vy_mon_Open opens $VY_HOME/var/vylive.cfg and takes an exclusive lock on
// it, waiting up to VY_MON_LOCK_WAIT_MS for the service's readers (who read
// under a shared lock) to let go; vy_mon_GetConfig maps the first
// VY_MON_CONFIG_SIZE bytes shared and read-write; vy_mon_Close unmaps,
// unlocks and closes.  Each failure prints one line on standard error.
// The live file lies where the service account may write: it is opened
// without following a final symbolic link and without waiting, and must be
// a regular file; anything else counts as no live configuration.

#include "vymon.h"

#include "service_paths.h"
#include "vyplat.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr int kPollMs = 5;

// One bracket at a time, between vy_mon_Open and vy_mon_Close.
int live_fd = -1;
void *live_map = nullptr;

int fail(const char *what, int err)
{
    std::fprintf(stderr, "vymon: %s: %s\n", what, vyp_strerror(err));
    return -1;
}

} // namespace

extern "C" int vy_mon_Open(void)
{
    if (live_fd >= 0)
        return fail("the live configuration is already open", EBUSY);
    char path[VYP_PATH_ROOM];
    if (vyfamily::service_var_path(path, sizeof path, vyfamily::kLiveConfigName) != 0)
        return fail("the live configuration cannot be located", errno);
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
    // busy machine does not stretch it.
    const int64_t deadline = vyp_monotonic_ms() + VY_MON_LOCK_WAIT_MS;
    while (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) != 0) {
        int err = errno;
        if (err != EWOULDBLOCK || vyp_monotonic_ms() >= deadline) {
            vyp_close(fd);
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
    if (live_map == nullptr) {
        vyp_stat_t st;
        if (vyp_fstat(live_fd, &st) != 0)
            return fail("the live configuration cannot be examined", errno);
        if (st.size < VY_MON_CONFIG_SIZE)
            return fail("the live configuration is too short", EINVAL);
        void *p = vyp_map_shared(live_fd, VY_MON_CONFIG_SIZE);
        if (p == nullptr)
            return fail("the live configuration cannot be mapped", errno);
        live_map = p;
    }
    *config = live_map;
    return 0;
}

extern "C" int vy_mon_Close(void)
{
    if (live_fd < 0)
        return fail("the live configuration is not open", EBADF);
    int result = 0;
    if (live_map != nullptr && vyp_unmap(live_map, VY_MON_CONFIG_SIZE) != 0)
        result = fail("the live configuration cannot be unmapped", errno);
    live_map = nullptr;
    vyp_lock(live_fd, VYP_LOCK_UN);
    if (vyp_close(live_fd) != 0 && result == 0)
        result = fail("the live configuration cannot be closed", errno);
    live_fd = -1;
    return result;
}
