// trace.cpp - standard error and the machine-readable trace (VY_MSG_TRACE).

#include "trace.h"

#include "vyplat.h"

namespace vymsg {

void write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        long n = vyp_write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool trace_wanted()
{
    const char *path = vyp_getenv("VY_MSG_TRACE");
    return path != nullptr && *path != '\0';
}

void trace_append(const char *line, std::size_t size)
{
    const char *path = vyp_getenv("VY_MSG_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    int fd = vyp_open(path, VYP_O_WRITE | VYP_O_APPEND | VYP_O_CREAT, 0644);
    if (fd < 0)
        return;
    // O_APPEND with one write keeps each line whole beside other writers.
    vyp_write(fd, line, size);
    vyp_close(fd);
}

} // namespace vymsg
