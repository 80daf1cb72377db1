// win32.h - the support's own Windows helpers (its Windows files only):
// UTF-8 and wide text, and starting a program with chosen standard handles.
#ifndef VYTEST_WIN32_H
#define VYTEST_WIN32_H

#include <string>
#include <vector>
#include <windows.h>

namespace vytest {

std::wstring wide(const std::string &text);
std::string narrow(const std::wstring &text);

// Starts argv[0] (a program's path) with argv, the current environment and
// these standard handles, which the child alone inherits; its other
// handles are not inherited.  The process handle and its id, or null with
// a failure added to the test.
HANDLE spawn(const std::vector<std::string> &argv, HANDLE in, HANDLE out, HANDLE err,
             DWORD *pid = nullptr);

// Starts argv as spawn does, with a pipe to its standard input and one from
// its standard output; its errors go to this process's.  *to and *from are
// this process's ends of the pipes, null when the start failed.
HANDLE spawn_piped(const std::vector<std::string> &argv, HANDLE *to, HANDLE *from,
                   DWORD *pid = nullptr);

// The null device, for reading or writing; close it after the start.
HANDLE null_device(bool for_writing);

// Text as text mode reads it: CR LF as LF.
std::string from_text_mode(std::string text);

} // namespace vytest

#endif
