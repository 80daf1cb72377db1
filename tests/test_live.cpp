// A set while the service runs: the run-time parameters reach its live
// configuration, the others wait in the file (named in the restart notice
// when they need a restart), and each failure of the monitor library leaves
// the file and the live configuration as documented.  The service is played
// by vyservice, or by flock(1) holding the lock over a prepared live file.

#include "home.h"
#include "lock.h"
#include "options.h"
#include "privilege.h"
#include "process.h"
#include "service.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "vyplat.h"

using vytest::record;
using vytest::running_service;
using vytest::test_home;
using setcnf::kOptions;
using setcnf::option_def;

namespace {

using lines = std::vector<std::string>;

// The restart notice naming these options.
std::string notice(const std::string &names) { return vytest::trace_msg(723, 31, names); }

const option_def &row(const std::string &name) { return kOptions[setcnf::option_index(name)]; }

int32_t get(const record &r, const option_def &opt) { return setcnf::field_value(r.data(), opt); }
void put(record &r, const option_def &opt, int32_t value)
{
    setcnf::store_field(r.data(), opt, value);
}
void put(record &r, const std::string &name, int32_t value) { put(r, row(name), value); }

// The first record of the live configuration file.
record live_record()
{
    std::string bytes = vytest::read_file(vytest::live_path());
    if (bytes.size() > setcnf::kRecordSize)
        bytes.resize(setcnf::kRecordSize);
    return record(bytes.begin(), bytes.end());
}

// The values of a record as the service prints them.
vytest::live_values values_of(const record &r)
{
    vytest::live_values v;
    for (const option_def &opt : kOptions)
        v[opt.name] = get(r, opt);
    return v;
}

class Live : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.install_extension(); // "-coled" needs it
        stored = vytest::default_record();
    }

    test_home home;
    record stored;
};

} // namespace

// Every option changed at once, given in the reverse of the table's order:
// the live configuration receives exactly the live-class changes, the file
// all of them, and the notice names the nine restart-class options in the
// table's order.
TEST_F(Live, EveryChangeGoesWhereItsClassSends)
{
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.values(), values_of(stored));

    std::vector<std::string> args;
    record file = stored, live = stored;
    for (int i = setcnf::kOptionCount - 1; i >= 0; --i) {
        const option_def &opt = kOptions[i];
        int32_t old = get(stored, opt);
        int32_t value = opt.kind == setcnf::value_kind::yesno ? 1 - old
                        : old < opt.max                       ? old + 1
                                                              : old - 1;
        if (std::strcmp(opt.name, "-threshold") == 0)
            value = 50;
        if (std::strcmp(opt.name, "-safety") == 0)
            value = 20;
        args.insert(args.begin(), {opt.name, std::to_string(value)});
        put(file, opt, value);
        if (opt.cls == setcnf::apply_class::live)
            put(live, opt, value);
    }
    args.insert(args.begin(), "-s");
    // Yes/no options take words.
    for (std::size_t i = 1; i + 1 < args.size(); i += 2)
        if (row(args[i]).kind == setcnf::value_kind::yesno)
            args[i + 1] = args[i + 1] == "1" ? "yes" : "no";

    auto r = home.run(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    const std::string names =
        "-schmax -dchmax -logsize -loglevel -logdump -gtrnmax -2pctime -retrytime -retrymax ";
    EXPECT_EQ(names.size(), 83u);
    EXPECT_EQ(r.trace, lines{notice(names)});
    EXPECT_TRUE(home.read_config() == file);
    EXPECT_TRUE(live_record() == live);
    EXPECT_EQ(service.values(), values_of(live));
    auto shown = vytest::run_process({vytest::vyservice_path(), "show"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(vytest::parse_values(shown.out), values_of(live));
}

TEST_F(Live, RestartNoticeNamesChangedOptionsInTableOrder)
{
    struct run {
        std::vector<std::string> args;
        lines trace;
    };
    const run runs[] = {
        {{"-s", "-logsize", "2048", "-ltime", "60"}, {notice("-logsize ")}},
        {{"-s", "-retrymax", "7", "-schmax", "9", "-wtime", "1"}, {notice("-schmax -retrymax ")}},
        // Given but unchanged: not named.
        {{"-s", "-schmax", "9", "-loglevel", "2"}, {notice("-loglevel ")}},
        // File class only: written, no notice.
        {{"-s", "-dchinit", "7", "-autostart", "no"}, {}},
    };
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());
    for (const run &c : runs) {
        // The live configuration becomes the file as it stood before the
        // run, with the run's live-class changes: restart-class values of
        // earlier runs come with it.
        record live = home.read_config();
        for (std::size_t i = 1; i + 1 < c.args.size(); i += 2)
            if (row(c.args[i]).cls == setcnf::apply_class::live)
                put(live, c.args[i], std::stoi(c.args[i + 1]));
        vytest::file_stamp before = vytest::stamp_of(home.config_path());
        auto r = home.run(c.args);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.trace, c.trace) << c.args[1];
        EXPECT_NE(vytest::stamp_of(home.config_path()), before) << c.args[1];
        EXPECT_TRUE(live_record() == live) << c.args[1];
        EXPECT_EQ(service.values(), values_of(live)) << c.args[1];
    }
    record file = home.read_config();
    EXPECT_EQ(get(file, row("-logsize")), 2048);
    EXPECT_EQ(get(file, row("-dchinit")), 7);
    EXPECT_EQ(get(file, row("-autostart")), 0);
}

TEST_F(Live, ThresholdZeroClearsSafetyInTheServiceToo)
{
    put(stored, "-threshold", 40);
    put(stored, "-safety", 20);
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());
    auto r = home.run({"-s", "-threshold", "0"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    auto seen = service.values();
    EXPECT_EQ(seen["-threshold"], 0);
    EXPECT_EQ(seen["-safety"], 0);
}

// The lock is what tells a running service: a live file left behind by a
// stopped service, or a lock held without a live file, is not one.
TEST_F(Live, StoppedServiceGetsTheFileOnlyAndNoNotice)
{
    home.write_config(stored);
    {
        running_service service;
        ASSERT_TRUE(service.ready());
        EXPECT_EQ(service.stop(SIGINT), 0);
    }
    ASSERT_TRUE(vytest::file_exists(vytest::live_path()));
    auto r = home.run({"-s", "-schmax", "9", "-ltime", "5"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    EXPECT_EQ(get(home.read_config(), row("-schmax")), 9);
    EXPECT_TRUE(live_record() == stored);

    ASSERT_TRUE(vytest::remove_file(vytest::live_path()));
    vytest::lock_holder holder(vytest::lock_path(), LOCK_EX, vytest::kUntilReleased,
                               vytest::lock_by::tool);
    ASSERT_TRUE(holder.holding());
    r = home.run({"-s", "-logsize", "2048", "-ltime", "6"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    EXPECT_EQ(get(home.read_config(), row("-ltime")), 6);
    EXPECT_FALSE(vytest::file_exists(vytest::live_path()));
}

// flock(1) holding the service lock over a prepared live file is a running
// service like any other.
TEST_F(Live, LockHeldByFlockOverALiveFileIsARunningService)
{
    home.write_config(stored);
    ASSERT_TRUE(vytest::create_dir(home.vy() + "/var"));
    vytest::write_file(vytest::live_path(), std::string(stored.begin(), stored.end()));
    vytest::lock_holder holder(vytest::lock_path(), LOCK_EX, vytest::kUntilReleased,
                               vytest::lock_by::tool);
    ASSERT_TRUE(holder.holding());

    auto r = home.run({"-s", "-ltime", "61", "-logsize", "2048"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{notice("-logsize ")});
    record live = stored;
    put(live, "-ltime", 61);
    EXPECT_TRUE(live_record() == live);
}

// The live file cannot be opened for writing (the command runs as an
// unprivileged user, the service's live file is not writable to it): the
// command ends with -1 before it writes anything, and puts no message of
// its own.
TEST_F(Live, MonitorOpenFailureWritesNothing)
{
    VYTEST_REQUIRE_ROOT("the command runs as another user");
#if !defined(_WIN32)
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());
    const uid_t nobody = vytest::kNobody;
    ASSERT_EQ(chown((home.vy() + "/etc/group").c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(home.config_path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(home.kw().c_str(), nobody, nobody), 0);
    vytest::write_file(home.trace_path(), "");
    ASSERT_EQ(chmod(home.trace_path().c_str(), 0666), 0);
    ASSERT_EQ(chmod(vytest::live_path().c_str(), 0644), 0);
    const std::vector<std::string> &as_nobody = vytest::kAsNobody;

    vytest::file_stamp before = vytest::stamp_of(home.config_path());
    auto r = home.run_program({"-s", "-ltime", "70"}, as_nobody);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.trace, lines{});
    EXPECT_NE(r.err.find("vymon:"), std::string::npos) << r.err;
    EXPECT_EQ(vytest::stamp_of(home.config_path()), before);
    EXPECT_TRUE(home.read_config() == stored);
    EXPECT_EQ(service.values()["-ltime"], 0);

    // The same run with a live file it may write succeeds.
    ASSERT_EQ(chmod(vytest::live_path().c_str(), 0666), 0);
    r = home.run_program({"-s", "-ltime", "70"}, as_nobody);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(service.values()["-ltime"], 70);
#endif
}

// The live configuration cannot be mapped: the file is written and ahead of
// the service, the live configuration is untouched, and the monitor is
// closed again, so the next set reaches the service.
TEST_F(Live, MonitorMapFailureLeavesTheFileAhead)
{
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());

    vyp_fault_set(VYP_CALL_MMAP, ENOMEM, 0, 1);
    auto r = home.run({"-s", "-ltime", "55", "-schmax", "9"});
    vyp_fault_clear();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{});
    EXPECT_NE(r.err.find("vymon:"), std::string::npos) << r.err;
    record file = stored;
    put(file, "-ltime", 55);
    put(file, "-schmax", 9);
    EXPECT_TRUE(home.read_config() == file);
    EXPECT_TRUE(live_record() == stored);

    // The next set copies the file as it now stands, with its own change.
    r = home.run({"-s", "-ltime", "56"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    put(file, "-ltime", 56);
    EXPECT_TRUE(live_record() == file);
}

// The monitor cannot be closed after the copy: -1, the live configuration
// updated, and no notice.
TEST_F(Live, MonitorCloseFailureAfterTheCopyPutsNoNotice)
{
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());

    vyp_fault_set(VYP_CALL_MUNMAP, EINVAL, 0, 1);
    auto r = home.run({"-s", "-ltime", "57", "-logsize", "2048"});
    vyp_fault_clear();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{});
    EXPECT_EQ(get(home.read_config(), row("-logsize")), 2048);
    EXPECT_EQ(service.values()["-ltime"], 57);

    r = home.run({"-s", "-ltime", "58"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(service.values()["-ltime"], 58);
}

// The program that plays the service.
TEST_F(Live, ServiceProgramHoldsTheLockAndSeesTheLiveFile)
{
    // A configuration longer than the record: the live file is its first
    // record.
    record longer = stored;
    put(longer, "-dtime", 9);
    longer.resize(setcnf::kRecordSize + 100, 0x5A);
    home.write_config(longer);
    {
        running_service service;
        ASSERT_TRUE(service.ready());
        longer.resize(setcnf::kRecordSize);
        EXPECT_TRUE(live_record() == longer);
        EXPECT_EQ(vytest::read_file(vytest::live_path()).size(), setcnf::kRecordSize);
        EXPECT_EQ(service.values()["-dtime"], 9);

        auto second = vytest::run_process({vytest::vyservice_path(), "run"});
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find("already running"), std::string::npos) << second.err;

        auto shown = vytest::run_process({vytest::vyservice_path(), "show"});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(vytest::parse_values(shown.out), values_of(longer));
        EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), setcnf::kOptionCount);
        EXPECT_EQ(shown.out.rfind("-schmax 50\n-dchinit 50\n", 0), 0u) << shown.out;

        EXPECT_EQ(service.stop(SIGTERM), 0);
    }
    // The lock is let go and the live file kept: the next start uses it.
    vytest::write_file(home.config_path(), std::string(stored.begin(), stored.end()));
    running_service again;
    ASSERT_TRUE(again.ready());
    EXPECT_EQ(again.values()["-dtime"], 9);
}
