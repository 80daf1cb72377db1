// The configuration file routines: exclusive opens, a write that never
// leaves a partial or temporary file behind, whatever call fails, and no
// lost update between two commands.

#include "cfgfile.h"
#include "home.h"
#include "lock.h"
#include "privilege.h"
#include "process.h"
#include "sys_config.h"
#include "trace.h"
#include "vycom.h"
#include "vyplat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include "win32.h"
#include <sddl.h>
#else
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vytest::group_dir;
using vytest::record;
using vytest::temp_path;
using vytest::test_home;
using vytest::with_life_time;
using lines = std::vector<std::string>;

namespace {

// The message a failure puts: 406 for a full device, 801 for the status
// query, else 305 (or 308: the old file's owner and mode) with the path.
std::string expected_line(int msg, int site, const std::string &path, int err)
{
    if (msg == 406)
        return vytest::trace_msg(406, site);
    if (msg == 801)
        return vytest::trace_msg(801, site, "fstat", err);
    return vytest::trace_msg(msg, site, path, err);
}

// What a full device puts: no path, no error number.
const std::string kNoSpace = vytest::trace_msg(406, 70);

#if defined(_WIN32)
std::size_t open_fds() { return vytest::open_handle_count(); }
#else
std::size_t open_fds() { return vytest::list_dir("/proc/self/fd").size(); }
#endif

// A routine called directly, with what it printed and traced.
struct call_result {
    int rc;
    lines trace;
    std::string err;
};

call_result traced(const test_home &home, const std::function<int()> &call)
{
    std::size_t before = home.trace_lines().size();
    call_result r{};
    {
        vytest::capture_std capture;
        r.rc = call();
        std::string out;
        capture.finish(out, r.err);
    }
    lines all = home.trace_lines();
    r.trace.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    return r;
}

// The identity of the file as it stands now (or "missing"), as a read
// would give it.
setcnf::conf_file_identity identity_now(const std::string &path)
{
    setcnf::conf_file_identity id{};
    unsigned char *buffer = nullptr;
    std::size_t count = 0;
    if (vytest::file_exists(path) &&
        setcnf::conf_read_file(11, path.c_str(), &buffer, &count, &id) == 0)
        FREE(buffer);
    return id;
}

int write_record(const std::string &path, const record &r, const setcnf::conf_file_identity &id)
{
    return setcnf::conf_write_file(11, path.c_str(), r.data(), r.size(), id);
}

int write_record(const std::string &path, const record &r)
{
    return write_record(path, r, identity_now(path));
}

std::string path_of(const test_home &home) { return home.config_path(); }

// ---------------------------------------------------------------------------
// A write that fails at any of its calls leaves the old file as it was (or
// no file, when there was none), no temporary file, no descriptor and no
// lock behind.

enum class target { existing, missing };
enum class named { config, directory, temporary };

struct write_fault {
    const char *name;
    target kind;
    vyp_call call;
    int err;
    int skip;     // calls of that kind that go through first
    int msg;      // 0: the write succeeds all the same
    int site;
    named insert; // the path that a 305 names
    int reported; // the error number reported; 0: err
};

constexpr target E = target::existing;
constexpr target M = target::missing;

// The calls of a write in their order: the target's open, lock and status
// (an existing one), the status of the name it leads to, the temporary
// file's open, lock and status, the old file's mode, the data, the forcing,
// the rename, the closes.
const write_fault write_faults[] = {
    {"TargetOpen", E, VYP_CALL_OPEN, EACCES, 0, 305, 69, named::config, 0},
    {"TargetOpen", M, VYP_CALL_OPEN, EACCES, 0, 305, 69, named::config, 0},
    {"TargetLockHeld", E, VYP_CALL_LOCK, EWOULDBLOCK, 0, 305, 69, named::config, EBUSY},
    {"TargetLock", E, VYP_CALL_LOCK, ENOLCK, 0, 305, 69, named::config, 0},
    {"TargetStatus", E, VYP_CALL_FSTAT, EIO, 0, 801, 75, named::config, 0},
    {"NameStatus", E, VYP_CALL_LSTAT, EIO, 0, 305, 69, named::config, 0},
    {"NameStatus", M, VYP_CALL_LSTAT, EIO, 0, 305, 69, named::config, 0},
    {"TempOpen", E, VYP_CALL_OPEN, EACCES, 1, 305, 69, named::directory, 0},
    {"TempOpen", M, VYP_CALL_OPEN, EACCES, 1, 305, 69, named::directory, 0},
    // Out of descriptors is no fault of the directory's.
    {"TempOpenNoDescriptor", E, VYP_CALL_OPEN, EMFILE, 1, 305, 69, named::config, 0},
    {"TempOpenNoDescriptor", M, VYP_CALL_OPEN, ENFILE, 1, 305, 69, named::config, 0},
    {"TempOpenFull", E, VYP_CALL_OPEN, ENOSPC, 1, 406, 70, named::config, 0},
    {"TempOpenFull", M, VYP_CALL_OPEN, ENOSPC, 1, 406, 70, named::config, 0},
    {"TempLock", E, VYP_CALL_LOCK, ENOLCK, 1, 305, 69, named::config, 0},
    {"TempStatus", E, VYP_CALL_FSTAT, EIO, 1, 305, 69, named::temporary, 0},
    {"TempStatus", M, VYP_CALL_FSTAT, EIO, 0, 305, 69, named::temporary, 0},
    {"TempMode", E, VYP_CALL_FCHMOD, EPERM, 0, 308, 72, named::config, 0},
    {"Write", E, VYP_CALL_WRITE, EIO, 0, 305, 71, named::config, 0},
    {"Write", M, VYP_CALL_WRITE, EIO, 0, 305, 71, named::config, 0},
    {"WriteFull", E, VYP_CALL_WRITE, ENOSPC, 0, 406, 70, named::config, 0},
    {"WriteFull", M, VYP_CALL_WRITE, ENOSPC, 0, 406, 70, named::config, 0},
    {"Fsync", E, VYP_CALL_FSYNC, EIO, 0, 305, 71, named::config, 0},
    {"Fsync", M, VYP_CALL_FSYNC, EIO, 0, 305, 71, named::config, 0},
    {"FsyncFull", E, VYP_CALL_FSYNC, ENOSPC, 0, 406, 70, named::config, 0},
    {"FsyncFull", M, VYP_CALL_FSYNC, ENOSPC, 0, 406, 70, named::config, 0},
    {"Rename", E, VYP_CALL_RENAME, EIO, 0, 305, 71, named::config, 0},
    {"Rename", M, VYP_CALL_RENAME, EIO, 0, 305, 71, named::config, 0},
    {"RenameCrossDevice", E, VYP_CALL_RENAME, EXDEV, 0, 305, 71, named::config, 0},
    {"RenameOntoMountPoint", E, VYP_CALL_RENAME, EBUSY, 0, 305, 71, named::config, 0},
    // Another command made the file between this one's read and its write.
    {"NameTakenMeanwhile", M, VYP_CALL_RENAME, EEXIST, 0, 305, 69, named::config, VYP_ESTALE},
    // Once the data is forced and in place, a failing close loses nothing.
    // (Where a held file cannot be replaced, the old file's close comes
    // before the rename.)
    {"CloseAfterRename", E, VYP_CALL_CLOSE, EIO, VYP_REPLACE_NEEDS_CLOSED_TARGET, 0, 0, named::config, 0},
    {"CloseAfterRename", M, VYP_CALL_CLOSE, EIO, 0, 0, 0, named::config, 0},
};

void PrintTo(const write_fault &f, std::ostream *os) { *os << f.name; }

class WriteFault : public ::testing::TestWithParam<write_fault> {
protected:
    void TearDown() override { vyp_fault_clear(); }
};

TEST_P(WriteFault, LeavesTheOldFileAndNothingElse)
{
    const write_fault &f = GetParam();
    bool existing = f.kind == target::existing;
    test_home home(existing);
    std::string path = home.config_path();
    record old = with_life_time(vytest::default_record(), 7);
    if (existing)
        home.write_config(old);
    record next = with_life_time(old, 60);
    setcnf::conf_file_identity id = identity_now(path);

    std::size_t fds = open_fds();
    vyp_fault_set(f.call, f.err, f.skip, 1);
    call_result r = traced(home, [&] { return write_record(path, next, id); });
    vyp_fault_clear();

    if (f.call != VYP_CALL_CLOSE) { // a close failed by the seam never reached the system
        EXPECT_EQ(open_fds(), fds);
    }
    if (f.msg == 0) {
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.trace, lines{});
        EXPECT_TRUE(home.read_config() == next);
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
        return;
    }
    const std::string shown = f.insert == named::config      ? path
                              : f.insert == named::directory ? group_dir(home)
                                                             : temp_path(home);
    int reported = f.reported != 0 ? f.reported : f.err;
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{expected_line(f.msg, f.site, shown, reported)});
    EXPECT_NE(r.err.find("(site " + std::to_string(f.site) + ")"), std::string::npos) << r.err;
    // "In use" is said of a lock conflict only.
    EXPECT_EQ(r.err.find("in use") != std::string::npos, reported == EBUSY && f.site == 69)
        << r.err;
    if (existing) {
        EXPECT_TRUE(home.read_config() == old);
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
    } else {
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{});
    }

    // Nothing is held: the next write goes through.
    call_result again = traced(home, [&] { return write_record(path, next); });
    EXPECT_EQ(again.rc, 0) << again.err;
    EXPECT_TRUE(home.read_config() == next);
    EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
}

INSTANTIATE_TEST_SUITE_P(Calls, WriteFault, ::testing::ValuesIn(write_faults),
                         [](const auto &info) {
                             return std::string(info.param.name) +
                                    (info.param.kind == target::existing ? "_Existing" : "_Missing");
                         });

// ---------------------------------------------------------------------------
// The order of a write, as the platform layer sees the calls: the temporary
// file's data is forced to disk before the rename puts it in place, and the
// directory is forced after the rename, so that a crash finds the old file
// or the whole new one under the name, never a name without its data.

TEST(WriteOrder, DataForcedBeforeTheRenameDirectoryAfterIt)
{
    struct order_case {
        const char *what;
        bool file_before;
        std::vector<std::string> args;
    };
    const order_case cases[] = {
        {"a set over the file", true, {"-s", "-ltime", "60"}},
        {"a reset that makes the file", false, {"-r"}},
    };
    for (const order_case &c : cases) {
        SCOPED_TRACE(c.what);
        test_home home(c.file_before);
        std::vector<vyp_call> log(4096);
        vyp_fault_record(log.data(), static_cast<int>(log.size()));
        auto r = home.run(c.args);
        int recorded = vyp_fault_recorded();
        vyp_fault_clear();
        ASSERT_EQ(r.rc, 0) << r.err;
        ASSERT_LT(recorded, static_cast<int>(log.size())) << "the record ran out of room";
        log.resize(static_cast<std::size_t>(recorded));

        // The run's one rename: the temporary file put in place.
        EXPECT_EQ(std::count(log.begin(), log.end(), VYP_CALL_RENAME), 1);
        auto rename = std::find(log.begin(), log.end(), VYP_CALL_RENAME);
        ASSERT_NE(rename, log.end());
        // Before it: the last write of the data, then the forcing.
        auto last_write = std::find(std::make_reverse_iterator(rename), log.rend(), VYP_CALL_WRITE);
        ASSERT_NE(last_write, log.rend()) << "nothing written before the rename";
        EXPECT_NE(std::find(last_write.base(), rename, VYP_CALL_FSYNC), rename)
            << "the data is not forced to disk between its write and the rename";
        // After it: the directory opened, and forced before anything else
        // is opened.  (Windows has no directory to force: a rename is
        // durable once done.)
        if (!vytest::kWindows) {
            auto directory = std::find(rename + 1, log.end(), VYP_CALL_OPEN);
            ASSERT_NE(directory, log.end()) << "nothing opened after the rename";
            auto next_open = std::find(directory + 1, log.end(), VYP_CALL_OPEN);
            EXPECT_NE(std::find(directory + 1, next_open, VYP_CALL_FSYNC), next_open)
                << "the directory is not forced to disk after the rename";
        }
        EXPECT_TRUE(home.read_config() ==
                    (c.file_before ? with_life_time(vytest::default_record(), 60)
                                   : vytest::default_record()));
    }
}

// ---------------------------------------------------------------------------
// A read that fails gives no buffer and holds nothing open.

struct read_fault {
    const char *name;
    vyp_call call;
    int err;
    int msg;
    int site;
};

const read_fault read_faults[] = {
    {"Open", VYP_CALL_OPEN, EACCES, 305, 66},
    {"Lock", VYP_CALL_LOCK, ENOLCK, 305, 66},
    {"Status", VYP_CALL_FSTAT, EIO, 801, 75},
    {"Read", VYP_CALL_READ, EIO, 305, 67},
};

void PrintTo(const read_fault &f, std::ostream *os) { *os << f.name; }

class ReadFault : public ::testing::TestWithParam<read_fault> {
protected:
    void TearDown() override { vyp_fault_clear(); }
};

TEST_P(ReadFault, GivesNoBufferAndHoldsNothing)
{
    const read_fault &f = GetParam();
    test_home home;
    std::string path = home.config_path();

    std::size_t fds = open_fds();
    unsigned char *buffer = nullptr;
    std::size_t count = 12345;
    setcnf::conf_file_identity id{};
    vyp_fault_set(f.call, f.err, 0, 1);
    call_result r = traced(
        home, [&] { return setcnf::conf_read_file(11, path.c_str(), &buffer, &count, &id); });
    vyp_fault_clear();

    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{expected_line(f.msg, f.site, path, f.err)});
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(open_fds(), fds);

    // The lock was let go: the file reads whole now.
    ASSERT_EQ(setcnf::conf_read_file(11, path.c_str(), &buffer, &count, &id), 0);
    EXPECT_TRUE(record(buffer, buffer + count) == vytest::default_record());
    FREE(buffer);
}

INSTANTIATE_TEST_SUITE_P(Calls, ReadFault, ::testing::ValuesIn(read_faults),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// No lost update: a file that changed after it was read is not written.

struct change {
    const char *name;
    std::function<void(const std::string &path, const record &other)> apply;
    bool removed;
    bool created = false; // the file was missing when read
};

const change changes[] = {
    {"ReplacedByRename",
     [](const std::string &path, const record &other) {
         vytest::write_file(path + ".other", vytest::as_bytes(other));
         ASSERT_TRUE(vytest::rename_over(path + ".other", path));
     },
     false},
    {"Grown",
     [](const std::string &path, const record &other) {
         vytest::write_file(path, vytest::as_bytes(other) + "x");
     },
     false},
    {"RewrittenSameSize", // the same inode and size: only its times tell
     [](const std::string &path, const record &other) {
         vytest::write_file(path, vytest::as_bytes(other));
         ASSERT_TRUE(vytest::set_file_time(path, 1));
     },
     false},
    {"Removed", [](const std::string &path, const record &) { vytest::remove_file(path); }, true},
    {"CreatedWhereNoneWas",
     [](const std::string &path, const record &other) {
         vytest::write_file(path, vytest::as_bytes(other));
     },
     false, true},
};

void PrintTo(const change &c, std::ostream *os) { *os << c.name; }

class LostUpdate : public ::testing::TestWithParam<change> {};

TEST_P(LostUpdate, FileChangedSinceTheReadIsNotWritten)
{
    test_home home(!GetParam().created);
    std::string path = home.config_path();
    record mine = vytest::default_record();
    setcnf::conf_file_identity id = identity_now(path);

    record other = with_life_time(mine, 99);
    GetParam().apply(path, other);
    std::string before = vytest::read_file(path);

    call_result r = traced(home, [&] { return write_record(path, with_life_time(mine, 60), id); });
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, 69, path, VYP_ESTALE)});
    EXPECT_NE(r.err.find("run the command again"), std::string::npos) << r.err;
    if (GetParam().removed) {
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{});
    } else {
        EXPECT_EQ(vytest::read_file(path), before);
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, LostUpdate, ::testing::ValuesIn(changes),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A file that another process holds.

class HeldFile : public ::testing::TestWithParam<vytest::lock_by> {};

TEST_P(HeldFile, EveryOpenIsRefusedAsBusy)
{
    if (GetParam() == vytest::lock_by::tool)
        VYTEST_LINUX_ONLY("flock(1) holds the file");
    test_home home;
    std::string path = home.config_path();
    record old = with_life_time(vytest::default_record(), 7);
    home.write_config(old);
    vytest::lock_holder h(path, LOCK_EX, vytest::kUntilReleased, GetParam());
    ASSERT_TRUE(h.holding());

    auto shown = home.run({"-d"});
    EXPECT_EQ(shown.rc, -1);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.trace, lines{vytest::trace_msg(305, 66, path, EBUSY)});
    EXPECT_NE(shown.err.find("in use"), std::string::npos) << shown.err;

    auto set = home.run({"-s", "-ltime", "60"});
    EXPECT_EQ(set.rc, -1);
    EXPECT_EQ(set.trace, lines{vytest::trace_msg(305, 66, path, EBUSY)});

    // The reset cannot read the old values either, and its write is refused.
    auto reset = home.run({"-r"});
    EXPECT_EQ(reset.rc, -1);
    EXPECT_EQ(reset.trace, lines{vytest::trace_msg(305, 69, path, EBUSY)});
    EXPECT_TRUE(home.read_config() == old);
    EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});

    h.release();
    auto after = home.run({"-s", "-ltime", "60"});
    EXPECT_EQ(after.rc, 0) << after.err;
    EXPECT_TRUE(home.read_config() == with_life_time(old, 60));
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldFile,
                         ::testing::Values(vytest::lock_by::call, vytest::lock_by::tool),
                         [](const auto &info) {
                             return info.param == vytest::lock_by::tool ? "FlockTool" : "FlockCall";
                         });

#if defined(_WIN32)
// A program that opens the file sharing nothing excludes the command as a
// lock does: every open is refused with the "in use" wording, and nothing
// is written until it lets go.
TEST(HeldFile, ProgramThatSharesNothingExcludesTheCommand)
{
    test_home home;
    std::string path = home.config_path();
    record old = with_life_time(vytest::default_record(), 7);
    home.write_config(old);
    HANDLE h = CreateFileW(vytest::wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();

    const struct {
        lines args;
        int site;
    } refused[] = {{{"-d"}, 66}, {{"-s", "-ltime", "60"}, 66}, {{"-r"}, 69}};
    for (const auto &c : refused) {
        auto r = home.run(c.args);
        EXPECT_EQ(r.rc, -1) << c.args[0];
        EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, c.site, path, EBUSY)}) << c.args[0];
        EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    }
    CloseHandle(h);
    EXPECT_TRUE(home.read_config() == old);
    EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});

    auto after = home.run({"-s", "-ltime", "60"});
    EXPECT_EQ(after.rc, 0) << after.err;
    EXPECT_TRUE(home.read_config() == with_life_time(old, 60));
}
#endif

// ---------------------------------------------------------------------------
// What the replaced file keeps.

const std::vector<std::string> commands[] = {{"-s", "-ltime", "60"}, {"-r"}};

[[maybe_unused]] record after_command(const record &old, const std::vector<std::string> &args)
{
    return args[0] == "-r" ? vytest::default_record() : with_life_time(old, 60);
}

// Another user's file keeps its whole mode, setuid and setgid included, and
// its owner and group, also where only one of the two is not the runner's.
TEST(Replace, KeepsModeAndOwner)
{
    VYTEST_REQUIRE_ROOT("the file is given to another user");
#if !defined(_WIN32)
    struct owner_case {
        const char *what;
        uid_t uid;
        gid_t gid;
    };
    const owner_case owners[] = {
        {"another user and group", vytest::kNobody, vytest::kNobody},
        {"the runner's user, another group", geteuid(), vytest::kNobody},
        {"another user, the runner's group", vytest::kNobody, getegid()},
    };
    for (const auto &args : commands) {
        for (const owner_case &owner : owners) {
            for (mode_t mode : {0640u, 06750u}) {
                SCOPED_TRACE(args[0] + ", " + owner.what + ", mode " + std::to_string(mode));
                test_home home;
                std::string path = home.config_path();
                record old = with_life_time(vytest::default_record(), 7);
                home.write_config(old);
                ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
                ASSERT_EQ(chmod(path.c_str(), mode), 0);

                auto r = home.run(args);
                EXPECT_EQ(r.rc, 0) << r.err;
                EXPECT_TRUE(home.read_config() == after_command(old, args));
                struct stat st;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, mode);
                EXPECT_EQ(st.st_uid, owner.uid);
                EXPECT_EQ(st.st_gid, owner.gid);
            }
        }
    }
#endif
}

#if defined(_WIN32)
// A file's DACL as security descriptor text, and its attributes.
std::string dacl_text(const std::string &path)
{
    std::wstring w = vytest::wide(path);
    DWORD need = 0;
    GetFileSecurityW(w.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &need);
    std::vector<char> sd(need);
    if (need == 0 || !GetFileSecurityW(w.c_str(), DACL_SECURITY_INFORMATION, sd.data(), need, &need))
        return "(unreadable: " + std::to_string(GetLastError()) + ")";
    wchar_t *text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return "(no text)";
    std::string out(text, text + wcslen(text));
    LocalFree(text);
    return out;
}

// A file's owner as SID text.
std::string owner_text(const std::string &path)
{
    std::wstring w = vytest::wide(path);
    DWORD need = 0;
    GetFileSecurityW(w.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &need);
    std::vector<char> sd(need);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    wchar_t *text = nullptr;
    if (need == 0 ||
        !GetFileSecurityW(w.c_str(), OWNER_SECURITY_INFORMATION, sd.data(), need, &need) ||
        !GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted) || owner == nullptr ||
        !ConvertSidToStringSidW(owner, &text))
        return "";
    std::string out(text, text + wcslen(text));
    LocalFree(text);
    return out;
}

// The Windows form of mode and owner: a set and a reset keep the replaced
// file's security descriptor (as far as the system keeps one: wine keeps
// what the file's mode can say) and its attributes.
TEST(Replace, KeepsSecurityDescriptorAndAttributes)
{
    const DWORD kAttributes = FILE_ATTRIBUTE_HIDDEN;
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0]);
        test_home home;
        std::string path = home.config_path();
        record old = with_life_time(vytest::default_record(), 7);
        home.write_config(old);
        const std::string fresh = dacl_text(path);
        // For the system and the owner alone, protected from inheritance.
        const std::string wanted = "D:P(A;;FA;;;SY)(A;;FA;;;" + owner_text(path) + ")";
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            vytest::wide(wanted).c_str(), SDDL_REVISION_1, &sd, nullptr))
            << wanted;
        ASSERT_TRUE(SetFileSecurityW(vytest::wide(path).c_str(), DACL_SECURITY_INFORMATION, sd));
        LocalFree(sd);
        ASSERT_TRUE(SetFileAttributesW(vytest::wide(path).c_str(), kAttributes));
        const std::string dacl = dacl_text(path);
        ASSERT_NE(dacl, fresh) << "the system keeps no descriptor of a file's own";

        auto r = home.run(args);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(home.read_config() == after_command(old, args));
        EXPECT_EQ(dacl_text(path), dacl);
        DWORD now = GetFileAttributesW(vytest::wide(path).c_str());
        EXPECT_EQ(now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
                  kAttributes);
    }
}
#endif

// ---------------------------------------------------------------------------
// Readers that take no lock beside a writer: the name never stands without
// a file, and what is read under it is always one whole record.

// Reads the file by name, as a reader that takes no lock does, until told
// to stop; counts what it found.
struct name_reader {
    std::string path;
    std::atomic<bool> stop{false};
    int reads = 0;
    int missing = 0;
    int torn = 0;

    void run()
    {
        std::vector<unsigned char> buf(setcnf::kRecordSize + 1);
        while (!stop.load()) {
            int fd = vyp_open(path.c_str(), VYP_O_READ, 0);
            if (fd < 0) {
                missing += errno == ENOENT ? 1 : 0;
                torn += errno == ENOENT ? 0 : 1; // any other failure counts against it too
                continue;
            }
            long n = vyp_read(fd, buf.data(), buf.size());
            vyp_close(fd);
            ++reads;
            if (n != static_cast<long>(setcnf::kRecordSize) ||
                std::memcmp(buf.data(), setcnf::kMagic, sizeof setcnf::kMagic) != 0)
                ++torn;
            vytest::sleep_ms(1); // a reader's pace: not the file held open all the time
        }
    }
};

TEST(Readers, BesideSetsNeverFindTheFileMissing)
{
    test_home home;
    home.write_config(vytest::default_record());
    name_reader reader;
    reader.path = home.config_path();
    std::thread reading([&] { reader.run(); });
    // The sets run in this process, through the library, as a host of it
    // runs them: the same replacement as the command's, without a process
    // start each (which under wine costs more than the whole write).
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        auto set = home.run({"-s", "-ltime", std::to_string(100 + i % 2)});
        if (set.rc != 0 && failed++ == 0)
            ADD_FAILURE() << "set " << i << ": " << set.err;
    }
    reader.stop = true;
    reading.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(reader.reads, 0);
    EXPECT_EQ(reader.missing, 0);
    EXPECT_EQ(reader.torn, 0);
    RecordProperty("reads", reader.reads);
}

// ---------------------------------------------------------------------------
// What stands under the temporary name: a killed run's leftover is removed,
// another writer's file is left to it, and nothing is followed.

struct leftover_case {
    const char *what;
    std::function<void(const test_home &home, const std::string &victim)> make;
    bool held; // another writer holds it: the write is refused as busy
};

TEST(Leftover, TheNextWriteRemovesWhatNoOneHolds)
{
    const leftover_case cases[] = {
        {"a killed run's half-written file",
         [](const test_home &h, const std::string &) {
             vytest::write_file(temp_path(h), "half a rec");
         },
         false},
#if !defined(_WIN32) // symbolic links: Linux only
        {"a link to another file",
         [](const test_home &h, const std::string &victim) {
             ASSERT_EQ(symlink(victim.c_str(), temp_path(h).c_str()), 0);
         },
         false},
#endif
#if !defined(_WIN32) // Windows makes a new file by a move, never by a second name
        {"a second name of the file itself",
         [](const test_home &h, const std::string &) {
             ASSERT_TRUE(vytest::make_hard_link(h.config_path(), temp_path(h)));
         },
         false},
#endif
        {"another writer's file", [](const test_home &, const std::string &) {}, true},
    };
    for (const leftover_case &c : cases) {
        SCOPED_TRACE(c.what);
        test_home home;
        const std::string victim = home.root() + "/victim";
        vytest::write_file(victim, "victim\n");
        record old = with_life_time(vytest::default_record(), 7);
        home.write_config(old);
        c.make(home, victim);
        std::optional<vytest::lock_holder> writer;
        if (c.held)
            writer.emplace(temp_path(home), LOCK_EX);

        auto r = home.run({"-s", "-ltime", "60"});
        EXPECT_EQ(vytest::read_file(victim), "victim\n");
        if (c.held) {
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, 69, path_of(home), EBUSY)});
            EXPECT_TRUE(home.read_config() == old);
            EXPECT_TRUE(vytest::file_exists(temp_path(home)));
            continue;
        }
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(home.read_config() == with_life_time(old, 60));
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
    }
}

TEST(Replace, LinkStaysALinkToTheNewContent)
{
    VYTEST_LINUX_ONLY("symbolic links");
#if !defined(_WIN32)
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0]);
        test_home home;
        std::string path = home.config_path();
        std::string real_dir = home.root() + "/real";
        std::string real = real_dir + "/real.cfg";
        ASSERT_EQ(mkdir(real_dir.c_str(), 0755), 0);
        record old = with_life_time(vytest::default_record(), 7);
        vytest::write_file(real, vytest::as_bytes(old));
        unlink(path.c_str());
        ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);

        auto r = home.run(args);
        EXPECT_EQ(r.rc, 0) << r.err;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        char link[4096] = {};
        ASSERT_GT(readlink(path.c_str(), link, sizeof link - 1), 0);
        EXPECT_EQ(std::string(link), real);
        EXPECT_EQ(vytest::read_file(real), vytest::as_bytes(after_command(old, args)));
        EXPECT_EQ(vytest::list_dir(real_dir), lines{"real.cfg"});
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
    }
#endif
}

// ---------------------------------------------------------------------------
// An empty file reads as zero bytes and is refused as no configuration.

TEST(EmptyFile, ReadsAsZeroBytesAndIsRefused)
{
    test_home home;
    std::string path = home.config_path();
    home.write_config_bytes("");

    unsigned char *buffer = nullptr;
    std::size_t count = 99;
    setcnf::conf_file_identity id{};
    ASSERT_EQ(setcnf::conf_read_file(11, path.c_str(), &buffer, &count, &id), 0);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(count, 0u);
    FREE(buffer);

    const std::string refused = vytest::trace_msg(303, 3, path);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-d"}, std::vector<std::string>{"-s", "-ltime", "60"}}) {
        auto r = home.run(args);
        EXPECT_EQ(r.rc, -1) << args[0];
        EXPECT_EQ(r.trace, lines{refused}) << args[0];
    }
    EXPECT_EQ(vytest::read_file(path), "");
}

// ---------------------------------------------------------------------------
// A full device, for real: a small tmpfs in a mount namespace of a child.

#if !defined(_WIN32)
// In the child: mounts a tmpfs over the directory of the configuration
// file, fills it so that the old file fits and a copy does not, and runs
// the commands.  Returns one line per step for the parent to compare.
std::string full_disk_steps(const test_home &home, const record &old)
{
    std::string dir = group_dir(home);
    std::string path = home.config_path();
    std::string filler = dir + "/filler";
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private: ") + std::strerror(errno);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=320k,mode=0755") != 0)
        return std::string("tmpfs: ") + std::strerror(errno);
    home.write_config(old);
    if (vytest::read_file(path).size() != old.size())
        return "the old file does not fit";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    // Give back 32 KiB: room for a message or two, not for a new copy.
    off_t size = lseek(fd, 0, SEEK_END);
    if (ftruncate(fd, size - 32768) != 0)
        return "truncate";
    close(fd);
    struct statvfs vfs;
    statvfs(dir.c_str(), &vfs);
    unsigned long long room = vfs.f_bavail * vfs.f_frsize;
    if (room == 0 || room >= old.size())
        return "room left: " + std::to_string(room);

    std::string report;
    auto step = [&](const std::string &name, int rc) {
        report += name + " rc=" + std::to_string(rc) +
                  " same=" + (home.read_config() == old ? "1" : "0") + " dir=";
        for (const std::string &n : vytest::list_dir(dir))
            report += n + ",";
        report += "\n";
    };
    step("set", home.run({"-s", "-ltime", "60"}).rc);
    step("reset", home.run({"-r"}).rc);
    step("program-set", home.run_program({"-s", "-ltime", "60"}).rc);
    unlink(filler.c_str());
    int done = home.run({"-s", "-ltime", "60"}).rc;
    report += "with room rc=" + std::to_string(done) +
              " value=" + std::to_string(vytest::as_config(home.read_config()).life_time) + "\n";
    return report;
}
#endif

// (On Windows the full device is played by the seam: WriteFault's
// TempOpenFull, WriteFull and FsyncFull.)
TEST(FullDisk, WriteFailsWithNoSpaceAndKeepsTheOldFile)
{
    VYTEST_REQUIRE_ROOT("a tmpfs is mounted in a mount namespace of its own");
#if !defined(_WIN32)
    test_home home(false);
    record old = with_life_time(vytest::default_record(), 7);
    std::string report = vytest::in_child([&] { return full_disk_steps(home, old); });

    EXPECT_EQ(report, "set rc=-1 same=1 dir=filler,vysystem.cfg,\n"
                      "reset rc=-1 same=1 dir=filler,vysystem.cfg,\n"
                      "program-set rc=1 same=1 dir=filler,vysystem.cfg,\n"
                      "with room rc=0 value=60\n");
    EXPECT_EQ(home.trace_lines(), (lines{kNoSpace, kNoSpace, kNoSpace}));
#endif
}

// ---------------------------------------------------------------------------
// System calls made to fail under the built program by strace.

using vytest::have_strace;
using vytest::under_strace;

struct injected {
    const char *name;
    std::vector<std::string> args;
    const char *inject;
    int err;
};

// (On Windows the failing calls are played by the seam: WriteFault's Fsync
// and RenameCrossDevice.)
TEST(Strace, InjectedFailureKeepsTheOldFile)
{
    VYTEST_LINUX_ONLY("strace injects the failures");
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    const injected cases[] = {
        {"fsync", {"-r"}, "inject=fsync:error=EIO", EIO},
        {"rename", {"-s", "-ltime", "60"}, "inject=rename,renameat,renameat2:error=EXDEV", EXDEV},
    };
    for (const injected &c : cases) {
        SCOPED_TRACE(c.name);
        test_home home;
        record old = with_life_time(vytest::default_record(), 7);
        home.write_config(old);
        auto r = home.run_program(c.args, under_strace({"-e", c.inject}));
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, 71, home.config_path(), c.err)});
        EXPECT_TRUE(home.read_config() == old);
        EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
    }
}

// ---------------------------------------------------------------------------
// Two commands at once: each either sets its value or fails as busy or
// stale; none undoes the other's set; the file is always whole.

class Race : public ::testing::TestWithParam<bool> {};

// Two sets at once, many times.  Delayed: each waits 50 ms before it opens
// the file for its write (strace), so that both have read the file before
// either writes - the case in which the second writer would undo the first.
TEST_P(Race, TwoSetsAtOnceLoseNoUpdate)
{
    bool delayed = GetParam();
    if (delayed)
        VYTEST_LINUX_ONLY("strace delays the opens");
    if (delayed && !have_strace())
        GTEST_SKIP() << "strace is not installed";
    test_home home;
    std::string dir = group_dir(home);
    std::vector<std::string> prefix;
    if (delayed)
        prefix = under_strace({"-P", home.config_path(), "-e",
                               "inject=openat:delay_enter=50000:when=2"});
    int conflicts = 0;
    for (int round = 1; round <= 25; ++round) {
        SCOPED_TRACE(round);
        int ltime = 1000 + round;
        int wtime = 2000 + round;
        vytest::background a =
            home.start_program({"-s", "-ltime", std::to_string(ltime)}, home.root() + "/a.err", prefix);
        vytest::background b =
            home.start_program({"-s", "-wtime", std::to_string(wtime)}, home.root() + "/b.err", prefix);
        int status_a = vytest::wait_program(a);
        int status_b = vytest::wait_program(b);

        record now = home.read_config();
        ASSERT_EQ(now.size(), setcnf::kRecordSize);
        ASSERT_EQ(std::memcmp(now.data(), setcnf::kMagic, sizeof setcnf::kMagic), 0);
        ASSERT_EQ(vytest::list_dir(dir), lines{"vysystem.cfg"});
        const setcnf::sys_config &cfg = vytest::as_config(now);
        for (const auto &[status, c] : {std::pair{status_a, a}, std::pair{status_b, b}}) {
            std::string err = vytest::read_file(c.err_path);
            if (status == 0) {
                EXPECT_EQ(err, "");
                continue;
            }
            ++conflicts;
            EXPECT_EQ(status, 1);
            EXPECT_NE(err.find("ERROR: 305:"), std::string::npos) << err;
            EXPECT_TRUE(err.find("(errno 16)") != std::string::npos ||
                        err.find("(errno " + std::to_string(VYP_ESTALE) + ")") !=
                            std::string::npos)
                << err;
        }
        if (status_a == 0) {
            EXPECT_EQ(cfg.life_time, ltime);
        }
        if (status_b == 0) {
            EXPECT_EQ(cfg.wait_time, wtime);
        }
    }
    RecordProperty("conflicts", conflicts);
}

INSTANTIATE_TEST_SUITE_P(Timing, Race, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Delayed" : "AsTheyCome"; });

} // namespace
