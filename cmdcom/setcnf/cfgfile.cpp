// cfgfile.cpp - opening, reading, writing and closing the configuration
// file (the protocol is stated in cfgfile.h).

#include "cfgfile.h"

#include "link_owners.h"
#include "msg.h"
#include "vycom.h"
#include "vyplat.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace setcnf {

namespace {

constexpr int kPathRoom = VYP_RESOLVED_PATH_ROOM;
constexpr int kLinkDepth = 40; // as the kernel follows them
constexpr char kTempSuffix[] = ".tmp";

// An open that another process's lock refuses is worded "in use" at these
// sites only: the message library's list must hold them.
static_assert(vy_msg_is_open_site(305, vysite::read_open) &&
              vy_msg_is_open_site(305, vysite::replaced_open));

conf_file_identity identity_of(const vyp_stat_t &st)
{
    return conf_file_identity{true, st.dev, st.ino, st.size, st.mtime_ns, st.ctime_ns};
}

bool same_file(const conf_file_identity &a, const vyp_stat_t &st)
{
    return a.exists && a.dev == st.dev && a.ino == st.ino && a.size == st.size &&
           a.mtime_ns == st.mtime_ns && a.ctime_ns == st.ctime_ns;
}

bool same_inode(const vyp_stat_t &a, const vyp_stat_t &b) { return a.dev == b.dev && a.ino == b.ino; }

// 0 for a regular file, else the error number that refuses it.
int not_regular_error(const vyp_stat_t &st)
{
    if (st.is_regular)
        return 0;
    return st.is_dir ? EISDIR : VYP_ENOTREG;
}

int lock_error(int err) { return err == EWOULDBLOCK ? EBUSY : err; }

// A failed write: 406 when the device is full, else 305.
void put_write_failure(int command, const char *path, int err)
{
    if (err == ENOSPC)
        msg::put_cmd<406>(command, vysite::write_no_space);
    else
        msg::put_cmd<305>(command, vysite::write_output, path, err);
}

bool copy_path(char *out, const char *text, std::size_t n)
{
    if (n >= kPathRoom) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return true;
}

// The directory part of a file's path ("." when it has none).
void directory_of(const char *file, char *dir)
{
    std::size_t n = std::strlen(file);
    while (n > 0 && !vyp_is_separator(file[n - 1]))
        --n;
    while (n > 1 && vyp_is_separator(file[n - 2]))
        --n; // "a//b": the separators go together
    if (n == 0)
        copy_path(dir, ".", 1);
    else
        copy_path(dir, file, n > 1 ? n - 1 : n); // the root keeps its separator
}


// The file that path leads to: path itself, or what its final symbolic
// links name, followed to the end (a link to a missing file leads to that
// missing name, where a new file is made).  found: whether a file stands
// there, with its status in st.  0, or -1 with errno.
int final_target(const char *path, char *out, bool *found, vyp_stat_t *st)
{
    if (!copy_path(out, path, std::strlen(path)))
        return -1;
    for (int depth = 0; depth <= kLinkDepth; ++depth) {
        if (vyp_lstat(out, st) != 0) {
            *found = false;
            return errno == ENOENT ? 0 : -1;
        }
        if (!st->is_link) {
            *found = true;
            return 0;
        }
        char link[kPathRoom];
        long n = vyp_readlink(out, link, sizeof link);
        if (n < 0)
            return -1;
        if (vyp_is_absolute(link)) {
            if (!copy_path(out, link, static_cast<std::size_t>(n)))
                return -1;
            continue;
        }
        char dir[kPathRoom];
        directory_of(out, dir);
        if (vyp_path_join(out, kPathRoom, dir, link) != 0)
            return -1;
    }
    errno = ELOOP;
    return -1;
}

// 1 when the name tmp still stands for the file open as fd, 0 when it no
// longer does, -1 with errno when that cannot be told.
int still_named(int fd, const char *tmp)
{
    vyp_stat_t by_fd, by_name;
    if (vyp_fstat(fd, &by_fd) != 0)
        return -1;
    if (vyp_lstat(tmp, &by_name) != 0)
        return errno == ENOENT ? 0 : -1;
    return same_inode(by_fd, by_name) ? 1 : 0;
}

// A file under the temporary name: another writer's (it holds the lock:
// EBUSY) or what a killed run left (removed).  target: the old file, when
// there is one.  0 when the name is free now, else -1 with errno.
int remove_leftover(const char *tmp, const vyp_stat_t *target)
{
    int fd = vyp_open(tmp, VYP_O_READ | VYP_O_NOFOLLOW | VYP_O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0; // gone meanwhile
        if (errno != ELOOP)
            return -1;
        return vyp_unlink(tmp) == 0 || errno == ENOENT ? 0 : -1; // a link is never ours
    }
    vyp_stat_t st;
    int result = 0;
    if (vyp_fstat(fd, &st) != 0) {
        result = -1;
    } else if (target != nullptr && same_inode(st, *target)) {
        // A second name of the file itself, left by a killed run between
        // the link that made a new file and the removal of this name.
        result = vyp_unlink(tmp);
    } else if (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) != 0) {
        errno = lock_error(errno);
        result = -1;
    } else {
        int named = still_named(fd, tmp);
        result = named > 0 ? vyp_unlink(tmp) : named;
    }
    int err = errno;
    vyp_close(fd);
    errno = err;
    return result;
}

// Why the temporary file could not be had: errno, and what to name in the
// message (null: the configuration file itself).
struct temp_failure {
    int err;
    const char *culprit;
};

// The temporary file, new and locked: its descriptor, or -1 with *why.
int take_temporary(const char *tmp, const char *dir, const vyp_stat_t *target, temp_failure *why)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = vyp_open(tmp, VYP_O_RDWR | VYP_O_CREAT | VYP_O_EXCL | VYP_O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno != EEXIST) {
                // The directory is to blame only where it refuses the name;
                // a process or system out of descriptors or memory is not.
                bool system = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
                *why = temp_failure{errno, system ? nullptr : dir};
                return -1;
            }
            if (remove_leftover(tmp, target) != 0) {
                *why = temp_failure{errno, errno == EBUSY ? nullptr : tmp};
                return -1;
            }
            continue;
        }
        // Another writer may take the new file for a leftover before it is
        // locked here: then it holds it (and removes it), or has removed it.
        int named = -1;
        if (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) != 0)
            *why = temp_failure{lock_error(errno), nullptr};
        else if ((named = still_named(fd, tmp)) < 0)
            *why = temp_failure{errno, tmp};
        if (named > 0)
            return fd;
        if (named < 0 && why->err != EBUSY)
            vyp_unlink(tmp); // made here and held by no one else
        vyp_close(fd);
        if (named < 0)
            return -1;
    }
    *why = temp_failure{EBUSY, nullptr};
    return -1;
}

// One write of the configuration file, from the open of the target to the
// rename: what it holds, and the one message of its failure.
struct writer {
    int command;
    const char *path;
    char target[kPathRoom];
    char tmp[kPathRoom];
    int target_fd = -1; // the old file, held exclusively; nothing is written through it
    int tmp_fd = -1;

    int fail_open(const char *what, int err)
    {
        return fail([&] { msg::put_cmd<305>(command, vysite::replaced_open, what, err); });
    }
    int fail_status(int err)
    {
        return fail([&] { msg::put_cmd<801>(command, vysite::file_status, "fstat", err); });
    }
    int fail_write(int err) { return fail([&] { put_write_failure(command, path, err); }); }
    int fail_access(int err)
    {
        return fail([&] { msg::put_cmd<308>(command, vysite::keep_access, path, err); });
    }

    template <typename Put>
    int fail(Put put)
    {
        put();
        if (tmp_fd >= 0) {
            vyp_unlink(tmp); // still ours: its lock is held until the close
            vyp_close(tmp_fd);
            tmp_fd = -1;
        }
        close_target();
        return -1;
    }
    void close_target()
    {
        if (target_fd >= 0)
            vyp_close(target_fd);
        target_fd = -1;
    }
};

// Step 1: the target, exclusive, still the file that was read.  0 with
// *old filled when it exists, 1 when it is still missing, -1 after the
// message.
int open_target(writer &w, const conf_file_identity &expected, vyp_stat_t *old)
{
    int err = 0;
    w.target_fd = conf_open(w.path, VYP_O_RDWR, 0, &err);
    if (w.target_fd < 0) {
        if (err != ENOENT)
            return w.fail_open(w.path, err);
        return expected.exists ? w.fail_open(w.path, VYP_ESTALE) : 1; // removed since the read
    }
    if (vyp_fstat(w.target_fd, old) != 0)
        return w.fail_status(errno);
    if (int bad = not_regular_error(*old); bad != 0)
        return w.fail_open(w.path, bad);
    if (!same_file(expected, *old))
        return w.fail_open(w.path, VYP_ESTALE);
    return 0;
}

// Step 2: where the new content goes: beside the file the name leads to.
int locate(writer &w, bool existing, const vyp_stat_t &old)
{
    bool found = false;
    vyp_stat_t st;
    // A link that another user planted never leads the write elsewhere.
    if (vyfamily::links_may_be_followed(w.path) != 0)
        return w.fail_open(w.path, errno);
    if (final_target(w.path, w.target, &found, &st) != 0)
        return w.fail_open(w.path, errno);
    // The name must still lead to the file held open (or to none).
    if (found != existing || (existing && !same_inode(st, old)))
        return w.fail_open(w.path, VYP_ESTALE);
    std::size_t n = std::strlen(w.target);
    if (n + sizeof kTempSuffix > kPathRoom)
        return w.fail_open(w.path, ENAMETOOLONG);
    std::memcpy(w.tmp, w.target, n);
    std::memcpy(w.tmp + n, kTempSuffix, sizeof kTempSuffix);
    return 0;
}

// Step 3: the new content in the temporary file, with the old file's
// owner and mode, forced to disk.
int fill_temporary(writer &w, bool existing, const vyp_stat_t &old, const unsigned char *data,
                   std::size_t length)
{
    char dir[kPathRoom];
    directory_of(w.target, dir);
    temp_failure why{0, nullptr};
    w.tmp_fd = take_temporary(w.tmp, dir, existing ? &old : nullptr, &why);
    if (w.tmp_fd < 0) {
        if (why.err == ENOSPC)
            return w.fail_write(why.err);
        // A directory that cannot be written, or a leftover that cannot be
        // removed, is named as the cause; a lock concerns the file itself.
        return w.fail_open(why.culprit != nullptr ? why.culprit : w.path, why.err);
    }
    if (existing && vyp_keep_access(w.tmp_fd, w.target_fd, &old) != 0)
        return w.fail_access(errno);
    if (vyp_write_full(w.tmp_fd, data, length) != 0 || vyp_fsync(w.tmp_fd) != 0)
        return w.fail_write(errno);
    return 0;
}

// Step 4: in place of the old file, or under the still free name.
int put_in_place(writer &w, bool existing)
{
    // Where an open file cannot be replaced, the old file is let go first;
    // the temporary file, still held, keeps every other writer out until
    // the rename is done, and a reader finds the old file or the new one.
    if (VYP_REPLACE_NEEDS_CLOSED_TARGET)
        w.close_target();
    int placed = existing ? vyp_rename(w.tmp, w.target) : vyp_rename_noreplace(w.tmp, w.target);
    if (placed != 0) {
        if (errno == EEXIST && !existing)
            return w.fail_open(w.path, VYP_ESTALE); // another command made the file meanwhile
        return w.fail_write(errno);
    }
    // The data is on the disk: a close that fails now loses nothing.
    vyp_close(w.tmp_fd);
    w.tmp_fd = -1;
    // The rename is done; a directory that cannot be synced (some file
    // systems refuse) leaves nothing to undo.
    char dir[kPathRoom];
    directory_of(w.target, dir);
    vyp_sync_directory(dir);
    w.close_target();
    return 0;
}

} // namespace

int conf_open(const char *path, int access, int may_create, int *error_out)
{
    int flags = access | VYP_O_NONBLOCK | (may_create ? VYP_O_CREAT : 0);
    int fd = vyp_open(path, flags, may_create ? 0600 : 0);
    if (fd < 0) {
        *error_out = errno;
        return -1;
    }
    if (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) != 0) {
        *error_out = lock_error(errno);
        vyp_close(fd);
        return -1;
    }
    return fd;
}

int conf_read_file(int command, const char *path, unsigned char **buffer_out,
                   std::size_t *count_out, conf_file_identity *identity_out)
{
    int err = 0;
    int fd = conf_open(path, VYP_O_RDWR, 0, &err);
    if (fd < 0) {
        msg::put_cmd<305>(command, vysite::read_open, path, err);
        return -1;
    }
    vyp_stat_t st;
    unsigned char *buf = nullptr;
    long total = -1;
    if (vyp_fstat(fd, &st) != 0)
        msg::put_cmd<801>(command, vysite::file_status, "fstat", errno);
    else if (int bad = not_regular_error(st); bad != 0)
        msg::put_cmd<305>(command, vysite::read_open, path, bad);
    else if (st.size > INT_MAX) // MALLOC takes a signed 32-bit size
        msg::put_cmd<404>(command, vysite::read_memory, EFBIG);
    else if ((buf = static_cast<unsigned char *>(MALLOC(static_cast<int>(st.size)))) == nullptr)
        msg::put_cmd<404>(command, vysite::read_memory, errno);
    else if ((total = vyp_read_full(fd, buf, static_cast<std::size_t>(st.size))) < 0)
        msg::put_cmd<305>(command, vysite::read_input, path, errno);
    vyp_close(fd); // only read: nothing to force to disk
    if (total < 0) {
        if (buf != nullptr)
            FREE(buf);
        return -1;
    }
    // A file that shrank while it was read no longer has the size of this
    // identity: a write will find it changed.
    *identity_out = identity_of(st);
    *buffer_out = buf; // the buffer belongs to the caller now
    *count_out = static_cast<std::size_t>(total);
    return 0;
}

int conf_read_head(int command, const char *path, unsigned char *area, std::size_t room,
                   std::size_t *count_out, conf_file_identity *identity_out)
{
    *count_out = 0;
    *identity_out = conf_file_identity{};
    int err = 0;
    int fd = conf_open(path, VYP_O_RDWR, 0, &err);
    if (fd < 0) {
        if (err == ENOENT)
            return 0; // no old file: nothing to carry, a new one to make
        // The file exists but is held or closed to this user: what it
        // holds is unknown, so nothing may be written over it.
        msg::put_cmd<305>(command, vysite::replaced_open, path, err);
        return -1;
    }
    vyp_stat_t st;
    int result = -1;
    long n = -1;
    if (vyp_fstat(fd, &st) != 0)
        msg::put_cmd<801>(command, vysite::file_status, "fstat", errno);
    else if (int bad = not_regular_error(st); bad != 0)
        msg::put_cmd<305>(command, vysite::replaced_open, path, bad);
    else if ((n = vyp_read_full(fd, area, room)) < 0)
        msg::put_cmd<305>(command, vysite::read_input, path, errno);
    else
        result = 0;
    vyp_close(fd); // only read: nothing to force to disk
    if (result == 0) {
        *count_out = static_cast<std::size_t>(n);
        *identity_out = identity_of(st);
    }
    return result;
}

namespace {

constexpr int kSnapshotTries = 50;
constexpr int kSnapshotPauseMs = 2; // after a change in place: let the writer finish

// Whether the first count bytes of the file, read again, are those in
// area: 1, 0, or -1 with errno.  In pieces through a small buffer, so that
// the check touches no new memory.
int reads_again_the_same(int fd, const unsigned char *area, std::size_t count)
{
    unsigned char piece[4096];
    for (std::size_t done = 0; done < count; done += sizeof piece) {
        std::size_t want = count - done < sizeof piece ? count - done : sizeof piece;
        long n = vyp_pread_full(fd, piece, want, static_cast<int64_t>(done));
        if (n < 0)
            return -1;
        if (n < static_cast<long>(want) || std::memcmp(piece, area + done, want) != 0)
            return 0; // shorter now, or other bytes
    }
    return 1;
}

// One attempt: 1 when area holds a whole state, 0 when the file changed
// or was replaced meanwhile, -1 with errno when it cannot be read.
int read_snapshot_once(const char *path, unsigned char *area, std::size_t room,
                       std::size_t *count_out)
{
    int fd = vyp_open(path, VYP_O_READ | VYP_O_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    vyp_stat_t before, after, named;
    int result = -1;
    long n = -1;
    int same = -1;
    if (vyp_fstat(fd, &before) != 0) {
        // errno is the reason
    } else if (int bad = not_regular_error(before); bad != 0) {
        errno = bad;
    } else if ((n = vyp_read_full(fd, area, room)) >= 0 &&
               (same = reads_again_the_same(fd, area, static_cast<std::size_t>(n))) >= 0 &&
               vyp_fstat(fd, &after) == 0) {
        bool named_here = vyp_stat(path, &named) == 0 && same_inode(named, after);
        result = named_here && same_file(identity_of(before), after) && same == 1 ? 1 : 0;
        *count_out = static_cast<std::size_t>(n);
    }
    int err = errno;
    vyp_close(fd);
    errno = err;
    return result;
}

} // namespace

int conf_read_snapshot(const char *path, unsigned char *area, std::size_t room,
                       std::size_t *count_out, int *error_out)
{
    int result = -1;
    *error_out = EAGAIN; // when every try finds the file changing
    for (int attempt = 0; attempt < kSnapshotTries; ++attempt) {
        int got = read_snapshot_once(path, area, room, count_out);
        if (got > 0) {
            result = 0;
            break;
        }
        if (got < 0) {
            *error_out = errno;
            break;
        }
        if (attempt > 0)
            vyp_sleep_ms(kSnapshotPauseMs);
    }
    return result;
}

int conf_write_file(int command, const char *path, const unsigned char *data,
                    std::size_t length, const conf_file_identity &expected)
{
    writer w{command, path, {}, {}};
    vyp_stat_t old{};
    int opened = open_target(w, expected, &old);
    if (opened < 0)
        return -1;
    bool existing = opened == 0;
    if (locate(w, existing, old) != 0 || fill_temporary(w, existing, old, data, length) != 0)
        return -1;
    return put_in_place(w, existing);
}

} // namespace setcnf
