// vyservice - plays the running event-channel service, so that a set can be
// watched reaching it.
//
//   vyservice run    takes the service lock ($VY_HOME/var/vyservice.lock),
//                    creates the live configuration ($VY_HOME/var/vylive.cfg)
//                    from the configuration file when it is missing, maps it
//                    shared, prints "ready" and runs until it is stopped.
//                    Every line read from standard input prints the values
//                    the service sees in its mapping; a live file found
//                    shorter than the record then ends it with status 1.
//                    Linux: SIGTERM or SIGINT end it at once; a terminal that
//                    another process group owns is not read (a job started
//                    with &), and the end of the input leaves it running.
//                    Windows: it ends when its input ends, or when the event
//                    Local\vyservice-stop-<pid> is set (named on standard
//                    error at the start).
//   vyservice show   prints the values of the live configuration file,
//                    without the service lock.
//
// Values are printed one per line as "<option> <value>", for every option of
// the command's option table, in its order.  Both read under a shared lock of
// the live file, the lock that the monitor library takes exclusively while it
// copies a new configuration in.  Files are reached through the project's
// platform layer, as the command reaches them.

#include "cfgfile.h"
#include "options.h"
#include "service_paths.h"
#include "vyplat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kSize = setcnf::kRecordSize;
static_assert(kSize == static_cast<std::size_t>(vyfamily::kLiveConfigSize));

int fail(const std::string &what, int err)
{
    std::fprintf(stderr, "vyservice: %s: %s\n", what.c_str(), std::strerror(err));
    return 1;
}

bool var_path(const char *name, std::string &out)
{
    char path[VYP_PATH_ROOM];
    if (vyfamily::service_var_path(path, sizeof path, name) != 0)
        return false;
    out = path;
    return true;
}

bool read_exactly(int fd, unsigned char *buf, std::size_t n)
{
    long got = vyp_pread_full(fd, buf, n, 0);
    if (got >= 0 && got < static_cast<long>(n))
        errno = EINVAL; // shorter than the record
    return got == static_cast<long>(n);
}

// "<option> <value>" for every row of the option table; false when standard
// output cannot be written.
bool print_values(const setcnf::sys_config &rec)
{
    for (const setcnf::option_def &opt : setcnf::kOptions)
        std::printf("%s %ld\n", opt.name, static_cast<long>(opt.ref.get(rec)));
    return std::fflush(stdout) == 0;
}

// Whether the file still holds the whole record: a page of the mapping past
// its end cannot be read (SIGBUS).
bool long_enough(int fd)
{
    vyp_stat_t st;
    if (vyp_fstat(fd, &st) != 0)
        return false;
    if (st.size < static_cast<int64_t>(kSize)) {
        errno = EINVAL; // shorter than the record
        return false;
    }
    return true;
}

// A copy of the record taken under a shared lock of the live file, from
// its mapping or else read.  The file may have been cut short meanwhile:
// then no copy, and a failure.
bool snapshot(int fd, const void *map, setcnf::sys_config &out)
{
    if (vyp_lock(fd, VYP_LOCK_SH) != 0)
        return false;
    bool ok = map != nullptr ? long_enough(fd)
                             : read_exactly(fd, setcnf::record_bytes(out).data(), kSize);
    if (ok && map != nullptr)
        std::memcpy(&out, map, kSize);
    int err = errno;
    vyp_lock(fd, VYP_LOCK_UN);
    errno = err;
    return ok;
}

// The live configuration from the first record of the configuration file,
// put in place whole (a reader never sees a short file).
int create_live(const std::string &live)
{
    char *home = nullptr;
    if (GET_VYHOME(&home) < 0)
        return fail("VY_HOME is not set", ENOENT);
    char config[VYP_PATH_ROOM];
    if (setcnf::conf_path(config, sizeof config, home) != 0)
        return fail(home, errno);
    int in = vyp_open(config, VYP_O_READ, 0);
    if (in < 0)
        return fail(config, errno);
    unsigned char rec[kSize];
    bool ok = read_exactly(in, rec, kSize);
    int err = errno;
    vyp_close(in);
    if (!ok)
        return fail(std::string(config) + " (the first " + std::to_string(kSize) + " bytes)", err);

    std::string tmp = live + ".new";
    int out = vyp_open(tmp.c_str(), VYP_O_WRITE | VYP_O_CREAT | VYP_O_TRUNC, 0644);
    if (out < 0)
        return fail(tmp, errno);
    if (vyp_write_full(out, rec, kSize) != 0) {
        err = errno;
        vyp_close(out);
        vyp_unlink(tmp.c_str());
        return fail(tmp, err);
    }
    if (vyp_close(out) != 0 || vyp_rename(tmp.c_str(), live.c_str()) != 0) {
        err = errno;
        vyp_unlink(tmp.c_str());
        return fail(live, err);
    }
    return 0;
}

// The service's hold on its home: the lock, and the live configuration
// mapped.
struct service {
    int lock = -1;
    int live = -1;
    void *map = nullptr;
    std::string live_path;
};

// Takes the service lock and maps the live configuration, making it from
// the configuration file when it is missing.  0, or the exit status.
int start(service &svc)
{
    std::string lock_path;
    if (!var_path(vyfamily::kServiceLockName, lock_path) ||
        !var_path(vyfamily::kLiveConfigName, svc.live_path))
        return fail("the service home cannot be determined (set VY_HOME)", errno);
    std::string var = lock_path.substr(0, lock_path.find_last_of("/\\"));
    if (vyp_mkdir(var.c_str()) != 0 && errno != EEXIST)
        return fail(var, errno);

    svc.lock = vyp_open(lock_path.c_str(), VYP_O_RDWR | VYP_O_CREAT, 0644);
    if (svc.lock < 0)
        return fail(lock_path, errno);
    if (vyp_lock(svc.lock, VYP_LOCK_EX | VYP_LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            std::fprintf(stderr, "vyservice: the service is already running (%s is locked)\n",
                         lock_path.c_str());
            return 1;
        }
        return fail(lock_path, errno);
    }

    vyp_stat_t st;
    if (vyp_stat(svc.live_path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fail(svc.live_path, errno);
        if (int rc = create_live(svc.live_path); rc != 0)
            return rc;
    }
    svc.live = vyp_open(svc.live_path.c_str(), VYP_O_RDWR, 0);
    if (svc.live < 0 || vyp_fstat(svc.live, &st) != 0)
        return fail(svc.live_path, errno);
    if (st.size < static_cast<int64_t>(kSize))
        return fail(svc.live_path + " is shorter than the record", EINVAL);
    svc.map = vyp_map_shared(svc.live, kSize);
    if (svc.map == nullptr)
        return fail(svc.live_path, errno);
    return 0;
}

// Prints the values for every newline among the bytes read.
int answer(const service &svc, const char *buf, long got)
{
    setcnf::sys_config rec;
    for (long i = 0; i < got; ++i) {
        if (buf[i] != '\n')
            continue;
        if (!snapshot(svc.live, svc.map, rec))
            return fail(svc.live_path, errno);
        print_values(rec);
    }
    return 0;
}

#if defined(_WIN32)

HANDLE stop_event = nullptr;

// Reads standard input until it ends; each line is answered.
DWORD WINAPI read_input(void *arg)
{
    const service &svc = *static_cast<const service *>(arg);
    char buf[512];
    long got;
    while ((got = vyp_read(0, buf, sizeof buf)) > 0)
        if (answer(svc, buf, got) != 0)
            break;
    return 0;
}

// Until the input ends or the stop event is set.
int serve(service &svc)
{
    wchar_t name[64];
    swprintf(name, 64, L"Local\\vyservice-stop-%lu", GetCurrentProcessId());
    stop_event = CreateEventW(nullptr, TRUE, FALSE, name);
    std::fprintf(stderr, "vyservice: set the event Local\\vyservice-stop-%lu to stop\n",
                 GetCurrentProcessId());
    std::printf("ready\n");
    std::fflush(stdout);
    HANDLE reader = CreateThread(nullptr, 0, read_input, &svc, 0, nullptr);
    HANDLE waits[2] = {stop_event, reader};
    WaitForMultipleObjects(reader != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    return 0;
}

void quiet_terminal() {}

#else

volatile std::sig_atomic_t stop_signal = 0;

void on_stop(int sig) { stop_signal = sig; }

// Standard input is read only when it is not a terminal that belongs to
// another process group (a job started in the background with "&"): such a
// read would stop the service, or take lines typed for the shell.
bool input_is_ours()
{
    if (!isatty(STDIN_FILENO))
        return true;
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// A background job never stops for the terminal: a read from it fails
// instead, and output goes where it was sent.
void quiet_terminal()
{
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
}

// Answers each line of standard input until SIGTERM or SIGINT.
int serve(const service &svc)
{
    // The stop signals are taken only while waiting, so none is lost
    // between a test of the flag and the wait.
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::printf("ready\n");
    std::fflush(stdout);

    bool input_open = input_is_ours();
    while (stop_signal == 0) {
        struct pollfd in{STDIN_FILENO, POLLIN, 0};
        int n = ppoll(&in, input_open ? 1 : 0, nullptr, &waiting);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("ppoll", errno);
        }
        if (n == 0)
            continue;
        char buf[512];
        long got = vyp_read(STDIN_FILENO, buf, sizeof buf);
        if (got <= 0) {
            input_open = false; // no more requests (or a terminal lost): wait for a stop
            continue;
        }
        if (int rc = answer(svc, buf, got); rc != 0)
            return rc;
    }
    return 0;
}

#endif

int run()
{
    quiet_terminal();
    service svc;
    int rc = start(svc);
    if (rc == 0)
        rc = serve(svc);
    if (svc.map != nullptr)
        vyp_unmap(svc.map, kSize);
    if (svc.live >= 0)
        vyp_close(svc.live);
    if (svc.lock >= 0)
        vyp_close(svc.lock); // lets go of the service lock
    return rc;
}

int show()
{
    std::string live_path;
    if (!var_path(vyfamily::kLiveConfigName, live_path))
        return fail("the service home cannot be determined (set VY_HOME)", errno);
    int live = vyp_open(live_path.c_str(), VYP_O_READ, 0);
    if (live < 0)
        return fail(live_path, errno);
    setcnf::sys_config rec;
    bool ok = snapshot(live, nullptr, rec);
    int err = errno;
    vyp_close(live);
    if (!ok)
        return fail(live_path, err);
    if (!print_values(rec))
        return fail("standard output", errno);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "run") == 0)
        return run();
    if (argc == 2 && std::strcmp(argv[1], "show") == 0)
        return show();
    std::fprintf(stderr, "usage: vyservice run | vyservice show\n");
    return 2;
}
