// service.cpp - the running service for a test.

#include "service.h"

#include "options.h"
#include "process.h"

#include <gtest/gtest.h>

#include "system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vytest {

#if !defined(_WIN32) // the child on Windows: service_win32.cpp

child_process::child_process(const std::vector<std::string> &argv)
{
    // SIGPIPE is ignored for the whole test process, so a write to a child that has gone returns
    // an error and write_text gives false.
    std::signal(SIGPIPE, SIG_IGN); // a child that is gone fails a write instead
    int in[2], out[2];
    // If either pipe fails, no child is started and every descriptor stays -1, so read_line and
    // write_text give false.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The child's copies of 0 and 1 do not carry close-on-exec, so they survive exec while the
        // pipe's own descriptors close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        exec_or_exit(argv);
    }
    // The parent closes the child's ends, so it sees the end of the output when the child exits,
    // and the child sees the end of its input when finish closes to_child_.
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (pid_ < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
}

child_process::~child_process()
{
    // A child still running is sent SIGTERM and waited for before the pipes close.
    if (pid_ > 0)
        stop();
    if (to_child_ >= 0)
        close(to_child_);
    if (from_child_ >= 0)
        close(from_child_);
}

bool child_process::read_line(std::string &line, int timeout_ms)
{
    for (;;) {
        // Text read past a newline stays in pending_ for the next call. Output "a\nb" then exit
        // gives "a", then false with "b" left unreturned.
        std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        if (from_child_ < 0)
            return false;
        struct pollfd p{from_child_, POLLIN, 0};
        // timeout_ms bounds each wait, not the whole call. An interrupted wait starts the full
        // timeout again.
        int n = poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char buf[4096];
        ssize_t got = read(from_child_, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        // At the end of the output, or on a read error, this returns false.
        if (got <= 0)
            return false;
        pending_.append(buf, static_cast<std::size_t>(got));
    }
}

bool child_process::write_text(const std::string &text)
{
    if (to_child_ < 0)
        return false;
    // A single write: a short one counts as failure.
    return write(to_child_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int child_process::wait_exit()
{
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // With pid_ at -1, stop, finish and the destructor do not wait for the same child again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int child_process::finish()
{
    if (to_child_ >= 0) {
        close(to_child_);
        to_child_ = -1;
    }
    // Gives -1 when no child was started or it has already been waited for.
    return pid_ > 0 ? wait_exit() : -1;
}

int child_process::stop(int sig)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, sig);
    return wait_exit();
}

#endif

live_values parse_values(const std::string &text)
{
    live_values values;
    std::istringstream in(text);
    std::string name;
    long value;
    // Reads name and number pairs separated by blanks and stops at the first pair that does not
    // parse. A repeated name keeps its last value: "a 1 b 2 a 3" gives a=3, b=2.
    while (in >> name >> value)
        values[name] = value;
    return values;
}

std::string vyservice_path() { return VYSERVICE_BIN; }

running_service::running_service() : child_({vyservice_path(), "run"})
{
    std::string line;
    // Ready only when the first line is exactly "ready" within read_line's default 10 seconds.
    ready_ = child_.read_line(line) && line == "ready";
    if (!ready_)
        ADD_FAILURE() << "vyservice run did not get ready: \"" << line << "\"";
}

live_values running_service::values()
{
    // The newline asks for the values. Then up to kOptionCount lines are read, fewer if a read
    // fails or times out.
    if (!child_.write_text("\n"))
        return {};
    std::string text, line;
    for (int i = 0; i < setcnf::kOptionCount && child_.read_line(line); ++i)
        text += line + "\n";
    return parse_values(text);
}

namespace {
std::string var_file(const char *name)
{
    const char *home = std::getenv("VY_HOME");
    // With VY_HOME unset, the path begins at the var folder with no prefix.
    return std::string(home != nullptr ? home : "") + native("/var/") + name;
}
} // namespace

std::string live_path() { return var_file("vylive.cfg"); }
std::string lock_path() { return var_file("vyservice.lock"); }

} // namespace vytest
