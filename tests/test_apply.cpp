// The apply step with the service stopped: each option lands in its own
// field and nowhere else, the paired-value rules with both messages, the
// threshold that clears the safety ratio, and the run that changes nothing.

#include "home.h"
#include "process.h"
#include "trace.h"
#include "options.h"
#include "service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using vytest::record;
using vytest::test_home;
using setcnf::kOptions;
using setcnf::option_def;

namespace {

using lines = std::vector<std::string>;

const option_def &row(const char *name) { return kOptions[setcnf::option_index(name)]; }

// The option's field in a record, through the row's field reference.
void put(record &r, const option_def &opt, int32_t value) { opt.ref.set(vytest::as_config(r), value); }
void put(record &r, const char *name, int32_t value) { put(r, row(name), value); }

int32_t get(const record &r, const char *name) { return row(name).ref.get(vytest::as_config(r)); }

class Apply : public ::testing::Test {
protected:
    void SetUp() override { home.install_extension(); } // "-coled" needs it

    // A refused run: one message, and the file neither changed nor rewritten.
    void expect_refused(const record &stored, const std::vector<std::string> &args,
                        const std::string &line)
    {
        home.write_config(stored);
        vytest::file_stamp before = vytest::stamp_of(home.config_path());
        auto r = home.run(args);
        EXPECT_EQ(r.rc, -1) << vytest::quoted(args);
        EXPECT_EQ(r.trace, lines{line}) << vytest::quoted(args);
        EXPECT_EQ(vytest::stamp_of(home.config_path()), before) << vytest::quoted(args);
        EXPECT_TRUE(home.read_config() == stored) << vytest::quoted(args);
    }

    // An accepted run with no message: the file becomes expected.
    void expect_written(const record &stored, const std::vector<std::string> &args,
                        const record &expected)
    {
        home.write_config(stored);
        auto r = home.run(args);
        EXPECT_EQ(r.rc, 0) << vytest::quoted(args) << r.err;
        EXPECT_EQ(r.trace, lines{}) << vytest::quoted(args);
        EXPECT_TRUE(home.read_config() == expected) << vytest::quoted(args);
    }

    test_home home;
};

} // namespace

// Every byte of the record but the magic is 0xA5, and the fields of the
// paired rules hold values that keep them, so that a store of the wrong
// width or at the wrong place changes a byte that must not change.
TEST_F(Apply, EveryOptionStoresItsValueInItsFieldOnly)
{
    record base(setcnf::kRecordSize, 0xA5);
    std::memcpy(base.data(), setcnf::kMagic, sizeof setcnf::kMagic);
    put(base, "-edinit", 10);
    put(base, "-edmax", 1000);
    put(base, "-sthinit", 2);
    put(base, "-sthmax", 10);
    put(base, "-threshold", 50);
    put(base, "-safety", 20);

    for (const option_def &opt : kOptions) {
        SCOPED_TRACE(opt.name);
        // The first option of a rule goes down, every other one up, so that
        // no rule is broken.
        std::string name = opt.name;
        bool lower = name == "-edinit" || name == "-sthinit" || name == "-safety";
        int32_t value = opt.kind == setcnf::value_kind::yesno ? 1 : lower ? opt.min : opt.max;
        std::string text = opt.kind == setcnf::value_kind::yesno ? "yes" : std::to_string(value);
        record expected = base;
        put(expected, opt, value);
        ASSERT_FALSE(expected == base);
        expect_written(base, {"-s", opt.name, text}, expected);
    }
}

TEST_F(Apply, LongerFileKeepsItsLengthAndItsTail)
{
    record stored = vytest::default_record();
    for (int i = 0; i < 5000; ++i)
        stored.push_back(static_cast<unsigned char>(i * 7 + 1));
    record expected = stored;
    put(expected, "-ltime", 77);
    put(expected, "-schmax", 9);
    expect_written(stored, {"-s", "-schmax", "9", "-ltime", "77"}, expected);
    EXPECT_EQ(home.read_config().size(), setcnf::kRecordSize + 5000);
}

TEST_F(Apply, PairedRulesNameTheGivenOptionAndTheStoredValue)
{
    struct refusal {
        std::vector<std::pair<const char *, int32_t>> stored; // over the defaults
        std::vector<std::string> args;
        std::string line;
    };
    // Defaults: edinit 1000, edmax 3000, sthinit 4, sthmax 100, threshold
    // and safety 0.
    const refusal cases[] = {
        {{}, {"-s", "-edinit", "3001"}, vytest::trace_msg(721, 25, "-edinit", "-edmax", 3000)},
        {{}, {"-s", "-edmax", "400", "-edinit", "500"}, vytest::trace_msg(721, 25, "-edinit", "-edmax", 400)},
        {{}, {"-s", "-edmax", "999"}, vytest::trace_msg(722, 26, "-edmax", "-edinit", 1000)},
        {{}, {"-s", "-sthmax", "10", "-sthinit", "11"}, vytest::trace_msg(721, 27, "-sthinit", "-sthmax", 10)},
        {{}, {"-s", "-sthmax", "3"}, vytest::trace_msg(722, 28, "-sthmax", "-sthinit", 4)},
        {{{"-threshold", 40}}, {"-s", "-safety", "40"}, vytest::trace_msg(724, 29, "-safety", "-threshold", 40)},
        {{}, {"-s", "-safety", "50", "-threshold", "30"},
         vytest::trace_msg(724, 29, "-safety", "-threshold", 30)},
        {{{"-threshold", 40}, {"-safety", 20}}, {"-s", "-threshold", "20"},
         vytest::trace_msg(722, 30, "-threshold", "-safety", 20)},
        {{{"-threshold", 40}, {"-safety", 20}}, {"-s", "-threshold", "10"},
         vytest::trace_msg(722, 30, "-threshold", "-safety", 20)},
        // "-safety" needs a threshold, also when its own value is unchanged.
        {{}, {"-s", "-safety", "0"}, vytest::trace_msg(705, 31, "-threshold")},
        {{{"-threshold", 40}, {"-safety", 20}}, {"-s", "-safety", "10", "-threshold", "0"},
         vytest::trace_msg(705, 31, "-threshold")},
        // Rules are judged on the options given, not on the changes.
        {{{"-edmax", 5}, {"-edinit", 10}}, {"-s", "-edinit", "10"},
         vytest::trace_msg(721, 25, "-edinit", "-edmax", 5)},
        {{{"-edmax", 5}, {"-edinit", 10}}, {"-s", "-edmax", "5"},
         vytest::trace_msg(722, 26, "-edmax", "-edinit", 10)},
        {{{"-sthmax", 5}, {"-sthinit", 10}}, {"-s", "-sthmax", "5"},
         vytest::trace_msg(722, 28, "-sthmax", "-sthinit", 10)},
        {{{"-threshold", 30}, {"-safety", 40}}, {"-s", "-threshold", "30"},
         vytest::trace_msg(722, 30, "-threshold", "-safety", 40)},
        // The rules in the table's order, whatever the command line's; a
        // change merged before the refusal is not written either.
        {{}, {"-s", "-ltime", "5", "-sthinit", "50", "-sthmax", "10", "-edmax", "100"},
         vytest::trace_msg(722, 26, "-edmax", "-edinit", 1000)},
    };
    for (const refusal &c : cases) {
        record stored = vytest::default_record();
        for (const auto &[name, value] : c.stored)
            put(stored, name, value);
        expect_refused(stored, c.args, c.line);
    }
}

TEST_F(Apply, RulesPassOnEqualBoundsAndOnAStoredBreachNotGiven)
{
    struct accepted {
        std::vector<std::pair<const char *, int32_t>> stored;
        std::vector<std::string> args;
    };
    const accepted cases[] = {
        {{}, {"-s", "-edinit", "3000"}},
        {{}, {"-s", "-sthinit", "100"}},
        {{}, {"-s", "-edmax", "1000", "-sthmax", "4"}},
        {{}, {"-s", "-threshold", "30", "-safety", "29"}},
        // A stored breach stays when neither of its options is given.
        {{{"-edmax", 5}, {"-edinit", 10}, {"-sthmax", 1}, {"-threshold", 30}, {"-safety", 40}},
         {"-s", "-ltime", "9"}},
    };
    for (const accepted &c : cases) {
        record stored = vytest::default_record();
        for (const auto &[name, value] : c.stored)
            put(stored, name, value);
        record expected = stored;
        for (std::size_t i = 1; i + 1 < c.args.size(); i += 2)
            put(expected, c.args[i].c_str(), std::stoi(c.args[i + 1]));
        expect_written(stored, c.args, expected);
    }
}

TEST_F(Apply, ThresholdZeroClearsTheSafetyRatio)
{
    record stored = vytest::default_record();
    put(stored, "-threshold", 40);
    put(stored, "-safety", 20);
    record expected = stored;
    put(expected, "-threshold", 0);
    put(expected, "-safety", 0);
    expect_written(stored, {"-s", "-threshold", "0"}, expected);
    EXPECT_EQ(get(home.read_config(), "-safety"), 0);
}

// Values equal to the stored ones: 0, the file not rewritten.  While the
// service runs, its at-once values are brought in line with the file (a
// live update that failed earlier is made good: notice 727); while it is
// stopped, its live file is not even opened.
TEST_F(Apply, NothingChangedTouchesNothing)
{
    record stored = vytest::default_record();
    put(stored, "-ltime", 123);
    home.write_config(stored);
    vytest::running_service service; // its live configuration: ltime 123
    ASSERT_TRUE(service.ready());
    // The live configuration now differs from the file, as a failed update
    // leaves it.
    record file = stored;
    put(file, "-ltime", 0);
    home.write_config(file);
    vytest::file_stamp before = vytest::stamp_of(home.config_path());

    const std::vector<std::string> same = {"-s", "-ltime", "0", "-schmax", "50", "-discon",
                                           "yes", "-blockade", "0", "-threshold", "0"};
    auto r = home.run(same);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(727, 79, "-ltime ")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vytest::stamp_of(home.config_path()), before);
    EXPECT_TRUE(home.read_config() == file);
    EXPECT_EQ(service.values()["-ltime"], 0);

    // Stopped: the state is asked (the service lock), the live file is left
    // alone.
    EXPECT_EQ(service.stop(), 0);
    if (!vytest::have_strace())
        GTEST_SKIP() << "strace is not installed";
    std::string log = home.root() + "/strace.log";
    const std::vector<std::string> traced = vytest::under_strace({"-e", "trace=open,openat"}, log);
    r = home.run_program(same, traced);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    std::string calls = vytest::read_file(log);
    ASSERT_NE(calls.find("vysystem.cfg"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("vylive.cfg"), std::string::npos) << calls;
    EXPECT_EQ(vytest::stamp_of(home.config_path()), before);
}
