// drive.cpp - runs programs many times as child processes and reports the
// wall time of each whole run (spawn to reaped exit) in microseconds.
//
//   vy_drive [-n RUNS] [-w WARMUP] [-a VALUE]... -- GROUP [--- GROUP]...
//   GROUP:   [-u NAME]... [-x STATUS] LABEL PROGRAM [ARG]...
//
// The groups take turns, one run each (in reverse order every other
// round), so that a change in the machine's load during the measurement
// falls on all of them alike and their ratio stays fair.  PROGRAM is looked up in PATH.  "-u NAME" removes NAME from
// the environment of that group's runs; "-x STATUS" names the exit status
// its runs must end with (default 0).  Every argument "{}" is replaced by
// the -a values in turn (run i takes value i mod count), so that a set
// command changes a value on every run.  Standard output of the children
// goes to /dev/null; standard error is kept, so that a failing run shows
// why.  A run that exits other than with its status stops the driver with
// status 1: a failing command is not timed.
//
// Output, one line per group (maxrss_kb: the largest peak resident size
// of a run):
//   LABEL runs=N median_us=M p10_us=A p90_us=B min_us=C mean_us=D maxrss_kb=K

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct group {
    std::string label;
    std::vector<std::string> args;
    std::vector<std::string> unset; // environment names removed
    int expected_status = 0;
    std::vector<char *> envp;
    std::vector<double> times;
    long maxrss_kb = 0; // the largest peak resident size of a run
};

double now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

[[noreturn]] void usage()
{
    std::fputs("usage: vy_drive [-n RUNS] [-w WARMUP] [-a VALUE]... -- "
               "[-u NAME]... [-x STATUS] LABEL PROGRAM [ARG]... [--- ...]\n",
               stderr);
    std::exit(2);
}

int to_count(const char *text)
{
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 10000000)
        usage();
    return static_cast<int>(v);
}

// The process environment without the group's removed names.
void build_environment(group &g)
{
    for (char **e = environ; *e != nullptr; ++e) {
        bool removed = false;
        for (const std::string &name : g.unset)
            if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                removed = true;
        if (!removed)
            g.envp.push_back(*e);
    }
    g.envp.push_back(nullptr);
}

// One run; its wall time in microseconds, or a negative value on failure.
double run_once(group &g, const std::vector<std::string> &values, int index,
                posix_spawn_file_actions_t *actions)
{
    std::vector<std::string> argv_text = g.args;
    if (!values.empty())
        for (std::string &a : argv_text)
            if (a == "{}")
                a = values[static_cast<std::size_t>(index) % values.size()];
    std::vector<char *> argv;
    for (std::string &a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    double start = now_us();
    pid_t pid;
    int err = posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), g.envp.data());
    if (err != 0) {
        std::fprintf(stderr, "vy_drive: cannot start %s: %s\n", argv[0], std::strerror(err));
        return -1;
    }
    int status = 0;
    struct rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("vy_drive: wait4");
            return -1;
        }
    }
    double elapsed = now_us() - start;
    g.maxrss_kb = std::max(g.maxrss_kb, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != g.expected_status) {
        std::fprintf(stderr, "vy_drive: run %d of %s (%s) failed (status %d)\n", index,
                     g.label.c_str(), argv[0], status);
        return -1;
    }
    return elapsed;
}

double percentile(const std::vector<double> &sorted, double p)
{
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[i];
}

// What the options before "--" set.
struct settings {
    int runs = 500;
    int warmup = 20;
    std::vector<std::string> values; // the -a values, for "{}"
};

// Reads the options before "--" into s; the index of the argument after it.
int read_settings(int argc, char **argv, settings &s)
{
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            usage();
        if (a == "-n")
            s.runs = to_count(argv[++i]);
        else if (a == "-w")
            s.warmup = to_count(argv[++i]);
        else if (a == "-a")
            s.values.emplace_back(argv[++i]);
        else
            usage();
    }
    return i;
}

// The groups from argv[i] on, separated by "---", each with its
// environment and room for its times.
std::vector<group> read_groups(int argc, char **argv, int i, int runs)
{
    std::vector<group> groups;
    while (i < argc) {
        group g;
        for (; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "-u") == 0)
                g.unset.emplace_back(argv[i + 1]);
            else if (std::strcmp(argv[i], "-x") == 0)
                g.expected_status = std::atoi(argv[i + 1]);
            else
                break;
        }
        if (i + 1 >= argc)
            usage(); // a label and a program are needed
        g.label = argv[i++];
        for (; i < argc && std::strcmp(argv[i], "---") != 0; ++i)
            g.args.emplace_back(argv[i]);
        ++i; // past "---"
        if (g.args.empty())
            usage();
        build_environment(g);
        g.times.reserve(static_cast<std::size_t>(runs));
        groups.push_back(std::move(g));
    }
    return groups;
}

// The warm-up and the timed rounds, the times of the latter kept in their
// groups; false when a run fails.
bool run_rounds(std::vector<group> &groups, const settings &s)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    // Every other round runs the groups in reverse order, so that no group
    // always follows the same one (a run may leave work behind, such as
    // file-system metadata that the next fsync has to commit).
    std::size_t n = groups.size();
    for (int r = 0; r < s.warmup + s.runs; ++r) {
        for (std::size_t k = 0; k < n; ++k) {
            group &g = groups[r % 2 == 0 ? k : n - 1 - k];
            double t = run_once(g, s.values, r, &actions);
            if (t < 0)
                return false;
            if (r >= s.warmup)
                g.times.push_back(t);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return true;
}

// The line of each group (see the top of this file).
void report(std::vector<group> &groups, int runs)
{
    for (group &g : groups) {
        double sum = 0;
        for (double t : g.times)
            sum += t;
        std::sort(g.times.begin(), g.times.end());
        std::printf("%s runs=%d median_us=%.1f p10_us=%.1f p90_us=%.1f min_us=%.1f mean_us=%.1f "
                    "maxrss_kb=%ld\n",
                    g.label.c_str(), runs, percentile(g.times, 0.5), percentile(g.times, 0.1),
                    percentile(g.times, 0.9), g.times.front(),
                    sum / static_cast<double>(g.times.size()), g.maxrss_kb);
    }
}

} // namespace

int main(int argc, char **argv)
{
    settings s;
    int first = read_settings(argc, argv, s);
    std::vector<group> groups = read_groups(argc, argv, first, s.runs);
    if (groups.empty() || s.runs == 0)
        usage();
    if (!run_rounds(groups, s))
        return 1;
    report(groups, s.runs);
    return 0;
}
