// vytest_lock_holder - the tests' other process on Windows (lock.h): opens
// a file (made when missing) and locks it through the platform layer, as
// the command does, prints "1" when it holds the lock ("0" when not), and
// keeps it until its standard input ends, or for a number of milliseconds.
//
//   vytest_lock_holder PATH sh|ex nb|wait MILLISECONDS (-1: until the input ends)

#include "vyplat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <io.h>
#include <windows.h>

int wmain(int argc, wchar_t **wargv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: vytest_lock_holder PATH sh|ex nb|wait MILLISECONDS\n");
        return 2;
    }
    char path[32768];
    if (WideCharToMultiByte(CP_UTF8, 0, wargv[1], -1, path, sizeof path, nullptr, nullptr) <= 0)
        return 2;
    int mode = std::wcscmp(wargv[2], L"sh") == 0 ? VYP_LOCK_SH : VYP_LOCK_EX;
    if (std::wcscmp(wargv[3], L"nb") == 0)
        mode |= VYP_LOCK_NB;
    long release_after_ms = std::wcstol(wargv[4], nullptr, 10);

    int fd = vyp_open(path, VYP_O_RDWR | VYP_O_CREAT, 0644);
    bool holding = fd >= 0 && vyp_lock(fd, mode) == 0;
    if (!holding && errno != EWOULDBLOCK)
        std::fprintf(stderr, "vytest_lock_holder: %s: %s\n", path, std::strerror(errno));
    _write(1, holding ? "1" : "0", 1);
    if (release_after_ms >= 0) {
        Sleep(static_cast<DWORD>(release_after_ms));
        return 0; // the lock goes with the process
    }
    char c;
    while (_read(0, &c, 1) > 0) {
    }
    return 0;
}
