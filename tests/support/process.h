// process.h - running a program and capturing what it prints.
#ifndef VYTEST_PROCESS_H
#define VYTEST_PROCESS_H

#include <string>
#include <vector>

namespace vytest {

struct process_result {
    int status; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv (argv[0] looked up in PATH) with the current environment.
process_result run_process(const std::vector<std::string> &argv);

// In a forked child: replaces the process with argv, or ends it with 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string> &argv);

// The lines of a text, without their newlines.
std::vector<std::string> split_lines(const std::string &text);

// Captures what the calling code writes to standard output and error.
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
