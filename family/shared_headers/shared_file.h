// shared_file.h - opening a file that lies where other users or the service
// account may write (the grid mode file, the service lock): the final name
// is never followed, the open never waits, and only a regular file counts.
#ifndef VYFAMILY_SHARED_FILE_H
#define VYFAMILY_SHARED_FILE_H

#include "vyplat.h"

#include <cerrno>

namespace vyfamily {

// A descriptor open for reading on the regular file named path.  -1 with
// errno ENOENT when no regular file stands there: none, a symbolic link, a
// directory (which Windows refuses to open as a file), a FIFO, a device or
// a socket; -1 with the system's error when the open or its status fails.
inline int open_regular_for_reading(const char *path)
{
    int fd = vyp_open(path, VYP_O_READ | VYP_O_NOFOLLOW | VYP_O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR)
            errno = ENOENT;
        return -1;
    }
    vyp_stat_t st;
    int err = vyp_fstat(fd, &st) != 0 ? errno : st.is_regular ? 0 : ENOENT;
    if (err != 0) {
        vyp_close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace vyfamily

#endif
