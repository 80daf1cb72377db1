// full.cpp - moving a whole buffer (vyplat.h), the same on every platform:
// built on the layer's own vyp_read, vyp_pread, vyp_write and vyp_pwrite,
// so that each piece goes through the test seam as a single call would.

#include "vyplat.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

// Moves count bytes in as many calls as it takes, an interrupted one made
// again: the bytes moved, fewer only when a call moved none; -1 when a call
// fails.
template <typename Move>
long move_whole(Move move, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        long n;
        do {
            n = move(done, count - done);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return -1;
        if (n == 0)
            break; // a read at the end of the file, or a write that takes nothing
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// A write's answer from what move_whole gave: a file that takes nothing
// more is an I/O error, not a reason to try forever.
int written_whole(long moved, std::size_t count)
{
    if (moved < 0)
        return -1;
    if (static_cast<std::size_t>(moved) < count) {
        errno = EIO;
        return -1;
    }
    return 0;
}

} // namespace

extern "C" {

long vyp_read_full(int fd, void *buf, size_t count)
{
    auto *bytes = static_cast<unsigned char *>(buf);
    return move_whole(
        [&](std::size_t done, std::size_t left) { return vyp_read(fd, bytes + done, left); },
        count);
}

long vyp_pread_full(int fd, void *buf, size_t count, int64_t offset)
{
    auto *bytes = static_cast<unsigned char *>(buf);
    return move_whole(
        [&](std::size_t done, std::size_t left) {
            return vyp_pread(fd, bytes + done, left, offset + static_cast<int64_t>(done));
        },
        count);
}

int vyp_write_full(int fd, const void *buf, size_t count)
{
    const auto *bytes = static_cast<const unsigned char *>(buf);
    long moved = move_whole(
        [&](std::size_t done, std::size_t left) { return vyp_write(fd, bytes + done, left); },
        count);
    return written_whole(moved, count);
}

int vyp_pwrite_full(int fd, const void *buf, size_t count, int64_t offset)
{
    const auto *bytes = static_cast<const unsigned char *>(buf);
    long moved = move_whole(
        [&](std::size_t done, std::size_t left) {
            return vyp_pwrite(fd, bytes + done, left, offset + static_cast<int64_t>(done));
        },
        count);
    return written_whole(moved, count);
}

} // extern "C"
