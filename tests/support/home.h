// home.h - a service home in a temporary directory for one test, and ways
// to run the command in it: in this process (vy_conf_admin) or as the
// built program.
#ifndef VYTEST_HOME_H
#define VYTEST_HOME_H

#include "process.h"
#include "sys_config.h"
#include "system.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace vytest {

// What one run left behind.
struct run_result {
    int rc;                          // vy_conf_admin's result, or the exit status
    std::string out;                 // standard output
    std::string err;                 // standard error
    std::vector<std::string> trace;  // the lines the run added to the trace
};

// A whole record as bytes, for building test files.
using record = std::vector<unsigned char>;

// The record that a reset writes when there is no old file.
record default_record();
setcnf::sys_config &as_config(record &r);
const setcnf::sys_config &as_config(const record &r);
// r with its life time (-ltime) set to value.
record with_life_time(record r, int value);
std::string as_bytes(const record &r);

// What tells a rewritten file from an untouched one: its inode, times and
// size (all zero when it is missing).
struct file_stamp {
    unsigned long long ino;
    long long mtime_ns;
    long long ctime_ns;
    long long size;
    bool operator==(const file_stamp &) const = default;
};
file_stamp stamp_of(const std::string &path);

class test_home {
public:
    // Makes <tmp>/vy/etc/group and <tmp>/kw, and points VY_HOME, KW_HOME
    // and VY_MSG_TRACE at them.  with_config: write the default record.
    // The paths below are joined with the separator of the code under test
    // (native, system.h), so that they read as its messages name them.
    explicit test_home(bool with_config = true);
    ~test_home();
    test_home(const test_home &) = delete;
    test_home &operator=(const test_home &) = delete;

    const std::string &root() const { return root_; }   // the temporary directory
    const std::string &vy() const { return vy_; }       // VY_HOME
    const std::string &kw() const { return kw_; }       // KW_HOME
    std::string config_path() const;                    // $VY_HOME/etc/group/vysystem.cfg
    std::string trace_path() const;                     // <tmp>/trace.jsonl
    std::string history_path() const;                   // $KW_HOME/var/cmdhis/cmdhis.log

    // The configuration file.
    void write_config(const record &r) const;
    void write_config_bytes(const std::string &bytes) const;
    record read_config() const;

    // vy_conf_admin in this process with "vysetcnf" as argv[0]; standard
    // output and error are captured.
    run_result run(std::initializer_list<std::string> args, bool no_history = false) const;
    run_result run(const std::vector<std::string> &args, bool no_history = false) const;
    // The built command as a child process, with an optional prefix such as
    // {"setpriv", "--reuid=65534", ...}.
    run_result run_program(const std::vector<std::string> &args,
                           const std::vector<std::string> &prefix = {}) const;

    // The built command in the background (process.h), its standard error
    // into err_path.
    background start_program(const std::vector<std::string> &args, const std::string &err_path,
                             const std::vector<std::string> &prefix = {}) const;

    // The extension component ($KW_HOME/bin/libvolkext.so; .dll on Windows).
    void install_extension() const;
    // $VY_HOME/etc/svmode with this text.
    void set_grid_mode(const std::string &text) const;

    std::vector<std::string> trace_lines() const;
    std::vector<std::string> history_lines() const;

private:
    std::string root_;
    std::string vy_;
    std::string kw_;
};

// The configuration file's directory ($VY_HOME/etc/group) and the
// temporary file a write makes beside the file.
std::string group_dir(const test_home &home);
std::string temp_path(const test_home &home);

// Reads a whole file; empty when missing.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
// The names in a directory, sorted.
std::vector<std::string> list_dir(const std::string &path);

} // namespace vytest

#endif
