// vyservice - plays the running event-channel service, so that a set can be
// watched reaching it.
//
//   vyservice run    takes the service lock ($VY_HOME/var/vyservice.lock),
//                    creates the live configuration ($VY_HOME/var/vylive.cfg)
//                    from the configuration file when it is missing, maps it
//                    shared, prints "ready" and runs until SIGTERM or SIGINT,
//                    which end it at once.  Every line read from standard
//                    input prints the values the service sees in its mapping;
//                    a terminal that another process group owns is not read.
//   vyservice show   prints the values of the live configuration file,
//                    without the service lock.
//
// Values are printed one per line as "<option> <value>", for every option of
// the command's option table, in its order.  Both read under a shared lock of
// the live file, the lock that the monitor library takes exclusively while it
// copies a new configuration in.

#include "options.h"
#include "service_paths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSize = setcnf::kRecordSize;
static_assert(kSize == static_cast<std::size_t>(vyfamily::kLiveConfigSize));

volatile std::sig_atomic_t stop_signal = 0;

void on_stop(int sig) { stop_signal = sig; }

int fail(const std::string &what, int err)
{
    std::fprintf(stderr, "vyservice: %s: %s\n", what.c_str(), std::strerror(err));
    return 1;
}

bool var_path(const char *name, std::string &out)
{
    char path[1024];
    if (vyfamily::service_var_path(path, sizeof path, name) != 0)
        return false;
    out = path;
    return true;
}

bool read_exactly(int fd, unsigned char *buf, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, buf + done, n - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0)
                errno = EINVAL; // shorter than the record
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// "<option> <value>" for every row of the option table; false when standard
// output cannot be written.
bool print_values(const unsigned char *rec)
{
    for (const setcnf::option_def &opt : setcnf::kOptions) {
        std::printf("%s %ld\n", opt.name, static_cast<long>(setcnf::field_value(rec, opt)));
    }
    return std::fflush(stdout) == 0;
}

// A copy of the record taken under a shared lock of the live file.
bool snapshot(int fd, const unsigned char *map, unsigned char *out)
{
    while (flock(fd, LOCK_SH) != 0)
        if (errno != EINTR)
            return false;
    if (map != nullptr)
        std::memcpy(out, map, kSize);
    bool ok = map != nullptr || read_exactly(fd, out, kSize);
    int err = errno;
    flock(fd, LOCK_UN);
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
    std::string config = std::string(home) + "/etc/group/vysystem.cfg";
    int in = open(config.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(config, errno);
    unsigned char rec[kSize];
    bool ok = read_exactly(in, rec, kSize);
    int err = errno;
    close(in);
    if (!ok)
        return fail(config + " (the first " + std::to_string(kSize) + " bytes)", err);

    std::string tmp = live + ".new";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return fail(tmp, errno);
    std::size_t done = 0;
    while (done < kSize) {
        ssize_t w = write(out, rec + done, kSize - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            err = w < 0 ? errno : EIO;
            close(out);
            unlink(tmp.c_str());
            return fail(tmp, err);
        }
        done += static_cast<std::size_t>(w);
    }
    if (close(out) != 0 || rename(tmp.c_str(), live.c_str()) != 0) {
        err = errno;
        unlink(tmp.c_str());
        return fail(live, err);
    }
    return 0;
}

// The service's hold on its home: the lock, and the live configuration
// mapped read-only.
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
    std::string var = lock_path.substr(0, lock_path.rfind('/'));
    if (mkdir(var.c_str(), 0755) != 0 && errno != EEXIST)
        return fail(var, errno);

    svc.lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (svc.lock < 0)
        return fail(lock_path, errno);
    if (flock(svc.lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            std::fprintf(stderr, "vyservice: the service is already running (%s is locked)\n",
                         lock_path.c_str());
            return 1;
        }
        return fail(lock_path, errno);
    }

    struct stat st;
    if (stat(svc.live_path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fail(svc.live_path, errno);
        if (int rc = create_live(svc.live_path); rc != 0)
            return rc;
    }
    svc.live = open(svc.live_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (svc.live < 0 || fstat(svc.live, &st) != 0)
        return fail(svc.live_path, errno);
    if (st.st_size < static_cast<off_t>(kSize))
        return fail(svc.live_path + " is shorter than the record", EINVAL);
    svc.map = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, svc.live, 0);
    if (svc.map == MAP_FAILED)
        return fail(svc.live_path, errno);
    return 0;
}

// Standard input is read only when it is not a terminal that belongs to
// another process group (a job started in the background with "&"): such a
// read would stop the service, or take lines typed for the shell.
bool input_is_ours()
{
    if (!isatty(STDIN_FILENO))
        return true;
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == getpgrp();
}

// Answers each line of standard input with the values the service sees,
// until SIGTERM or SIGINT.  0, or the exit status.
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
    unsigned char rec[kSize];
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
        ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            input_open = false; // no more requests (or a terminal lost): wait for a stop
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (buf[i] != '\n')
                continue;
            if (!snapshot(svc.live, static_cast<const unsigned char *>(svc.map), rec))
                return fail(svc.live_path, errno);
            print_values(rec);
        }
    }
    return 0;
}

int run()
{
    // A background job never stops for the terminal: a read from it fails
    // instead, and output goes where it was sent.
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    service svc;
    int rc = start(svc);
    if (rc == 0)
        rc = serve(svc);
    if (svc.map != nullptr && svc.map != MAP_FAILED)
        munmap(svc.map, kSize);
    if (svc.live >= 0)
        close(svc.live);
    if (svc.lock >= 0)
        close(svc.lock); // lets go of the service lock
    return rc;
}

int show()
{
    std::string live_path;
    if (!var_path(vyfamily::kLiveConfigName, live_path))
        return fail("the service home cannot be determined (set VY_HOME)", errno);
    int live = open(live_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (live < 0)
        return fail(live_path, errno);
    unsigned char rec[kSize];
    bool ok = snapshot(live, nullptr, rec);
    int err = errno;
    close(live);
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
