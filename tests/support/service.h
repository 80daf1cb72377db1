// service.h - the running service for a test: a child process that holds
// the service lock and maps the live configuration (the project's vyservice
// program, or any other program such as flock(1)), and the values the
// service sees.
#ifndef VYTEST_SERVICE_H
#define VYTEST_SERVICE_H

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vytest {

// A child with a pipe to its standard input and one from its standard
// output; standard error is the test's.  On Windows argv[0] is a program's
// path, a line's CR LF reads as LF, and a stop sets the event on which
// vyservice waits (Local\vyservice-stop-<pid>), or, for a program without
// one, terminates it with 128 + sig.
class child_process {
public:
    explicit child_process(const std::vector<std::string> &argv);
    ~child_process(); // ends the child (SIGTERM) when it still runs
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    // The next line of its output, without the newline; false at the end of
    // the output or after timeout_ms.
    bool read_line(std::string &line, int timeout_ms = 10000);
    bool write_text(const std::string &text);
    // Closes its standard input and waits: the exit status, or 128 + signal.
    int finish();
    // Sends sig and waits: the exit status, or 128 + signal.
    int stop(int sig = 15);
    pid_t pid() const { return pid_; }

private:
    int wait_exit();
    pid_t pid_ = -1;
#if defined(_WIN32)
    void *process_ = nullptr;
    void *to_child_ = nullptr;
    void *from_child_ = nullptr;
#else
    int to_child_ = -1;
    int from_child_ = -1;
#endif
    std::string pending_;
};

// Option name -> value, as "vyservice" prints them.
using live_values = std::map<std::string, long>;
live_values parse_values(const std::string &text);

// The built vyservice program.
std::string vyservice_path();

// "vyservice run" in the current VY_HOME, up to its "ready" line.
class running_service {
public:
    running_service();
    bool ready() const { return ready_; }
    // What the service sees in its mapping now, read under its shared lock.
    live_values values();
    // SIGTERM (Windows: the stop event); the exit status.
    int stop(int sig = 15) { return child_.stop(sig); }

private:
    child_process child_;
    bool ready_ = false;
};

// $VY_HOME/var/vylive.cfg and $VY_HOME/var/vyservice.lock.
std::string live_path();
std::string lock_path();

} // namespace vytest

#endif
