// bench_inprocess.cpp - the command's steps timed inside one process, so
// that the whole-process figures of run-bench.sh can be split into start-up
// and work.  The runs go against a service home in a temporary directory,
// standard output to /dev/null while a benchmark runs.

#include "setcnf.h"
#include "vysetcnf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// $TMPDIR/vybench.XXXXXX with vy/etc/group/vysystem.cfg (defaults) and kw;
// removed at exit.
class bench_home {
public:
    bench_home()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                            "/vybench.XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            std::perror("bench_inprocess: mkdtemp");
            std::exit(1);
        }
        root_ = buf.data();
        for (const char *d : {"/vy", "/vy/etc", "/vy/etc/group", "/kw"})
            mkdir((root_ + d).c_str(), 0700);
        setenv("VY_HOME", (root_ + "/vy").c_str(), 1);
        setenv("KW_HOME", (root_ + "/kw").c_str(), 1);
        unsetenv("VY_MSG_TRACE");
        conf_control quiet{};
        quiet.no_history = 1;
        if (vy_conf_reset((root_ + "/vy/etc/group/vysystem.cfg").c_str(), &quiet) != 0) {
            std::fputs("bench_inprocess: cannot write the configuration file\n", stderr);
            std::exit(1);
        }
    }
    ~bench_home()
    {
        std::string cmd = "rm -rf '" + root_ + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "bench_inprocess: could not remove %s\n", root_.c_str());
    }

private:
    std::string root_;
};

// Standard output to /dev/null for the life of the object.
class quiet_stdout {
public:
    quiet_stdout()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    ~quiet_stdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    quiet_stdout(const quiet_stdout &) = delete;
    quiet_stdout &operator=(const quiet_stdout &) = delete;

private:
    int saved_;
};

// An argument vector the library may hold pointers into.
class arg_vector {
public:
    arg_vector(std::initializer_list<const char *> args)
    {
        for (const char *a : args)
            text_.emplace_back(a);
        for (std::string &t : text_)
            ptrs_.push_back(t.data());
        ptrs_.push_back(nullptr);
    }
    int count() const { return static_cast<int>(text_.size()); }
    char **argv() { return ptrs_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char *> ptrs_;
};

conf_control control_with_history(bool history)
{
    conf_control c{};
    c.no_history = history ? 0 : 1;
    return c;
}

void run_admin(benchmark::State &state, arg_vector &args, bool history)
{
    conf_control control = control_with_history(history);
    quiet_stdout quiet;
    for (auto _ : state) {
        if (vy_conf_admin(args.count(), args.argv(), &control) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
    }
}

// "-d": home, parse, read, report.
void BM_AdminDisplay(benchmark::State &state)
{
    arg_vector args{"vysetcnf", "-d"};
    run_admin(state, args, false);
}
BENCHMARK(BM_AdminDisplay);

// "-d" with the two history records written.
void BM_AdminDisplayWithHistory(benchmark::State &state)
{
    arg_vector args{"vysetcnf", "-d"};
    run_admin(state, args, true);
}
BENCHMARK(BM_AdminDisplayWithHistory);

// A set that changes one value on every run: the write with its fsyncs.
void BM_AdminSet(benchmark::State &state)
{
    arg_vector a{"vysetcnf", "-s", "-ltime", "60"};
    arg_vector b{"vysetcnf", "-s", "-ltime", "61"};
    conf_control control = control_with_history(false);
    quiet_stdout quiet;
    bool flip = false;
    for (auto _ : state) {
        arg_vector &args = flip ? b : a;
        flip = !flip;
        if (vy_conf_admin(args.count(), args.argv(), &control) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
    }
}
BENCHMARK(BM_AdminSet)->Unit(benchmark::kMicrosecond);

void run_parse(benchmark::State &state, arg_vector &args, bool check)
{
    setcnf::option_pair pairs[setcnf::kPairRoom];
    for (auto _ : state) {
        setcnf::request_state req{};
        setcnf::conf_mode mode = setcnf::MODE_SET;
        int count = setcnf::conf_parse_args(req, args.count(), args.argv(), pairs, &mode);
        if (count < 0 || (check && setcnf::conf_check_values(req, count, pairs) != 0)) {
            state.SkipWithError("the command line was refused");
            break;
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(mode);
    }
}

// The parse alone: "-d", and a set line with three options.
void BM_ParseDisplay(benchmark::State &state)
{
    arg_vector args{"-d"};
    run_parse(state, args, false);
}
BENCHMARK(BM_ParseDisplay);

void BM_ParseSet(benchmark::State &state)
{
    arg_vector args{"-s", "-ltime", "60", "-logsize", "2048", "-oneway", "yes"};
    run_parse(state, args, false);
}
BENCHMARK(BM_ParseSet);

// The parse and the value checks of the same line.
void BM_ParseAndCheckSet(benchmark::State &state)
{
    arg_vector args{"-s", "-ltime", "60", "-logsize", "2048", "-oneway", "yes"};
    run_parse(state, args, true);
}
BENCHMARK(BM_ParseAndCheckSet);

// The report of a record alone, main block and with every block.
void run_show(benchmark::State &state, bool everything)
{
    auto rec = std::make_unique<setcnf::sys_config>(); // zero, as the bytes of a new file
    std::memcpy(rec->magic, setcnf::kMagic, sizeof setcnf::kMagic);
    setcnf::request_state req{};
    req.extended_display = everything ? 1 : 0;
    req.deletion_display = everything ? 1 : 0;
    quiet_stdout quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(setcnf::conf_show(req, *rec));
}

void BM_Show(benchmark::State &state) { run_show(state, false); }
BENCHMARK(BM_Show);

void BM_ShowEverything(benchmark::State &state) { run_show(state, true); }
BENCHMARK(BM_ShowEverything);

} // namespace

int main(int argc, char **argv)
{
    bench_home home;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
