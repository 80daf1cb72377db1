// process_win32.cpp - running a program and capturing what it prints, on
// Windows: CreateProcessW with redirected handles instead of fork and exec,
// and the temporary files that capture this process's streams.

#include "process.h"
#include "system.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <sys/stat.h>

namespace vytest {

namespace {

// A command line word as the C runtime of the child splits it again.
std::wstring command_word(const std::wstring &arg)
{
    // A word that is not empty and has no blank or quote passes as it is. Anything else is quoted,
    // so "" stands for an empty word.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring q = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            // Backslashes at the end are doubled, so the closing quote is not read as escaped.
            q.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Before a quote, the backslashes are doubled and one more escapes the quote itself.
            // Elsewhere, backslashes are literal and kept as they are.
            q.append(backslashes * 2 + 1, L'\\');
        } else {
            q.append(backslashes, L'\\');
        }
        q.push_back(*it);
    }
    q.push_back(L'"');
    return q;
}

// One start at a time: the handles made inheritable for one child must not
// reach another.
std::mutex spawn_lock;

// Returns an inheritable copy, leaving the original as it was. It gives nullptr for a null or
// invalid handle or a failed copy, and STARTUPINFO then passes no handle for that stream.
HANDLE inheritable(HANDLE h)
{
    HANDLE copy = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

std::wstring unique_temp_path(const wchar_t *prefix)
{
    static std::atomic<unsigned> counter{0};
    wchar_t dir[MAX_PATH + 1];
    // GetTempPathW gives the folder with its trailing backslash and its length, or 0 on failure,
    // when the current folder is used instead.
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    std::wstring base = n > 0 ? std::wstring(dir, n) : std::wstring(L".\\");
    // The process id separates test programs and the atomic counter separates calls, so the third
    // name in process 4321 ends "-4321-2".
    return base + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++);
}

// A temporary file that goes when its last handle is closed.
HANDLE temp_file()
{
    // CREATE_NEW fails rather than reuse an existing name. Delete-on-close, with delete sharing,
    // keeps the file until the last handle, here or in a child, is closed.
    HANDLE h = CreateFileW(unique_temp_path(L"vytest-output-").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ADD_FAILURE() << "temporary file: error " << GetLastError();
    return h;
}

std::string read_back(HANDLE h)
{
    std::string s;
    LARGE_INTEGER zero{};
    // The child's copy of the handle shares the file pointer, which is left at the end of its
    // output, so reading starts again from the beginning.
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, zero, nullptr, FILE_BEGIN))
        return s;
    char buf[65536];
    DWORD got;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        s.append(buf, got);
    return from_text_mode(s);
}

int exit_status(HANDLE process)
{
    // This waits without limit and closes the handle, so each process handle can be passed here
    // only once.
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

} // namespace

std::string from_text_mode(std::string text)
{
    std::string out;
    out.reserve(text.size());
    // Only a CR directly before an LF is dropped: "a\r\nb\r" gives "a\nb\r".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

HANDLE null_device(bool for_writing)
{
    // On failure this is INVALID_HANDLE_VALUE, which spawn passes on as no handle.
    return CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE spawn(const std::vector<std::string> &argv, HANDLE in, HANDLE out, HANDLE err, DWORD *pid)
{
    std::wstring line;
    for (const std::string &a : argv)
        line += (line.empty() ? L"" : L" ") + command_word(wide(a));
    // The lock is held from the first inheritable copy until the copies are closed, as spawn_lock
    // requires.
    std::lock_guard<std::mutex> one(spawn_lock);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inheritable(in);
    si.hStdOutput = inheritable(out);
    si.hStdError = inheritable(err);
    PROCESS_INFORMATION pi{};
    // wine now and then fails a start with ERROR_INTERNAL_ERROR on a busy
    // machine; a later try starts the program.
    BOOL ok = FALSE;
    DWORD error = 0;
    // Up to five tries 100 ms apart, retried only on ERROR_INTERNAL_ERROR. Any other result,
    // success included, ends the loop.
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        if (attempt > 0)
            Sleep(100);
        // CreateProcessW may write into the command line, hence line.data() on a local string.
        // TRUE lets the child inherit the copies.
        ok = CreateProcessW(wide(argv.at(0)).c_str(), line.data(), nullptr, nullptr, TRUE,
                            CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
        error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR)
            break;
    }
    // The child holds its own handles now, and closing the copies here keeps them from leaking
    // into later children.
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
        if (h != nullptr)
            CloseHandle(h);
    if (!ok) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": error " << error;
        return nullptr;
    }
    // Only the process handle is kept; the caller owns it.
    CloseHandle(pi.hThread);
    if (pid != nullptr)
        *pid = pi.dwProcessId;
    return pi.hProcess;
}

HANDLE spawn_piped(const std::vector<std::string> &argv, HANDLE *to, HANDLE *from, DWORD *pid)
{
    *to = *from = nullptr;
    // Both pipes are made non-inheritable, and the child's ends reach it through spawn's copies.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &sa, 0)) {
        ADD_FAILURE() << "pipe: error " << GetLastError();
        return nullptr;
    }
    if (!CreatePipe(&out_read, &out_write, &sa, 0)) {
        ADD_FAILURE() << "pipe: error " << GetLastError();
        CloseHandle(in_read);
        CloseHandle(in_write);
        return nullptr;
    }
    std::fflush(nullptr);
    HANDLE process = spawn(argv, in_read, out_write, GetStdHandle(STD_ERROR_HANDLE), pid);
    // The parent's handles to the child's ends are closed, so the child sees the end of its input
    // when *to is closed, and a read of *from sees the end when the child exits. The child's
    // standard error is the test's.
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (process == nullptr) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        return nullptr;
    }
    *to = in_write;
    *from = out_read;
    return process;
}

std::string built_program(const std::string &name)
{
    wchar_t self[32768];
    DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    std::wstring dir(self, n);
    // This keeps the folder with its trailing separator. With no separator, find_last_of gives
    // npos and npos + 1 is 0, so only the name is returned.
    dir.erase(dir.find_last_of(L"\\/") + 1);
    return narrow(dir) + name;
}

process_result run_process(const std::vector<std::string> &argv)
{
    HANDLE out = temp_file();
    HANDLE err = temp_file();
    HANDLE in = null_device(false);
    std::fflush(nullptr);
    HANDLE process = spawn(argv, in, out, err);
    CloseHandle(in);
    // 127 stays when the program could not be started, as exec_or_exit reports on Linux.
    process_result r{127, "", ""};
    if (process != nullptr)
        r.status = exit_status(process);
    // Both files are read only after the child has exited.
    r.out = read_back(out);
    r.err = read_back(err);
    CloseHandle(out);
    CloseHandle(err);
    return r;
}

background start_process(const std::vector<std::string> &argv, const std::string &err_path)
{
    // CREATE_ALWAYS empties a file left by an earlier run.
    HANDLE err = CreateFileW(wide(err_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = null_device(true);
    HANDLE in = null_device(false);
    DWORD pid = 0;
    std::fflush(nullptr);
    HANDLE process = spawn(argv, in, out, err, &pid);
    // The child has its own copies, so all three are closed here. The process handle is kept in
    // b.process for wait_program.
    for (HANDLE h : {err, out, in})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    background b{static_cast<pid_t>(pid), err_path};
    b.process = process;
    return b;
}

int wait_program(const background &b)
{
    // A program that never started gives 127.
    if (b.process == nullptr)
        return 127;
    return exit_status(static_cast<HANDLE>(b.process));
}

bool have_strace() { return false; }

std::vector<std::string> under_strace(std::initializer_list<std::string> filters,
                                      const std::string &output)
{
    std::vector<std::string> prefix{"strace", "-f", "-qq", "-o", output};
    prefix.insert(prefix.end(), filters);
    return prefix;
}

int capture_file()
{
    // Text mode, as standard output and error have it.
    return _wopen(unique_temp_path(L"vytest-capture-").c_str(),
                  _O_CREAT | _O_EXCL | _O_RDWR | _O_TEMPORARY | _O_TEXT | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

std::string captured_text(int fd)
{
    std::string s;
    _lseek(fd, 0, SEEK_SET);
    // This switches to binary, so the bytes come back as written and from_text_mode alone turns CR
    // LF into LF.
    _setmode(fd, _O_BINARY);
    char buf[65536];
    int n;
    while ((n = _read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    return from_text_mode(s);
}

} // namespace vytest
