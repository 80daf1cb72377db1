// process.h - running a program and capturing what it prints.
#ifndef VYTEST_PROCESS_H
#define VYTEST_PROCESS_H

#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vytest {

#if defined(_WIN32)
// The built program of this name beside the running test program (the
// tests are built into the same folder as the commands).
std::string built_program(const std::string &name);
#endif

} // namespace vytest

#if defined(_WIN32)
#define VYSETCNF_BIN ::vytest::built_program("vysetcnf.exe")
#define VYSERVICE_BIN ::vytest::built_program("vyservice.exe")
#endif

namespace vytest {

struct process_result {
    int status; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv (argv[0] looked up in PATH) with the current environment.
// Windows: argv[0] is a program's path, standard input is the null device,
// and CR LF in what it prints reads as LF, as text mode reads it.
process_result run_process(const std::vector<std::string> &argv);

// A program started in the background, with its standard output on the
// null device and its standard error into a file.
struct background {
    pid_t pid;
    std::string err_path;
#if defined(_WIN32)
    void *process = nullptr; // the process's handle, closed by wait_program
#endif
};
background start_process(const std::vector<std::string> &argv, const std::string &err_path);
// Waits for it to end: the exit status, or 128 + signal.
int wait_program(const background &b);

// Whether strace is installed (never on Windows).
bool have_strace();
// The words that run a program under strace -f with these filters and
// injections, its log going to output.  The leak checker of a sanitizer
// build cannot run under ptrace: it is off there.
std::vector<std::string> under_strace(std::initializer_list<std::string> filters,
                                      const std::string &output = "/dev/null");

#if !defined(_WIN32)
// Runs f in a forked child and gives back the text it returns ("" when the
// child ended before it could say anything): for what a test must not do
// to itself, such as closing its standard descriptors, lowering its limits
// or mounting in a namespace of its own.
std::string in_child(const std::function<std::string()> &f);

// In a forked child: replaces the process with argv, or ends it with 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string> &argv);
#endif

// Arguments as a failure message shows them: each in quotes.
std::string quoted(const std::vector<std::string> &args);

// The lines of a text, without their newlines.
std::vector<std::string> split_lines(const std::string &text);

// The files a capture writes to, in each system's form: a new temporary
// file, gone once closed (-1 when none can be made), and the text it holds
// (on Windows as text mode reads it: CR LF as LF).
int capture_file();
std::string captured_text(int fd);

// Captures what the calling code writes to standard output and error.
// Windows: the streams keep their text mode, and CR LF reads back as LF.
class capture_std {
public:
    capture_std();
    ~capture_std();
    // Restores the streams and returns what was written.
    void finish(std::string &out, std::string &err);

private:
    int saved_out_ = -1;
    int saved_err_ = -1;
    int file_out_ = -1;
    int file_err_ = -1;
};

} // namespace vytest

#endif
