// The POSIX side of the platform layer: each function is one system call,
// preceded by the test seam.  Nothing here runs at load time.

#include "vyplat.h"

#include "seam.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using vyseam::allowed;
using vyseam::faulted;

namespace {

// Statically initialised: nothing runs at load time.
pthread_mutex_t entry_mutex = PTHREAD_MUTEX_INITIALIZER;


// Converts a timestamp to whole nanoseconds; for example 2 seconds and 500 nanoseconds give
// 2000000500.
int64_t ns_of(const struct timespec &ts)
{
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Copies a stat result into the layer's record. The mode keeps only the permission, set-id and
// sticky bits (07777), and the file type goes into three flags instead; for example st_mode
// 0100644 gives mode 0644 and is_regular 1.
void fill(vyp_stat_t *out, const struct stat &st)
{
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->size = st.st_size;
    out->mode = st.st_mode & 07777;
    out->uid = st.st_uid;
    out->gid = st.st_gid;
    out->mtime_ns = ns_of(st.st_mtim);
    out->ctime_ns = ns_of(st.st_ctim);
    out->is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
    out->is_regular = S_ISREG(st.st_mode) ? 1 : 0;
    out->is_link = S_ISLNK(st.st_mode) ? 1 : 0;
}

// fd, or where a standard descriptor was closed and fd took its number, a
// copy above 2 (fd closed); -1 stays -1.
int above_standard(int fd)
{
    // Negative results and numbers 3 and above come back unchanged, so only a descriptor that
    // landed on 0, 1 or 2 is moved.
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // F_DUPFD_CLOEXEC takes the lowest free number from 3 upward and keeps close-on-exec. The
    // original is closed again so the standard number stays free, and the errno of the dup
    // survives the close. For example, with 0 closed, open gives 0, the copy gets 3 and 0 is
    // freed. If the dup fails, the result is -1 and the original is closed.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int err = errno;
    close(fd);
    errno = err;
    return moved;
}

// How a directory is held for the calls relative to it: only as a place
// in the tree where it can (no read permission needed).
#ifdef O_PATH
constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH, the directory is opened for reading, so read permission on it is then needed.
constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

} // namespace

extern "C" {

int vyp_open(const char *path, int flags, int create_mode)
{
    int f = O_CLOEXEC;
    // The two access bits choose the mode: read, write, or anything else in those bits (VYP_O_RDWR
    // included), which opens read-write.
    switch (flags & VYP_O_RDWR) {
    case VYP_O_READ: f |= O_RDONLY; break;
    case VYP_O_WRITE: f |= O_WRONLY; break;
    default: f |= O_RDWR; break;
    }
    if (flags & VYP_O_CREAT) f |= O_CREAT;
    if (flags & VYP_O_EXCL) f |= O_EXCL;
    if (flags & VYP_O_APPEND) f |= O_APPEND;
    if (flags & VYP_O_TRUNC) f |= O_TRUNC;
    if (flags & VYP_O_DIRECTORY) f |= O_DIRECTORY;
    if (flags & VYP_O_NOFOLLOW) f |= O_NOFOLLOW;
    if (flags & VYP_O_NONBLOCK) f |= O_NONBLOCK;
    int fd;
    do {
        // The seam is asked on every attempt. An armed fault whose error is EINTR therefore
        // repeats the call, and each repeat uses up one of its times.
        fd = faulted(VYP_CALL_OPEN) ? -1 : open(path, f, static_cast<mode_t>(create_mode));
    } while (fd < 0 && errno == EINTR);
    return above_standard(fd);
}

int vyp_close(int fd)
{
    if (faulted(VYP_CALL_CLOSE))
        return -1;
    return close(fd);
}

int vyp_lock(int fd, int mode)
{
    int op = LOCK_UN;
    // Only the low two bits choose the lock; any value other than shared or exclusive unlocks.
    // With VYP_LOCK_NB, a lock held elsewhere fails at once instead of waiting.
    switch (mode & 3) {
    case VYP_LOCK_SH: op = LOCK_SH; break;
    case VYP_LOCK_EX: op = LOCK_EX; break;
    default: break;
    }
    if (mode & VYP_LOCK_NB)
        op |= LOCK_NB;
    int r;
    do {
        r = faulted(VYP_CALL_LOCK) ? -1 : flock(fd, op);
    } while (r < 0 && errno == EINTR);
    return r;
}

int vyp_fstat(int fd, vyp_stat_t *out)
{
    if (faulted(VYP_CALL_FSTAT))
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    fill(out, st);
    return 0;
}

int vyp_stat(const char *path, vyp_stat_t *out)
{
    if (faulted(VYP_CALL_STAT))
        return -1;
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    fill(out, st);
    return 0;
}

// Unlike vyp_stat, this describes a symbolic link itself, so is_link can be 1 only from here.
int vyp_lstat(const char *path, vyp_stat_t *out)
{
    if (faulted(VYP_CALL_LSTAT))
        return -1;
    struct stat st;
    if (lstat(path, &st) != 0)
        return -1;
    fill(out, st);
    return 0;
}

long vyp_read(int fd, void *buf, size_t count)
{
    ssize_t n;
    do {
        // The result may be fewer bytes than asked. In the tests' variant, allowed() caps the
        // count, and vyp_read_full loops until the whole count has moved.
        n = faulted(VYP_CALL_READ) ? -1 : read(fd, buf, allowed(VYP_CALL_READ, count));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long vyp_pread(int fd, void *buf, size_t count, int64_t offset)
{
    ssize_t n;
    do {
        n = faulted(VYP_CALL_PREAD)
                ? -1
                : pread(fd, buf, allowed(VYP_CALL_PREAD, count), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long vyp_pwrite(int fd, const void *buf, size_t count, int64_t offset)
{
    ssize_t n;
    do {
        n = faulted(VYP_CALL_PWRITE)
                ? -1
                : pwrite(fd, buf, allowed(VYP_CALL_PWRITE, count), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long vyp_write(int fd, const void *buf, size_t count)
{
    ssize_t n;
    do {
        n = faulted(VYP_CALL_WRITE) ? -1 : write(fd, buf, allowed(VYP_CALL_WRITE, count));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int vyp_fsync(int fd)
{
    if (faulted(VYP_CALL_FSYNC))
        return -1;
    return fsync(fd);
}

int vyp_sync_directory(const char *dir)
{
    // A directory is synced through a read-only descriptor, so that a name created or renamed in
    // it reaches the disk. The fsync's errno is kept across the close.
    int fd = vyp_open(dir, VYP_O_READ | VYP_O_DIRECTORY, 0);
    if (fd < 0)
        return -1;
    int r = vyp_fsync(fd);
    int err = errno;
    vyp_close(fd);
    errno = err;
    return r;
}

int vyp_ftruncate(int fd, int64_t size)
{
    int r;
    do {
        r = faulted(VYP_CALL_FTRUNCATE) ? -1 : ftruncate(fd, static_cast<off_t>(size));
    } while (r < 0 && errno == EINTR);
    return r;
}

int vyp_rename(const char *from, const char *to)
{
    if (faulted(VYP_CALL_RENAME))
        return -1;
    return rename(from, to);
}

int vyp_rename_noreplace(const char *from, const char *to)
{
    if (faulted(VYP_CALL_RENAME))
        return -1;
    // RENAME_NOREPLACE fails with EEXIST when the target exists. Only EINVAL and ENOSYS, meaning
    // the flag or the call is not supported, lead to the link fallback.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system that cannot rename without replacing: a second name,
    // which link refuses to give when the name is taken, then the first
    // name goes.  A run killed in between leaves both names for one file.
    if (link(from, to) != 0)
        return -1;
    // The result of unlink is not checked: the new name is already in place, so the call reports
    // success either way.
    unlink(from);
    return 0;
}

int vyp_unlink(const char *path)
{
    if (faulted(VYP_CALL_UNLINK))
        return -1;
    return unlink(path);
}

int vyp_access_write(const char *path)
{
    if (faulted(VYP_CALL_ACCESS))
        return -1;
    // access checks against the real user and group ids, not the effective ones.
    return access(path, W_OK);
}

int vyp_mkdir(const char *path)
{
    if (faulted(VYP_CALL_MKDIR))
        return -1;
    // The mode 0777 is reduced by the process umask.
    return mkdir(path, 0777);
}

int vyp_open_directory(const char *path)
{
    if (faulted(VYP_CALL_OPEN_DIRECTORY))
        return -1;
    int fd;
    do {
        fd = open(path, kDirectoryOpen, 0);
    } while (fd < 0 && errno == EINTR);
    return above_standard(fd);
}

int vyp_mkdir_at(int dir_fd, const char *name)
{
    if (faulted(VYP_CALL_MKDIR_AT))
        return -1;
    return mkdirat(dir_fd, name, 0777);
}

int vyp_open_directory_at(int dir_fd, const char *name)
{
    if (faulted(VYP_CALL_OPEN_DIRECTORY_AT))
        return -1;
    int fd;
    do {
        // O_NOFOLLOW makes a final symbolic link fail instead of being followed.
        fd = openat(dir_fd, name, kDirectoryOpen | O_NOFOLLOW, 0);
    } while (fd < 0 && errno == EINTR);
    // Linux answers a final link with ENOTDIR (O_DIRECTORY is checked
    // first); a system that says ELOOP or EMLINK means the same.
    if (fd < 0 && (errno == ELOOP || errno == EMLINK))
        errno = ENOTDIR;
    return above_standard(fd);
}

int vyp_keep_access(int fd, int /*old_fd: its status says it all*/, const vyp_stat_t *old)
{
    // fchown is skipped when the old owner and group equal the effective ids. fchmod comes after
    // it, because a change of owner can clear the set-id bits that fchmod then restores.
    if (old->uid != geteuid() || old->gid != getegid()) {
        if (faulted(VYP_CALL_FCHOWN) ||
            fchown(fd, static_cast<uid_t>(old->uid), static_cast<gid_t>(old->gid)) != 0)
            return -1;
    }
    if (faulted(VYP_CALL_FCHMOD))
        return -1;
    return fchmod(fd, static_cast<mode_t>(old->mode));
}

long vyp_readlink(const char *path, char *out, size_t size)
{
    if (faulted(VYP_CALL_READLINK))
        return -1;
    ssize_t n = readlink(path, out, size);
    if (n < 0)
        return -1;
    // readlink does not terminate the text, so a result that fills the buffer leaves no room for
    // the terminator. For example, size 16 with a 16-character target gives ENAMETOOLONG.
    if (static_cast<size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    out[n] = '\0';
    return static_cast<long>(n);
}

void *vyp_map_shared(int fd, size_t length)
{
    if (faulted(VYP_CALL_MMAP))
        return nullptr;
    // The mapping covers length bytes from offset 0, shared, so writes reach the file. Failure is
    // returned as nullptr instead of MAP_FAILED.
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

int vyp_unmap(void *addr, size_t length)
{
    if (faulted(VYP_CALL_MUNMAP))
        return -1;
    return munmap(addr, length);
}

int vyp_path_join(char *out, size_t room, const char *dir, const char *name)
{
    size_t a = strlen(dir);
    size_t b = strlen(name);
    // The output needs dir, one separator, name and a terminator. For example, "/a" and "b.cfg"
    // need 2+1+5+1 = 9 bytes: room 9 fits, room 8 gives ENAMETOOLONG.
    if (a + 1 + b + 1 > room) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(out, dir, a);
    out[a] = VYP_PATH_SEP;
    memcpy(out + a + 1, name, b + 1);
    return 0;
}

void vyp_guard_standard_fds(void)
{
    // One call tells which of the three are closed.
    struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    // With a zero timeout and no events asked for, poll returns at once and marks each closed
    // descriptor with POLLNVAL.
    if (poll(fds, 3, 0) < 0)
        return;
    for (int i = 0; i < 3; ++i) {
        // The loop runs from 0 upward, so each /dev/null open fills the closed number. Afterward,
        // no file opened later can take 0, 1 or 2.
        if ((fds[i].revents & POLLNVAL) == 0)
            continue;
        // The lowest free number is this one: the ones below are open.
        int fd = open("/dev/null", O_RDONLY);
        if (fd >= 0 && fd != i)
            close(fd);
    }
}

// With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of ending the process.
void vyp_ignore_file_size_signal(void) { signal(SIGXFSZ, SIG_IGN); }

// The mutex is statically initialised, so locking needs no earlier setup. Lock and unlock must be
// paired around one whole entry call.
void vyp_entry_lock(void) { pthread_mutex_lock(&entry_mutex); }
void vyp_entry_unlock(void) { pthread_mutex_unlock(&entry_mutex); }

const char *vyp_getenv(const char *name) { return getenv(name); }
long vyp_getpid(void) { return static_cast<long>(getpid()); }
long vyp_getuid(void) { return static_cast<long>(getuid()); }
long vyp_geteuid(void) { return static_cast<long>(geteuid()); }

void vyp_now(int64_t *seconds, int *millis)
{
    // In the tests' variant, a fixed instant replaces the system clock.
    if (vyseam::clock_fixed(seconds, millis))
        return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *seconds = ts.tv_sec;
    *millis = static_cast<int>(ts.tv_nsec / 1000000);
}

void vyp_sleep_ms(int ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep writes the time still left into ts, so an interrupted sleep goes on for only the
    // remainder. For example, 1500 ms becomes 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t vyp_monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock does not jump when the wall clock is set, so differences between two of
    // these values measure elapsed time.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char *vyp_strerror(int err) { return strerror(err); }


} // extern "C"
