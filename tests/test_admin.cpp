// The entry: the service home, the file tests before any mode acts, the
// grid-mode answer, the command history, and a fresh request every run.

#include "home.h"
#include "privilege.h"
#include "trace.h"
#include "vyplat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#endif

using vytest::record;
using vytest::test_home;

namespace {

using lines = std::vector<std::string>;

// The history record of this process: the common head, then the rest.
std::string history_pattern(const std::string &rest)
{
    return R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","pid":)" +
           std::to_string(vytest::process_id()) + ",\"uid\":" + std::to_string(vytest::user_id()) +
           R"(,"cmd":"vysetcnf",)" + rest + R"(\})";
}

std::string regex_escape(const std::string &s)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

void expect_history(const lines &got, const std::string &argv_json, int rtn,
                    const std::string &what)
{
    ASSERT_EQ(got.size(), argv_json.empty() ? 1u : 2u) << what;
    std::size_t k = 0;
    if (!argv_json.empty()) {
        EXPECT_TRUE(std::regex_match(got[k++], std::regex(history_pattern(
                                                   "\"argv\":" + regex_escape(argv_json)))))
            << what << ": " << got[0];
    }
    EXPECT_TRUE(std::regex_match(got[k], std::regex(history_pattern(
                                             "\"rtn\":" + std::to_string(rtn)))))
        << what << ": " << got[k];
}

// A service home directory of exactly n characters below root; its
// components stay short enough to be looked up.
std::string home_of_length(const std::string &root, std::size_t n)
{
    std::string home = root;
    while (home.size() < n)
        home += "/" + std::string(std::min<std::size_t>(200, n - home.size() - 1), 'h');
    return home;
}

// The file's bytes, and its identity, size and times (the modification
// time to the nanosecond).
struct stamp {
    std::string bytes;
    vytest::file_stamp file;
};

stamp stamp_of(const std::string &path)
{
    return {vytest::read_file(path), vytest::stamp_of(path)};
}

bool operator==(const stamp &a, const stamp &b)
{
    return a.bytes == b.bytes && a.file == b.file;
}

// Puts the file's modification time in the past, so that any rewrite shows.
void age(const std::string &path) { vytest::set_file_time(path, 1000000000); }

const lines &kUnprivileged = vytest::kAsNobody;

} // namespace

TEST(Admin, ServiceHomeUnknownOrTooLong)
{
    struct home_case {
        const char *name;
        bool unset;
        std::size_t length; // of VY_HOME; 0: empty
        int site;           // 1: not set; 76: too long
    };
    const home_case cases[] = {
        {"unset", true, 0, 1}, {"empty", false, 0, 1}, {"path past 1024", false, 1001, 76}};
    for (const home_case &c : cases) {
        for (bool no_history : {false, true}) {
            test_home home;
            if (c.unset)
                vytest::unset_env("VY_HOME");
            else
                vytest::set_env("VY_HOME",
                                c.length == 0 ? "" : home_of_length(home.root(), c.length));
            // The home is looked up before the arguments are read.
            auto r = home.run({"-S"}, no_history);
            EXPECT_EQ(r.rc, -1) << c.name;
            EXPECT_EQ(r.trace, lines{vytest::trace_msg(301, c.site, "VY_HOME")}) << c.name;
            // A home that is set is not asked for again.
            EXPECT_EQ(r.err.find("too long") != std::string::npos, c.site == 76) << r.err;
            EXPECT_EQ(r.err.find("set the environment") != std::string::npos, c.site == 1) << r.err;
            if (no_history) {
                EXPECT_TRUE(home.history_lines().empty()) << c.name;
            } else {
                expect_history(home.history_lines(), "", -1, c.name);
            }
        }
    }
    // The longest home whose path still fits goes on to the file tests.
    test_home home;
    vytest::set_env("VY_HOME", home_of_length(home.root(), 1000));
    auto r = home.run({"-d"});
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(304, 2, ENOENT)});
}

TEST(Admin, FileMissingBeforeAnyModeReadsIt)
{
    for (const lines &args : {lines{"-d"}, lines{"-exd"}, lines{"-s", "-schmax", "5"}, lines{"-cr"}}) {
        test_home home(false);
        auto r = home.run(args);
        EXPECT_EQ(r.rc, -1) << vytest::quoted(args);
        EXPECT_EQ(r.trace, lines{vytest::trace_msg(304, 2, ENOENT)}) << vytest::quoted(args);
        EXPECT_EQ(r.out, "") << vytest::quoted(args);
        EXPECT_FALSE(vytest::file_exists(home.config_path())) << vytest::quoted(args);
    }
}

TEST(Admin, FileItsUserCannotWrite)
{
    VYTEST_REQUIRE_ROOT("the command runs as another user");
#if !defined(_WIN32)
    for (const lines &args : {lines{"-d"}, lines{"-s", "-schmax", "5"}}) {
        test_home home;
        vytest::write_file(home.trace_path(), "");
        chmod(home.trace_path().c_str(), 0666);
        age(home.config_path());
        stamp before = stamp_of(home.config_path());
        auto r = home.run_program(args, kUnprivileged);
        EXPECT_EQ(r.rc, 1) << vytest::quoted(args) << r.err;
        EXPECT_EQ(r.trace, lines{vytest::trace_msg(304, 2, EACCES)}) << vytest::quoted(args) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(stamp_of(home.config_path()) == before) << vytest::quoted(args);

        // The same user may show a file it owns.
        ASSERT_EQ(chown(home.config_path().c_str(), vytest::kNobody, vytest::kNobody), 0);
        r = home.run_program({"-d"}, kUnprivileged);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(r.trace.empty());
    }
#endif
}

// The same refusal where no other user can be played (and on Windows): the
// check that the file may be written fails, through the seam.
TEST(Admin, FileTheCheckFindsUnwritable)
{
    for (const lines &args : {lines{"-d"}, lines{"-s", "-schmax", "5"}, lines{"-cr"}}) {
        test_home home;
        age(home.config_path());
        stamp before = stamp_of(home.config_path());
        vyp_fault_set(VYP_CALL_ACCESS, EACCES, 0, 1);
        auto r = home.run(args);
        vyp_fault_clear();
        EXPECT_EQ(r.rc, -1) << vytest::quoted(args);
        EXPECT_EQ(r.trace, lines{vytest::trace_msg(304, 2, EACCES)}) << vytest::quoted(args);
        EXPECT_EQ(r.out, "") << vytest::quoted(args);
        EXPECT_TRUE(stamp_of(home.config_path()) == before) << vytest::quoted(args);
    }
}

TEST(Admin, FileThatIsNoConfiguration)
{
    std::string whole(setcnf::kRecordSize, '\0');
    std::string good = whole;
    good.replace(0, 8, "VY-CNFIG");
    std::string wrong_magic = good;
    wrong_magic[7] = 'g';
    struct bad_file {
        const char *name;
        std::string bytes;
        int site;
    };
    const bad_file files[] = {
        {"wrong magic", wrong_magic, 3},
        {"5 bytes", "VY-CN", 3},
        {"empty", "", 3},
        {"magic only", "VY-CNFIG", 4},
        {"one byte short", good.substr(0, setcnf::kRecordSize - 1), 4},
    };
    for (const bad_file &f : files) {
        for (const lines &args : {lines{"-d"}, lines{"-s", "-schmax", "5"}, lines{"-cr"}}) {
            test_home home;
            home.write_config_bytes(f.bytes);
            age(home.config_path());
            stamp before = stamp_of(home.config_path());
            auto r = home.run(args);
            EXPECT_EQ(r.rc, -1) << f.name << " " << vytest::quoted(args);
            EXPECT_EQ(r.trace, lines{vytest::trace_msg(303, f.site, home.config_path())})
                << f.name << " " << vytest::quoted(args);
            EXPECT_EQ(r.out, "") << f.name;
            EXPECT_TRUE(stamp_of(home.config_path()) == before) << f.name << " " << vytest::quoted(args);
        }
    }
}

TEST(Admin, FileLongerThanTheRecordIsShown)
{
    test_home home;
    std::string expected = home.run({"-exd"}).out;
    record rec = vytest::default_record();
    rec.insert(rec.end(), 4000, 0xEE);
    home.write_config(rec);
    auto r = home.run({"-exd"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.trace.empty());
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(home.read_config() == rec);
}

// Any grid-mode answer but 1 ends every mode but display at once, with no
// message and no file touched; display never asks.
TEST(Admin, GridModeAnswerOtherThanOne)
{
    for (const char *answer : {"0\n", "2", "-1\n", "abc\n", "1 1\n"}) {
        test_home home;
        home.install_extension();
        home.set_grid_mode(answer);
        std::string shared = home.root() + "/shared";
        ASSERT_TRUE(vytest::create_dir(shared)) << std::strerror(errno);
        age(home.config_path());
        stamp before = stamp_of(home.config_path());
        const lines refused[] = {{"-s", "-schmax", "5"}, {"-r"}, {"-cr"}, {"-f", shared},
                                 {"-f", shared, "-w"}, {"-s", "-schmax", "0"}};
        for (const lines &args : refused) {
            auto r = home.run(args);
            EXPECT_EQ(r.rc, -1) << answer << vytest::quoted(args);
            EXPECT_TRUE(r.trace.empty()) << answer << vytest::quoted(args);
            EXPECT_EQ(r.out, "") << answer << vytest::quoted(args);
            EXPECT_TRUE(stamp_of(home.config_path()) == before) << answer << vytest::quoted(args);
            EXPECT_TRUE(vytest::list_dir(shared).empty()) << answer << vytest::quoted(args);
            EXPECT_EQ(vytest::list_dir(home.vy() + "/etc/group"), lines{"vysystem.cfg"});
        }
        for (const lines &args : {lines{"-d"}, lines{"-exd"}, lines{"-mcd"}}) {
            auto r = home.run(args);
            EXPECT_EQ(r.rc, 0) << answer << vytest::quoted(args);
            EXPECT_EQ(r.err, "") << answer << vytest::quoted(args) << ": the grid mode was asked";
            EXPECT_NE(r.out, "");
        }
    }
    // A reset that is refused creates no file either.
    test_home bare(false);
    bare.set_grid_mode("0\n");
    EXPECT_EQ(bare.run({"-r"}).rc, -1);
    EXPECT_FALSE(vytest::file_exists(bare.config_path()));
    // The answer 1 lets the command go on.
    test_home one;
    one.set_grid_mode("1\n");
    EXPECT_EQ(one.run({"-s", "-schmax", "5"}).rc, 0);
}

TEST(Admin, OneArgumentRecordAndOneReturnRecordPerRun)
{
    struct history_case {
        lines args;
        std::string argv_json;
        int rc;
        const char *grid_mode = nullptr;
    };
    const history_case cases[] = {
        {{"-d"}, R"(["vysetcnf","-d"])", 0},
        {{"-s", "-schmax", "5"}, R"(["vysetcnf","-s","-schmax","5"])", 0},
        {{"-r"}, R"(["vysetcnf","-r"])", 0},
        {{"-S"}, R"(["vysetcnf","-S"])", -1},
        {{}, R"(["vysetcnf"])", -1},
        {{"-s", "-schmax", "a\"b\\c"}, R"(["vysetcnf","-s","-schmax","a\"b\\c"])", -1},
        {{"-s", "-schmax", "5"}, R"(["vysetcnf","-s","-schmax","5"])", -1, "0\n"},
    };
    for (const history_case &c : cases) {
        for (bool no_history : {false, true}) {
            test_home home;
            if (c.grid_mode)
                home.set_grid_mode(c.grid_mode);
            auto r = home.run(c.args, no_history);
            EXPECT_EQ(r.rc, c.rc) << c.argv_json;
            if (no_history) {
                EXPECT_TRUE(home.history_lines().empty()) << c.argv_json;
            } else {
                expect_history(home.history_lines(), c.argv_json, c.rc, c.argv_json);
            }
        }
    }
}

// What one run asked for is gone in the next run of the same process.
TEST(Admin, EachRunStartsWithAnEmptyRequest)
{
    test_home home;
    home.install_extension();
    const std::string short_report = home.run({"-d"}).out;
    ASSERT_EQ(std::count(short_report.begin(), short_report.end(), '\n'), 44);

    for (const lines &first : {lines{"-exd"}, lines{"-mcd"}, lines{"-exd", "-mcd"}}) {
        ASSERT_EQ(home.run(first).rc, 0);
        EXPECT_EQ(home.run({"-d"}).out, short_report) << "after " << vytest::quoted(first);
    }
    // The usage text after "-exh" is the extended one only in that run.
    EXPECT_EQ(home.run({"-exh"}).trace, lines{vytest::kTraceUsageExtended});
    EXPECT_EQ(home.run({"-S"}).trace, (lines{vytest::trace_msg(701, 11, "-S"), vytest::kTraceUsage}));
    // An option given in one run may be given again in the next.
    ASSERT_EQ(home.run({"-s", "-schmax", "5"}).rc, 0);
    auto again = home.run({"-s", "-schmax", "6"});
    EXPECT_EQ(again.rc, 0);
    EXPECT_TRUE(again.trace.empty());
    record rec = home.read_config();
    EXPECT_EQ(vytest::as_config(rec).max_channel_static, 6);
    // A set after a set leaves what the first one changed.
    ASSERT_EQ(home.run({"-s", "-ltime", "60"}).rc, 0);
    rec = home.read_config();
    EXPECT_EQ(vytest::as_config(rec).max_channel_static, 6);
    EXPECT_EQ(vytest::as_config(rec).life_time, 60);
}
