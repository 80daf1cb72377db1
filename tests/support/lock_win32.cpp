// lock_win32.cpp - another process that holds a lock on a file, on
// Windows: the tests' lock holder program, which takes the lock through the
// platform layer, says on its standard output whether it holds it, and
// keeps it until its standard input ends (or a time has passed).

#include "lock.h"

#include "process.h"
#include "win32.h"

#include <gtest/gtest.h>

namespace vytest {

lock_holder::lock_holder(const std::string &path, int mode, int release_after_ms, lock_by)
{
    std::vector<std::string> argv{built_program("vytest_lock_holder.exe"), path,
                                  (mode & LOCK_SH) != 0 ? "sh" : "ex",
                                  (mode & LOCK_NB) != 0 ? "nb" : "wait",
                                  std::to_string(release_after_ms)};
    HANDLE go, ready;
    process_ = spawn_piped(argv, &go, &ready);
    if (process_ == nullptr)
        return;
    go_ = go;
    char ok = '0';
    DWORD got = 0;
    ReadFile(ready, &ok, 1, &got, nullptr);
    holding_ = got == 1 && ok == '1';
    CloseHandle(ready);
}

void lock_holder::release()
{
    if (go_ != nullptr)
        CloseHandle(static_cast<HANDLE>(go_));
    go_ = nullptr;
    if (process_ != nullptr) {
        WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
        CloseHandle(static_cast<HANDLE>(process_));
    }
    process_ = nullptr;
    holding_ = false;
}

bool lock_is_free(const std::string &path)
{
    return lock_holder(path, LOCK_EX | LOCK_NB).holding();
}

} // namespace vytest
