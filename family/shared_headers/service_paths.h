// service_paths.h - where the running service keeps its lock and its live
// configuration, under the service home.  Shared by the daemon and monitor
// libraries and by the program that plays the service.
#ifndef VYFAMILY_SERVICE_PATHS_H
#define VYFAMILY_SERVICE_PATHS_H

#include "vycom.h"
#include "vymon.h"
#include "vyplat.h"

#include <cerrno>
#include <cstddef>

namespace vyfamily {

inline constexpr const char *kServiceLockName = "vyservice.lock";
inline constexpr const char *kLiveConfigName = "vylive.cfg";
inline constexpr long kLiveConfigSize = VY_MON_CONFIG_SIZE;

// $VY_HOME/var/<name> into out; -1 with errno set when it cannot be formed.
inline int service_var_path(char *out, std::size_t room, const char *name)
{
    char *home = nullptr;
    if (GET_VYHOME(&home) < 0) {
        errno = ENOENT;
        return -1;
    }
    char var[VYP_PATH_ROOM];
    if (vyp_path_join(var, sizeof var, home, "var") != 0)
        return -1;
    return vyp_path_join(out, room, var, name);
}

} // namespace vyfamily

#endif
