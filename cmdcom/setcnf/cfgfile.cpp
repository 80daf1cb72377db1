// cfgfile.cpp - opening, reading, writing and closing the configuration
// file (the protocol is stated in cfgfile.h).

#include "cfgfile.h"

#include "msg.h"
#include "vycom.h"
#include "vyplat.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace setcnf {

namespace {

constexpr int kNotOpen = -1;
constexpr int kPathRoom = 4096;

// What identifies the file that was read, so that a later write can tell
// that another command replaced or changed it in between.
struct file_identity {
    bool valid;
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtime_ns;
    int64_t ctime_ns;
};

int cfg_fd = kNotOpen;
unsigned char *file_buf = nullptr;
std::size_t file_buf_size = 0;
file_identity read_identity{};

file_identity identity_of(const vyp_stat_t &st)
{
    return file_identity{true, st.dev, st.ino, st.size, st.mtime_ns, st.ctime_ns};
}

bool same_file(const file_identity &a, const file_identity &b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns &&
           a.ctime_ns == b.ctime_ns;
}

// A failed write: 406 when the device is full, else 305 at site 71.
void put_write_failure(int command, const char *path, int err)
{
    if (err == ENOSPC)
        msg::put_cmd<406>(command, 70);
    else
        msg::put_cmd<305>(command, 71, path, err);
}

void sync_directory_of(const char *file)
{
    char dir[kPathRoom];
    std::size_t n = std::strlen(file);
    if (n >= sizeof dir)
        return;
    while (n > 0 && file[n - 1] != VYP_PATH_SEP)
        --n;
    if (n == 0) {
        dir[0] = '.';
        dir[1] = '\0';
    } else {
        std::memcpy(dir, file, n);
        dir[n] = '\0';
    }
    int fd = vyp_open(dir, VYP_O_READ | VYP_O_DIRECTORY, 0);
    if (fd < 0)
        return;
    // The rename is done; a directory that cannot be synced (some file
    // systems refuse) leaves nothing to undo.
    vyp_fsync(fd);
    vyp_close(fd);
}

// The temporary file beside target: "<target>.<pid>.<n>.tmp", created
// exclusively.  -1 with errno when none can be made.
int create_temporary(const char *target, char *tmp_path)
{
    std::size_t n = std::strlen(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (n + 48 >= kPathRoom) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(tmp_path, target, n);
        char *p = tmp_path + n;
        *p++ = '.';
        char digits[24];
        int d = 0;
        for (unsigned long v = static_cast<unsigned long>(vyp_getpid()) * 8 + attempt;;
             v /= 10) {
            digits[d++] = static_cast<char>('0' + v % 10);
            if (v < 10)
                break;
        }
        while (d > 0)
            *p++ = digits[--d];
        std::memcpy(p, ".tmp", 5);
        int fd = vyp_open(tmp_path, VYP_O_WRITE | VYP_O_CREAT | VYP_O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the whole buffer; -1 with errno on failure.  A write that takes
// no byte ends the loop as an I/O error rather than repeating forever.
int write_whole(int fd, const unsigned char *data, std::size_t length)
{
    while (length > 0) {
        long n = vyp_write(fd, data, length);
        if (n < 0)
            return -1;
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

void conf_file_state_clear()
{
    conf_close_files(1);
    read_identity = file_identity{};
}

int conf_open(const char *path, int access, int may_create, int *error_out)
{
    int flags = access | (may_create ? VYP_O_CREAT : 0);
    int fd = vyp_open(path, flags, may_create ? 0600 : 0);
    if (fd < 0) {
        *error_out = errno;
        return -1;
    }
    if (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) != 0) {
        int err = errno == EWOULDBLOCK ? EBUSY : errno;
        vyp_close(fd);
        // A file this open made (exclusively) is removed again unless another
        // command holds it: that one is writing it and decides what stays.
        if (may_create && (access & VYP_O_EXCL) && err != EBUSY)
            vyp_unlink(path);
        *error_out = err;
        return -1;
    }
    return fd;
}

int conf_commit_close(int fd)
{
    int result = vyp_fsync(fd);
    int err = errno;
    if (vyp_close(fd) != 0 && result == 0) {
        result = -1;
        err = errno;
    }
    errno = err;
    return result;
}

int conf_close_files(int release_buffer)
{
    if (cfg_fd != kNotOpen) {
        // Nothing is written through this descriptor (a write goes to the
        // temporary file, committed before the rename): no data to force.
        vyp_close(cfg_fd);
        cfg_fd = kNotOpen;
    }
    if (release_buffer) {
        if (file_buf != nullptr)
            FREE(file_buf);
        file_buf = nullptr;
        file_buf_size = 0;
    }
    return 0;
}

int conf_read_file(int command, const char *path, unsigned char **buffer_out,
                   std::size_t *count_out)
{
    int err = 0;
    cfg_fd = conf_open(path, VYP_O_RDWR, 0, &err);
    if (cfg_fd < 0) {
        msg::put_cmd<305>(command, 66, path, err);
        cfg_fd = kNotOpen;
        conf_close_files(0);
        return -1;
    }
    vyp_stat_t st;
    if (vyp_fstat(cfg_fd, &st) != 0) {
        msg::put_cmd<801>(command, 75, "fstat", errno);
        conf_close_files(0);
        return -1;
    }
    if (st.size > INT_MAX) {
        // MALLOC takes a signed 32-bit size: no buffer can hold this file.
        msg::put_cmd<404>(command, 65, EFBIG);
        conf_close_files(0);
        return -1;
    }
    file_buf_size = static_cast<std::size_t>(st.size);
    file_buf = static_cast<unsigned char *>(MALLOC(static_cast<int>(st.size)));
    if (file_buf == nullptr) {
        msg::put_cmd<404>(command, 65, errno);
        conf_close_files(0);
        return -1;
    }
    std::size_t total = 0;
    std::size_t remaining = file_buf_size;
    while (remaining > 0) {
        long n = vyp_read(cfg_fd, file_buf + total, remaining);
        if (n < 0) {
            msg::put_cmd<305>(command, 67, path, errno);
            conf_close_files(1);
            return -1;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        remaining -= static_cast<std::size_t>(n);
    }
    read_identity = identity_of(st);
    if (total != file_buf_size)
        read_identity.valid = false; // it shrank while read: no longer the same
    conf_close_files(0);
    *buffer_out = file_buf;
    *count_out = total;
    file_buf = nullptr; // the buffer belongs to the caller now
    file_buf_size = 0;
    return 0;
}

int conf_write_file(int command, const char *path, const unsigned char *data,
                    std::size_t length)
{
    // 1. The target, exclusive: a file that cannot be opened for reading and
    //    writing, or that another process holds, is refused here.
    int err = 0;
    bool created = false;
    cfg_fd = conf_open(path, VYP_O_RDWR, 0, &err);
    if (cfg_fd < 0 && err == ENOENT) {
        cfg_fd = conf_open(path, VYP_O_RDWR | VYP_O_EXCL, 1, &err);
        created = cfg_fd >= 0;
    }
    if (cfg_fd < 0) {
        msg::put_cmd<305>(command, 69, path, err);
        cfg_fd = kNotOpen;
        return -1;
    }

    char target[kPathRoom];
    char tmp_path[kPathRoom];
    int tmp_fd = -1;
    vyp_stat_t st;
    vyp_stat_t link;
    enum class failure { open, status, write };
    auto fail = [&](failure kind, int error) {
        switch (kind) {
        case failure::open: msg::put_cmd<305>(command, 69, path, error); break;
        case failure::status: msg::put_cmd<801>(command, 75, "fstat", error); break;
        case failure::write: put_write_failure(command, path, error); break;
        }
        if (tmp_fd >= 0) {
            vyp_close(tmp_fd);
            vyp_unlink(tmp_path);
        }
        if (created)
            vyp_unlink(path); // the empty file made by the open above
        conf_close_files(0);
        return -1;
    };

    std::size_t plen = std::strlen(path);
    if (plen >= sizeof target)
        return fail(failure::open, ENAMETOOLONG);
    std::memcpy(target, path, plen + 1);
    if (vyp_fstat(cfg_fd, &st) != 0)
        return fail(failure::status, errno);

    // 2. No lost update: the file must still be the one this run read.
    if (read_identity.valid && !same_file(read_identity, identity_of(st)))
        return fail(failure::open, ESTALE);

    // 3. A link stays a link: the file it names is the one replaced.
    if (vyp_lstat(path, &link) == 0 && link.is_link &&
        vyp_realpath(path, target, sizeof target) != 0)
        return fail(failure::open, errno);

    // 4. The new content, beside the target, forced to disk.
    tmp_fd = create_temporary(target, tmp_path);
    if (tmp_fd < 0) {
        int e = errno;
        return e == ENOSPC ? fail(failure::write, e) : fail(failure::open, e);
    }
    if (vyp_fchmod(tmp_fd, st.mode) != 0)
        return fail(failure::write, errno);
    if ((st.uid != vyp_geteuid() || st.gid != vyp_getegid()) &&
        vyp_fchown(tmp_fd, st.uid, st.gid) != 0)
        return fail(failure::write, errno);
    if (write_whole(tmp_fd, data, length) != 0)
        return fail(failure::write, errno);
    int committed = conf_commit_close(tmp_fd);
    tmp_fd = -1;
    if (committed != 0) {
        int e = errno;
        vyp_unlink(tmp_path);
        return fail(failure::write, e);
    }

    // 5. Put it in place, and make the new name durable.
    if (vyp_rename(tmp_path, target) != 0) {
        int e = errno;
        vyp_unlink(tmp_path);
        return fail(failure::write, e);
    }
    created = false;
    sync_directory_of(target);
    vyp_close(cfg_fd); // the old file: nothing of it was written
    cfg_fd = kNotOpen;
    return 0;
}

} // namespace setcnf
