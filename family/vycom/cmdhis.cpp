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

#include "logfile.h"
#include "textbuf.h"
#include "vyplat.h"

#include <cerrno>

namespace {

constexpr int kPathRoom = 1024;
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

void add_two(vyfamily::textbuf &b, int v)
{
    b.add(static_cast<char>('0' + v / 10 % 10));
    b.add(static_cast<char>('0' + v % 10));
}

struct utc_time {
    int64_t year;
    int month, day, hour, minute, second;
};

// The civil date and time in UTC of seconds since the epoch, computed here
// rather than by the C library, which would read the time zone files first.
utc_time utc_of(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to year, month and day in the proleptic Gregorian calendar.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    utc_time t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

// \n{"time":"…","pid":…,"uid":…,"cmd":"…", (the newline as append_line
// wants it)
void begin_record(vyfamily::textbuf &b, const char *command)
{
    int64_t seconds;
    int millis;
    vyp_now(&seconds, &millis);
    utc_time t = utc_of(seconds);
    b.add("\n{\"time\":\"");
    b.add_int(t.year);
    b.add('-');
    add_two(b, t.month);
    b.add('-');
    add_two(b, t.day);
    b.add('T');
    add_two(b, t.hour);
    b.add(':');
    add_two(b, t.minute);
    b.add(':');
    add_two(b, t.second);
    b.add('.');
    b.add(static_cast<char>('0' + millis / 100));
    add_two(b, millis % 100);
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
    vyp_stat_t st;
    if (vyp_fstat(log.fd, &st) == 0 && st.size >= VY_CMDHIS_ROTATE_BYTES) {
        vyp_stat_t now;
        // Rotate only the file that still stands under the name.
        if (vyp_lstat(path, &now) == 0 && now.ino == st.ino && now.dev == st.dev &&
            vyp_rename(path, old) == 0) {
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
