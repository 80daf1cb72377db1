// A set while the service runs: the run-time parameters reach its live
// configuration, the others wait in the file (named in the restart notice
// when they need a restart), each failure of the monitor library leaves the
// file and the live configuration as documented and is told by a numbered
// message, and the next set makes a failed live update good.  The service
// is played by vyservice, or by flock(1) holding the lock over a prepared
// live file.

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
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "vymon.h"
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
// The file written, the service without its values: the monitor's reason.
std::string not_updated(int err) { return vytest::trace_msg(725, 77, err); }
// The service not reached, the file not changed.
std::string unreachable(int err) { return vytest::trace_msg(726, 78, err); }
// The service's values made good: these options.
std::string made_good(const std::string &names) { return vytest::trace_msg(727, 79, names); }

const option_def &row(const std::string &name) { return kOptions[setcnf::option_index(name)]; }

int32_t get(const record &r, const option_def &opt) { return opt.ref.get(vytest::as_config(r)); }
void put(record &r, const option_def &opt, int32_t value) { opt.ref.set(vytest::as_config(r), value); }
void put(record &r, const std::string &name, int32_t value) { put(r, row(name), value); }

// The first record of the live configuration file.
record live_record()
{
    std::string bytes = vytest::read_file(vytest::live_path());
    if (bytes.size() > setcnf::kRecordSize)
        bytes.resize(setcnf::kRecordSize);
    return record(bytes.begin(), bytes.end());
}

// Puts r over the start of the live file in place, as a service's own
// write would: the file is never shorter meanwhile.
void patch_live(const record &r)
{
    std::fstream f(vytest::live_path(), std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char *>(r.data()), static_cast<std::streamsize>(r.size()));
    f.close();
    ASSERT_FALSE(f.fail()) << vytest::live_path();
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
    // Nor does a set that changes nothing touch it.
    r = home.run({"-s", "-ltime", "5"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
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
// command ends with -1 before it writes anything, with 726, also when it
// has nothing to change in the file.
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
    for (const char *ltime : {"70", "0"}) {
        SCOPED_TRACE(ltime);
        auto r = home.run_program({"-s", "-ltime", ltime}, as_nobody);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.trace, lines{unreachable(EACCES)});
        EXPECT_NE(r.err.find("vymon:"), std::string::npos) << r.err;
        EXPECT_EQ(vytest::stamp_of(home.config_path()), before);
        EXPECT_TRUE(home.read_config() == stored);
        EXPECT_EQ(service.values()["-ltime"], 0);
    }

    // The same run with a live file it may write succeeds.
    ASSERT_EQ(chmod(vytest::live_path().c_str(), 0666), 0);
    auto r = home.run_program({"-s", "-ltime", "70"}, as_nobody);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(service.values()["-ltime"], 70);
#endif
}

// The service's readers hold the live file through the whole wait: 726,
// told as a file in use, and the file is not changed.
TEST_F(Live, LiveFileHeldByReadersIsInUse)
{
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());
    vytest::lock_holder reader(vytest::live_path(), LOCK_SH, vytest::kUntilReleased);
    ASSERT_TRUE(reader.holding());
    vytest::file_stamp before = vytest::stamp_of(home.config_path());
    auto r = home.run({"-s", "-ltime", "71"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{unreachable(EBUSY)});
    EXPECT_NE(r.err.find("726: The live configuration of the running service cannot be reached: "
                         "the file is in use by another process"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(vytest::stamp_of(home.config_path()), before);
}

// The live update fails after the file was written: 725 with the monitor's
// reason, the file ahead of the service, and no notice.  The same set run
// again changes nothing in the file and brings the service's at-once values
// in line with it (727); the restart-class value still waits for the next
// start.
TEST_F(Live, FailedLiveUpdateIsMadeGoodByTheSameSetAgain)
{
    struct failure {
        const char *what;
        std::function<void()> arm;
        int err;
    };
    const failure failures[] = {
        {"the read refused", [] { vyp_fault_set(VYP_CALL_PREAD, EIO, 0, 1); }, EIO},
        {"the file ends before the record", [] { vyp_fault_short(VYP_CALL_PREAD, 0, 0, 1); },
         VY_MON_ESHORT},
        {"the write back refused", [] { vyp_fault_set(VYP_CALL_PWRITE, ENOSPC, 0, 1); }, ENOSPC},
        {"the write back takes nothing", [] { vyp_fault_short(VYP_CALL_PWRITE, 0, 0, 1); }, EIO},
    };
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());
    int value = 50;
    for (const failure &f : failures) {
        SCOPED_TRACE(f.what);
        ++value;
        const std::vector<std::string> args{"-s", "-ltime", std::to_string(value), "-schmax",
                                            std::to_string(value)};
        record live = live_record();
        f.arm();
        auto r = home.run(args, true); // no history: its own read would take the fault
        vyp_fault_clear();
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.trace, lines{not_updated(f.err)});
        EXPECT_NE(r.err.find("vymon:"), std::string::npos) << r.err;
        record file = home.read_config();
        EXPECT_EQ(get(file, row("-ltime")), value);
        EXPECT_EQ(get(file, row("-schmax")), value);
        EXPECT_TRUE(live_record() == live) << "the service keeps the values it had";
        EXPECT_EQ(service.values(), values_of(live));

        vytest::file_stamp written = vytest::stamp_of(home.config_path());
        r = home.run(args);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.trace, lines{made_good("-ltime ")});
        EXPECT_EQ(vytest::stamp_of(home.config_path()), written);
        put(live, "-ltime", value);
        EXPECT_TRUE(live_record() == live) << "-schmax waits for the next start";
        EXPECT_EQ(service.values(), values_of(live));
    }
}

// What a failed update leaves: at-once, restart-class and file-only values
// in the service other than the file's.  A set that changes nothing brings
// the at-once ones in line (727, in the table's order) and leaves the
// others for the next start; then, with nothing to bring in line, it does
// not write the live file.  A set that changes something names what it
// makes good besides its own change.
TEST_F(Live, SetBringsTheServicesAtOnceValuesInLineWithTheFile)
{
    home.write_config(stored);
    running_service service;
    ASSERT_TRUE(service.ready());
    const std::string ltime = std::to_string(get(stored, row("-ltime")));
    record live = stored;
    put(live, "-wtime", get(stored, row("-wtime")) + 1);
    put(live, "-ltime", get(stored, row("-ltime")) + 33);
    put(live, "-logsize", 4096);
    put(live, "-autostart", 1 - get(stored, row("-autostart")));
    patch_live(live);
    ASSERT_EQ(service.values(), values_of(live));

    vytest::file_stamp config = vytest::stamp_of(home.config_path());
    auto r = home.run({"-s", "-ltime", ltime});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{made_good("-ltime -wtime ")});
    EXPECT_EQ(vytest::stamp_of(home.config_path()), config);
    put(live, "-ltime", get(stored, row("-ltime")));
    put(live, "-wtime", get(stored, row("-wtime")));
    EXPECT_TRUE(live_record() == live);
    EXPECT_EQ(service.values(), values_of(live));

    vytest::file_stamp in_line = vytest::stamp_of(vytest::live_path());
    r = home.run({"-s", "-ltime", ltime});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    EXPECT_EQ(vytest::stamp_of(vytest::live_path()), in_line);
    EXPECT_EQ(vytest::stamp_of(home.config_path()), config);

    // A change: the record is copied whole, as always, and the at-once
    // value it makes good besides its own is named.
    put(live, "-dtime", get(stored, row("-dtime")) + 2);
    patch_live(live);
    r = home.run({"-s", "-ltime", "44", "-wtime", "3"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{made_good("-dtime ")});
    EXPECT_TRUE(live_record() == home.read_config());
}

#if !defined(_WIN32)
namespace {

// The command that strace stopped with the signal it injected: strace's
// log names it once it has stopped ("<pid> --- stopped by SIGSTOP ---").
// -1 when strace ends first.
pid_t stopped_command(const std::string &log, pid_t tracer)
{
    const std::string stopped = " --- stopped by SIGSTOP ---";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string &line : vytest::split_lines(vytest::read_file(log)))
            if (line.size() > stopped.size() &&
                line.compare(line.size() - stopped.size(), stopped.size(), stopped) == 0)
                return static_cast<pid_t>(std::stol(line));
        std::string stat = vytest::read_file("/proc/" + std::to_string(tracer) + "/stat");
        std::size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z')
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// The words that start a command under strace, which fails the command's
// first call of this name on the live file with EINTR and stops it there
// with SIGSTOP; strace's log goes to log, made empty first.
std::vector<std::string> stopping_at(const char *call, const std::string &log)
{
    const std::string inject = std::string("inject=") + call + ":error=EINTR:signal=SIGSTOP:when=1";
    vytest::write_file(log, "");
    return vytest::under_strace({"-P", vytest::live_path(), "-e", std::string("trace=") + call, "-e", inject},
                                log);
}

// Once strace (tracer) has stopped the command at call: the live file cut
// to 100 bytes, and the command let go on.
void cut_live_file_at_stop(const std::string &log, pid_t tracer, const char *call)
{
    pid_t command = stopped_command(log, tracer);
    EXPECT_GT(command, 0) << "the command did not stop at " << call;
    if (command > 0) {
        std::error_code ec;
        std::filesystem::resize_file(vytest::live_path(), 100, ec);
        EXPECT_FALSE(ec) << ec.message();
        kill(command, SIGCONT);
    }
}

} // namespace

// Another process cuts the live file short while the built command runs a
// set.  strace stops the command at a call on the live file: the call fails
// once with EINTR (so it has not happened) and a SIGSTOP holds the command
// there until the test has cut the file and sends SIGCONT; the platform
// layer then makes the call again.  Before the read, the command ends with
// 725 and status 1 (the file is written); before the write back, the write
// makes the live file whole.  Never a signal.  The same set again, once the
// service has its live file back, brings the service in line.
TEST_F(Live, LiveFileCutShortWhileASetRunsEndsWithAStatusNeverASignal)
{
    if (!vytest::have_strace())
        GTEST_SKIP() << "strace is not installed";
    struct cut {
        const char *call; // the call on the live file before which it is cut
        int status;
        lines trace;
        lines again; // the trace of the same set once the live file is whole
    };
    const cut cuts[] = {
        {"pread64", 1, {not_updated(VY_MON_ESHORT)}, {made_good("-ltime ")}},
        {"pwrite64", 0, {notice("-logsize ")}, {}},
    };
    ASSERT_TRUE(vytest::create_dir(home.vy() + "/var"));
    vytest::lock_holder service(vytest::lock_path(), LOCK_EX, vytest::kUntilReleased,
                                vytest::lock_by::tool);
    ASSERT_TRUE(service.holding());
    int value = 80;
    for (const cut &c : cuts) {
        SCOPED_TRACE(c.call);
        ++value;
        home.write_config(stored);
        vytest::write_file(vytest::live_path(), vytest::as_bytes(stored));
        const std::vector<std::string> args{"-s", "-ltime", std::to_string(value), "-logsize",
                                            std::to_string(value * 100)};
        const std::string log = home.root() + "/cut.strace";
        const std::vector<std::string> traced = stopping_at(c.call, log);
        const std::size_t traced_before = home.trace_lines().size();
        const std::string err_path = home.root() + "/cut.err";
        vytest::background run = home.start_program(args, err_path, traced);
        cut_live_file_at_stop(log, run.pid, c.call);
        int status = vytest::wait_program(run);
        EXPECT_EQ(status, c.status) << vytest::read_file(err_path);
        lines trace = home.trace_lines();
        trace.erase(trace.begin(), trace.begin() + static_cast<long>(traced_before));
        EXPECT_EQ(trace, c.trace);
        record file = home.read_config();
        EXPECT_EQ(get(file, row("-ltime")), value);
        if (c.status == 0) {
            record live = stored;
            put(live, "-ltime", value);
            EXPECT_EQ(vytest::read_file(vytest::live_path()).size(), setcnf::kRecordSize);
            EXPECT_TRUE(live_record() == live);
        } else {
            EXPECT_EQ(vytest::read_file(vytest::live_path()).size(), 100u);
            vytest::write_file(vytest::live_path(), vytest::as_bytes(stored));
        }
        auto again = home.run_program(args);
        EXPECT_EQ(again.rc, 0) << again.err;
        EXPECT_EQ(again.trace, c.again);
        EXPECT_EQ(get(live_record(), row("-ltime")), value);
    }
}
#endif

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
