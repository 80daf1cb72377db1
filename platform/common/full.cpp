// full.cpp - moving a whole buffer (vyplat.h), the same on every platform:
// built on the layer's own vyp_read, vyp_pread, vyp_write and vyp_pwrite,
// so that each piece goes through the test seam as a single call would.

#include "vyplat.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

// One piece at offset `done` of the buffer: what a call moved, or -1.
template <typename Move>
long move_piece(Move move, std::size_t done, std::size_t count)
{
    long n;
    do {
        n = move(done, count - done);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Reads until count bytes are in or the file ends.
template <typename Read>
long read_until_full(Read read, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        long n = move_piece(read, done, count);
        if (n < 0)
            return -1;
        if (n == 0)
            break; // the end of the file
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// Writes until count bytes are out; a write that takes nothing is EIO, not
// a reason to try forever.
template <typename Write>
int write_until_done(Write write, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        long n = move_piece(write, done, count);
        if (n < 0)
            return -1;
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

extern "C" {

long vyp_read_full(int fd, void *buf, size_t count)
{
    auto *bytes = static_cast<unsigned char *>(buf);
    return read_until_full(
        [&](std::size_t done, std::size_t left) { return vyp_read(fd, bytes + done, left); },
        count);
}

long vyp_pread_full(int fd, void *buf, size_t count, int64_t offset)
{
    auto *bytes = static_cast<unsigned char *>(buf);
    return read_until_full(
        [&](std::size_t done, std::size_t left) {
            return vyp_pread(fd, bytes + done, left, offset + static_cast<int64_t>(done));
        },
        count);
}

int vyp_write_full(int fd, const void *buf, size_t count)
{
    const auto *bytes = static_cast<const unsigned char *>(buf);
    return write_until_done(
        [&](std::size_t done, std::size_t left) { return vyp_write(fd, bytes + done, left); },
        count);
}

int vyp_pwrite_full(int fd, const void *buf, size_t count, int64_t offset)
{
    const auto *bytes = static_cast<const unsigned char *>(buf);
    return write_until_done(
        [&](std::size_t done, std::size_t left) {
            return vyp_pwrite(fd, bytes + done, left, offset + static_cast<int64_t>(done));
        },
        count);
}

} // extern "C"
