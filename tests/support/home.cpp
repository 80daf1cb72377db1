// home.cpp - a service home in a temporary directory for one test.

#include "home.h"

#include "process.h"
#include "system.h"
#include "vyplat.h"
#include "vysetcnf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#if defined(_WIN32)
#include "win32.h"
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace vytest {

namespace {

// A directory that already exists (EEXIST) is accepted, so calling this twice is harmless; any
// other error is reported with ADD_FAILURE, which fails the test but lets it go on.
void make_dir(const std::string &path)
{
    if (!create_dir(path) && errno != EEXIST)
        ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
}

} // namespace

#if defined(_WIN32)

// Opens through the wide path and reads in 64 KiB chunks until fread returns 0; a file that cannot
// be opened yields an empty string.
std::string read_file(const std::string &path)
{
    std::string s;
    if (FILE *f = _wfopen(wide(path).c_str(), L"rb")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// If the file cannot be opened, a non-fatal test failure is recorded and nothing is written.
void write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = _wfopen(wide(path).c_str(), L"wb");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Any attributes at all count, so a directory also exists here.
bool file_exists(const std::string &path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The error_code overload makes a missing directory give an empty list instead of throwing; the
// iterator already leaves out "." and "..", and sorting removes any dependence on enumeration
// order.
std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(wide(path), ec))
        names.push_back(narrow(e.path().filename().wstring()));
    std::sort(names.begin(), names.end());
    return names;
}

#else

// When the open fails, nothing is extracted from the stream, so a missing file reads as an empty
// string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file is truncated, so a shorter record fully replaces a longer old file.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat checks the link itself, so a dangling symlink still counts as existing.
bool file_exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Dropping "." and ".." makes the result match the Windows version.
std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

#endif

// Lets vy_conf_reset write a fresh file in a scratch directory that holds no old file, then reads
// those bytes back; if the directory cannot be made or the reset fails, the result is an empty
// record.
record default_record()
{
#if defined(_WIN32)
    std::string dir = make_temp_dir("vytest-default");
    if (dir.empty())
        return {};
#else
    char dir[] = "/tmp/vytest-default-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {};
#endif
    std::string path = std::string(dir) + native("/vysystem.cfg");
    record r;
    if (vy_conf_reset(path.c_str(), nullptr) == 0) {
        std::string bytes = read_file(path);
        r.assign(bytes.begin(), bytes.end());
    }
    // The scratch directory is removed whether or not the reset succeeded.
    remove_tree(dir);
    return r;
}

// resize zero-fills a short record up to kRecordSize so the cast covers a whole struct; an empty
// record, for example, becomes kRecordSize zero bytes.
setcnf::sys_config &as_config(record &r)
{
    if (r.size() < setcnf::kRecordSize)
        r.resize(setcnf::kRecordSize);
    return *reinterpret_cast<setcnf::sys_config *>(r.data());
}

// This overload cannot grow the record, so the caller must pass one of at least kRecordSize bytes.
const setcnf::sys_config &as_config(const record &r)
{
    return *reinterpret_cast<const setcnf::sys_config *>(r.data());
}

// r is taken by value, so the caller's record is unchanged; the returned copy is grown to full
// size if it was short.
record with_life_time(record r, int value)
{
    as_config(r).life_time = value;
    return r;
}

std::string as_bytes(const record &r) { return std::string(r.begin(), r.end()); }

#if defined(_WIN32)

// FILE_FLAG_BACKUP_SEMANTICS allows directories to be opened, and the share flags keep the stamp
// from blocking other opens; the file index plays the role of the inode.
file_stamp stamp_of(const std::string &path)
{
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    bool ok = GetFileInformationByHandle(h, &info) &&
              GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(h);
    if (!ok)
        return {};
    // Converts FILETIME ticks of 100 ns counted from 1601 to nanoseconds since 1970: ticks one
    // above the constant give 100 ns.
    auto ns = [](long long ticks) { return (ticks - 116444736000000000LL) * 100; };
    ULARGE_INTEGER written;
    written.LowPart = info.ftLastWriteTime.dwLowDateTime;
    written.HighPart = info.ftLastWriteTime.dwHighDateTime;
    return {(static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            ns(static_cast<long long>(written.QuadPart)), ns(basic.ChangeTime.QuadPart),
            (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

#else

// stat follows symlinks, unlike file_exists; a missing path gives the all-zero stamp, and 2 s plus
// 5 ns becomes 2000000005.
file_stamp stamp_of(const std::string &path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, st.st_size};
}

#endif

std::string group_dir(const test_home &home) { return home.vy() + native("/etc/group"); }
std::string temp_path(const test_home &home) { return home.config_path() + ".tmp"; }

// If the temporary directory cannot be made, root_, vy_ and kw_ stay empty and the destructor
// skips the removal.
test_home::test_home(bool with_config)
{
#if defined(_WIN32)
    root_ = make_temp_dir("vytest-home");
    if (root_.empty())
        return;
#else
    char dir[] = "/tmp/vytest-home-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    // mkdtemp creates the directory private to its owner; 0755 lets a program run under another
    // user through a prefix enter it.
    chmod(dir, 0755);
    root_ = dir;
#endif
    vy_ = root_ + native("/vy");
    kw_ = root_ + native("/kw");
    // Parents are made before children because make_dir creates one level at a time.
    make_dir(vy_);
    make_dir(vy_ + native("/etc"));
    make_dir(vy_ + native("/etc/group"));
    make_dir(kw_);
    // These variables are process-wide, so two live test_home objects would overwrite each other's
    // settings.
    set_env("VY_HOME", vy_);
    set_env("KW_HOME", kw_);
    set_env("VY_MSG_TRACE", trace_path());
    if (with_config)
        write_config(default_record());
}

test_home::~test_home()
{
    if (!root_.empty())
        remove_tree(root_);
    // The variables are unset even when setup failed early.
    unset_env("VY_HOME");
    unset_env("KW_HOME");
    unset_env("VY_MSG_TRACE");
}

std::string test_home::config_path() const { return vy_ + native("/etc/group/vysystem.cfg"); }
std::string test_home::trace_path() const { return root_ + native("/trace.jsonl"); }
std::string test_home::history_path() const { return kw_ + native("/var/cmdhis/cmdhis.log"); }

void test_home::write_config(const record &r) const
{
    write_config_bytes(std::string(r.begin(), r.end()));
}

void test_home::write_config_bytes(const std::string &bytes) const
{
    write_file(config_path(), bytes);
#if !defined(_WIN32)
    // The owner-only mode is applied after the write, so it also covers a file that write_file has
    // just created.
    chmod(config_path().c_str(), 0600);
#endif
}

record test_home::read_config() const
{
    std::string bytes = read_file(config_path());
    return record(bytes.begin(), bytes.end());
}

run_result test_home::run(std::initializer_list<std::string> args, bool no_history) const
{
    return run(std::vector<std::string>(args), no_history);
}

// The argv pointers point into words, which must not change until vy_conf_admin returns; the
// trailing null matches the argv of a C main.
run_result test_home::run(const std::vector<std::string> &args, bool no_history) const
{
    std::vector<std::string> words{"vysetcnf"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    conf_control control{};
    control.no_history = no_history ? 1 : 0;

    // Counting the lines first means only lines added by this run end up in r.trace.
    std::size_t before = trace_lines().size();
    run_result r;
    {
        // The capture lives in an inner scope so it has ended before the trace is read back.
        capture_std capture;
        r.rc = vy_conf_admin(static_cast<int>(words.size()), argv.data(), &control);
        capture.finish(r.out, r.err);
    }
    std::vector<std::string> lines = trace_lines();
    // min keeps the slice start inside the vector if the trace file shrank or vanished during the
    // run.
    r.trace.assign(lines.begin() + static_cast<long>(std::min(before, lines.size())), lines.end());
    return r;
}

run_result test_home::run_program(const std::vector<std::string> &args,
                                  const std::vector<std::string> &prefix) const
{
    std::vector<std::string> argv = prefix;
    argv.push_back(VYSETCNF_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    std::size_t before = trace_lines().size();
    process_result p = run_process(argv);
    // The child's exit status takes the place of vy_conf_admin's result, and the trace is sliced
    // the same way as in run.
    run_result r{p.status, p.out, p.err, {}};
    std::vector<std::string> lines = trace_lines();
    r.trace.assign(lines.begin() + static_cast<long>(std::min(before, lines.size())), lines.end());
    return r;
}

background test_home::start_program(const std::vector<std::string> &args,
                                    const std::string &err_path,
                                    const std::vector<std::string> &prefix) const
{
    std::vector<std::string> argv = prefix;
    argv.push_back(VYSETCNF_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return start_process(argv, err_path);
}

void test_home::install_extension() const
{
    // write_file does not create parent directories, so bin is made first; the extension is
    // written as an empty file.
    make_dir(kw_ + native("/bin"));
    write_file(kw_ + native("/bin/") + VYP_EXTENSION_NAME, "");
}

void test_home::set_grid_mode(const std::string &text) const
{
    write_file(vy_ + native("/etc/svmode"), text);
}

// The trace is reread on each call; a missing trace gives no lines.
std::vector<std::string> test_home::trace_lines() const
{
    return split_lines(read_file(trace_path()));
}

std::vector<std::string> test_home::history_lines() const
{
    return split_lines(read_file(history_path()));
}

} // namespace vytest
