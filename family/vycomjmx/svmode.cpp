// svmode.cpp - the grid-mode answer: $VY_HOME/etc/svmode holds one decimal
// integer, a trailing newline allowed.  No such file: 1, the plain service.
// The file lies where the service account may write: it is opened without
// following a final symbolic link and without waiting, and anything but a
// regular file counts as no file.  A file that cannot be read or parsed:
// -1, with one line on standard error.

#include "vycomjmx.h"

#include "logfile.h"
#include "shared_file.h"
#include "textbuf.h"
#include "vycom.h"
#include "vyplat.h"

#include <cerrno>
#include <charconv>

namespace {

// Room for one number, leading zeros included, and its newline; a longer
// file is refused.
constexpr long kNumberRoom = 64;
constexpr long kTextRoom = kNumberRoom + 1;

int refuse(const char *path, const char *why)
{
    vyfamily::textbuf line;
    line.add("vycomjmx: cannot use the grid mode file ");
    line.add_shown(path);
    line.add(": ");
    line.add(why);
    line.add('\n');
    vyfamily::write_all(2, line.data(), line.size());
    return -1;
}

} // namespace

extern "C" int com_get_jmxgrid_sv_mode(void)
{
    char *home = nullptr;
    if (GET_VYHOME(&home) < 0) {
        vyfamily::textbuf line;
        line.add("vycomjmx: the service home directory is unknown (VY_HOME is not set)\n");
        vyfamily::write_all(2, line.data(), line.size());
        return -1;
    }
    char etc[VYP_PATH_ROOM], path[VYP_PATH_ROOM];
    if (vyp_path_join(etc, sizeof etc, home, "etc") != 0 ||
        vyp_path_join(path, sizeof path, etc, "svmode") != 0)
        return refuse(home, vyp_strerror(ENAMETOOLONG));
    int fd = vyfamily::open_regular_for_reading(path);
    if (fd < 0)
        return errno == ENOENT ? 1 : refuse(path, vyp_strerror(errno));
    char text[kTextRoom + 1];
    long n = vyp_read_full(fd, text, sizeof text);
    int err = errno;
    vyp_close(fd);
    if (n < 0)
        return refuse(path, vyp_strerror(err));
    long len = n;
    if (len > 0 && len <= kTextRoom && text[len - 1] == '\n')
        --len;
    if (len > kNumberRoom)
        return refuse(path, "it is longer than one number");
    int value = 0;
    auto [end, ec] = std::from_chars(text, text + len, value);
    if (ec == std::errc::result_out_of_range)
        return refuse(path, "the number is out of range");
    if (ec != std::errc() || end != text + len)
        return refuse(path, "it does not hold a decimal integer");
    return value;
}
