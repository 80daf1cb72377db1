// svmode.cpp - the grid-mode answer: $VY_HOME/etc/svmode holds one decimal
// integer, a trailing newline allowed.  No such file: 1, the plain service.
// A file that cannot be read or parsed: -1, with one line on standard error.

#include "vycomjmx.h"

#include "vycom.h"
#include "vyplat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int refuse(const char *path, const char *why)
{
    std::fprintf(stderr, "vycomjmx: cannot use the grid mode file %s: %s\n", path, why);
    return -1;
}

} // namespace

extern "C" int com_get_jmxgrid_sv_mode(void)
{
    char *home = nullptr;
    if (GET_VYHOME(&home) < 0) {
        std::fprintf(stderr, "vycomjmx: the service home directory is unknown (VY_HOME is not set)\n");
        return -1;
    }
    char etc[1024], path[1024];
    if (vyp_path_join(etc, sizeof etc, home, "etc") != 0 ||
        vyp_path_join(path, sizeof path, etc, "svmode") != 0)
        return refuse(home, vyp_strerror(ENAMETOOLONG));
    int fd = vyp_open(path, VYP_O_READ, 0);
    if (fd < 0) {
        if (errno == ENOENT)
            return 1;
        return refuse(path, vyp_strerror(errno));
    }
    char text[32];
    long n = vyp_read(fd, text, sizeof text);
    int err = errno;
    vyp_close(fd);
    if (n < 0)
        return refuse(path, vyp_strerror(err));
    if (n == static_cast<long>(sizeof text))
        return refuse(path, "it holds more than one number");
    long len = n;
    if (len > 0 && text[len - 1] == '\n')
        --len;
    long value = 0;
    long i = 0;
    bool negative = len > 0 && text[0] == '-';
    if (negative)
        i = 1;
    if (i == len)
        return refuse(path, "it does not hold a decimal integer");
    for (; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return refuse(path, "it does not hold a decimal integer");
        value = value * 10 + (text[i] - '0');
        if (value > 2147483647L)
            return refuse(path, "the number is out of range");
    }
    return static_cast<int>(negative ? -value : value);
}
