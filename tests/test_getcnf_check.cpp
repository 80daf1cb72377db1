// vygetcnf --check: a file that breaks one rule gives exactly the line that
// names it, worded as vysetcnf words its refusal of the same value; every
// file that vysetcnf writes passes; a file that cannot be read is status 2.

#include "getcnf.h"
#include "home.h"
#include "options.h"
#include "privilege.h"
#include "process.h"
#include "service.h"
#include "setcnf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using setcnf::kOptions;
using setcnf::option_def;
using setcnf::sys_config;
using vytest::record;
using vytest::test_home;

namespace {

vytest::process_result check(const std::string &path, const std::vector<std::string> &prefix = {})
{
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {vytest::getcnf_path(), "--file", path, "--check"});
    return vytest::run_process(argv);
}

void expect_valid(const std::string &path, const std::string &context)
{
    vytest::process_result p = check(path);
    EXPECT_EQ(p.status, 0) << context << "\n" << p.out << p.err;
    EXPECT_EQ(p.out, "") << context;
    EXPECT_EQ(p.err, "") << context;
}

const option_def &option(const char *name)
{
    int row = setcnf::option_index(name);
    EXPECT_GE(row, 0) << name;
    return kOptions[row < 0 ? 0 : row];
}

void set_value(record &r, const char *name, int32_t v) { option(name).ref.set(vytest::as_config(r), v); }

void put_bytes(record &r, std::size_t offset, const std::string &bytes)
{
    std::memcpy(r.data() + offset, bytes.data(), bytes.size());
}

std::size_t unit_id_offset(int i)
{
    return offsetof(sys_config, unit_ids) + static_cast<std::size_t>(i) * setcnf::kUnitIdWidth;
}

std::string join(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &line : lines)
        s += line + "\n";
    return s;
}

// ------------------------------------------------------ planted violations

// A violation planted into a copy of a valid file, and the lines the check
// prints for it (none: the file is valid).
struct planted {
    std::string what;
    std::function<void(record &)> plant;
    std::vector<std::string> lines;
};

// The check's line for a violation that vysetcnf refuses: the subject, then
// the very message vysetcnf puts when run with args on file, of this number
// and site.
std::string worded(const test_home &home, const record &file, const std::vector<std::string> &args,
                   const std::string &subject, int number, int site)
{
    const record kept = home.read_config();
    home.write_config(file);
    vytest::run_result r = home.run(args, true);
    home.write_config(kept);
    const std::string context = vytest::quoted(args);
    EXPECT_EQ(r.rc, -1) << context << ": vysetcnf took it";
    std::vector<std::string> err = vytest::split_lines(r.err);
    const std::string put = "vysetcnf: ERROR: ";
    if (err.size() != 1 || err[0].rfind(put, 0) != 0) {
        ADD_FAILURE() << context << ": not one message: " << r.err;
        return subject + ": ?";
    }
    std::string refusal = err[0].substr(put.size());
    const std::string number_part = std::to_string(number) + ": ";
    const std::string site_part = " (site " + std::to_string(site) + ")";
    EXPECT_EQ(refusal.rfind(number_part, 0), 0u) << context << ": " << refusal;
    EXPECT_TRUE(refusal.size() > site_part.size() &&
                refusal.compare(refusal.size() - site_part.size(), site_part.size(), site_part) == 0)
        << context << ": " << refusal;
    return subject + ": " + refusal;
}

// A value out of range that cannot help breaking its pair too: the pair's
// line, which follows the range's.
const std::map<std::string, std::string> kAlsoBreaksItsPair = {
    {"-sthinit 101",
     "-sthinit 101 -sthmax 100: 721: The value of \"-sthinit\" would exceed the value of \"-sthmax\" "
     "(100). (site 27)"},
    {"-edmax 0",
     "-edinit 1000 -edmax 0: 721: The value of \"-edinit\" would exceed the value of \"-edmax\" (0). "
     "(site 25)"},
    {"-sthmax 0",
     "-sthinit 4 -sthmax 0: 721: The value of \"-sthinit\" would exceed the value of \"-sthmax\" (0). "
     "(site 27)"},
};

// Every option one above its maximum and, where its minimum is above 0, one
// below it.
std::vector<planted> range_violations(const test_home &home, const record &base)
{
    std::vector<planted> rows;
    std::map<std::string, int> pairs_used;
    auto add_range = [&](const option_def &o, int32_t v, int number, int site) {
        const std::string subject = std::string(o.name) + " " + std::to_string(v);
        std::vector<std::string> lines = {
            worded(home, base, {"-s", o.name, std::to_string(v)}, subject, number, site)};
        if (auto pair = kAlsoBreaksItsPair.find(subject); pair != kAlsoBreaksItsPair.end()) {
            lines.push_back(pair->second);
            ++pairs_used[subject];
        }
        const char *name = o.name;
        rows.push_back({subject, [name, v](record &r) { set_value(r, name, v); }, lines});
    };
    for (const option_def &o : kOptions) {
        if (o.kind == setcnf::value_kind::yesno)
            continue;
        add_range(o, o.max + 1, 712, 29);
        if (o.min > 0)
            add_range(o, o.min - 1, 713, 20);
    }
    EXPECT_EQ(pairs_used.size(), kAlsoBreaksItsPair.size()) << "a row of kAlsoBreaksItsPair went unused";
    return rows;
}

// Values that no command line can give, and values that are no violation.
std::vector<planted> value_rows()
{
    std::vector<planted> rows;
    // Values that no command line can give: signed, in a word and in a byte.
    rows.push_back({"-ltime -1", [](record &r) { set_value(r, "-ltime", -1); },
                    {"-ltime -1: 713: The value of \"-ltime\" is below its minimum 0. (site 20)"}});
    rows.push_back({"-blockade -1", [](record &r) { set_value(r, "-blockade", 0xff); },
                    {"-blockade -1: 713: The value of \"-blockade\" is below its minimum 0. (site 20)"}});
    // What is no violation: any value of a yes/no option, a safety ratio
    // beside no threshold, a path of the longest length, an id whose first
    // byte is 0 (no id at all), bytes after a terminator.
    rows.push_back({"yes/no 7", [](record &r) { set_value(r, "-oneway", 7); }, {}});
    rows.push_back({"safety without threshold", [](record &r) { set_value(r, "-safety", 50); }, {}});
    rows.push_back({"path of 256 bytes",
                    [](record &r) {
                        put_bytes(r, offsetof(sys_config, shared_disk_path), std::string(256, 'p'));
                    },
                    {}});
    rows.push_back({"unit id undefined",
                    [](record &r) {
                        put_bytes(r, unit_id_offset(9), '\0' + std::string(setcnf::kUnitIdWidth - 1, 'x'));
                    },
                    {}});
    return rows;
}

// The rules that tie two values together.
std::vector<planted> pair_violations(const test_home &home, const record &base)
{
    std::vector<planted> rows;
    rows.push_back({"edinit over edmax",
                    [](record &r) { set_value(r, "-edinit", 5000), set_value(r, "-edmax", 3000); },
                    {worded(home, base, {"-s", "-edinit", "5000", "-edmax", "3000"},
                            "-edinit 5000 -edmax 3000", 721, 25)}});
    rows.push_back({"sthinit over sthmax",
                    [](record &r) { set_value(r, "-sthinit", 50), set_value(r, "-sthmax", 30); },
                    {worded(home, base, {"-s", "-sthinit", "50", "-sthmax", "30"},
                            "-sthinit 50 -sthmax 30", 721, 27)}});
    rows.push_back({"safety at threshold",
                    [](record &r) { set_value(r, "-safety", 30), set_value(r, "-threshold", 30); },
                    {worded(home, base, {"-s", "-safety", "30", "-threshold", "30"},
                            "-safety 30 -threshold 30", 724, 29)}});
    return rows;
}

// The fields that no option sets.
std::vector<planted> field_violations(const test_home &home, const record &base)
{
    std::vector<planted> rows;
    // The path fills its field: its last byte shows that all 257 are read.
    const std::string long_path = std::string(setcnf::kSharedPathWidth - 1, 'p') + '\xff';
    rows.push_back({"path unterminated",
                    [long_path](record &r) {
                        put_bytes(r, offsetof(sys_config, shared_disk_path), long_path);
                    },
                    {worded(home, base, {"-f", std::string(setcnf::kSharedPathWidth, 'p')},
                            "field shared_disk_path \"" + std::string(256, 'p') + "\\u00ff\"", 711, 20)}});
    rows.push_back({"wait mode without path",
                    [](record &r) { vytest::as_config(r).cluster_wait_mode = 1; },
                    {"field cluster_wait_mode 1: the wait mode is set without a shared-disk path (-f "
                     "PATH -w sets both, -cr clears both)"}});
    const std::string long_id = std::string(setcnf::kUnitIdWidth - 1, 'u') + '"';
    rows.push_back({"unit id unterminated",
                    [long_id](record &r) { put_bytes(r, unit_id_offset(3), long_id); },
                    {"field unit_ids[3] \"" + std::string(63, 'u') +
                     "\\\"\": the unit id does not end within its 64 bytes"}});
    // The last id, before the persistent life time's bytes.
    rows.push_back({"last unit id unterminated",
                    [](record &r) {
                        put_bytes(r, unit_id_offset(setcnf::kUnitIdCount - 1), std::string(64, 'z'));
                        set_value(r, "-pltime", 0x7a7a7a);
                    },
                    {"field unit_ids[1023] \"" + std::string(64, 'z') +
                     "\": the unit id does not end within its 64 bytes"}});
    return rows;
}

// The file itself: nothing else is judged then.
std::vector<planted> file_violations(const test_home &home, const record &base)
{
    std::vector<planted> rows;
    const std::string file = "file " + home.config_path();
    auto add_file = [&](const std::string &what, std::function<void(record &)> plant, int site) {
        record bad = base;
        plant(bad);
        rows.push_back({what, plant, {worded(home, bad, {"-d"}, file, 303, site)}});
    };
    add_file("magic", [](record &r) { r[3] = 'X'; }, 3);
    add_file("magic beside a value out of range", [](record &r) { r[0] = 'v', set_value(r, "-ltime", -1); }, 3);
    add_file("empty", [](record &r) { r.clear(); }, 3);
    add_file("magic alone", [](record &r) { r.resize(sizeof setcnf::kMagic); }, 4);
    add_file("one byte short", [](record &r) { r.resize(setcnf::kRecordSize - 1); }, 4);
    add_file("short with a value out of range",
             [](record &r) { set_value(r, "-ltime", -1), r.resize(setcnf::kRecordSize - 1); }, 4);
    return rows;
}

// Every option out of its range; then the values no command line gives, the
// pairs, the fields no option sets, and the file itself.
std::vector<planted> violations(const test_home &home, const record &base)
{
    std::vector<planted> rows;
    for (const std::vector<planted> &part : {range_violations(home, base), value_rows(), pair_violations(home, base),
                                             field_violations(home, base), file_violations(home, base)})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

const planted &row_named(const std::vector<planted> &rows, const std::string &what)
{
    for (const planted &p : rows)
        if (p.what == what)
            return p;
    ADD_FAILURE() << "no row " << what;
    return rows.front();
}

TEST(GetcnfCheck, FindsEachViolationPlantedAlone)
{
    test_home home;
    // A valid file with room for -edinit up to its maximum.
    ASSERT_EQ(home.run({"-s", "-edmax", "10000000"}, true).rc, 0);
    const record base = home.read_config();
    expect_valid(home.config_path(), "the base");
    std::vector<planted> rows = violations(home, base);
    ASSERT_FALSE(HasFailure());

    // Several in one file, planted last first: the lines in the order of the
    // checks (ranges in the table's order, pairs, fields).
    const std::vector<std::string> several = {"-ltime 1000001",         "-dtime 0",
                                              "edinit over edmax",      "safety at threshold",
                                              "wait mode without path", "unit id unterminated"};
    planted all{"several", nullptr, {}};
    std::vector<std::function<void(record &)>> plants;
    for (const std::string &what : several) {
        const planted &p = row_named(rows, what);
        all.lines.insert(all.lines.end(), p.lines.begin(), p.lines.end());
        plants.insert(plants.begin(), p.plant);
    }
    all.plant = [plants](record &r) {
        for (const auto &plant : plants)
            plant(r);
    };
    rows.push_back(all);
    EXPECT_EQ(all.lines.size(), several.size());

    for (const planted &p : rows) {
        record r = base;
        p.plant(r);
        home.write_config(r);
        vytest::process_result got = check(home.config_path());
        EXPECT_EQ(got.status, p.lines.empty() ? 0 : 1) << p.what << ": " << got.err;
        EXPECT_EQ(got.out, join(p.lines)) << p.what;
        EXPECT_EQ(got.err, "") << p.what;
    }
}

// ------------------------------------------------- what vysetcnf writes

std::string value_word(const option_def &o, int32_t v)
{
    if (o.kind == setcnf::value_kind::yesno)
        return v != 0 ? "yes" : "no";
    return std::to_string(v);
}

// vysetcnf -s with every option at its minimum or at its maximum.  A safety
// ratio cannot be given beside no threshold.
std::vector<std::string> every_option_at(bool maximum)
{
    std::vector<std::string> args{"-s"};
    for (const option_def &o : kOptions) {
        if (!maximum && std::strcmp(o.name, "-safety") == 0)
            continue;
        args.push_back(o.name);
        args.push_back(value_word(o, maximum ? o.max : o.min));
    }
    return args;
}

TEST(GetcnfCheck, PassesEveryFileVysetcnfWrites)
{
    test_home home(false);
    home.install_extension(); // -coled
    const std::string shared = home.root() + "/shared";
    ASSERT_TRUE(vytest::create_dir(shared));
    auto set = [&home](const std::vector<std::string> &args) {
        vytest::run_result r = home.run(args, true);
        EXPECT_EQ(r.rc, 0) << vytest::quoted(args) << "\n" << r.err;
        return r.rc == 0;
    };

    ASSERT_TRUE(set({"-r"})); // no old file
    expect_valid(home.config_path(), "-r");

    // While the service runs, sets reach its live configuration too.
    {
        vytest::running_service service;
        ASSERT_TRUE(service.ready());
        const std::vector<std::vector<std::string>> sets = {
            every_option_at(false),
            every_option_at(true),
            {"-s", "-threshold", "30", "-safety", "29", "-edinit", "10000", "-edmax", "10000"},
            {"-s", "-threshold", "0"}, // clears the safety ratio
            {"-s", "-sthinit", "100", "-sthmax", "100", "-safety", "0", "-threshold", "1"},
        };
        for (const auto &args : sets) {
            if (!set(args))
                continue;
            expect_valid(home.config_path(), vytest::quoted(args));
            expect_valid(vytest::live_path(), "live: " + vytest::quoted(args));
        }
        // The edges were written.
        record r = home.read_config();
        EXPECT_EQ(option("-sthmax").ref.get(vytest::as_config(r)), 100);
        EXPECT_EQ(vytest::as_config(r).threshold_ratio, 1);
        EXPECT_EQ(service.stop(SIGTERM), 0);
    }

    // The cluster settings, with the service stopped.
    const std::vector<std::vector<std::string>> cluster = {
        {"-f", shared, "-w"}, {"-r"}, {"-f", shared, "-ltime", "60"}, {"-cr"}, {"-r"},
    };
    for (const auto &args : cluster) {
        if (set(args))
            expect_valid(home.config_path(), vytest::quoted(args));
    }
    EXPECT_EQ(vytest::as_config(home.read_config()).cluster_wait_mode, 0);

    // Bytes past the record are no part of it.
    ASSERT_TRUE(set({"-f", shared, "-w"}));
    vytest::write_file(home.config_path(), vytest::read_file(home.config_path()) + std::string(1000, '\xff'));
    expect_valid(home.config_path(), "a file longer than the record");
}

// ------------------------------------------------------------- unreadable

TEST(GetcnfCheck, UnreadableIsStatusTwo)
{
#if defined(_WIN32)
    VYTEST_LINUX_ONLY("a FIFO, timeout(1) and a user who may not read");
#else
    test_home home;
    const std::string fifo = home.root() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    struct unreadable {
        std::string path;
        std::string why; // "": whatever the system says
        std::vector<std::string> prefix = {};
    };
    std::vector<unreadable> rows = {
        {home.root() + "/missing", std::strerror(ENOENT)},
        {home.root(), ""}, // a directory
        {fifo, "it is not a regular file"},
    };
    // Last, as it may not be had: a file this user may not read.
    bool unreadable_file = true;
    if (vytest::is_root()) {
        rows.push_back({home.config_path(), std::strerror(EACCES), vytest::kAsNobody});
    } else {
        chmod(home.config_path().c_str(), 0);
        unreadable_file = access(home.config_path().c_str(), R_OK) != 0;
        if (unreadable_file)
            rows.push_back({home.config_path(), std::strerror(EACCES)});
    }
    for (const unreadable &u : rows) {
        // timeout's 124 would say that it waited on the fifo.
        std::vector<std::string> prefix = {"timeout", "10"};
        prefix.insert(prefix.end(), u.prefix.begin(), u.prefix.end());
        vytest::process_result p = check(u.path, prefix);
        EXPECT_EQ(p.status, 2) << u.path << ": " << p.err;
        EXPECT_EQ(p.out, "") << u.path;
        std::vector<std::string> err = vytest::split_lines(p.err);
        ASSERT_EQ(err.size(), 1u) << u.path << ": " << p.err;
        const std::string start = "vygetcnf: " + u.path + ": ";
        EXPECT_EQ(err[0].rfind(start, 0), 0u) << err[0];
        EXPECT_GT(err[0].size(), start.size()) << err[0];
        if (!u.why.empty()) {
            EXPECT_EQ(err[0], start + u.why);
        }
    }
    if (!unreadable_file)
        GTEST_SKIP() << "this user reads a file of mode 0: no file it cannot read";
#endif
}

} // namespace
