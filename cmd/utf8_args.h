// utf8_args.h - on Windows, a command's wide command line as the UTF-8
// argument vector that the commands' code takes (inside, paths and
// arguments are UTF-8 on every system).
#ifndef VYCMD_UTF8_ARGS_H
#define VYCMD_UTF8_ARGS_H

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>

// The arguments of wmain in UTF-8, ended by a null pointer; null when
// memory runs out.  Lives as long as the process.
inline char **utf8_args(int argc, wchar_t **wargv)
{
    char **argv = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    if (argv == nullptr)
        return nullptr;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        argv[i] = static_cast<char *>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
        if (argv[i] == nullptr)
            return nullptr;
        argv[i][0] = '\0';
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argv[i], n, nullptr, nullptr);
    }
    return argv;
}
#endif

#endif
