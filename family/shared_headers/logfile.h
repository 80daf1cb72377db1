// logfile.h - writing whole lines: to standard error, and to the family's
// append-only logs (the command history, the message trace).
//
// A log line goes out with one write under O_APPEND, while the writer holds
// an exclusive lock on the log, so that lines of commands that run at once
// never interleave.  A line that the file system takes only in part (a full
// disk) is taken back by cutting the log to its length before the write, so
// that the log stays one record per line; and should a partial line remain
// all the same (a log written by a writer that could not take the lock),
// the next line begins with a newline of its own.  Header-only: each family
// library that needs it compiles its own copy.
#ifndef VYFAMILY_LOGFILE_H
#define VYFAMILY_LOGFILE_H

#include "vyplat.h"

#include <cerrno>
#include <cstddef>

namespace vyfamily {

// Writes all bytes as far as the descriptor takes them; what it does not
// take is given up without a word (there is nowhere left to tell it).
inline void write_all(int fd, const char *data, std::size_t size)
{
    vyp_write_full(fd, data, size);
}

// A log opened for appending: its descriptor, whether this writer holds its
// lock (only then may it cut the log back), and what it was when locked.
struct log_file {
    int fd = -1;
    bool locked = false;
    vyp_stat_t st{}; // valid when fd >= 0
};

// Opens the log at path for appending (created 0644 when missing) and takes
// its lock, waiting a little for another writer's one write.  extra: further
// VYP_O_* flags.  Whatever is not a regular file is not a log when
// only_regular is set: fd stays -1 with errno ENOENT, as for a missing one.
inline log_file open_log(const char *path, int extra, bool only_regular)
{
    constexpr int kLockTries = 100; // 10 ms apart
    log_file log;
    // Read access too, to see how the log ends; a log this user may only
    // write is written all the same.
    int fd = vyp_open(path, VYP_O_RDWR | VYP_O_APPEND | VYP_O_CREAT | extra, 0644);
    if (fd < 0 && errno == EACCES)
        fd = vyp_open(path, VYP_O_WRITE | VYP_O_APPEND | VYP_O_CREAT | extra, 0644);
    if (fd < 0) {
        if (only_regular && errno == ELOOP)
            errno = ENOENT; // a symbolic link where the log belongs
        return log;
    }
    for (int i = 0; i < kLockTries; ++i) {
        if (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) == 0) {
            log.locked = true;
            break;
        }
        if (errno != EWOULDBLOCK)
            break;
        vyp_sleep_ms(10);
    }
    // Its status once locked: the size a record is appended at.
    if (vyp_fstat(fd, &log.st) != 0 || (only_regular && !log.st.is_regular)) {
        vyp_close(fd);
        errno = ENOENT;
        return log_file{};
    }
    log.fd = fd;
    return log; // without the lock O_APPEND still keeps one write together
}

// Appends one record.  line[0] must be a newline that is not part of the
// record: it is written only when the log does not end with one.
inline void append_line(const log_file &log, const char *line, std::size_t size)
{
    if (!log.locked || !log.st.is_regular) {
        vyp_write(log.fd, line + 1, size - 1);
        return;
    }
    char last = '\n';
    if (log.st.size > 0 && vyp_pread(log.fd, &last, 1, log.st.size - 1) != 1)
        last = '\n';
    std::size_t skip = last == '\n' ? 1 : 0;
    long n = vyp_write(log.fd, line + skip, size - skip);
    if (n != static_cast<long>(size - skip))
        vyp_ftruncate(log.fd, log.st.size);
}

inline void close_log(log_file &log)
{
    if (log.fd >= 0)
        vyp_close(log.fd);
    log.fd = -1;
    log.locked = false;
}

} // namespace vyfamily

#endif
