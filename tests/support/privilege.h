// privilege.h - tests that need root (to give files to another user, make
// device nodes, mount, or run the command as another user), and that other
// user.
#ifndef VYTEST_PRIVILEGE_H
#define VYTEST_PRIVILEGE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vytest {

#if defined(_WIN32)
inline bool is_root() { return false; }
#else
// VYTEST_NO_ROOT in the environment (a package build) counts as not root, so
// that the same tests run whoever builds.
inline bool is_root() { return ::geteuid() == 0 && std::getenv("VYTEST_NO_ROOT") == nullptr; }
#endif

// The unprivileged user the tests run the command as, and the words that
// run a program as that user (root only).
inline constexpr unsigned kNobody = 65534;
inline const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                                   "--clear-groups"};

} // namespace vytest

// Skips the rest of the test, saying why, unless it runs as root.  In a
// test body or a fixture's SetUp; what the test checked before still counts.
// On Windows (no root, no other user, no modes or owners to give) it is
// always skipped, as a test for Linux only.
#if defined(_WIN32)
#define VYTEST_REQUIRE_ROOT(why) GTEST_SKIP() << "Linux only, needs root: " << (why)
#else
#define VYTEST_REQUIRE_ROOT(why)                                                                   \
    do {                                                                                           \
        if (!::vytest::is_root())                                                                  \
            GTEST_SKIP() << "needs root: " << (why);                                              \
    } while (0)
#endif

#endif
