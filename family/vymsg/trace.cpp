// trace.cpp - the machine-readable trace (VY_MSG_TRACE).  The file is the
// user's choice: it may be a link or a FIFO that a reader follows, so it is
// opened as named; a regular file gets the whole-line guarantees of
// logfile.h.

#include "trace.h"

#include "logfile.h"
#include "vyplat.h"

namespace vymsg {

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
    vyfamily::log_file log = vyfamily::open_log(path, 0, false);
    if (log.fd < 0)
        return;
    vyfamily::append_line(log, line, size);
    vyfamily::close_log(log);
}

} // namespace vymsg
