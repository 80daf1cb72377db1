/*
 * vyplat.h - the thin platform layer.
 *
 * Every operating-system call that the commands, the command library and the
 * family libraries make goes through these functions: one form for each
 * system (platform/posix/, platform/win32/), what both share built on them
 * (platform/common/), and a seam through which tests make any call fail with
 * a real error number.  Failures return -1 (or null) and leave the error number in errno;
 * an interrupted call (EINTR) is made again.  Internal: linked into the
 * command library and the command, never exported.
 */
#ifndef VYPLAT_H
#define VYPLAT_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nothing of the layer is exported: its symbols stay hidden. */
#define VYPLAT_API

#if defined(_WIN32)
/* The path separator of this platform; users may also write '/'. */
#define VYP_PATH_SEP '\\'
/* The file name of the service family's extension component. */
#define VYP_EXTENSION_NAME "libvolkext.dll"
/* The error number of a file changed by another command since it was read:
 * the C runtime has none, so the layer has one of its own. */
#define VYP_ESTALE 0x5653
/* Where the system has no rename with POSIX semantics, a file that is open
 * cannot be replaced, not even by the process that holds it: the replacing
 * command closes the old file first (the temporary file it holds locked
 * keeps other writers out meanwhile). */
#define VYP_REPLACE_NEEDS_CLOSED_TARGET 1
/* Files and links here carry no numeric owner (vyp_stat_t's uid is 0). */
#define VYP_LINKS_HAVE_OWNERS 0
#else
#define VYP_LINKS_HAVE_OWNERS 1
#define VYP_REPLACE_NEEDS_CLOSED_TARGET 0
#define VYP_PATH_SEP '/'
#define VYP_EXTENSION_NAME "libvolkext.so"
#define VYP_ESTALE ESTALE
#endif

/* True for a path that does not depend on the current directory: "/..."
 * here; "\\...", "/..." or "C:\\..." on Windows. */
static inline int vyp_is_absolute(const char *path)
{
#if defined(_WIN32)
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':')
        return 1;
    return path[0] == '\\' || path[0] == '/';
#else
    return path[0] == '/';
#endif
}

/* True for a character that separates the parts of a path here. */
static inline int vyp_is_separator(char c)
{
#if defined(_WIN32)
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

/* Room for a path built from a home directory (the configuration file,
 * the history, the service's files, the shared-disk tree), terminator
 * included; a home too long for it is refused. */
#define VYP_PATH_ROOM 1024
/* Room for a path that the system resolved (what a symbolic link names). */
#define VYP_RESOLVED_PATH_ROOM 4096

/* Open flags (combine). */
enum {
    VYP_O_READ = 1,
    VYP_O_WRITE = 2,
    VYP_O_RDWR = 3,
    VYP_O_CREAT = 4,
    VYP_O_EXCL = 8,
    VYP_O_APPEND = 16,
    VYP_O_TRUNC = 32,
    VYP_O_DIRECTORY = 64,
    VYP_O_NOFOLLOW = 128, /* a final symbolic link is not followed: the open fails */
    VYP_O_NONBLOCK = 256  /* a FIFO or device does not make the open wait */
};

/* The error number of a symbolic link that a write does not follow: it
 * belongs to another user than the one who runs the command, root, or the
 * owner of what it leads to.  No system has one: the layer's own. */
#define VYP_ELINKOWNER 0x564C

/* The error number given for a file that must be a regular file and is not
 * (a device, FIFO or socket; a directory gives EISDIR). */
#define VYP_ENOTREG ENODEV

/* Lock modes for vyp_lock. */
enum { VYP_LOCK_SH = 1, VYP_LOCK_EX = 2, VYP_LOCK_UN = 3, VYP_LOCK_NB = 8 };

/* The calls that the fault seam can make fail. */
enum vyp_call {
    VYP_CALL_OPEN,
    VYP_CALL_CLOSE,
    VYP_CALL_LOCK,
    VYP_CALL_FSTAT,
    VYP_CALL_READ,
    VYP_CALL_WRITE,
    VYP_CALL_FSYNC,
    VYP_CALL_RENAME,
    VYP_CALL_UNLINK,
    VYP_CALL_ACCESS,
    VYP_CALL_MKDIR,
    VYP_CALL_STAT,
    VYP_CALL_LSTAT,
    VYP_CALL_MMAP,
    VYP_CALL_MUNMAP,
    VYP_CALL_FCHMOD,
    VYP_CALL_FCHOWN,
    VYP_CALL_READLINK,
    VYP_CALL_FTRUNCATE,
    VYP_CALL_PREAD,
    VYP_CALL_OPEN_DIRECTORY,
    VYP_CALL_MKDIR_AT,
    VYP_CALL_OPEN_DIRECTORY_AT,
    VYP_CALL_PWRITE,
    VYP_CALL_COUNT
};

/* What the command needs to know of a file. */
typedef struct vyp_stat_t {
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    uint32_t mode; /* permission bits only */
    uint32_t uid;
    uint32_t gid;
    int64_t mtime_ns;
    int64_t ctime_ns;
    int is_dir;
    int is_regular;
    int is_link; /* set by vyp_lstat only */
} vyp_stat_t;

/* Never returns 0, 1 or 2: a descriptor below 3 is moved above 2, so that
 * nothing meant for standard input, output or error can reach the file. */
VYPLAT_API int vyp_open(const char *path, int flags, int create_mode);
VYPLAT_API int vyp_close(int fd);
VYPLAT_API int vyp_lock(int fd, int mode);
VYPLAT_API int vyp_fstat(int fd, vyp_stat_t *st);
VYPLAT_API int vyp_stat(const char *path, vyp_stat_t *st);
/* As vyp_stat, but a symbolic link is described itself. */
VYPLAT_API int vyp_lstat(const char *path, vyp_stat_t *st);
VYPLAT_API long vyp_read(int fd, void *buf, size_t count);
VYPLAT_API long vyp_pread(int fd, void *buf, size_t count, int64_t offset);
VYPLAT_API long vyp_write(int fd, const void *buf, size_t count);
/* Writes at offset without moving the file position: the bytes written (a
 * short count is possible), or -1. */
VYPLAT_API long vyp_pwrite(int fd, const void *buf, size_t count, int64_t offset);
/*
 * A whole buffer moved, in as many calls of the four above as it takes
 * (each one through the test seam), an interrupted call made again:
 *
 * vyp_read_full, vyp_pread_full (from offset on): the bytes read, fewer
 * than count only where the file ends; -1 with errno when a call fails
 * (what was read before it is lost).
 * vyp_write_full, vyp_pwrite_full (from offset on): 0 once all count bytes
 * are written; -1 with errno when a call fails, and with EIO when one takes
 * no byte (a file that takes nothing more is not waited for).
 */
VYPLAT_API long vyp_read_full(int fd, void *buf, size_t count);
VYPLAT_API long vyp_pread_full(int fd, void *buf, size_t count, int64_t offset);
VYPLAT_API int vyp_write_full(int fd, const void *buf, size_t count);
VYPLAT_API int vyp_pwrite_full(int fd, const void *buf, size_t count, int64_t offset);
VYPLAT_API int vyp_fsync(int fd);
/* Makes the names in a directory durable (after a rename); 0, or -1 with
 * errno where the file system refuses.  Nothing to do on Windows. */
VYPLAT_API int vyp_sync_directory(const char *dir);
VYPLAT_API int vyp_ftruncate(int fd, int64_t size);
/* Replaces to with from (to may exist) in one step: at no instant does the
 * name to stand without a file.  from may be open (and locked). */
VYPLAT_API int vyp_rename(const char *from, const char *to);
/* Puts from in place under the name to only while no file has that name:
 * -1 with EEXIST when one has.  A killed run leaves one of the two names,
 * never both, where the file system can rename without replacing. */
VYPLAT_API int vyp_rename_noreplace(const char *from, const char *to);
VYPLAT_API int vyp_unlink(const char *path);
VYPLAT_API int vyp_access_write(const char *path);
VYPLAT_API int vyp_mkdir(const char *path);
/*
 * Directories made one level after the other, each in the one above it
 * held open, so that no link planted on the way leads the levels elsewhere.
 * The descriptors are closed with vyp_close and are never 0, 1 or 2.
 *
 * vyp_open_directory: a descriptor of the directory path, links on the way
 * and a final one followed; ENOTDIR when it is no directory.
 * vyp_mkdir_at: makes the directory name (one name, no separator) in the
 * directory open as dir_fd, with the mode 0777 less the umask; EEXIST when
 * anything stands under that name, a link included (it is not followed).
 * vyp_open_directory_at: a descriptor of the directory name in the one open
 * as dir_fd; a final symbolic link is never followed: a link or anything
 * else that is not a directory fails with ENOTDIR.
 *
 * Windows has no calls relative to a directory: each directory is held
 * open without sharing its deletion, so that it cannot be renamed, removed
 * or replaced while it is held, and a name in it is reached by the held
 * directory's own full path.  A reparse point (a symbolic link, a junction,
 * a mount point) counts as a link: not followed, ENOTDIR.
 */
VYPLAT_API int vyp_open_directory(const char *path);
VYPLAT_API int vyp_mkdir_at(int dir_fd, const char *name);
VYPLAT_API int vyp_open_directory_at(int dir_fd, const char *name);
/* Gives the new file open as fd the owner and the access rights of the
 * file it is to replace, open as old_fd with the status *old: its owner and
 * group (only where they differ from the caller's: a change clears the
 * set-id bits, so it comes first) and then its mode; on Windows its owner and
 * group (where they differ from the new file's), its DACL and its
 * attributes.  0, or -1 with errno. */
VYPLAT_API int vyp_keep_access(int fd, int old_fd, const vyp_stat_t *old);
/* The text of a symbolic link, terminated, into out (size bytes); its
 * length, or -1 (ENAMETOOLONG when it does not fit). */
VYPLAT_API long vyp_readlink(const char *path, char *out, size_t size);
/* Maps length bytes of fd shared and read-write. */
VYPLAT_API void *vyp_map_shared(int fd, size_t length);
VYPLAT_API int vyp_unmap(void *addr, size_t length);

/* Joins dir, the path separator and name into out (room bytes with the
 * terminator); -1 with ENAMETOOLONG when it does not fit. */
VYPLAT_API int vyp_path_join(char *out, size_t room, const char *dir, const char *name);

/* Opens the null device, read-only, onto each of standard input, output
 * and error that is closed, so that no file the process opens later takes
 * its number and writing to a closed one still fails.  For a command's
 * start; a library never calls it. */
VYPLAT_API void vyp_guard_standard_fds(void);

/* Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail with
 * EFBIG, as any other failed write, instead of ending the process with
 * SIGXFSZ.  For a command's start; a library never changes a host's signal
 * dispositions.  Nothing to do on Windows. */
VYPLAT_API void vyp_ignore_file_size_signal(void);

/* One lock for the whole process, held by each of the library's entries
 * for its call, so that calls from several threads run one at a time. */
VYPLAT_API void vyp_entry_lock(void);
VYPLAT_API void vyp_entry_unlock(void);

/* Process facts. */
VYPLAT_API const char *vyp_getenv(const char *name);
VYPLAT_API long vyp_getpid(void);
VYPLAT_API long vyp_getuid(void);
/* The user whose rights the process's file accesses use (0 on Windows,
 * where files carry no numeric owner). */
VYPLAT_API long vyp_geteuid(void);
/* Wall-clock time: seconds since the epoch and milliseconds. */
VYPLAT_API void vyp_now(int64_t *seconds, int *millis);
VYPLAT_API void vyp_sleep_ms(int ms);
/* Milliseconds on a clock that only goes forward, for deadlines. */
VYPLAT_API int64_t vyp_monotonic_ms(void);
VYPLAT_API const char *vyp_strerror(int err);

#ifdef VYP_FAULT_SEAM
/*
 * The test seam, compiled only into the variant of the layer that the tests
 * link (vyplat_seam), never into what users install.
 *
 * vyp_fault_set: the (skip + 1)-th call of kind `call` from now on, and the
 * (times - 1) calls of that kind after it, fail with error number err
 * without reaching the system; EINTR is made again as a real interruption
 * is.  times 0 clears the fault of that kind.
 * vyp_fault_short: as many calls of a read or write kind (VYP_CALL_READ,
 * VYP_CALL_WRITE, VYP_CALL_PREAD, VYP_CALL_PWRITE) transfer at most max
 * bytes.
 * vyp_fault_clock: the wall clock reads this instant.
 * vyp_fault_record: from now on the kind of every call is kept in log, up to
 * room of them; vyp_fault_recorded tells how many were kept.
 * vyp_fault_clear: clears every fault, the fixed clock and the record.
 */
void vyp_fault_set(enum vyp_call call, int err, int skip, int times);
void vyp_fault_short(enum vyp_call call, size_t max, int skip, int times);
void vyp_fault_clock(int64_t seconds, int millis);
void vyp_fault_record(enum vyp_call *log, int room);
int vyp_fault_recorded(void);
void vyp_fault_clear(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
