// system.cpp - what the tests ask of the system, on Linux and on Windows.

#include "system.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#include <direct.h>
#include <io.h>
#include <process.h>
#include "win32.h"
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace vytest {

namespace fs = std::filesystem;

// Rewrites only forward slashes, and only where kSep differs: "a/b" becomes "a\b" on Windows and
// is unchanged on Linux.
std::string native(std::string path)
{
    if (kSep != '/')
        for (char &c : path)
            if (c == '/')
                c = kSep;
    return path;
}

#if defined(_WIN32)

// Converts in two passes. With a length of -1, the first call counts the terminating null, the
// second fills the buffer, and resize drops the null, so "ab" gives n = 3 and a result of length
// 2. A failed conversion returns an empty string.
std::wstring wide(const std::string &text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
}

std::string narrow(const std::wstring &text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

// Building the path from wide text keeps UTF-8 names from being read in the narrow code page.
fs::path fs_path(const std::string &path) { return fs::path(wide(path)); }

bool create_dir(const std::string &path) { return _wmkdir(wide(path).c_str()) == 0; }

bool remove_file(const std::string &path) { return _wunlink(wide(path).c_str()) == 0; }

void set_env(const std::string &name, const std::string &value)
{
    // The C runtime's copy (which an empty value would remove), then the
    // system's, which the platform layer reads and children inherit.
    _wputenv_s(wide(name).c_str(), wide(value).c_str());
    SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

// An empty value removes the C runtime's copy, and a null value removes the system's copy.
void unset_env(const std::string &name)
{
    _wputenv_s(wide(name).c_str(), L"");
    SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

std::string current_dir()
{
    wchar_t buf[32768];
    // 32768 wide characters is room for a long path; a failure gives an empty string.
    return _wgetcwd(buf, 32768) != nullptr ? narrow(buf) : std::string();
}

bool change_dir(const std::string &path) { return _wchdir(wide(path).c_str()) == 0; }

long process_id() { return static_cast<long>(GetCurrentProcessId()); }
long user_id() { return 0; }

// FILETIME counts 100 ns ticks from 1601, and the constant added is the number of ticks up to the
// Unix epoch. For seconds = 1000000000, the ticks are 10^16 + 116444736000000000 =
// 126444736000000000. Backup semantics lets directories be opened too, and the creation time is
// left as it was.
bool set_file_time(const std::string &path, long long seconds)
{
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<unsigned long long>(seconds) * 10000000ULL + 116444736000000000ULL;
    FILETIME t{ticks.LowPart, ticks.HighPart};
    BOOL ok = SetFileTime(h, nullptr, &t, &t);
    CloseHandle(h);
    return ok != 0;
}

void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

bool rename_over(const std::string &from, const std::string &to)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool make_hard_link(const std::string &existing, const std::string &name)
{
    return CreateHardLinkW(wide(name).c_str(), wide(existing).c_str(), nullptr) != 0;
}

std::size_t open_handle_count()
{
    DWORD count = 0;
    // On failure a test failure is recorded and the count returned is 0.
    if (!GetProcessHandleCount(GetCurrentProcess(), &count))
        ADD_FAILURE() << "GetProcessHandleCount: error " << GetLastError();
    return count;
}

#else

fs::path fs_path(const std::string &path) { return fs::path(path); }

bool create_dir(const std::string &path) { return mkdir(path.c_str(), 0755) == 0; }

bool remove_file(const std::string &path) { return unlink(path.c_str()) == 0; }

void set_env(const std::string &name, const std::string &value)
{
    setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string &name) { unsetenv(name.c_str()); }

std::string current_dir()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

bool change_dir(const std::string &path) { return chdir(path.c_str()) == 0; }

long process_id() { return static_cast<long>(getpid()); }
long user_id() { return static_cast<long>(getuid()); }

bool set_file_time(const std::string &path, long long seconds)
{
    // Sets the access time and the modification time both to whole seconds. The flag 0 follows a
    // symbolic link to its target.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

void sleep_ms(int ms)
{
    // 1500 ms becomes {1, 500000000}. nanosleep writes the remaining time back into ts, so a retry
    // after EINTR sleeps only what is left.
    struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool rename_over(const std::string &from, const std::string &to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

bool make_hard_link(const std::string &existing, const std::string &name)
{
    return link(existing.c_str(), name.c_str()) == 0;
}

std::size_t open_handle_count()
{
    std::size_t n = 0;
    std::error_code ec;
    // Counts the entries under /proc/self/fd, which include the descriptor this iteration holds
    // open. The first error stops the count early.
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

#endif

#if defined(_WIN32)

namespace {

// What can be removed of a tree; what cannot (a file still mapped, say) is
// left, without a retry.
void remove_wide_tree(const std::wstring &path)
{
    // A path whose attributes cannot be read is taken to be missing.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Only real directories are entered. A reparse point such as a junction is removed as one
    // entry, so its target's contents are left alone.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                // Skipping "." and ".." keeps the recursion from re-entering the same directory or
                // climbing to its parent.
                if (name != L"." && name != L"..")
                    remove_wide_tree(path + L"\\" + name);
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        // If anything inside could not be removed, this fails and the directory stays.
        RemoveDirectoryW(path.c_str());
        return;
    }
    // The read-only attribute is cleared first because DeleteFileW refuses read-only files.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
}

} // namespace

void remove_tree(const std::string &path) { remove_wide_tree(wide(path)); }

#else

void remove_tree(const std::string &path)
{
    std::error_code ec;
    // The error_code overload turns a missing path or a failure into a silent no-op instead of an
    // exception.
    fs::remove_all(fs_path(path), ec);
}

#endif

// Names are <prefix>-<pid>-<counter>, for example "vy-42-0" on the first call in process 42. The
// static atomic counter separates calls within one process, and the pid separates processes.
// EEXIST moves on to the next counter value for up to 1000 tries; any other errno from create_dir
// ends the search with a failure.
std::string make_temp_dir(const std::string &prefix)
{
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        ADD_FAILURE() << "no temporary directory: " << ec.message();
        return "";
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = prefix + "-" + std::to_string(process_id()) + "-" +
                           std::to_string(counter++);
#if defined(_WIN32)
        // The name is joined in wide form so a UTF-8 prefix stays intact, then converted back to
        // UTF-8.
        std::string dir = narrow((base / wide(name)).wstring());
#else
        std::string dir = (base / name).string();
#endif
        if (create_dir(dir))
            return dir;
        if (errno != EEXIST) {
            ADD_FAILURE() << "cannot make " << dir << ": " << std::strerror(errno);
            return "";
        }
    }
    ADD_FAILURE() << "no free name for a temporary directory under " << base.string();
    return "";
}

} // namespace vytest
