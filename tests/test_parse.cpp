// The command line: every refusal with its one message and the usage text,
// the help options, and the mode each accepted line chooses.

#include "home.h"
#include "trace.h"
#include "options.h"
#include "setcnf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using vytest::test_home;

namespace {

using lines = std::vector<std::string>;

// Aliases for the plain and extended usage texts from the trace helpers. Every expected trace in
// these tests ends with one of them, or consists of nothing else.
const std::string &kUsage = vytest::kTraceUsage;
const std::string &kUsageExtended = vytest::kTraceUsageExtended;

// One refused command line and the exact trace lines it must produce. The extension flag installs
// the extension first: the duplicate -coled case needs it, since without it even a single -coled
// is refused with message 311, as the case above it shows.
struct refusal {
    std::vector<std::string> args;
    lines trace;
    bool extension = false;
};

} // namespace

TEST(Parse, EveryRefusalPutsOneMessageThenTheUsage)
{
    // Words are examined left to right, and the first one that settles the outcome wins. "-bogus
    // -h" is refused for -bogus, while "-h -bogus" gives only the usage. The -h and -exh lines
    // also return -1 and print only their usage text.
    const refusal cases[] = {
        {{}, {vytest::trace_msg(704, 5), kUsage}},
        {{"-cr", "-d"}, {vytest::trace_msg(703, 7), kUsage}},
        {{"-r", "x"}, {vytest::trace_msg(703, 7), kUsage}},
        {{"-s", "-r"}, {vytest::trace_msg(703, 7), kUsage}},
        {{"-d", "-s"}, {vytest::trace_msg(703, 8), kUsage}},
        {{"-s", "-d"}, {vytest::trace_msg(703, 8), kUsage}},
        {{"-s", "-s"}, {vytest::trace_msg(702, 9, "-s"), kUsage}},
        {{"-f", "/p", "-f", "/q"}, {vytest::trace_msg(702, 9, "-f"), kUsage}},
        {{"-f", "/p", "-w", "-w"}, {vytest::trace_msg(702, 9, "-w"), kUsage}},
        {{"-s"}, {vytest::trace_msg(704, 10), kUsage}},
        {{"-f"}, {vytest::trace_msg(706, 10, "-f"), kUsage}},
        {{"-f", "-w"}, {vytest::trace_msg(706, 10, "-f"), kUsage}},
        {{"-f", "-r"}, {vytest::trace_msg(706, 10, "-f"), kUsage}},
        {{"-S"}, {vytest::trace_msg(701, 11, "-S"), kUsage}},
        {{"-"}, {vytest::trace_msg(701, 11, "-"), kUsage}},
        {{"-s", "-bogus", "-exd"}, {vytest::trace_msg(701, 11, "-bogus"), kUsage}},
        {{"-bogus", "-h"}, {vytest::trace_msg(701, 11, "-bogus"), kUsage}},
        {{""}, {vytest::trace_msg(701, 12, ""), kUsage}},
        {{"x", "-r"}, {vytest::trace_msg(701, 12, "x"), kUsage}},
        {{"-s", "-schmax", "5", "7"}, {vytest::trace_msg(701, 12, "7"), kUsage}},
        {{"-schmax", "5"}, {vytest::trace_msg(705, 13, "-s"), kUsage}},
        {{"-w", "1", "-f", "/p"}, {vytest::trace_msg(703, 14), kUsage}},
        {{"-s", "-f", "/p"}, {vytest::trace_msg(703, 14), kUsage}},
        {{"-f", "/p", "-s"}, {vytest::trace_msg(703, 14), kUsage}},
        {{"-s", "-f", "/p", "-w"}, {vytest::trace_msg(703, 14), kUsage}},
        {{"-s", "-schmax", "5", "-schmax", "6"}, {vytest::trace_msg(702, 14, "-schmax"), kUsage}},
        {{"-s", "-schmax"}, {vytest::trace_msg(706, 15, "-schmax"), kUsage}},
        {{"-s", "-schmax", "-5"}, {vytest::trace_msg(706, 15, "-schmax"), kUsage}},
        {{"-s", "-ltrnedmaxover"}, {vytest::trace_msg(706, 15, "-ltrnedmaxover"), kUsage}},
        {{"-w"}, {vytest::trace_msg(705, 16, "-f"), kUsage}},
        {{"-s", "-schmax", "5", "-w"}, {vytest::trace_msg(705, 16, "-f"), kUsage}},
        {{"-mcd"}, {vytest::trace_msg(311, 60), kUsage}},
        {{"-s", "-coled", "yes"}, {vytest::trace_msg(311, 61), kUsage}},
        {{"-s", "-coled", "yes", "-coled", "no"}, {vytest::trace_msg(702, 14, "-coled"), kUsage}, true},
        {{"-h"}, {kUsage}},
        {{"-h", "-bogus"}, {kUsage}},
        {{"-s", "-schmax", "5", "-h"}, {kUsage}},
        {{"-exh"}, {kUsageExtended}},
        {{"-exh", "-bogus"}, {kUsageExtended}},
    };
    // A fresh home for each case, so no configuration written or refused by an earlier case
    // affects the next.
    for (const refusal &c : cases) {
        test_home home;
        if (c.extension)
            home.install_extension();
        // Snapshot of the record before the run, so the last check proves a refused line writes
        // nothing.
        vytest::record before = home.read_config();
        auto r = home.run(c.args);
        EXPECT_EQ(r.rc, -1) << vytest::quoted(c.args);
        EXPECT_EQ(r.trace, c.trace) << vytest::quoted(c.args);
        EXPECT_EQ(r.out, "") << vytest::quoted(c.args);
        EXPECT_TRUE(home.read_config() == before) << vytest::quoted(c.args);
    }
}

// Each value-taking option is known by its own name, and names itself in
// the refusals that concern it.
TEST(Parse, EveryValueOptionNamesItselfInItsRefusals)
{
    test_home home;
    home.install_extension();
    // The extension is installed above, so options that depend on it are known here too. Every
    // entry of kOptions must produce the 706 refusal when its value is missing, and the 702
    // refusal when it is repeated, each naming the option itself.
    for (const auto &opt : setcnf::kOptions) {
        std::string name = opt.name;
        EXPECT_EQ(home.run({"-s", name}).trace, (lines{vytest::trace_msg(706, 15, name), kUsage})) << name;
        EXPECT_EQ(home.run({"-s", name, "1", name, "1"}).trace,
                  (lines{vytest::trace_msg(702, 14, name), kUsage}))
            << name;
    }
}

namespace {

// Expected outcome of conf_parse_args: the mode it chooses and its return value, which is the pair
// count in the set modes and 0 otherwise. The remaining fields are the request flags, and they
// default to 0.
struct mode_case {
    std::vector<std::string> args;
    setcnf::conf_mode mode;
    int result;
    int extended = 0;
    int deletion = 0;
    int path_given = 0;
    int wait_mode = 0;
};

} // namespace

TEST(Parse, ModeAndPairCountOfEachAcceptedLine)
{
    using namespace setcnf;
    // With the extension installed, -mcd is accepted as a display. When -exd and -mcd both appear,
    // only the first one sets its flag. "-exd -bogus" is accepted, so nothing after a leading
    // display option is checked.
    const mode_case cases[] = {
        {{"-cr"}, MODE_CLUSTER_CLEAR, 0},
        {{"-r"}, MODE_RESET, 0},
        {{"-d"}, MODE_DISPLAY, 0},
        {{"-exd"}, MODE_DISPLAY, 0, 1},
        {{"-s", "-schmax", "5", "-exd"}, MODE_DISPLAY, 0, 1},
        {{"-exd", "-bogus"}, MODE_DISPLAY, 0, 1},
        {{"-exd", "-mcd"}, MODE_DISPLAY, 0, 1, 0},
        {{"-mcd", "-exd"}, MODE_DISPLAY, 0, 0, 1},
        {{"-mcd"}, MODE_DISPLAY, 0, 0, 1},
        {{"-s", "-schmax", "5"}, MODE_SET, 1},
        {{"-schmax", "5", "-s"}, MODE_SET, 1},
        {{"-s", "-ltime", "60", "-coled", "yes"}, MODE_SET, 2},
        {{"-f", "/p"}, MODE_CLUSTER_SET, 1, 0, 0, 1},
        {{"-f", "/p", "-schmax", "5"}, MODE_CLUSTER_SET, 2, 0, 0, 1},
        {{"-w", "-f", "/p"}, MODE_CLUSTER_SET_WAIT, 1, 0, 0, 1, 1},
        {{"-f", "/p", "-w"}, MODE_CLUSTER_SET_WAIT, 1, 0, 0, 1, 1},
    };
    test_home home;
    home.install_extension();
    for (const mode_case &c : cases) {
        // A copy of the words, because argv needs mutable char pointers. The copy must outlive
        // argv, which points into its strings.
        std::vector<std::string> words = c.args;
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        // Ends with a null pointer, following the usual argv layout; argc excludes it.
        argv.push_back(nullptr);
        option_pair pairs[kPairRoom] = {};
        // Starts at MODE_SET; the display, reset and cluster cases show that the parser replaces
        // it.
        conf_mode mode = MODE_SET;
        request_state req{};
        int n = conf_parse_args(req, static_cast<int>(words.size()), argv.data(), pairs, &mode);
        EXPECT_EQ(n, c.result) << vytest::quoted(c.args);
        EXPECT_EQ(mode, c.mode) << vytest::quoted(c.args);
        EXPECT_EQ(req.extended_display, c.extended) << vytest::quoted(c.args);
        EXPECT_EQ(req.deletion_display, c.deletion) << vytest::quoted(c.args);
        EXPECT_EQ(req.path_given, c.path_given) << vytest::quoted(c.args);
        EXPECT_EQ(req.requested_wait_mode, c.wait_mode) << vytest::quoted(c.args);
        // A -w sets both the requested wait mode and the flag saying it was given, so both are
        // compared with the same expected value.
        EXPECT_EQ(req.wait_given, c.wait_mode) << vytest::quoted(c.args);
        // Each pair is an option and the argument after it, both in argv.
        for (int i = 0; i < (c.mode == MODE_DISPLAY ? 0 : n); ++i) {
            // The option is searched for by pointer, and the value is compared by pointer. This
            // proves each pair points into argv itself rather than at copies.
            int at = 0;
            while (argv[at] != pairs[i].option)
                ++at;
            EXPECT_EQ(pairs[i].value, argv[at + 1]) << vytest::quoted(c.args);
        }
    }
}

TEST(Parse, AllValueOptionsInOneLine)
{
    test_home home;
    home.install_extension();
    // The line is "-s" followed by every option and the value "1", which is 1 + 2 × kOptionCount
    // words.
    std::vector<std::string> words{"-s"};
    for (const auto &opt : setcnf::kOptions) {
        words.push_back(opt.name);
        words.push_back("1");
    }
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    setcnf::option_pair pairs[setcnf::kPairRoom] = {};
    setcnf::conf_mode mode = setcnf::MODE_SET;
    setcnf::request_state req{};
    // ASSERT, so a wrong count stops the test before the loop reads pairs and requests that were
    // never filled.
    ASSERT_EQ(
        setcnf::conf_parse_args(req, static_cast<int>(words.size()), argv.data(), pairs, &mode),
        setcnf::kOptionCount);
    EXPECT_EQ(mode, setcnf::MODE_SET);
    for (int i = 0; i < setcnf::kOptionCount; ++i) {
        // Pairs come out in argument order, which here is kOptions order. Each option also sets
        // the given flag in the request at its own kOptions index.
        EXPECT_STREQ(pairs[i].option, setcnf::kOptions[i].name);
        EXPECT_EQ(req.requests[i].given, 1) << setcnf::kOptions[i].name;
    }
}

// The same lines through the whole command: each accepted line runs its
// mode to the end without a message.
TEST(Parse, AcceptedLinesRunTheirMode)
{
    test_home home;
    home.install_extension();
    // The cluster cases point -f at this directory, which is created before any run.
    std::string shared = home.root() + vytest::native("/shared");
    ASSERT_TRUE(vytest::create_dir(shared)) << std::strerror(errno);

    struct run_case {
        std::vector<std::string> args;
        bool prints_report;
        std::function<void(const setcnf::sys_config &)> check;
    };
    // All cases run in order on one home, so each sees the file left by the one before. -cr clears
    // the path set by "-f shared -w", the next case sets it again, and -r restores
    // max_channel_static to 50 while keeping the path, because a reset carries shared_disk_path.
    const run_case cases[] = {
        {{"-s", "-schmax", "5"}, false,
         [](const setcnf::sys_config &c) { EXPECT_EQ(c.max_channel_static, 5); }},
        {{"-schmax", "6", "-s", "-coled", "yes"}, false,
         [](const setcnf::sys_config &c) {
             EXPECT_EQ(c.max_channel_static, 6);
             EXPECT_EQ(c.deletion_pre_exit, 1);
         }},
        {{"-d"}, true, nullptr},
        {{"-exd", "-bogus"}, true, nullptr},
        {{"-mcd"}, true, nullptr},
        {{"-f", shared, "-w"}, false,
         [&](const setcnf::sys_config &c) {
             EXPECT_EQ(std::string(c.shared_disk_path), shared);
             EXPECT_EQ(c.cluster_wait_mode, 1);
         }},
        {{"-cr"}, false,
         [](const setcnf::sys_config &c) {
             EXPECT_EQ(c.shared_disk_path[0], '\0');
             EXPECT_EQ(c.cluster_wait_mode, 0);
         }},
        {{"-f", shared, "-schmax", "7"}, false,
         [&](const setcnf::sys_config &c) {
             EXPECT_EQ(std::string(c.shared_disk_path), shared);
             EXPECT_EQ(c.max_channel_static, 7);
             // Setting the cluster path leaves exactly the VY directory with etc and zlt in the
             // shared directory.
             EXPECT_EQ(vytest::list_dir(shared + "/VY"), (lines{"etc", "zlt"}));
         }},
        {{"-r"}, false,
         [&](const setcnf::sys_config &c) {
             EXPECT_EQ(c.max_channel_static, 50);
             EXPECT_EQ(std::string(c.shared_disk_path), shared);
         }},
    };
    for (const run_case &c : cases) {
        auto r = home.run(c.args);
        EXPECT_EQ(r.rc, 0) << vytest::quoted(c.args) << r.err;
        EXPECT_EQ(r.trace, lines{}) << vytest::quoted(c.args);
        // rfind with position 0 only matches at the start, so this is a prefix test. Only the
        // display modes print the report header.
        EXPECT_EQ(r.out.rfind("Velmora -Configuration file information-\n", 0) == 0,
                  c.prints_report)
            << vytest::quoted(c.args);
        // The display cases carry no check, because they only print.
        if (c.check) {
            vytest::record rec = home.read_config();
            c.check(vytest::as_config(rec));
        }
    }
}
