// getcnf.cpp - vygetcnf's command line: reads the configuration of the
// event-channel service the way scripts and fleets need it (every option
// as a line vysetcnf takes, one value, what differs from the defaults,
// JSON, what differs from another file), checks a whole file, tells the
// option table as JSON, and plans the one vysetcnf command line that takes
// a node to a wanted state.
//
// It only ever reads, and takes no lock: a file that vysetcnf replaces is
// read as one whole state, before or after (conf_read_snapshot), and no
// reader ever makes a writer fail.  Nothing is written anywhere: no
// configuration, no history, no message trace.  Every list of options
// comes from the option table, every rule from the command's own checks.
//
// Exit status: 0; 1 when --diff finds a difference, --check a violation or
// --plan a change; 2 on an error (told on standard error).  Each step
// returns its status instead of exiting, so that the command (vygetcnf.cpp)
// and the fuzz target run the same code: the options, then the run, then
// the status.

#include "parts.h"

#include "setcnf.h"
#include "vyplat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace {

using namespace getcnf;
using setcnf::kOptions;

constexpr int kGoOn = -1; // the options leave the run to do

void usage(std::FILE *to)
{
    std::fputs(
        "Usage: vygetcnf [--file PATH] [NAME...]   every option as '-name value', or the values\n"
        "                                         of the options named (with or without '-')\n"
        "       vygetcnf [--file PATH] --changed   only the options that differ from the defaults\n"
        "       vygetcnf --defaults [NAME...]      the defaults of every option, or of those named\n"
        "       vygetcnf [--file PATH] --json      options, fields and unit ids as one JSON object\n"
        "       vygetcnf [--file PATH] --args      a vysetcnf -s command line for a file at the defaults\n"
        "       vygetcnf [--file PATH] --diff OTHER  what differs from the configuration OTHER\n"
        "       vygetcnf [--file PATH] --check     every rule of the file: one line per violation\n"
        "       vygetcnf [--file PATH] --plan NAME VALUE...  the vysetcnf command line that takes\n"
        "       vygetcnf [--file PATH] --to WANTED           the file to the values wanted (WANTED:\n"
        "                                         lines 'NAME VALUE', or a configuration file)\n"
        "       vygetcnf --schema                  the options and the record's fields as JSON\n"
        "With --check, --plan, --to or --diff, --json prints the same as one JSON object.\n"
        "The file is $VY_HOME/etc/group/vysystem.cfg unless --file names one.  vygetcnf only\n"
        "reads.  Exit status: 0; 1 when --diff finds a difference, --check a violation or\n"
        "--plan a change; 2 on an error.\n",
        to);
}

enum class form { list, changed, json, args, diff, check, plan, schema };

struct request {
    const char *file = nullptr;
    const char *other = nullptr; // --diff OTHER
    const char *to = nullptr;    // --to WANTED
    bool defaults = false;
    bool json = false; // --json: alone a form; with --check, --plan or --diff, their output as JSON
    form how = form::list;
    int forms = 0;
    char **names = nullptr; // the words that are not options, in order (owned)
    int name_count = 0;

    request() = default;
    request(const request &) = delete;
    request &operator=(const request &) = delete;
    ~request() { std::free(names); }
};

bool takes_value(const char *arg)
{
    return std::strcmp(arg, "--file") == 0 || std::strcmp(arg, "--diff") == 0 ||
           std::strcmp(arg, "--to") == 0;
}

// The long options go to getopt_long; every other argument is a word of
// its own: the name of an option of vysetcnf, with or without its "-" (so
// "-ltime" is a name, not a cluster of short options), or a value after
// --plan.  The count of arguments left for getopt_long, or -1 with the
// error told.
int split_names(int argc, char **argv, request &r)
{
    r.names = static_cast<char **>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char *)));
    if (r.names == nullptr) {
        fail("the arguments", vyp_strerror(ENOMEM));
        return -1;
    }
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strncmp(arg, "--", 2) != 0) {
            r.names[r.name_count++] = argv[i];
            continue;
        }
        argv[kept++] = argv[i];
        if (takes_value(arg) && i + 1 < argc)
            argv[kept++] = argv[++i];
    }
    return kept;
}

int choose(request &r, form how)
{
    r.how = how;
    ++r.forms;
    return 0;
}

// What the options chosen cannot be given with; kGoOn when they fit.
int check_combination(const request &r)
{
    if (r.forms > 1)
        return fail("--changed, --json, --args, --diff, --check, --plan and --schema",
                    "choose one of them");
    bool reads_a_file = r.how != form::schema;
    if (r.defaults && r.file != nullptr)
        return fail("--defaults", "the defaults come from no file: leave --file out");
    if (r.defaults && (r.how == form::check || r.how == form::plan || r.how == form::schema))
        return fail("--defaults", "it goes with the forms that show values only");
    if (!reads_a_file && r.file != nullptr)
        return fail("--schema", "it reads no file: leave --file out");
    if (r.how == form::plan) {
        if (r.to != nullptr && r.name_count > 0)
            return fail(r.names[0], "give the wanted values after --plan or in --to, not both");
        if (r.to == nullptr && r.name_count == 0)
            return fail("--plan", "name the wanted values: --plan NAME VALUE..., or --to WANTED");
        return kGoOn;
    }
    if (r.name_count > 0 && r.how != form::list)
        return fail(r.names[0], "names go without --changed, --json, --args, --diff, --check and --schema");
    for (int i = 0; i < r.name_count; ++i)
        if (row_named(r.names[i]) < 0)
            return fail(r.names[i], "no option of vysetcnf has this name");
    return kGoOn;
}

// The command line into r: kGoOn, or the exit status when nothing is left
// to run (--help, --version, an error told).
int parse(int argc, char **argv, request &r)
{
    static const option longopts[] = {
        {"file", required_argument, nullptr, 'f'}, {"changed", no_argument, nullptr, 'c'},
        {"defaults", no_argument, nullptr, 'D'},   {"json", no_argument, nullptr, 'j'},
        {"args", no_argument, nullptr, 'a'},       {"diff", required_argument, nullptr, 'd'},
        {"check", no_argument, nullptr, 'k'},      {"plan", no_argument, nullptr, 'p'},
        {"to", required_argument, nullptr, 't'},   {"schema", no_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0}};
    int count = split_names(argc, argv, r);
    if (count < 0)
        return kTrouble;
    bool plan_named = false;
    int c;
    opterr = 0;
    optind = 0; // a whole new scan, also on a second call in one process
    while ((c = getopt_long(count, argv, "", longopts, nullptr)) != -1) {
        switch (c) {
        case 'f': r.file = optarg; break;
        case 'c': choose(r, form::changed); break;
        case 'D': r.defaults = true; break;
        case 'j': r.json = true; break;
        case 'a': choose(r, form::args); break;
        case 'd': choose(r, form::diff), r.other = optarg; break;
        case 'k': choose(r, form::check); break;
        case 'p': plan_named = true; break;
        case 't': r.to = optarg; break;
        case 's': choose(r, form::schema); break;
        case 'h': usage(stdout); return 0;
        case 'V': std::puts("vygetcnf 1.0.0"); return 0;
        default:
            return fail(argv[optind - 1],
                        optopt != 0 ? "needs a value (see vygetcnf --help)"
                                    : "not an option of vygetcnf (see vygetcnf --help)");
        }
    }
    if (plan_named || r.to != nullptr) // --to alone means a plan too
        choose(r, form::plan);
    if (r.json && r.forms == 0)
        choose(r, form::json);
    else if (r.json && r.how != form::check && r.how != form::plan && r.how != form::diff)
        return fail("--json", "it goes alone, or with --check, --plan, --to or --diff");
    return check_combination(r);
}

// The wanted state that --plan or --to names, into w; problems as lines.
// 0, or kTrouble when the file of --to cannot be read.
int read_wanted(const request &r, wanted_state &w, sys_config &golden, rule_lines &problems)
{
    if (r.to == nullptr) {
        wanted_from_pairs(w, r.name_count, r.names, problems);
        return 0;
    }
    // One record's room: a configuration file, or a list of lines.
    std::size_t size = 0;
    if (read_bytes(r.to, golden, &size) != 0)
        return kTrouble;
    if (size >= sizeof setcnf::kMagic &&
        std::memcmp(golden.magic, setcnf::kMagic, sizeof setcnf::kMagic) == 0) {
        if (read_file(r.to, golden) != 0) // its length told
            return kTrouble;
        wanted_from_record(w, golden, problems);
        return 0;
    }
    if (size == sizeof golden)
        return fail(r.to, "a list of wanted values this long is no list (at most 66235 bytes)");
    wanted_from_text(w, r.to, setcnf::record_bytes<char>(golden).data(), size, problems);
    return 0;
}

// Reads what r asks for and prints it: the exit status.
int run(const request &r)
{
    if (r.how == form::schema) {
        vyfamily::textbuf out;
        print_schema(out);
        put(out);
        return 0;
    }
    // The records, outside the stack: this one, the defaults, another.
    static sys_config mine, defaults, other;
    char path[VYP_PATH_ROOM];
    const char *file = r.file;
    if (!r.defaults && file == nullptr) {
        if (default_path(path, sizeof path) != 0)
            return kTrouble;
        file = path;
    }
    setcnf::conf_default_record(defaults, false);
    if (r.defaults)
        mine = defaults;
    else if (r.how != form::check && read_file(file, mine) != 0)
        return kTrouble;
    int status = 0;
    switch (r.how) {
    case form::check: status = check_file(file, r.json); break;
    case form::list:
        if (r.name_count > 0)
            list_values(mine, r.name_count, r.names);
        else
            list_options(mine, nullptr);
        break;
    case form::changed: list_options(mine, &defaults); break;
    case form::json: print_json(mine); break;
    case form::args: print_args(mine, defaults); break;
    case form::diff:
        if (read_file(r.other, other) != 0)
            return kTrouble;
        status = print_diff(mine, other, r.json);
        break;
    case form::plan: {
        wanted_state w;
        rule_lines problems("vygetcnf: ", r.json);
        if (read_wanted(r, w, other, problems) != 0)
            return kTrouble;
        status = plan(mine, w, problems, r.json);
        break;
    }
    case form::schema: break;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        return fail("standard output", vyp_strerror(errno));
    return status;
}

} // namespace

int getcnf::getcnf_main(int argc, char **argv)
{
    request r;
    int status = parse(argc, argv, r);
    return status != kGoOn ? status : run(r);
}
