// The value checks: every option's range and word list, the malformed
// numbers in the order the checks meet them, the "-f" length, and that a
// refused value ends the command before the configuration file is opened.

#include "home.h"
#include "lock.h"
#include "trace.h"
#include "options.h"
#include "process.h"
#include "setcnf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vytest::test_home;
using setcnf::kOptions;
using setcnf::option_def;
using setcnf::value_kind;

namespace {

using lines = std::vector<std::string>;

// The value checks alone, on one pair, as the command runs them after the
// parser: the result, the value stored (kUntouched when none), the trace.
constexpr int32_t kUntouched = -424242;

struct check_result {
    int rc;
    int32_t value;
    lines trace;
    setcnf::request_state req;
};

check_result check_pair(const test_home &home, const std::string &option, const std::string &value)
{
    check_result r{};
    int row = setcnf::option_index(option);
    if (row >= 0)
        r.req.requests[row].value = kUntouched;
    std::size_t before = home.trace_lines().size();
    setcnf::option_pair pair{option.c_str(), value.c_str(), row >= 0 ? &setcnf::kOptions[row] : nullptr};
    {
        vytest::capture_std quiet; // the messages also go to standard error
        r.rc = setcnf::conf_check_values(r.req, 1, &pair);
    }
    r.value = row >= 0 ? r.req.requests[row].value : kUntouched;
    lines all = home.trace_lines();
    r.trace.assign(all.begin() + static_cast<long>(before), all.end());
    return r;
}

std::vector<const option_def *> rows_of(value_kind kind)
{
    std::vector<const option_def *> rows;
    for (const option_def &opt : kOptions)
        if (opt.kind == kind)
            rows.push_back(&opt);
    return rows;
}

class Check : public ::testing::Test {
protected:
    void SetUp() override { home.install_extension(); } // "-coled" needs it

    // The whole command: a refusal is -1 with exactly one message and no
    // usage text.
    void expect_refused(const std::vector<std::string> &args, const std::string &line)
    {
        auto r = home.run(args);
        std::string shown;
        for (const auto &a : args)
            shown += "\"" + a + "\" ";
        EXPECT_EQ(r.rc, -1) << shown;
        EXPECT_EQ(r.trace, lines{line}) << shown;
    }

    test_home home;
};

} // namespace

TEST_F(Check, EveryNumberAcceptsItsBoundsAndRefusesOnePastThem)
{
    for (const option_def *opt : rows_of(value_kind::number)) {
        SCOPED_TRACE(opt->name);
        for (int32_t bound : {opt->min, opt->max}) {
            auto r = check_pair(home, opt->name, std::to_string(bound));
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.value, bound);
            EXPECT_TRUE(r.trace.empty());
        }
        // Below the minimum: "0" where the minimum is 1.  Where it is 0
        // there is no such text: "-1" is a missing value to the parser.
        if (opt->min > 0)
            expect_refused({"-s", opt->name, std::to_string(opt->min - 1)},
                           vytest::trace_msg(713, 20, opt->min, std::string(opt->name)));
        expect_refused({"-s", opt->name, std::to_string(int64_t{opt->max} + 1)},
                       vytest::trace_msg(712, 29, opt->max, std::string(opt->name)));
    }
}

TEST_F(Check, MalformedNumbersAreRefusedAtTheFirstCheckTheyFail)
{
    struct malformed {
        std::string value;
        int number, site;
        bool with_max; // the insert before the option name is the maximum
    };
    const malformed cases[] = {
        {"+5", 701, 16, false},
        {" 5", 701, 16, false},
        {"5 ", 701, 16, false},
        {"5a", 701, 16, false},
        {"x", 701, 16, false},
        {"\xc3\xa9", 701, 16, false},        // bytes of 128 and above
        {"12345678901a", 701, 16, false},    // a letter goes before the length
        {"123456789012", 712, 17, true},     // more than ten digits
        {"00000000000", 712, 17, true},      // whatever their value
        {"2147483648", 712, 18, true},       // ten digits above the largest int32
        {"9999999999", 712, 18, true},
        {"2147483647", 712, 29, true},       // fits, and is above every maximum
        {"", 701, 19, false},                // no digits at all
        {"00", 701, 19, false},              // zero in several digits
        {"0000000000", 701, 19, false},
    };
    for (const option_def *opt : rows_of(value_kind::number)) {
        SCOPED_TRACE(opt->name);
        for (const malformed &c : cases) {
            SCOPED_TRACE("value \"" + c.value + "\"");
            std::string name = opt->name;
            std::string expected = c.with_max ? vytest::trace_msg(c.number, c.site, opt->max, name)
                                              : vytest::trace_msg(c.number, c.site, name);
            expect_refused({"-s", opt->name, c.value}, expected);
        }
    }
}

TEST_F(Check, LeadingZerosAndASingleZeroAreNumbers)
{
    struct accepted {
        const char *option;
        const char *value;
        int32_t stored;
    };
    const accepted cases[] = {
        {"-ltime", "007", 7},        {"-ltime", "0000000007", 7}, {"-ltime", "0", 0},
        {"-wtime", "0", 0},          {"-pltime", "0", 0},         {"-threshold", "0", 0},
        {"-safety", "0", 0},         {"-unblock", "0", 0},        {"-blockade", "0", 0},
        {"-pltime", "2000000000", 2000000000}, {"-dtime", "600", 600}, {"-blockade", "2", 2},
    };
    for (const accepted &c : cases) {
        auto r = check_pair(home, c.option, c.value);
        EXPECT_EQ(r.rc, 0) << c.option << " " << c.value;
        EXPECT_EQ(r.value, c.stored) << c.option << " " << c.value;
    }
    expect_refused({"-s", "-loglevel", "4"}, vytest::trace_msg(712, 29, 3, std::string("-loglevel")));
    expect_refused({"-s", "-pltime", "2000000001"},
                   vytest::trace_msg(712, 29, 2000000000, std::string("-pltime")));
}

TEST_F(Check, YesNoTakesTheTenWordsExactly)
{
    // The site of each yes/no option's refusal.
    const std::pair<const char *, int> sites[] = {
        {"-discon", 22}, {"-chksend", 23}, {"-oneway", 23}, {"-chkcon", 23},
        {"-autostart", 23}, {"-coled", 32}, {"-ptpstop", 33}, {"-ltrnedmaxover", 34},
    };
    auto yesno = rows_of(value_kind::yesno);
    ASSERT_EQ(yesno.size(), std::size(sites));
    const std::pair<const char *, int32_t> words[] = {
        {"YES", 1}, {"Yes", 1}, {"Y", 1}, {"yes", 1}, {"y", 1},
        {"NO", 0},  {"No", 0},  {"N", 0}, {"no", 0},  {"n", 0},
    };
    const char *refused[] = {"YeS", "yES", "1", "0", "", "yes ", " y", "nO", "true", "Yess"};
    for (std::size_t i = 0; i < yesno.size(); ++i) {
        const char *name = yesno[i]->name;
        SCOPED_TRACE(name);
        EXPECT_STREQ(name, sites[i].first);
        for (const auto &[word, stored] : words) {
            auto r = check_pair(home, name, word);
            EXPECT_EQ(r.rc, 0) << word;
            EXPECT_EQ(r.value, stored) << word;
            EXPECT_TRUE(r.trace.empty()) << word;
        }
        for (const char *word : refused) {
            auto r = check_pair(home, name, word);
            EXPECT_EQ(r.rc, -1) << word;
            EXPECT_EQ(r.value, kUntouched) << word;
            EXPECT_EQ(r.trace, lines{vytest::trace_msg(701, sites[i].second, std::string(name))}) << word;
        }
        expect_refused({"-s", name, "YeS"}, vytest::trace_msg(701, sites[i].second, std::string(name)));
    }
}

TEST_F(Check, PathOfAtMost256Characters)
{
    std::string longest = "/" + std::string(255, 'p');
    auto r = check_pair(home, "-f", longest);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.trace.empty());
    EXPECT_NE(r.req.path_given, 0);
    EXPECT_EQ(std::string(r.req.requested_path), longest);

    r = check_pair(home, "-f", longest + "p");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(711, 20, 256, std::string("-f"))});
    expect_refused({"-f", longest + "p"}, vytest::trace_msg(711, 20, 256, std::string("-f")));
    expect_refused({"-f", longest + "p", "-w"}, vytest::trace_msg(711, 20, 256, std::string("-f")));
}

// Two bad values: the first on the command line is reported, whatever the
// table's order, and the configuration file is never opened.
TEST_F(Check, FirstBadValueOnTheLineEndsTheCommandBeforeTheFile)
{
    std::string too_long = "/" + std::string(256, 'p');
    struct order {
        std::vector<std::string> args;
        std::string line;
    };
    const order cases[] = {
        {{"-s", "-pltime", "2000000001", "-schmax", "0"},
         vytest::trace_msg(712, 29, 2000000000, std::string("-pltime"))},
        {{"-s", "-schmax", "0", "-pltime", "2000000001"}, vytest::trace_msg(713, 20, 1, std::string("-schmax"))},
        {{"-s", "-ltime", "5", "-ltrnedmaxover", "1", "-dtime", "x"},
         vytest::trace_msg(701, 34, std::string("-ltrnedmaxover"))},
        {{"-s", "-dtime", "x", "-ltrnedmaxover", "1"}, vytest::trace_msg(701, 16, std::string("-dtime"))},
        {{"-f", too_long, "-ltime", "1x"}, vytest::trace_msg(711, 20, 256, std::string("-f"))},
        {{"-ltime", "1x", "-f", too_long}, vytest::trace_msg(701, 16, std::string("-ltime"))},
        {{"-f", "/tmp", "-w", "-safety", "100"}, vytest::trace_msg(712, 29, 99, std::string("-safety"))},
    };

    std::string path = home.config_path();
    const vytest::file_stamp before = vytest::stamp_of(path);
    ASSERT_NE(before.size, 0);
    vytest::record bytes = home.read_config();
    // Held as another command would hold it: any open by the command would
    // now fail with a message of its own.
    {
        vytest::lock_holder held(path, LOCK_EX | LOCK_NB);
        ASSERT_TRUE(held.holding());
        for (const order &c : cases)
            expect_refused(c.args, c.line);
    }

    // The same file (inode), not rewritten (times).
    EXPECT_EQ(vytest::stamp_of(path), before);
    EXPECT_TRUE(home.read_config() == bytes);
}

// The program: a refused value is exit status 1, with the message on
// standard error.
TEST_F(Check, ProgramExitsOneWithTheMessage)
{
    auto r = home.run_program({"-s", "-loglevel", "4"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(712, 29, 3, std::string("-loglevel"))});
    EXPECT_NE(r.err.find("712"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-loglevel"), std::string::npos) << r.err;
}
