// process.cpp - running a program and capturing what it prints (the
// Windows forms of the processes are in process_win32.cpp).

#include "process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vytest {

// Each argument is put in double quotes and followed by a space. For example, {"a", "b c"} gives
// "a" "b c" with a trailing space.
std::string quoted(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += "\"" + a + "\" ";
    return s;
}

// Splits at each '\n'. A final newline adds no empty line, but two newlines in a row do:
// "a\n\nb\n" gives "a", "", "b", and "" gives no lines at all.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        // This steps past the newline; when end is text.size(), this ends the loop.
        start = end + 1;
    }
    return lines;
}

#if !defined(_WIN32)

std::string captured_text(int fd)
{
    std::string s;
    // The offset is left at the end of what was written, so it is moved back to the start before
    // the whole file is read.
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

int capture_file()
{
    char name[] = "/tmp/vytest-capture-XXXXXX";
    // mkstemp fills in the X's and opens a new file. Unlinking it at once leaves it reachable only
    // through its descriptors, so it disappears when the last one, in this process or a child, is
    // closed.
    int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return fd;
}

void exec_or_exit(const std::vector<std::string> &argv)
{
    // The pointers stay valid because argv outlives the call: execvp either replaces the process
    // or the process exits.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // This is reached only when execvp fails; 127 is the status a shell gives for a command it
    // cannot run.
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

std::string in_child(const std::function<std::string()> &f)
{
    int report[2];
    // Returns "" when the pipe cannot be made.
    if (pipe2(report, O_CLOEXEC) != 0)
        return "";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // The child reports through the pipe and leaves with _exit, so none of the test's exit
        // handlers or destructors run twice; a failed write cuts the report short.
        std::string text = f();
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(report[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    // The parent's write end must be closed, or read would never see the end once the child exits.
    // If fork failed, the read ends at once and "" comes back.
    close(report[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
    close(report[0]);
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return text;
}

process_result run_process(const std::vector<std::string> &argv)
{
    // Files rather than pipes let the parent wait for the child before reading anything, however
    // much it prints.
    int out = capture_file();
    int err = capture_file();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        exec_or_exit(argv);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    process_result r;
    // A child ended by a signal reports 128 plus its number: SIGKILL (9) gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = captured_text(out);
    r.err = captured_text(err);
    close(out);
    close(err);
    return r;
}

background start_process(const std::vector<std::string> &argv, const std::string &err_path)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Standard error goes to err_path, emptied first, and standard output to /dev/null;
        // standard input stays the test's.
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        exec_or_exit(argv);
    }
    return background{pid, err_path};
}

int wait_program(const background &b)
{
    int status = 0;
    while (waitpid(b.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Any status but 0, including 127 when strace cannot be started, counts as not installed.
bool have_strace() { return run_process({"strace", "-V"}).status == 0; }

std::vector<std::string> under_strace(std::initializer_list<std::string> filters,
                                      const std::string &output)
{
    // -E sets ASAN_OPTIONS in the traced program to the test's own options plus detect_leaks=0.
    // With the variable unset, it becomes ":detect_leaks=0". The filters follow, and the caller
    // appends the program's words.
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> prefix{
        "strace", "-f", "-qq", "-o", output, "-E",
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"};
    prefix.insert(prefix.end(), filters);
    return prefix;
}

#endif

// The C runtime's descriptor calls, on Linux and Windows alike.
capture_std::capture_std()
{
    // Flushing first sends what stdio had buffered to the real streams, not to the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    // The capture files are made before the streams move, and the copies of 1 and 2 are kept so
    // that finish can put the originals back.
    file_out_ = capture_file();
    file_err_ = capture_file();
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    dup2(file_out_, 1);
    dup2(file_err_, 2);
}

void capture_std::finish(std::string &out, std::string &err)
{
    // saved_out_ is -1 once finish has run. A second call, or the destructor after an explicit
    // finish, changes nothing and leaves out and err untouched.
    if (saved_out_ < 0)
        return;
    // Flushed before the streams are put back, so that buffered text still lands in the capture
    // files.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
    out = captured_text(file_out_);
    err = captured_text(file_err_);
    close(file_out_);
    close(file_err_);
}

capture_std::~capture_std()
{
    // What was captured and never fetched is discarded.
    std::string out, err;
    finish(out, err);
}

} // namespace vytest
