// cmdhis.cpp - the command history: $KW_HOME/var/cmdhis/cmdhis.log.
//
// One JSON object per line, appended with one write under O_APPEND and an
// exclusive lock, so that records of concurrent commands never interleave.
// When the file passes VY_CMDHIS_ROTATE_BYTES it is renamed to cmdhis.log.1
// (replacing an older one) and a new file is begun.  A history that cannot
// be written is passed over: it never changes the command's result.

#include "vycom.h"

#include "textbuf.h"
#include "vyplat.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr int kLockTries = 100; // 10 ms apart: a writer holds it for one write
constexpr int kPathRoom = 1024;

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

// {"time":"…","pid":…,"uid":…,"cmd":"…",
void begin_record(vyfamily::textbuf &b, const char *command)
{
    int64_t seconds;
    int millis;
    vyp_now(&seconds, &millis);
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    b.add("{\"time\":\"");
    b.add_int(tm.tm_year + 1900);
    b.add('-');
    add_two(b, tm.tm_mon + 1);
    b.add('-');
    add_two(b, tm.tm_mday);
    b.add('T');
    add_two(b, tm.tm_hour);
    b.add(':');
    add_two(b, tm.tm_min);
    b.add(':');
    add_two(b, tm.tm_sec);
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

int open_locked(const char *path)
{
    int fd = vyp_open(path, VYP_O_WRITE | VYP_O_APPEND | VYP_O_CREAT, 0644);
    if (fd < 0)
        return -1;
    for (int i = 0; i < kLockTries; ++i) {
        if (vyp_lock(fd, VYP_LOCK_EX | VYP_LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK)
            break;
        vyp_sleep_ms(10);
    }
    return fd; // written without the lock: O_APPEND still keeps the line whole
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
    int fd = open_locked(path);
    if (fd < 0) {
        ensure_dir(var);
        ensure_dir(dir);
        fd = open_locked(path);
        if (fd < 0)
            return;
    }
    vyp_stat_t st;
    if (vyp_fstat(fd, &st) == 0 && st.size >= VY_CMDHIS_ROTATE_BYTES) {
        vyp_stat_t now;
        // Rotate only the file that still stands under the name.
        if (vyp_stat(path, &now) == 0 && now.ino == st.ino && now.dev == st.dev &&
            vyp_rename(path, old) == 0) {
            vyp_close(fd);
            fd = open_locked(path);
            if (fd < 0)
                return;
        }
    }
    vyp_write(fd, record.data(), record.size());
    vyp_close(fd);
}

} // namespace

extern "C" void com_cmdhis_write_arg(int argc, char **argv, const char *command)
{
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
    int saved_errno = errno;
    vyfamily::textbuf b;
    begin_record(b, command);
    b.add(",\"rtn\":");
    b.add_int(rtn);
    b.add("}\n");
    append_record(b);
    errno = saved_errno;
}
