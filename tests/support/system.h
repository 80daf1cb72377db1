// system.h - what the tests ask of the system, said once for Linux and
// Windows: directories, files, the environment, the process, path
// separators, and the tests that only Linux can run.
#ifndef VYTEST_SYSTEM_H
#define VYTEST_SYSTEM_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace vytest {

#if defined(_WIN32)
inline constexpr bool kWindows = true;
// The separator with which the code under test joins paths.
inline constexpr char kSep = '\\';
#else
inline constexpr bool kWindows = false;
inline constexpr char kSep = '/';
#endif

// path with every '/' as the code under test would join it: '\' on Windows,
// unchanged on Linux.
std::string native(std::string path);

// Makes a directory (mode 0755 on Linux); false with errno when it cannot.
bool create_dir(const std::string &path);
// Removes a file (not a directory); false with errno when it cannot.
bool remove_file(const std::string &path);
// Removes a file or a directory with all it holds; nothing when missing.
void remove_tree(const std::string &path);
// A new empty directory under the system's temporary directory, named
// <prefix>-<something unique>; "" (and a failure) when none can be made.
std::string make_temp_dir(const std::string &prefix);

// Sets a variable of this process's environment, which the code under test
// and the programs it starts see (on Windows both the C runtime's copy and
// the system's); an empty value is set as empty.
void set_env(const std::string &name, const std::string &value);
void unset_env(const std::string &name);

// The current directory, and a change of it.
std::string current_dir();
bool change_dir(const std::string &path);

// This process's id and user id, as the command history records them
// (the user id is 0 on Windows).
long process_id();
long user_id();

// Puts from in place of to, which may exist (rename(2); MoveFileExW on
// Windows, where the C runtime's rename does not replace).
bool rename_over(const std::string &from, const std::string &to);
// A second name (a hard link) of an existing file.
bool make_hard_link(const std::string &existing, const std::string &name);
// How many descriptors (Linux) or handles (Windows) this process holds open.
std::size_t open_handle_count();

// Sets a file's last access and modification times to seconds since the
// epoch.
bool set_file_time(const std::string &path, long long seconds);

// Sleeps for ms milliseconds.
void sleep_ms(int ms);

} // namespace vytest

// Skips the rest of the test on Windows, saying why it needs Linux (the
// Windows suite runs under wine).  In a test body or a fixture's SetUp; a
// body that does not build on Windows follows inside #ifndef _WIN32.
#if defined(_WIN32)
#define VYTEST_LINUX_ONLY(why) GTEST_SKIP() << "Linux only: " << (why)
#else
#define VYTEST_LINUX_ONLY(why)                                                                     \
    do {                                                                                           \
    } while (0)
#endif

#endif
