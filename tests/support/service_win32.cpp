// service_win32.cpp - the child with pipes to its standard input and from
// its standard output, on Windows (the running service is vyservice.exe,
// which ends when its input ends or its stop event is set).

#include "service.h"

#include "win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace vytest {

// spawn_piped fills the process handle, this process's two pipe ends and the id, and leaves all
// three handles null when the start failed. In that case pid_ becomes -1 and every later call sees
// null handles.
child_process::child_process(const std::vector<std::string> &argv)
{
    DWORD pid = 0;
    HANDLE to, from;
    process_ = spawn_piped(argv, &to, &from, &pid);
    to_child_ = to;
    from_child_ = from;
    pid_ = process_ != nullptr ? static_cast<pid_t>(pid) : -1;
}

// A child still running is stopped first, through the stop event or else by termination. finish
// may already have closed to_child_ and set it to null, which is why each handle is checked before
// it is closed.
child_process::~child_process()
{
    if (process_ != nullptr)
        stop();
    if (to_child_ != nullptr)
        CloseHandle(static_cast<HANDLE>(to_child_));
    if (from_child_ != nullptr)
        CloseHandle(static_cast<HANDLE>(from_child_));
}

// Splits the child's output on LF, strips one trailing CR, and keeps any bytes past the newline in
// pending_ for the next call. For example, "ok\r\nnext" yields "ok" and leaves "next". The pipe is
// polled every 5 ms rather than read with a blocking ReadFile, so the deadline is checked only
// while no bytes are waiting.
bool child_process::read_line(std::string &line, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (from_child_ == nullptr)
            return false;
        DWORD available = 0;
        if (!PeekNamedPipe(static_cast<HANDLE>(from_child_), nullptr, 0, nullptr, &available,
                           nullptr))
            return false; // the output ended
        if (available == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            Sleep(5);
            continue;
        }
        char buf[4096];
        DWORD got = 0;
        // Asks for no more than PeekNamedPipe reported, capped at the 4096-byte buffer, so
        // ReadFile has data to return and does not wait.
        if (!ReadFile(static_cast<HANDLE>(from_child_), buf,
                      available < sizeof buf ? available : sizeof buf, &got, nullptr) ||
            got == 0)
            return false;
        pending_.append(buf, got);
    }
}

// Makes one WriteFile call and succeeds only if every byte went through. It returns false once
// finish has closed the input pipe.
bool child_process::write_text(const std::string &text)
{
    if (to_child_ == nullptr)
        return false;
    DWORD done = 0;
    return WriteFile(static_cast<HANDLE>(to_child_), text.data(), static_cast<DWORD>(text.size()),
                     &done, nullptr) &&
           done == text.size();
}

// Needs a live process handle and waits without a timeout. Clearing process_ and pid_ makes later
// stop and finish calls return -1 and keeps the destructor from stopping the child again.
int child_process::wait_exit()
{
    HANDLE process = static_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    process_ = nullptr;
    pid_ = -1;
    return static_cast<int>(code);
}

// Closing the input pipe is what lets the service end on its own; the exit code is then collected,
// or -1 if no child is running.
int child_process::finish()
{
    if (to_child_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(to_child_));
        to_child_ = nullptr;
    }
    return process_ != nullptr ? wait_exit() : -1;
}

// First opens a named event keyed by the child's pid and sets it, then gives the child up to 10
// seconds to exit. If the event does not exist or the wait runs out, the child is terminated with
// exit code 128 + sig; for example, sig 15 gives 143.
int child_process::stop(int sig)
{
    if (process_ == nullptr)
        return -1;
    wchar_t name[64];
    swprintf(name, 64, L"Local\\vyservice-stop-%lu", static_cast<unsigned long>(pid_));
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (event != nullptr) {
        SetEvent(event);
        CloseHandle(event);
        if (WaitForSingleObject(static_cast<HANDLE>(process_), 10000) == WAIT_OBJECT_0)
            return wait_exit();
    }
    TerminateProcess(static_cast<HANDLE>(process_), static_cast<UINT>(128 + sig));
    return wait_exit();
}

} // namespace vytest
