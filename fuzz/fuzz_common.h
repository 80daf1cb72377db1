// fuzz_common.h - what the fuzz targets share: a quiet standard error and a
// service home in a temporary directory.
#ifndef VYFUZZ_COMMON_H
#define VYFUZZ_COMMON_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" void __sanitizer_set_report_fd(void *fd);

namespace vyfuzz {

// The library puts its messages on descriptor 2 with write(2); thousands of
// them a second would drown the fuzzer's own output.  Descriptor 2 goes to
// /dev/null once; the sanitizers' reports and the fuzzer's lines (printed
// through the stderr stream) go to a copy of the original descriptor.
inline void quiet_stderr()
{
    int keep = dup(STDERR_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    if (keep < 0 || null_fd < 0)
        return;
    std::fflush(stderr);
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(keep)));
#ifdef __GLIBC__
    stderr->_fileno = keep;
#endif
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
}

// Standard output to /dev/null (the report).
inline void quiet_stdout()
{
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
}

inline std::string &home_root()
{
    static std::string root;
    return root;
}

inline int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Removes the home at a normal exit (a crash leaves it for a look).
inline void remove_home()
{
    if (!home_root().empty())
        nftw(home_root().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A service home: <tmp>/vy/etc/group, <tmp>/kw/bin/libvolkext.so (so that
// the options that need the extension component are accepted), the message
// trace written to /dev/null (so that every message also goes through the
// trace's escaping).  Prefers /dev/shm, where a file write costs no disk.
inline std::string make_home()
{
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string root = std::string(base) + "/vyfuzz.XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    for (const char *d : {"/vy", "/vy/etc", "/vy/etc/group", "/vy/var", "/kw", "/kw/bin"})
        mkdir((root + d).c_str(), 0700);
    int fd = open((root + "/kw/bin/libvolkext.so").c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0)
        close(fd);
    setenv("VY_HOME", (root + "/vy").c_str(), 1);
    setenv("KW_HOME", (root + "/kw").c_str(), 1);
    setenv("VY_MSG_TRACE", "/dev/null", 1);
    home_root() = root;
    std::atexit(remove_home);
    return root;
}

} // namespace vyfuzz

#endif
