// cmdhis.cpp - the command history: $KW_HOME/var/cmdhis/cmdhis.log.
//
// One JSON object per line, appended as logfile.h describes, so that records
// of concurrent commands never interleave and a full disk leaves no partial
// line.  The history lives where the service account may write: the log is
// opened without following a final symbolic link and without waiting, and
// anything but a regular file counts as no history.  When the file passes
// VY_CMDHIS_ROTATE_BYTES it is renamed to cmdhis.log.1 (replacing an older
// one) and a new file is begun.  A history that cannot be written is passed
// over: it never changes the command's result.

#include "vycom.h"

#include "link_owners.h"
#include "logfile.h"
#include "textbuf.h"
#include "vyplat.h"

#include <cerrno>
#include <chrono>

namespace {

constexpr int kPathRoom = VYP_PATH_ROOM;
constexpr int kLogFlags = VYP_O_NOFOLLOW | VYP_O_NONBLOCK;

bool join(char *out, const char *a, const char *b)
{
    return vyp_path_join(out, kPathRoom, a, b) == 0;
}

void ensure_dir(const char *path)
{
    if (vyp_mkdir(path) != 0 && errno != EEXIST) {
        // The open below fails and says nothing: the history is best effort.
    }
}

// \n{"time":"…","pid":…,"uid":…,"cmd":"…", (the newline as append_line
// wants it)
void begin_record(vyfamily::textbuf &b, const char *command)
{
    using namespace std::chrono;
    int64_t seconds;
    int millis;
    vyp_now(&seconds, &millis);
    // The civil date and time in UTC, computed here rather than by the C
    // library, which would read the time zone files first.
    sys_seconds at{std::chrono::seconds{seconds}};
    sys_days day = floor<days>(at);
    year_month_day date{day};
    hh_mm_ss time{at - day};
    b.add("\n{\"time\":\"");
    b.add_padded(static_cast<int>(date.year()), 4);
    b.add('-');
    b.add_padded(static_cast<unsigned>(date.month()), 2);
    b.add('-');
    b.add_padded(static_cast<unsigned>(date.day()), 2);
    b.add('T');
    b.add_padded(time.hours().count(), 2);
    b.add(':');
    b.add_padded(time.minutes().count(), 2);
    b.add(':');
    b.add_padded(time.seconds().count(), 2);
    b.add('.');
    b.add_padded(millis, 3);
    b.add("Z\",\"pid\":");
    b.add_int(vyp_getpid());
    b.add(",\"uid\":");
    b.add_int(vyp_getuid());
    b.add(",\"cmd\":");
    b.add_json_string(command != nullptr ? command : "");
}

// No product-family home: no history, and nothing prepared for one.
bool history_wanted()
{
    char *kwhome = nullptr;
    return GET_KWHOME(&kwhome) == 0;
}

void append_record(const vyfamily::textbuf &record)
{
    char *kwhome = nullptr;
    if (GET_KWHOME(&kwhome) < 0)
        return;
    char var[kPathRoom], dir[kPathRoom], path[kPathRoom], old[kPathRoom];
    if (!join(var, kwhome, "var") || !join(dir, var, "cmdhis") || !join(path, dir, "cmdhis.log") ||
        !join(old, dir, "cmdhis.log.1"))
        return;
    // A directory on the way that another user turned into a link to a
    // place of someone else's takes no history (nor is it made there).
    if (vyfamily::links_may_be_followed(path) != 0)
        return;
    vyfamily::log_file log = vyfamily::open_log(path, kLogFlags, true);
    if (log.fd < 0) {
        if (errno != ENOENT)
            return;
        ensure_dir(var);
        ensure_dir(dir);
        log = vyfamily::open_log(path, kLogFlags, true);
        if (log.fd < 0)
            return;
    }
    if (log.st.size >= VY_CMDHIS_ROTATE_BYTES) {
        vyp_stat_t now;
        // Rotate only the file that still stands under the name.
        bool same = vyp_lstat(path, &now) == 0 && now.ino == log.st.ino && now.dev == log.st.dev;
        if (same && vyp_rename(path, old) == 0) { // else: the rotation failed, append here
            vyfamily::close_log(log);
            log = vyfamily::open_log(path, kLogFlags, true);
            if (log.fd < 0)
                return;
        }
    }
    vyfamily::append_line(log, record.data(), record.size());
    vyfamily::close_log(log);
}

} // namespace

extern "C" void com_cmdhis_write_arg(int argc, char **argv, const char *command)
{
    if (!history_wanted())
        return;
    int saved_errno = errno;
    vyfamily::textbuf b;
    begin_record(b, command);
    b.add(",\"argv\":[");
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        if (i > 0)
            b.add(',');
        b.add_json_string(argv[i]);
    }
    b.add("]}\n");
    append_record(b);
    errno = saved_errno;
}

extern "C" void com_cmdhis_write_rtn(int rtn, const char *command)
{
    if (!history_wanted())
        return;
    int saved_errno = errno;
    vyfamily::textbuf b;
    begin_record(b, command);
    b.add(",\"rtn\":");
    b.add_int(rtn);
    b.add("}\n");
    append_record(b);
    errno = saved_errno;
}
