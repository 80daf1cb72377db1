// The Windows side of the platform layer: wide-character calls with UTF-8
// paths inside, descriptors of the C runtime over the system's handles.
//
// - Every open shares reading, writing and deleting, so that the file can be
//   replaced while it is open; vyp_lock takes LockFileEx on one byte far
//   beyond any file's data, so that it works like flock: advisory, between
//   processes and between opens, and readers are not blocked.  Only a
//   directory held by vyp_open_directory and its kin is not shared for
//   deleting, so that it stays where it is while the levels under it are
//   made.
// - A replacement is one rename, so that the name never stands without a
//   file: by handle with POSIX semantics where the system has it (the old
//   file may be open elsewhere), else MoveFileExW, tried again for a
//   bounded time while another program has the old file open.  The old
//   file's owner, DACL and attributes are put on the new one before
//   (vyp_keep_access).  A new file appears with MoveFileExW without
//   replacing.  There is no directory to force.
// - Identity is the volume serial number and the file id, with the size and
//   the last-write and change times.
// - Error numbers are the C runtime's; a sharing violation or a lock
//   conflict is EBUSY (EWOULDBLOCK from vyp_lock).
// - Standard output and error keep the C runtime's text mode (CR LF);
//   everything opened here is binary.
// Nothing here runs at load time.

#include "vyplat.h"

#include "seam.h"

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

using vyseam::allowed;
using vyseam::faulted;

namespace {

SRWLOCK entry_lock = SRWLOCK_INIT;

// The byte that vyp_lock locks: far beyond any file's data.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// The C runtime's error number of a system error.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
    }
}

int fail_with(DWORD error)
{
    errno = errno_of(error);
    return -1;
}

// A UTF-8 path as the wide text the system takes, in the long form
// (\\?\) when it is absolute, so that paths longer than 260 characters work
// without the system's limit.  Null with errno on failure; free() it.
wchar_t *wide_path(const char *path);

// The same, made absolute first: the replacement calls take full paths.
wchar_t *full_wide_path(const char *path)
{
    wchar_t *w = wide_path(path);
    if (w == nullptr)
        return nullptr;
    DWORD n = GetFullPathNameW(w, 0, nullptr, nullptr);
    auto *full = n > 0 ? static_cast<wchar_t *>(std::malloc(n * sizeof(wchar_t))) : nullptr;
    if (full == nullptr || GetFullPathNameW(w, n, full, nullptr) == 0) {
        std::free(full);
        return w; // as given: the call reports what is wrong with it
    }
    std::free(w);
    return full;
}

wchar_t *wide_path(const char *path)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto *text = static_cast<wchar_t *>(std::malloc(static_cast<size_t>(n) * sizeof(wchar_t)));
    if (text == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, 0, path, -1, text, n);
    for (wchar_t *p = text; *p; ++p)
        if (*p == L'/')
            *p = L'\\';
    bool drive = ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
                 text[1] == L':' && text[2] == L'\\';
    if (!drive || n < MAX_PATH)
        return text;
    auto *longer = static_cast<wchar_t *>(std::malloc((static_cast<size_t>(n) + 4) * sizeof(wchar_t)));
    if (longer == nullptr) {
        std::free(text);
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(longer, L"\\\\?\\", 4 * sizeof(wchar_t));
    std::memcpy(longer + 4, text, static_cast<size_t>(n) * sizeof(wchar_t));
    std::free(text);
    return longer;
}

// A path converted for one call, released with it.
class wpath {
public:
    explicit wpath(const char *path, bool full = false)
        : text_(full ? full_wide_path(path) : wide_path(path))
    {
    }
    ~wpath() { std::free(text_); }
    wpath(const wpath &) = delete;
    wpath &operator=(const wpath &) = delete;
    explicit operator bool() const { return text_ != nullptr; }
    const wchar_t *get() const { return text_; }

private:
    wchar_t *text_;
};

// 0 when the call succeeded, else -1 with errno from the system's error.
int done(BOOL ok) { return ok ? 0 : fail_with(GetLastError()); }

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A descriptor of the C runtime over a handle, never 0, 1 or 2.
int descriptor_of(HANDLE h, int crt_flags)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return -1;
    }
    if (fd <= 2) {
        // A standard descriptor was closed: keep the file off its number.
        int moved = -1;
        int held[3];
        int count = 0;
        while (count < 3) {
            moved = _dup(fd);
            if (moved < 0 || moved > 2)
                break;
            held[count++] = moved;
        }
        for (int i = 0; i < count; ++i)
            _close(held[i]);
        _close(fd);
        fd = moved;
    }
    return fd;
}

// A directory held for the calls "in" it (vyp_open_directory and its
// kin): shared for reading and writing but not for deleting, so that while
// it is held it cannot be renamed, removed or replaced by a link, and a
// path through it keeps leading through it.  follow: whether a final
// reparse point is followed; where it is not, one counts as no directory.
int hold_directory(const wchar_t *path, bool follow)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail_with(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        return fail_with(err);
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        errno = ENOTDIR;
        return -1;
    }
    return descriptor_of(h, _O_RDONLY);
}

// The full path of name in the directory held as dir_fd, by that
// directory's own path.  Null with errno on failure; free() it.
wchar_t *path_in(int dir_fd, const char *name)
{
    HANDLE h = handle_of(dir_fd);
    DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
    if (n == 0) {
        fail_with(GetLastError());
        return nullptr;
    }
    wchar_t *wname = wide_path(name);
    if (wname == nullptr)
        return nullptr;
    std::size_t room = n + 1 + std::wcslen(wname) + 1;
    auto *out = static_cast<wchar_t *>(std::malloc(room * sizeof(wchar_t)));
    DWORD got = out != nullptr ? GetFinalPathNameByHandleW(h, out, n, FILE_NAME_NORMALIZED) : 0;
    if (out == nullptr || got == 0 || got >= n) {
        DWORD err = out == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                    : got == 0     ? GetLastError()
                                   : ERROR_FILENAME_EXCED_RANGE; // it grew meanwhile
        std::free(out);
        std::free(wname);
        fail_with(err);
        return nullptr;
    }
    if (out[got - 1] != L'\\')
        out[got++] = L'\\';
    std::memcpy(out + got, wname, (std::wcslen(wname) + 1) * sizeof(wchar_t));
    std::free(wname);
    return out;
}

int64_t unix_ns(const LARGE_INTEGER &t)
{
    // 100-ns ticks since 1601 to ns since 1970.
    return (t.QuadPart - 116444736000000000LL) * 100;
}

int64_t unix_ns(const FILETIME &t)
{
    LARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = static_cast<LONG>(t.dwHighDateTime);
    return unix_ns(v);
}

int stat_handle(HANDLE h, vyp_stat_t *out, bool describe_link)
{
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(h, &info) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return fail_with(GetLastError());
    bool dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    DWORD type = GetFileType(h);
    out->dev = info.dwVolumeSerialNumber;
    out->ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out->size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    out->uid = 0;
    out->gid = 0;
    out->mtime_ns = unix_ns(info.ftLastWriteTime);
    out->ctime_ns = unix_ns(basic.ChangeTime);
    out->is_dir = dir ? 1 : 0;
    out->is_link = describe_link && link ? 1 : 0;
    out->is_regular = !dir && !out->is_link && type == FILE_TYPE_DISK ? 1 : 0;
    return 0;
}

// The status of a path, the final link followed or not.
int stat_path(const char *path, vyp_stat_t *out, bool follow)
{
    wchar_t *w = wide_path(path);
    if (w == nullptr)
        return -1;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    std::free(w);
    if (h == INVALID_HANDLE_VALUE)
        return fail_with(GetLastError());
    int r = stat_handle(h, out, !follow);
    DWORD err = GetLastError();
    CloseHandle(h);
    SetLastError(err);
    return r;
}

DWORD disposition_of(int flags)
{
    bool create = (flags & VYP_O_CREAT) != 0;
    bool excl = (flags & VYP_O_EXCL) != 0;
    bool trunc = (flags & VYP_O_TRUNC) != 0;
    if (create && excl)
        return CREATE_NEW;
    if (create)
        return trunc ? CREATE_ALWAYS : OPEN_ALWAYS;
    return trunc ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// How long a replacement waits for another program to let go of the old
// file (a reader, a command that finds it locked and closes it), and the
// longest pause between two tries.
constexpr DWORD kReplaceWaitMs = 3000;
constexpr DWORD kReplacePauseMs = 20;

// The attributes that a replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// FileRenameInfoEx and its flags (the headers declare them only for newer
// systems than the oldest this build runs on).
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1; // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;  // FILE_RENAME_FLAG_POSIX_SEMANTICS

// A full path in the form that takes no limit on its length.  free() it.
wchar_t *verbatim_path(const wchar_t *full)
{
    if (std::wcsncmp(full, L"\\\\?\\", 4) == 0 || !(full[0] && full[1] == L':'))
        return _wcsdup(full);
    std::size_t n = std::wcslen(full);
    auto *text = static_cast<wchar_t *>(std::malloc((n + 5) * sizeof(wchar_t)));
    if (text != nullptr) {
        std::memcpy(text, L"\\\\?\\", 4 * sizeof(wchar_t));
        std::memcpy(text + 4, full, (n + 1) * sizeof(wchar_t));
    }
    return text;
}

// The rename with POSIX semantics, by a handle of from: the old file may
// be open elsewhere (shared for deleting) and is replaced all the same.
// FALSE with the system's error when it fails or the system lacks it.
BOOL rename_posix(const wchar_t *from, const wchar_t *to)
{
    wchar_t *target = verbatim_path(to);
    if (target == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::size_t bytes = std::wcslen(target) * sizeof(wchar_t);
    std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t);
    auto *info = static_cast<FILE_RENAME_INFO *>(std::calloc(1, size));
    HANDLE h = INVALID_HANDLE_VALUE;
    BOOL ok = FALSE;
    if (info == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } else {
        h = CreateFileW(from, DELETE | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (h != INVALID_HANDLE_VALUE) {
        info->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
        info->FileNameLength = static_cast<DWORD>(bytes);
        std::memcpy(info->FileName, target, bytes);
        ok = SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(size));
    }
    DWORD err = GetLastError();
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    std::free(info);
    std::free(target);
    SetLastError(err);
    return ok;
}

// One try at replacing to with from: the rename with POSIX semantics, or
// where the system (or its file system) lacks it, MoveFileExW, which fails
// while the old file is open.
BOOL replace_once(const wchar_t *from, const wchar_t *to)
{
    if (rename_posix(from, to))
        return TRUE;
    DWORD err = GetLastError();
    if (err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED &&
        err != ERROR_INVALID_FUNCTION && err != ERROR_CALL_NOT_IMPLEMENTED)
        return FALSE;
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// The errors of a replacement that last only while another program has the
// old file open.
bool target_held_elsewhere(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION;
}

// A file's security descriptor, the parts asked for, read through a handle.
class security {
public:
    security(HANDLE h, SECURITY_INFORMATION what)
    {
        DWORD need = 0;
        GetKernelObjectSecurity(h, what, nullptr, 0, &need);
        if (need == 0)
            return;
        sd_ = std::malloc(need);
        if (sd_ == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        } else if (!GetKernelObjectSecurity(h, what, sd_, need, &need)) {
            std::free(sd_);
            sd_ = nullptr;
        }
    }
    ~security() { std::free(sd_); }
    security(const security &) = delete;
    security &operator=(const security &) = delete;
    explicit operator bool() const { return sd_ != nullptr; }
    PSECURITY_DESCRIPTOR get() const { return sd_; }

    bool same_owner_as(const security &other) const
    {
        return same_sid(owner(), other.owner()) && same_sid(group(), other.group());
    }
    // How its DACL is set on another file: protected from inheritance, or not.
    SECURITY_INFORMATION dacl_information() const
    {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(sd_, &control, &revision);
        return DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
    }

private:
    PSID owner() const
    {
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorOwner(sd_, &sid, &defaulted);
        return sid;
    }
    PSID group() const
    {
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorGroup(sd_, &sid, &defaulted);
        return sid;
    }
    static bool same_sid(PSID a, PSID b)
    {
        return (a == nullptr || b == nullptr) ? a == b : EqualSid(a, b) != FALSE;
    }

    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

} // namespace

extern "C" {

int vyp_open(const char *path, int flags, int /*create_mode: the directory's ACL decides*/)
{
    if (faulted(VYP_CALL_OPEN))
        return -1;
    DWORD access = 0;
    if (flags & VYP_O_READ)
        access |= GENERIC_READ;
    if (flags & VYP_O_WRITE)
        access |= (flags & VYP_O_APPEND) ? FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (flags & VYP_O_DIRECTORY)
        attributes |= FILE_FLAG_BACKUP_SEMANTICS;
    if (flags & VYP_O_NOFOLLOW)
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    wchar_t *w = wide_path(path);
    if (w == nullptr)
        return -1;
    HANDLE h = CreateFileW(w, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition_of(flags), attributes, nullptr);
    std::free(w);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        // A directory asked for as a file.
        if (err == ERROR_ACCESS_DENIED && !(flags & VYP_O_DIRECTORY)) {
            vyp_stat_t st;
            if (stat_path(path, &st, true) == 0 && st.is_dir) {
                errno = EISDIR;
                return -1;
            }
        }
        return fail_with(err);
    }
    if (flags & VYP_O_NOFOLLOW) {
        vyp_stat_t st;
        if (stat_handle(h, &st, true) == 0 && st.is_link) {
            CloseHandle(h);
            errno = ELOOP;
            return -1;
        }
    }
    int crt = (flags & VYP_O_RDWR) == VYP_O_READ ? _O_RDONLY
              : (flags & VYP_O_RDWR) == VYP_O_WRITE ? _O_WRONLY
                                                    : _O_RDWR;
    return descriptor_of(h, crt);
}

int vyp_close(int fd)
{
    if (faulted(VYP_CALL_CLOSE))
        return -1;
    return _close(fd);
}

int vyp_lock(int fd, int mode)
{
    if (faulted(VYP_CALL_LOCK))
        return -1;
    HANDLE h = handle_of(fd);
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if ((mode & 3) == VYP_LOCK_UN) {
        if (!UnlockFileEx(h, 0, 1, 0, &at))
            return fail_with(GetLastError());
        return 0;
    }
    DWORD how = (mode & 3) == VYP_LOCK_EX ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (mode & VYP_LOCK_NB)
        how |= LOCKFILE_FAIL_IMMEDIATELY;
    if (!LockFileEx(h, how, 0, 1, 0, &at)) {
        DWORD err = GetLastError();
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
            errno = EWOULDBLOCK;
            return -1;
        }
        return fail_with(err);
    }
    return 0;
}

int vyp_fstat(int fd, vyp_stat_t *st)
{
    if (faulted(VYP_CALL_FSTAT))
        return -1;
    return stat_handle(handle_of(fd), st, false);
}

int vyp_stat(const char *path, vyp_stat_t *st)
{
    if (faulted(VYP_CALL_STAT))
        return -1;
    return stat_path(path, st, true);
}

int vyp_lstat(const char *path, vyp_stat_t *st)
{
    if (faulted(VYP_CALL_LSTAT))
        return -1;
    return stat_path(path, st, false);
}

long vyp_read(int fd, void *buf, size_t count)
{
    if (faulted(VYP_CALL_READ))
        return -1;
    count = allowed(VYP_CALL_READ, count);
    if (count > 0x7fffffff)
        count = 0x7fffffff;
    return _read(fd, buf, static_cast<unsigned>(count));
}

long vyp_pread(int fd, void *buf, size_t count, int64_t offset)
{
    if (faulted(VYP_CALL_PREAD))
        return -1;
    count = allowed(VYP_CALL_PREAD, count);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_of(fd), buf, static_cast<DWORD>(count), &got, &at)) {
        DWORD err = GetLastError();
        if (err == ERROR_HANDLE_EOF)
            return 0;
        return fail_with(err);
    }
    return static_cast<long>(got);
}

long vyp_pwrite(int fd, const void *buf, size_t count, int64_t offset)
{
    if (faulted(VYP_CALL_PWRITE))
        return -1;
    count = allowed(VYP_CALL_PWRITE, count);
    if (count > 0x7fffffff)
        count = 0x7fffffff;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    if (!WriteFile(handle_of(fd), buf, static_cast<DWORD>(count), &put, &at))
        return fail_with(GetLastError());
    return static_cast<long>(put);
}

long vyp_write(int fd, const void *buf, size_t count)
{
    if (faulted(VYP_CALL_WRITE))
        return -1;
    count = allowed(VYP_CALL_WRITE, count);
    if (count > 0x7fffffff)
        count = 0x7fffffff;
    // Through the C runtime, so that standard output and error keep their
    // text mode; files opened here are binary.
    return _write(fd, buf, static_cast<unsigned>(count));
}

int vyp_fsync(int fd)
{
    if (faulted(VYP_CALL_FSYNC))
        return -1;
    if (!FlushFileBuffers(handle_of(fd)))
        return fail_with(GetLastError());
    return 0;
}

int vyp_ftruncate(int fd, int64_t size)
{
    if (faulted(VYP_CALL_FTRUNCATE))
        return -1;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end))
        return fail_with(GetLastError());
    return 0;
}

int vyp_rename(const char *from, const char *to)
{
    if (faulted(VYP_CALL_RENAME))
        return -1;
    wpath wfrom(from, true), wto(to, true);
    if (!wfrom || !wto)
        return -1;
    DWORD waited = 0;
    for (DWORD pause = 1;; pause = pause < kReplacePauseMs ? pause * 2 : kReplacePauseMs) {
        if (replace_once(wfrom.get(), wto.get()))
            return 0;
        DWORD err = GetLastError();
        if (!target_held_elsewhere(err) || waited >= kReplaceWaitMs)
            return fail_with(err);
        Sleep(pause);
        waited += pause;
    }
}

int vyp_rename_noreplace(const char *from, const char *to)
{
    if (faulted(VYP_CALL_RENAME))
        return -1;
    wpath wfrom(from, true), wto(to, true);
    if (!wfrom || !wto)
        return -1;
    return done(MoveFileExW(wfrom.get(), wto.get(), MOVEFILE_WRITE_THROUGH));
}

int vyp_unlink(const char *path)
{
    if (faulted(VYP_CALL_UNLINK))
        return -1;
    wpath w(path);
    return w ? done(DeleteFileW(w.get())) : -1;
}

int vyp_access_write(const char *path)
{
    if (faulted(VYP_CALL_ACCESS))
        return -1;
    wpath w(path);
    return w ? _waccess(w.get(), 2) : -1;
}

int vyp_mkdir(const char *path)
{
    if (faulted(VYP_CALL_MKDIR))
        return -1;
    wpath w(path);
    return w ? done(CreateDirectoryW(w.get(), nullptr)) : -1;
}

int vyp_open_directory(const char *path)
{
    if (faulted(VYP_CALL_OPEN_DIRECTORY))
        return -1;
    wpath w(path);
    return w ? hold_directory(w.get(), true) : -1;
}

int vyp_mkdir_at(int dir_fd, const char *name)
{
    if (faulted(VYP_CALL_MKDIR_AT))
        return -1;
    wchar_t *w = path_in(dir_fd, name);
    if (w == nullptr)
        return -1;
    int r = done(CreateDirectoryW(w, nullptr));
    std::free(w);
    return r;
}

int vyp_open_directory_at(int dir_fd, const char *name)
{
    if (faulted(VYP_CALL_OPEN_DIRECTORY_AT))
        return -1;
    wchar_t *w = path_in(dir_fd, name);
    if (w == nullptr)
        return -1;
    int fd = hold_directory(w, false);
    std::free(w);
    return fd;
}

int vyp_keep_access(int fd, int old_fd, const vyp_stat_t *)
{
    HANDLE from = handle_of(old_fd), to = handle_of(fd);
    constexpr SECURITY_INFORMATION kOwner = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    security old_sd(from, kOwner | DACL_SECURITY_INFORMATION), new_sd(to, kOwner);
    if (!old_sd || !new_sd)
        return fail_with(GetLastError());
    bool same_owner = old_sd.same_owner_as(new_sd);
    // The descriptor is changed through a handle of its own that may do it.
    HANDLE h = ReOpenFile(to, WRITE_DAC | (same_owner ? 0 : WRITE_OWNER),
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (h == INVALID_HANDLE_VALUE)
        return fail_with(GetLastError());
    BOOL ok = TRUE;
    if (!same_owner) {
        if (faulted(VYP_CALL_FCHOWN)) {
            CloseHandle(h);
            return -1;
        }
        ok = SetKernelObjectSecurity(h, kOwner, old_sd.get());
    }
    if (ok && faulted(VYP_CALL_FCHMOD)) {
        CloseHandle(h);
        return -1;
    }
    if (ok)
        ok = SetKernelObjectSecurity(h, old_sd.dacl_information(), old_sd.get());
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok)
        return fail_with(err);
    // The attributes a user sets (hidden, system, archive, …).
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic))
        return fail_with(GetLastError());
    FILE_BASIC_INFO kept{}; // times 0: left as they are
    kept.FileAttributes = basic.FileAttributes & kKeptAttributes;
    if (kept.FileAttributes == 0)
        kept.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return done(SetFileInformationByHandle(to, FileBasicInfo, &kept, sizeof kept));
}

// What a symbolic link leads to, as the final path of the file it names
// (the link must lead to an existing file).
long vyp_readlink(const char *path, char *out, size_t size)
{
    if (faulted(VYP_CALL_READLINK))
        return -1;
    wchar_t *w = wide_path(path);
    if (w == nullptr)
        return -1;
    HANDLE h = CreateFileW(w, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::free(w);
    if (h == INVALID_HANDLE_VALUE)
        return fail_with(GetLastError());
    wchar_t final_path[32768];
    DWORD n = GetFinalPathNameByHandleW(h, final_path, 32768, FILE_NAME_NORMALIZED);
    DWORD err = GetLastError();
    CloseHandle(h);
    if (n == 0 || n >= 32768)
        return fail_with(n == 0 ? err : ERROR_FILENAME_EXCED_RANGE);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, final_path, -1, out, static_cast<int>(size),
                                    nullptr, nullptr);
    if (bytes <= 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return bytes - 1;
}

void *vyp_map_shared(int fd, size_t length)
{
    if (faulted(VYP_CALL_MMAP))
        return nullptr;
    HANDLE mapping = CreateFileMappingW(handle_of(fd), nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(length), nullptr);
    if (mapping == nullptr) {
        fail_with(GetLastError());
        return nullptr;
    }
    void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, length);
    DWORD err = GetLastError();
    CloseHandle(mapping); // the view keeps the mapping
    if (view == nullptr)
        fail_with(err);
    return view;
}

int vyp_unmap(void *addr, size_t)
{
    if (faulted(VYP_CALL_MUNMAP))
        return -1;
    if (!UnmapViewOfFile(addr))
        return fail_with(GetLastError());
    return 0;
}

int vyp_path_join(char *out, size_t room, const char *dir, const char *name)
{
    size_t a = std::strlen(dir);
    size_t b = std::strlen(name);
    if (a + 1 + b + 1 > room) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(out, dir, a);
    out[a] = VYP_PATH_SEP;
    std::memcpy(out + a + 1, name, b + 1);
    return 0;
}

// There is no directory to force: a rename is durable once done.
int vyp_sync_directory(const char * /*dir*/)
{
    return 0;
}

// No file-size signal here: a write past a quota fails with its error.
void vyp_ignore_file_size_signal(void) {}

void vyp_guard_standard_fds(void)
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2)
            continue;
        // Read-only, as on the other side: a write there fails.
        int nul = _open("NUL", _O_RDONLY | _O_BINARY);
        if (nul >= 0 && nul != fd) {
            _dup2(nul, fd);
            _close(nul);
        }
    }
}

void vyp_entry_lock(void) { AcquireSRWLockExclusive(&entry_lock); }
void vyp_entry_unlock(void) { ReleaseSRWLockExclusive(&entry_lock); }

// The environment in UTF-8.  The few names the family reads each keep
// their text for the life of the process, as getenv's would: a value read
// again is the same text, and a changed one gets a new text, so that what
// an earlier call gave stays valid.
const char *vyp_getenv(const char *name)
{
    struct slot {
        char name[32];
        char *value;
    };
    static slot slots[8];
    wchar_t wname[64];
    if (std::strlen(name) >= sizeof slots[0].name ||
        MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, 64) <= 0)
        return nullptr;
    wchar_t wvalue[32768];
    DWORD wn = GetEnvironmentVariableW(wname, wvalue, 32768);
    if (wn == 0 || wn >= 32768)
        return nullptr;
    char value[3 * 32768];
    if (WideCharToMultiByte(CP_UTF8, 0, wvalue, -1, value, sizeof value, nullptr, nullptr) <= 0)
        return nullptr;
    slot *s = nullptr;
    for (slot &candidate : slots) {
        if (candidate.value != nullptr && std::strcmp(candidate.name, name) == 0) {
            s = &candidate;
            break;
        }
        if (candidate.value == nullptr && s == nullptr)
            s = &candidate;
    }
    if (s == nullptr)
        return nullptr;
    if (s->value != nullptr && std::strcmp(s->value, value) == 0)
        return s->value;
    char *copy = _strdup(value);
    if (copy == nullptr)
        return nullptr;
    std::strcpy(s->name, name);
    s->value = copy; // an earlier text stays where it is
    return copy;
}

long vyp_getpid(void) { return static_cast<long>(GetCurrentProcessId()); }
long vyp_getuid(void) { return 0; }
long vyp_geteuid(void) { return 0; }

void vyp_now(int64_t *seconds, int *millis)
{
    if (vyseam::clock_fixed(seconds, millis))
        return;
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    int64_t ns = unix_ns(ft);
    *seconds = ns / 1000000000;
    *millis = static_cast<int>(ns / 1000000 % 1000);
}

void vyp_sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

int64_t vyp_monotonic_ms(void) { return static_cast<int64_t>(GetTickCount64()); }

const char *vyp_strerror(int err) { return std::strerror(err); }

} // extern "C"
