// checkstart.cpp - the state of the service, told by its lock: the running
// service holds an exclusive lock on $VY_HOME/var/vyservice.lock.  The
// probe asks for a shared lock without waiting and lets it go at once.
// Both files lie where the service account may write: a symbolic link or
// anything else that is not a regular file counts as no file.

#include "vydmn.h"

#include "service_paths.h"
#include "shared_file.h"
#include "vyplat.h"

#include <cerrno>

namespace {

enum class lock_state { free, held, unknown };

lock_state service_lock_state()
{
    char path[VYP_PATH_ROOM];
    if (vyfamily::service_var_path(path, sizeof path, vyfamily::kServiceLockName) != 0)
        return lock_state::unknown;
    int fd = vyfamily::open_regular_for_reading(path);
    if (fd < 0)
        return errno == ENOENT ? lock_state::free : lock_state::unknown;
    lock_state state = lock_state::free;
    if (vyp_lock(fd, VYP_LOCK_SH | VYP_LOCK_NB) != 0)
        state = errno == EWOULDBLOCK ? lock_state::held : lock_state::unknown;
    vyp_close(fd); // closing lets go of a lock taken here
    return state;
}

bool live_config_present()
{
    char path[VYP_PATH_ROOM];
    vyp_stat_t st;
    return vyfamily::service_var_path(path, sizeof path, vyfamily::kLiveConfigName) == 0 &&
           vyp_lstat(path, &st) == 0 && st.is_regular && st.size >= vyfamily::kLiveConfigSize;
}

} // namespace

extern "C" int vy_dmn_lib_checkstart(void)
{
    switch (service_lock_state()) {
    case lock_state::free: return VY_DMN_STOPPED;
    case lock_state::held: return live_config_present() ? VY_DMN_RUNNING : VY_DMN_NO_LIVE_CONFIG;
    default: return VY_DMN_UNKNOWN;
    }
}

extern "C" int vy_dmn_lib_checkstart_mon(void)
{
    switch (service_lock_state()) {
    case lock_state::free: return VY_DMN_MON_STOPPED;
    case lock_state::held: return VY_DMN_MON_RUNNING;
    default: return VY_DMN_UNKNOWN;
    }
}
