// getcnf.cpp - vygetcnf's work: reads the configuration of the event-channel
// service the way scripts and fleets need it: every option as a line
// vysetcnf takes, one value, what differs from the defaults, the defaults,
// JSON, a command line that reproduces it, or what differs from another file.
//
// It only ever reads, and takes no lock: a file that vysetcnf replaces is
// read as one whole state, before or after (conf_read_snapshot), and no
// reader ever makes a writer fail.  Nothing is written anywhere: no
// history, no message trace.  Every list of options comes from the option
// table.
//
// Exit status: 0; 1 when --diff finds a difference; 2 on an error (one line
// "vygetcnf: ..." on standard error).  Each step returns its status instead
// of exiting, so that the command (vygetcnf.cpp) and the fuzz target run
// the same code: the options, then the run, then the status.

#include "getcnf.h"

#include "fields.h"
#include "logfile.h"
#include "options.h"
#include "setcnf.h"
#include "textbuf.h"
#include "vyplat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <getopt.h>

namespace {

using namespace setcnf;

constexpr const char *kProgram = "vygetcnf";
constexpr int kTrouble = getcnf::kTrouble;
constexpr int kGoOn = -1; // the options leave the run to do

// Writes the error line; returns the exit status that goes with it.
int fail(const char *what, const char *why)
{
    vyfamily::textbuf line;
    line.add(kProgram);
    line.add(": ");
    line.add_shown(what);
    if (why != nullptr) {
        line.add(": ");
        line.add(why);
    }
    line.add('\n');
    std::fflush(stdout);
    vyfamily::write_all(2, line.data(), line.size());
    return kTrouble;
}

const char *reason(int err)
{
    if (err == EAGAIN)
        return "the file kept changing while it was read; run the command again";
    if (err == VYP_ENOTREG)
        return "it is not a regular file";
    return vyp_strerror(err);
}

// The first record of a configuration file, read without a lock (a reader
// never makes a writer fail) as one whole state of the file: a regular
// file, then the magic and the length of the record.
[[nodiscard]] int read_file(const char *path, sys_config &rec)
{
    auto *bytes = reinterpret_cast<unsigned char *>(&rec);
    std::size_t total = 0;
    int err = 0;
    if (conf_read_snapshot(path, bytes, sizeof rec, &total, &err) != 0)
        return fail(path, reason(err));
    if (total < sizeof kMagic || std::memcmp(rec.magic, kMagic, sizeof kMagic) != 0)
        return fail(path, "it is not a configuration file (it does not begin with VY-CNFIG)");
    if (total < sizeof rec)
        return fail(path, "it is not a configuration file (it is shorter than the record)");
    return 0;
}

// $VY_HOME/etc/group/vysystem.cfg.  0, or kTrouble with the error told.
[[nodiscard]] int default_path(char *out, std::size_t room)
{
    const char *home = vyp_getenv("VY_HOME");
    char etc[VYP_PATH_ROOM], group[VYP_PATH_ROOM];
    if (home == nullptr || *home == '\0')
        return fail("VY_HOME is not set", "set it to the service home, or name a file with --file");
    if (vyp_path_join(etc, sizeof etc, home, "etc") != 0 ||
        vyp_path_join(group, sizeof group, etc, "group") != 0 ||
        vyp_path_join(out, room, group, "vysystem.cfg") != 0)
        return fail(home, "the service home is too long for the path of its configuration file");
    return 0;
}

const unsigned char *bytes_of(const sys_config &rec)
{
    return reinterpret_cast<const unsigned char *>(&rec);
}

// An option's value as vysetcnf -s takes it.
void add_value(vyfamily::textbuf &out, const option_def &o, const sys_config &rec)
{
    int32_t v = field_value(bytes_of(rec), o);
    if (o.kind == value_kind::yesno)
        out.add(v != 0 ? "yes" : "no");
    else
        out.add_int(v);
}

bool differs(const option_def &o, const sys_config &a, const sys_config &b)
{
    return field_value(bytes_of(a), o) != field_value(bytes_of(b), o);
}

void put(const vyfamily::textbuf &out) { std::fwrite(out.data(), 1, out.size(), stdout); }

// "-ltime 60" for every option (or only those that differ from defaults).
void list_options(const sys_config &rec, const sys_config *only_differing_from)
{
    vyfamily::textbuf out;
    for (const option_def &o : kOptions) {
        if (only_differing_from != nullptr && !differs(o, rec, *only_differing_from))
            continue;
        out.add(o.name);
        out.add(' ');
        add_value(out, o, rec);
        out.add('\n');
    }
    put(out);
}

// The row of a name given with or without its "-"; -1 when none.
int row_named(const char *name)
{
    if (name[0] == '-')
        return option_index(name);
    char dashed[64] = "-";
    if (std::strlen(name) + 2 > sizeof dashed)
        return -1;
    std::strcat(dashed, name);
    return option_index(dashed);
}

void list_values(const sys_config &rec, int count, char *const *names)
{
    vyfamily::textbuf out;
    for (int i = 0; i < count; ++i) {
        add_value(out, kOptions[row_named(names[i])], rec);
        out.add('\n');
    }
    put(out);
}

// A field's value: a number, or a JSON string of its text.
void add_field(vyfamily::textbuf &out, const field_def &f, const sys_config &rec)
{
    const unsigned char *at = bytes_of(rec) + f.offset;
    const char *text = reinterpret_cast<const char *>(at);
    switch (f.kind) {
    case field_kind::int32: out.add_int(load_i32(at, 0)); break;
    case field_kind::int8: out.add_int(static_cast<int8_t>(*at)); break;
    case field_kind::text: out.add_json_bytes(text, field_strlen(text, f.width)); break;
    case field_kind::chars: out.add_json_bytes(text, f.width); break;
    case field_kind::unit_ids:
    case field_kind::reserved: break;
    }
}

// A field that the JSON and the comparison show under its name.
bool shown_field(const field_def &f)
{
    return f.kind != field_kind::reserved && f.kind != field_kind::unit_ids;
}

const char *unit_id(const sys_config &rec, int i) { return rec.unit_ids[i]; }

void add_unit_id(vyfamily::textbuf &out, const sys_config &rec, int i)
{
    out.add_json_bytes(unit_id(rec, i), field_strlen(unit_id(rec, i), kUnitIdWidth));
}

void print_json(const sys_config &rec)
{
    vyfamily::textbuf out;
    out.add("{\"options\":{");
    for (int i = 0; i < kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        out.add(i > 0 ? ",\"" : "\"");
        out.add(o.name);
        out.add("\":");
        int32_t v = field_value(bytes_of(rec), o);
        if (o.kind == value_kind::yesno)
            out.add(v != 0 ? "true" : "false");
        else
            out.add_int(v);
    }
    out.add("},\"fields\":{");
    bool first = true;
    for (const field_def &f : kFields) {
        if (!shown_field(f))
            continue;
        out.add(first ? "\"" : ",\"");
        first = false;
        out.add(f.name);
        out.add("\":");
        add_field(out, f, rec);
    }
    out.add("},\"unit_ids\":[");
    first = true;
    for (int i = 0; i < kUnitIdCount; ++i) {
        if (unit_id(rec, i)[0] == '\0')
            continue;
        out.add(first ? "{\"index\":" : ",{\"index\":");
        first = false;
        out.add_int(i);
        out.add(",\"id\":");
        add_unit_id(out, rec, i);
        out.add('}');
    }
    out.add("]}\n");
    put(out);
}

bool same_field(const field_def &f, const sys_config &a, const sys_config &b)
{
    if (f.kind == field_kind::text) {
        const char *x = reinterpret_cast<const char *>(bytes_of(a) + f.offset);
        const char *y = reinterpret_cast<const char *>(bytes_of(b) + f.offset);
        std::size_t n = field_strlen(x, f.width);
        return n == field_strlen(y, f.width) && std::memcmp(x, y, n) == 0;
    }
    return std::memcmp(bytes_of(a) + f.offset, bytes_of(b) + f.offset, f.width) == 0;
}

bool set_by_an_option(const field_def &f)
{
    for (const option_def &o : kOptions)
        if (o.offset == f.offset)
            return true;
    return false;
}

// The fields that no option sets and that differ from the other record,
// written "name value other" (unit ids one by one).
int compare_fields(vyfamily::textbuf &out, const sys_config &a, const sys_config &b,
                   bool with_other)
{
    int found = 0;
    auto line = [&](const char *name, int index, auto &&value_a, auto &&value_b) {
        out.add("field ");
        out.add(name);
        if (index >= 0) {
            out.add('[');
            out.add_int(index);
            out.add(']');
        }
        out.add(' ');
        value_a();
        if (with_other) {
            out.add(' ');
            value_b();
        }
        out.add('\n');
        ++found;
    };
    for (const field_def &f : kFields) {
        if (shown_field(f) && !set_by_an_option(f) && !same_field(f, a, b))
            line(f.name, -1, [&] { add_field(out, f, a); }, [&] { add_field(out, f, b); });
    }
    for (int i = 0; i < kUnitIdCount; ++i) {
        if (std::strncmp(unit_id(a, i), unit_id(b, i), kUnitIdWidth) != 0)
            line("unit_ids", i, [&] { add_unit_id(out, a, i); }, [&] { add_unit_id(out, b, i); });
    }
    return found;
}

// One line per option or field that differs; 1 when any does.
int print_diff(const sys_config &a, const sys_config &b)
{
    vyfamily::textbuf out;
    int found = 0;
    for (const option_def &o : kOptions) {
        if (!differs(o, a, b))
            continue;
        out.add(o.name);
        out.add(' ');
        add_value(out, o, a);
        out.add(' ');
        add_value(out, o, b);
        out.add('\n');
        ++found;
    }
    found += compare_fields(out, a, b, true);
    put(out);
    return found > 0 ? getcnf::kDiffers : 0;
}

// "vysetcnf -s -opt value ..." that makes a default file hold this
// record's options; what no option of -s carries goes to standard error.
void print_args(const sys_config &rec, const sys_config &defaults)
{
    vyfamily::textbuf out;
    for (const option_def &o : kOptions) {
        if (!differs(o, rec, defaults))
            continue;
        out.add(out.size() == 0 ? "vysetcnf -s " : " ");
        out.add(o.name);
        out.add(' ');
        add_value(out, o, rec); // digits, yes or no: nothing the shell reads
    }
    if (out.size() > 0) {
        out.add('\n');
        put(out);
    }
    vyfamily::textbuf rest;
    if (compare_fields(rest, rec, defaults, false) > 0) {
        std::fflush(stdout);
        vyfamily::textbuf note;
        note.add("vygetcnf: not carried by vysetcnf -s (set by -r from the old file, or by -f and -w):\n");
        vyfamily::write_all(2, note.data(), note.size());
        vyfamily::write_all(2, rest.data(), rest.size());
    }
}

void usage(std::FILE *to)
{
    std::fputs("Usage: vygetcnf [--file PATH] [NAME...]   every option as '-name value', or the values\n"
               "                                         of the options named (with or without '-')\n"
               "       vygetcnf [--file PATH] --changed   only the options that differ from the defaults\n"
               "       vygetcnf --defaults [NAME...]      the defaults of every option, or of those named\n"
               "       vygetcnf [--file PATH] --json      options, fields and unit ids as one JSON object\n"
               "       vygetcnf [--file PATH] --args      a vysetcnf -s command line that reproduces it\n"
               "       vygetcnf [--file PATH] --diff OTHER  what differs from the configuration OTHER\n"
               "The file is $VY_HOME/etc/group/vysystem.cfg unless --file names one.  vygetcnf only\n"
               "reads.  Exit status: 0; 1 when --diff finds a difference; 2 on an error.\n",
               to);
}

enum class form { list, changed, json, args, diff };

struct request {
    const char *file = nullptr;
    const char *other = nullptr;
    bool defaults = false;
    form how = form::list;
    int forms = 0;
    char **names = nullptr; // the option names asked for, in order (owned)
    int name_count = 0;

    request() = default;
    request(const request &) = delete;
    request &operator=(const request &) = delete;
    ~request() { std::free(names); }
};

// The long options go to getopt_long; every other argument is the name of
// an option of vysetcnf, with or without its "-" (so "-ltime" is a name,
// not a cluster of short options).  The count of arguments left for
// getopt_long, or -1 with the error told.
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
        bool takes_value = std::strcmp(arg, "--file") == 0 || std::strcmp(arg, "--diff") == 0;
        if (takes_value && i + 1 < argc)
            argv[kept++] = argv[++i];
    }
    return kept;
}

// The command line into r: kGoOn, or the exit status when nothing is left
// to run (--help, --version, an error told).
int parse(int argc, char **argv, request &r)
{
    static const option longopts[] = {
        {"file", required_argument, nullptr, 'f'}, {"changed", no_argument, nullptr, 'c'},
        {"defaults", no_argument, nullptr, 'D'},   {"json", no_argument, nullptr, 'j'},
        {"args", no_argument, nullptr, 'a'},       {"diff", required_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0}};
    int count = split_names(argc, argv, r);
    if (count < 0)
        return kTrouble;
    int c;
    opterr = 0;
    optind = 0; // a whole new scan, also on a second call in one process
    while ((c = getopt_long(count, argv, "", longopts, nullptr)) != -1) {
        switch (c) {
        case 'f': r.file = optarg; break;
        case 'c': r.how = form::changed, ++r.forms; break;
        case 'D': r.defaults = true; break;
        case 'j': r.how = form::json, ++r.forms; break;
        case 'a': r.how = form::args, ++r.forms; break;
        case 'd': r.how = form::diff, r.other = optarg, ++r.forms; break;
        case 'h': usage(stdout); return 0;
        case 'V': std::puts("vygetcnf 1.0.0"); return 0;
        default:
            return fail(argv[optind - 1],
                        optopt != 0 ? "needs a value (see vygetcnf --help)"
                                    : "not an option of vygetcnf (see vygetcnf --help)");
        }
    }
    if (r.forms > 1)
        return fail("--changed, --json, --args and --diff", "choose one of them");
    if (r.defaults && r.file != nullptr)
        return fail("--defaults", "the defaults come from no file: leave --file out");
    if (r.name_count > 0 && r.how != form::list)
        return fail(r.names[0], "names go without --changed, --json, --args and --diff");
    for (int i = 0; i < r.name_count; ++i)
        if (row_named(r.names[i]) < 0)
            return fail(r.names[i], "no option of vysetcnf has this name");
    return kGoOn;
}

// Reads what r asks for and prints it: the exit status.
int run(const request &r)
{
    // The records, outside the stack: this one, the defaults, another.
    static sys_config mine, defaults, other;
    conf_default_record(defaults, false);
    if (r.defaults) {
        mine = defaults;
    } else {
        char path[VYP_PATH_ROOM];
        if (r.file == nullptr && default_path(path, sizeof path) != 0)
            return kTrouble;
        if (read_file(r.file != nullptr ? r.file : path, mine) != 0)
            return kTrouble;
    }
    int status = 0;
    switch (r.how) {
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
        status = print_diff(mine, other);
        break;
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
