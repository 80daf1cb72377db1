// The POSIX side of the platform layer: each function is one system call,
// preceded by the test seam.  Nothing here runs at load time.

#include "vyplat.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Statically initialised: nothing runs at load time.
pthread_mutex_t entry_mutex = PTHREAD_MUTEX_INITIALIZER;

#ifdef VYP_FAULT_SEAM
// The test seam.  Zero-initialised: no fault armed.  Written only by tests.
struct fault {
    int err;     // vyp_fault_set: the error number
    size_t max;  // vyp_fault_short: the most bytes a call transfers
    int skip;
    int times;
};

fault faults[VYP_CALL_COUNT];
fault shorts[VYP_CALL_COUNT];
bool any_fault;
vyp_call *record_log;
int record_room;
int record_count;
bool clock_fixed;
int64_t clock_seconds;
int clock_millis;

// Whether the next call of this kind is the one to hit.
bool due(fault &f)
{
    if (f.times <= 0)
        return false;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    --f.times;
    return true;
}

// True when this call is to fail; errno is then set.
inline bool faulted(vyp_call call)
{
    if (__builtin_expect(!any_fault, 1))
        return false;
    if (record_log != nullptr && record_count < record_room)
        record_log[record_count++] = call;
    if (!due(faults[call]))
        return false;
    errno = faults[call].err;
    return true;
}

// The byte count that this call of a read or write kind may transfer.
inline size_t allowed(vyp_call call, size_t count)
{
    if (__builtin_expect(!any_fault, 1) || !due(shorts[call]))
        return count;
    return count < shorts[call].max ? count : shorts[call].max;
}

void rearm()
{
    any_fault = record_log != nullptr;
    for (int i = 0; i < VYP_CALL_COUNT; ++i)
        any_fault = any_fault || faults[i].times > 0 || shorts[i].times > 0;
}
#else
constexpr bool faulted(vyp_call) { return false; }
constexpr size_t allowed(vyp_call, size_t count) { return count; }
#endif

int64_t ns_of(const struct timespec &ts)
{
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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

} // namespace

extern "C" {

int vyp_open(const char *path, int flags, int create_mode)
{
    int f = O_CLOEXEC;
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
        fd = faulted(VYP_CALL_OPEN) ? -1 : open(path, f, static_cast<mode_t>(create_mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // A standard descriptor was closed: keep the file off its number.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        int err = errno;
        close(fd);
        errno = err;
        fd = moved;
    }
    return fd;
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
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system that cannot rename without replacing: a second name,
    // which link refuses to give when the name is taken, then the first
    // name goes.  A run killed in between leaves both names for one file.
    if (link(from, to) != 0)
        return -1;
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
    return access(path, W_OK);
}

int vyp_mkdir(const char *path)
{
    if (faulted(VYP_CALL_MKDIR))
        return -1;
    return mkdir(path, 0777);
}

int vyp_fchmod(int fd, uint32_t mode)
{
    if (faulted(VYP_CALL_FCHMOD))
        return -1;
    return fchmod(fd, static_cast<mode_t>(mode));
}

int vyp_fchown(int fd, uint32_t uid, uint32_t gid)
{
    if (faulted(VYP_CALL_FCHOWN))
        return -1;
    return fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

long vyp_readlink(const char *path, char *out, size_t size)
{
    if (faulted(VYP_CALL_READLINK))
        return -1;
    ssize_t n = readlink(path, out, size);
    if (n < 0)
        return -1;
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
    if (poll(fds, 3, 0) < 0)
        return;
    for (int i = 0; i < 3; ++i) {
        if ((fds[i].revents & POLLNVAL) == 0)
            continue;
        // The lowest free number is this one: the ones below are open.
        int fd = open("/dev/null", O_RDONLY);
        if (fd >= 0 && fd != i)
            close(fd);
    }
}

void vyp_entry_lock(void) { pthread_mutex_lock(&entry_mutex); }
void vyp_entry_unlock(void) { pthread_mutex_unlock(&entry_mutex); }

const char *vyp_getenv(const char *name) { return getenv(name); }
long vyp_getpid(void) { return static_cast<long>(getpid()); }
long vyp_getuid(void) { return static_cast<long>(getuid()); }
uint32_t vyp_geteuid(void) { return static_cast<uint32_t>(geteuid()); }
uint32_t vyp_getegid(void) { return static_cast<uint32_t>(getegid()); }

void vyp_now(int64_t *seconds, int *millis)
{
#ifdef VYP_FAULT_SEAM
    if (clock_fixed) {
        *seconds = clock_seconds;
        *millis = clock_millis;
        return;
    }
#endif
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
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const char *vyp_strerror(int err) { return strerror(err); }

#ifdef VYP_FAULT_SEAM
void vyp_fault_set(enum vyp_call call, int err, int skip, int times)
{
    if (call < 0 || call >= VYP_CALL_COUNT)
        return;
    faults[call] = fault{err, 0, skip, times};
    rearm();
}

void vyp_fault_short(enum vyp_call call, size_t max, int skip, int times)
{
    if (call < 0 || call >= VYP_CALL_COUNT)
        return;
    shorts[call] = fault{0, max, skip, times};
    rearm();
}

void vyp_fault_clock(int64_t seconds, int millis)
{
    clock_fixed = true;
    clock_seconds = seconds;
    clock_millis = millis;
}

void vyp_fault_record(enum vyp_call *log, int room)
{
    record_log = log;
    record_room = room;
    record_count = 0;
    rearm();
}

int vyp_fault_recorded(void) { return record_count; }

void vyp_fault_clear(void)
{
    for (int i = 0; i < VYP_CALL_COUNT; ++i)
        faults[i] = shorts[i] = fault{};
    record_log = nullptr;
    record_room = record_count = 0;
    any_fault = false;
    clock_fixed = false;
}
#endif

} // extern "C"
