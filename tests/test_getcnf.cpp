// vygetcnf, the read-only companion of the command: a command line from
// --args that gives back the configuration on a fresh file, JSON that a
// standard parser reads back to the record's bytes, --diff, the option
// names, --changed and --defaults, and a file it may neither wait for nor
// write.  What vygetcnf prints is checked against the record's bytes read
// through the tables, never against its own text.

#include "fields.h"
#include "getcnf.h"
#include "home.h"
#include "lock.h"
#include "options.h"
#include "privilege.h"
#include "process.h"
#include "setcnf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

using setcnf::kFields;
using setcnf::kOptions;
using setcnf::option_def;
using vytest::record;
using vytest::test_home;

namespace {

using vytest::getcnf;

// The record a reset writes without an old file, made once.
const record &defaults()
{
    static const record r = vytest::default_record();
    return r;
}

// Points the environment at home (of several live at once).
void enter(const test_home &home)
{
    vytest::set_env("VY_HOME", home.vy().c_str());
    vytest::set_env("KW_HOME", home.kw().c_str());
    vytest::set_env("VY_MSG_TRACE", home.trace_path().c_str());
}

int row(const char *name)
{
    int i = setcnf::option_index(name);
    EXPECT_GE(i, 0) << name;
    return i;
}

int32_t value_of(const record &r, const option_def &o) { return o.ref.get(vytest::as_config(r)); }
void set_value(record &r, const option_def &o, int32_t v) { o.ref.set(vytest::as_config(r), v); }

// An option's value as vysetcnf -s takes it and the report shows it.
std::string shown(const option_def &o, int32_t v)
{
    if (o.kind == setcnf::value_kind::yesno)
        return v != 0 ? "yes" : "no";
    return std::to_string(v);
}

// "-name value" for every option, as plain vygetcnf lists them.
std::string listing(const record &r)
{
    std::string s;
    for (const option_def &o : kOptions)
        s += std::string(o.name) + " " + shown(o, value_of(r, o)) + "\n";
    return s;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The bytes of a text field: up to its first NUL, never past its width.
std::string text_at(const record &r, std::size_t offset, std::size_t width)
{
    const char *p = reinterpret_cast<const char *>(r.data() + offset);
    std::size_t n = 0;
    while (n < width && p[n] != '\0')
        ++n;
    return std::string(p, n);
}

// The int32 at a field's offset, in the bytes as the file holds them.
int32_t int32_at(const record &r, std::size_t offset)
{
    int32_t v;
    std::memcpy(&v, r.data() + offset, sizeof v);
    return v;
}

void put_int32(record &r, std::size_t offset, int32_t v) { std::memcpy(r.data() + offset, &v, sizeof v); }

std::size_t unit_id_offset(int i)
{
    return offsetof(setcnf::sys_config, unit_ids) + static_cast<std::size_t>(i) * setcnf::kUnitIdWidth;
}

// Copies bytes into a record at a field's offset (no terminator added).
void put_bytes(record &r, std::size_t offset, const std::string &bytes)
{
    std::memcpy(r.data() + offset, bytes.data(), bytes.size());
}

void put_unit_id(record &r, int i, const std::string &id)
{
    std::memset(r.data() + unit_id_offset(i), 0, setcnf::kUnitIdWidth);
    put_bytes(r, unit_id_offset(i), id);
}

// Where two records first differ, by field; "" when they are equal.  Keeps
// failure messages short instead of printing whole records.
std::string record_difference(const record &a, const record &b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        std::string field = "?";
        for (const auto &f : kFields)
            if (i >= f.offset && i < f.offset + f.width)
                field = f.name;
        return "byte " + std::to_string(i) + " (" + field + "): " + std::to_string(a[i]) + " and " +
               std::to_string(b[i]);
    }
    return "";
}

// The words of a line as sh splits it, for a line made only of characters
// that sh takes literally; any other character is a failure.
std::vector<std::string> plain_words(const std::string &line)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        bool literal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-';
        if (c == ' ' || c == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else if (literal) {
            word += c;
        } else {
            ADD_FAILURE() << "a character the shell reads in: " << line;
            return {};
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// One line on standard error, "vygetcnf: ...", naming what.
void expect_error(const vytest::process_result &r, const std::string &what,
                  const std::string &context)
{
    EXPECT_EQ(r.status, 2) << context << ": " << r.err;
    EXPECT_EQ(r.out, "") << context;
    EXPECT_EQ(r.err.rfind("vygetcnf: ", 0), 0u) << context << ": " << r.err;
    EXPECT_EQ(vytest::split_lines(r.err).size(), 1u) << context << ": " << r.err;
    EXPECT_NE(r.err.find(what), std::string::npos) << context << ": " << r.err;
}

// ------------------------------------------------------------ round trip

// A configuration that vysetcnf -s reaches from the defaults: the value of
// every option, and the options given (those that change and a few more).
struct configuration {
    std::vector<int32_t> value;
    std::vector<std::string> args; // after "vysetcnf"
};

configuration random_configuration(std::mt19937 &rng)
{
    auto pick = [&rng](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    configuration c;
    for (const option_def &o : kOptions) {
        int32_t v = o.reset;
        switch (pick(0, 7)) {
        case 0: v = o.min; break;
        case 1: v = o.max; break;
        case 2: case 3: case 4: v = pick(o.min, o.max); break;
        default: break; // stays at its default
        }
        c.value.push_back(v);
    }
    // The paired-value rules, on the values the file ends up with.
    auto at_least = [&c](const char *max, const char *init) {
        int32_t &hi = c.value[row(max)], &lo = c.value[row(init)];
        if (hi < lo)
            std::swap(hi, lo);
    };
    at_least("-edmax", "-edinit");
    at_least("-sthmax", "-sthinit");
    int32_t threshold = c.value[row("-threshold")];
    int32_t &safety = c.value[row("-safety")];
    if (threshold == 0)
        safety = 0;
    else if (safety >= threshold)
        safety = pick(0, threshold - 1);

    c.args.push_back("-s");
    for (int i = 0; i < setcnf::kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        bool changes = c.value[i] != o.reset;
        // -safety given while the threshold is 0 is refused.
        bool may_give = !(i == row("-safety") && threshold == 0);
        if (!changes && !(may_give && pick(0, 9) == 0))
            continue;
        c.args.push_back(o.name);
        if (o.kind == setcnf::value_kind::yesno) // any of the five words of each
            c.args.push_back(setcnf::kYesNoWords[pick(0, 4) + (c.value[i] != 0 ? 0 : 5)]);
        else
            c.args.push_back(std::to_string(c.value[i]));
    }
    if (c.args.size() == 1) { // -s needs an option
        c.args.push_back("-ltime");
        c.args.push_back(std::to_string(c.value[row("-ltime")]));
    }
    return c;
}

// How many configurations: fewer where each process costs tens of
// milliseconds to start, in a sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kConfigurations = 50;
#else
constexpr int kConfigurations = 200;
#endif

// Defaults given: a set that changes nothing, of which --args has nothing
// to say.
configuration defaults_given()
{
    configuration c;
    for (const option_def &o : kOptions)
        c.value.push_back(o.reset);
    c.args = {"-s", "-ltime", "0", "-oneway", "no", "-autostart", "yes"};
    return c;
}

// PATH with the directory of the built vysetcnf first, so that sh finds it.
std::string path_with_built_bin()
{
    std::string bin_dir = VYSETCNF_BIN;
    bin_dir.erase(bin_dir.find_last_of("/\\"));
    return bin_dir + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
}

// Runs the line that --args printed on to's file: through sh, with path, or
// split as sh splits it and run in this process.
void run_set_line(const test_home &to, const std::string &line, bool through_sh, const std::string &path,
                  const std::string &ctx)
{
    if (through_sh) {
        vytest::process_result sh = vytest::run_process({"env", "PATH=" + path, "sh", "-c", line});
        ASSERT_EQ(sh.status, 0) << ctx << "\n" << line << sh.err;
        return;
    }
    std::vector<std::string> words = plain_words(line);
    ASSERT_GE(words.size(), 4u) << ctx << "\n" << line;
    ASSERT_EQ(words[0], "vysetcnf") << line;
    ASSERT_EQ(words[1], "-s") << line;
    vytest::run_result again = to.run(std::vector<std::string>(words.begin() + 1, words.end()), true);
    ASSERT_EQ(again.rc, 0) << ctx << "\n" << line << again.err;
}

// Set with vysetcnf -s in one home; vygetcnf --args; that line on a fresh
// default file in another home gives the same record.  Most lines run in
// this process, split as sh splits them; every 25th runs through sh itself.
// vygetcnf's own listing and --diff are checked on every 10th (each
// process costs, most of all in a sanitizer build).
TEST(GetcnfArgs, RoundTripOfRandomConfigurations)
{
    test_home from, to;
    from.install_extension(); // -coled
    to.install_extension();
    const std::string path_with_bin = path_with_built_bin(); // sh finds the built vysetcnf first
    std::mt19937 rng(20240611);

    int empty_lines = 0;
    for (int n = 0; n < kConfigurations; ++n) {
        configuration c = n == 0 ? defaults_given() : random_configuration(rng);
        const std::string ctx = "configuration " + std::to_string(n) + ": " + vytest::quoted(c.args);

        enter(from);
        from.write_config(defaults());
        vytest::run_result set = from.run(c.args, true);
        ASSERT_EQ(set.rc, 0) << ctx << "\n" << set.err;
        record a = from.read_config();
        for (int i = 0; i < setcnf::kOptionCount; ++i)
            ASSERT_EQ(value_of(a, kOptions[i]), c.value[i]) << ctx << " " << kOptions[i].name;

        if (n % 10 == 0) {
            vytest::process_result listed = getcnf({"--file", from.config_path()});
            EXPECT_EQ(listed.status, 0) << ctx << listed.err;
            EXPECT_EQ(listed.out, listing(a)) << ctx;
        }

        vytest::process_result args = getcnf({"--file", from.config_path(), "--args"});
        ASSERT_EQ(args.status, 0) << ctx << args.err;
        EXPECT_EQ(args.err, "") << ctx; // every difference is an option's
        EXPECT_EQ(vytest::split_lines(args.out).size(), args.out.empty() ? 0u : 1u) << ctx << args.out;

        enter(to);
        to.write_config(defaults());
        if (args.out.empty())
            ++empty_lines;
        else
            ASSERT_NO_FATAL_FAILURE(
                run_set_line(to, args.out, n % 25 == 0 && !vytest::kWindows, path_with_bin, ctx));
        record b = to.read_config();
        EXPECT_EQ(record_difference(a, b), "") << ctx << "\n" << args.out;

        if (n % 10 == 0) {
            vytest::process_result diff = getcnf({"--file", from.config_path(), "--diff", to.config_path()});
            EXPECT_EQ(diff.status, 0) << ctx << "\n" << args.out << diff.err;
            EXPECT_EQ(diff.out, "") << ctx << "\n" << args.out;
        }
        if (HasFailure())
            return; // one configuration's failures say it all
    }
    EXPECT_GE(empty_lines, 1); // the defaults alone
}

// What -s cannot carry is named on standard error; the line still carries
// every option.
TEST(GetcnfArgs, NamesWhatTheSetCannotCarry)
{
    test_home home;
    record r = defaults();
    r = vytest::with_life_time(r, 77);
    vytest::as_config(r).max_process = 7;
    put_unit_id(r, 0, "A");
    put_unit_id(r, 5, "b\"c");
    home.write_config(r);
    vytest::process_result p = getcnf({"--args"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "vysetcnf -s -ltime 77\n");
    std::vector<std::string> err = vytest::split_lines(p.err);
    ASSERT_EQ(err.size(), 4u) << p.err;
    EXPECT_EQ(err[0].rfind("vygetcnf: ", 0), 0u) << p.err;
    EXPECT_EQ(err[1], "field max_process 7");
    EXPECT_EQ(err[2], "field unit_ids[0] \"A\"");
    EXPECT_EQ(err[3], "field unit_ids[5] \"b\\\"c\"");
}

// ------------------------------------------------------------------ JSON

// Reads the JSON files named on its command line with python3's json
// module and writes back one line per value, each after the number of its
// file: "N option NAME int|bool VALUE", "N field NAME int VALUE",
// "N field NAME text HEX", "N unit INDEX HEX"; a text's characters must
// each stand for one byte.  Fails on anything else: not one line,
// duplicate keys, other keys, other types.
const char kJsonReader[] = R"PY(
import json, sys
def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        sys.exit("duplicate keys: %r" % keys)
    return dict(pairs)
def number(v):
    if type(v) is not int:
        sys.exit("not an integer: %r" % (v,))
    return str(v)
def text(v):
    if type(v) is not str:
        sys.exit("not a string: %r" % (v,))
    return v.encode('latin-1').hex()
out = []
for n, path in enumerate(sys.argv[1:]):
    raw = open(path, 'rb').read()
    if not raw.endswith(b'\n') or raw.count(b'\n') != 1:
        sys.exit("%s: not one line" % path)
    doc = json.loads(raw.decode('utf-8'), object_pairs_hook=no_duplicates)
    if list(doc) != ['options', 'fields', 'unit_ids']:
        sys.exit("%s: keys %r" % (path, list(doc)))
    for name, v in doc['options'].items():
        if type(v) is bool:
            out.append('%d option %s bool %s' % (n, name, 'true' if v else 'false'))
        else:
            out.append('%d option %s int %s' % (n, name, number(v)))
    for name, v in doc['fields'].items():
        if type(v) is str:
            out.append('%d field %s text %s' % (n, name, text(v)))
        else:
            out.append('%d field %s int %s' % (n, name, number(v)))
    for u in doc['unit_ids']:
        if type(u) is not dict or list(u) != ['index', 'id']:
            sys.exit("%s: unit id %r" % (path, u))
        out.append('%d unit %s %s' % (n, number(u['index']), text(u['id'])))
print('\n'.join(out))
)PY";

struct json_values {
    std::map<std::string, std::string> options; // name -> "int 60" / "bool true"
    std::map<std::string, std::string> fields;  // name -> "int 60" / "text HEX"
    std::vector<std::string> units;             // "INDEX HEX", in the order given
};

// What the record holds, in the reader's terms.
json_values expected_json(const record &r)
{
    json_values v;
    for (const option_def &o : kOptions)
        v.options[o.name] = o.kind == setcnf::value_kind::yesno
                                ? std::string("bool ") + (value_of(r, o) != 0 ? "true" : "false")
                                : "int " + std::to_string(value_of(r, o));
    for (const auto &f : kFields) {
        switch (f.kind) {
        case setcnf::field_kind::int32: v.fields[f.name] = "int " + std::to_string(int32_at(r, f.offset)); break;
        case setcnf::field_kind::int8: v.fields[f.name] = "int " + std::to_string(static_cast<int8_t>(r[f.offset])); break;
        case setcnf::field_kind::text: v.fields[f.name] = "text " + hex(text_at(r, f.offset, f.width)); break;
        case setcnf::field_kind::chars:
            v.fields[f.name] = "text " + hex(std::string(reinterpret_cast<const char *>(r.data() + f.offset), f.width));
            break;
        case setcnf::field_kind::unit_ids:
        case setcnf::field_kind::reserved: break;
        }
    }
    for (int i = 0; i < setcnf::kUnitIdCount; ++i)
        if (r[unit_id_offset(i)] != 0)
            v.units.push_back(std::to_string(i) + " " + hex(text_at(r, unit_id_offset(i), setcnf::kUnitIdWidth)));
    return v;
}

// The JSON files read back by python3 at once (one interpreter for all);
// empty after a failure when they did not parse.
std::vector<json_values> read_json(const test_home &home, const std::vector<std::string> &files)
{
    std::string reader = home.root() + "/reader.py";
    vytest::write_file(reader, kJsonReader);
    std::vector<std::string> argv{"python3", reader};
    argv.insert(argv.end(), files.begin(), files.end());
    vytest::process_result py = vytest::run_process(argv);
    EXPECT_EQ(py.status, 0) << py.err;
    if (py.status != 0)
        return {};
    std::vector<json_values> all(files.size());
    for (const std::string &line : vytest::split_lines(py.out)) {
        std::size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
        json_values &v = all.at(std::stoul(line.substr(0, a)));
        std::string kind = line.substr(a + 1, b - a - 1), name = line.substr(b + 1, c - b - 1),
                    rest = line.substr(c + 1);
        if (kind == "option")
            EXPECT_TRUE(v.options.emplace(name, rest).second) << line;
        else if (kind == "field")
            EXPECT_TRUE(v.fields.emplace(name, rest).second) << line;
        else
            v.units.push_back(name + " " + rest);
    }
    return all;
}

// The values of the report's lines by their labels: -exd (main and
// extended blocks) and -mcd (the deletion line).
std::map<std::string, std::string> report_values(const test_home &home)
{
    std::map<std::string, std::string> values;
    for (const char *mode : {"-exd", "-mcd"}) {
        vytest::run_result r = home.run({mode}, true);
        EXPECT_EQ(r.rc, 0) << mode << r.err;
        for (const std::string &line : vytest::split_lines(r.out))
            if (line.size() >= 36)
                values[line.substr(0, 36)] = line.substr(36);
    }
    return values;
}

// Every field with a value of its own, signs and high bytes included, and
// texts of every byte: control characters, quotes, DEL, 0x80 and above,
// an id of the full width, bytes after a terminator.
record every_field_odd()
{
    record r = defaults();
    for (const auto &f : kFields) {
        if (f.kind == setcnf::field_kind::int32)
            put_int32(r, f.offset, -1000003 * static_cast<int32_t>(f.offset % 97 + 1));
        else if (f.kind == setcnf::field_kind::int8)
            r[f.offset] = static_cast<unsigned char>(0x80 + f.offset % 127);
    }
    set_value(r, kOptions[row("-oneway")], 0);  // one yes/no false, the rest nonzero
    set_value(r, kOptions[row("-ltime")], 2147483647);
    set_value(r, kOptions[row("-wtime")], -2147483647 - 1);
    std::string all_bytes;
    for (int c = 1; c < 64; ++c)
        all_bytes += static_cast<char>(c);
    put_unit_id(r, 0, "A");
    put_unit_id(r, 3, std::string("\x01\x1f\"\\\x7f\x80\xc3\xa9\xff end", 13));
    put_unit_id(r, 7, all_bytes);
    put_unit_id(r, 8, std::string("\x80\x81\x9f\xa0\xfe\xff", 6));
    put_unit_id(r, 500, std::string("\0hidden", 7)); // not defined
    put_unit_id(r, 1023, std::string(64, '\xe9'));   // full width, no terminator
    std::string path = std::string("/shared\t\"disk\"\\\n\x1b[0m\xc3\xa9\xff", 22) + '\0' + "after";
    put_bytes(r, offsetof(setcnf::sys_config, shared_disk_path), path);
    return r;
}

// A shared-disk path of the field's full width, no terminator, the byte
// after it nonzero.
record full_width_path()
{
    record r = defaults();
    put_bytes(r, offsetof(setcnf::sys_config, shared_disk_path), std::string(setcnf::kSharedPathWidth, '\xfe'));
    vytest::as_config(r).cluster_wait_mode = 'Z';
    put_unit_id(r, 1, "\x7f");
    return r;
}

// Every byte random but the magic.
record random_bytes(unsigned seed)
{
    std::mt19937 rng(seed);
    record r(setcnf::kRecordSize);
    for (unsigned char &b : r)
        b = static_cast<unsigned char>(rng());
    std::memcpy(r.data(), setcnf::kMagic, sizeof setcnf::kMagic);
    return r;
}

TEST(GetcnfJson, ParsesAndHoldsTheRecordsBytes)
{
    if (vytest::kWindows)
        VYTEST_LINUX_ONLY("the JSON is read back by python3");
    test_home home;
    home.install_extension(); // -mcd
    const std::vector<std::pair<std::string, record>> records = {
        {"defaults", defaults()},
        {"every field odd", every_field_odd()},
        {"full-width path", full_width_path()},
        {"random 1", random_bytes(1)},
        {"random 2", random_bytes(2)},
        {"random 3", random_bytes(3)},
    };
    std::vector<std::string> files;
    std::vector<std::map<std::string, std::string>> reports;
    for (std::size_t n = 0; n < records.size(); ++n) {
        home.write_config(records[n].second);
        vytest::process_result p = getcnf({"--json"});
        EXPECT_EQ(p.status, 0) << records[n].first << p.err;
        EXPECT_EQ(p.err, "") << records[n].first;
        files.push_back(home.root() + "/" + std::to_string(n) + ".json");
        vytest::write_file(files.back(), p.out);
        reports.push_back(report_values(home));
    }
    std::vector<json_values> parsed = read_json(home, files);
    ASSERT_EQ(parsed.size(), records.size());

    for (std::size_t n = 0; n < records.size(); ++n) {
        SCOPED_TRACE(records[n].first);
        const json_values &got = parsed[n];
        json_values want = expected_json(records[n].second);
        EXPECT_EQ(got.options, want.options);
        EXPECT_EQ(got.fields, want.fields);
        EXPECT_EQ(got.units, want.units);

        // The report shows each option as the JSON does.
        for (const option_def &o : kOptions) {
            auto line = reports[n].find(o.label);
            ASSERT_NE(line, reports[n].end()) << o.name << " has no line in the report";
            auto json = got.options.find(o.name);
            ASSERT_NE(json, got.options.end()) << o.name;
            const std::string &v = json->second;
            std::string as_report = v == "bool true" ? "yes" : v == "bool false" ? "no" : v.substr(4);
            EXPECT_EQ(line->second, as_report) << o.name;
        }
    }
}

// ---------------------------------------------------------------- --diff

TEST(GetcnfDiff, AFileWithItselfIsTheSame)
{
    test_home home;
    home.write_config(every_field_odd());
    vytest::process_result p = getcnf({"--diff", home.config_path()});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
}

// One vysetcnf -s of each option: exactly that option's line, this file's
// value then the other's.
TEST(GetcnfDiff, OneSetShowsThatOptionsLine)
{
    test_home home;
    home.install_extension(); // -coled
    record base = defaults();
    set_value(base, kOptions[row("-threshold")], 50); // so that -safety may change
    const std::string mine = home.root() + "/mine.cfg";
    vytest::write_file(mine, vytest::as_bytes(base));
    for (const option_def &o : kOptions) {
        int32_t was = o.name == std::string("-threshold") ? 50 : o.reset;
        int32_t now = o.kind == setcnf::value_kind::yesno ? !was : was < o.max ? was + 1 : was - 1;
        home.write_config(base);
        vytest::run_result set = home.run({"-s", o.name, shown(o, now)}, true);
        ASSERT_EQ(set.rc, 0) << o.name << set.err;
        vytest::process_result p = getcnf({"--file", mine, "--diff", home.config_path()});
        EXPECT_EQ(p.status, 1) << o.name << p.err;
        EXPECT_EQ(p.out, std::string(o.name) + " " + shown(o, was) + " " + shown(o, now) + "\n");
        EXPECT_EQ(p.err, "");
    }
}

// Fields that no option sets are compared too, each with its name, and unit
// ids one by one; the options come first.  Texts compare up to their
// terminators.
TEST(GetcnfDiff, FieldsNoOptionSets)
{
    test_home home;
    struct diff_case {
        const char *what;
        std::function<void(record &mine, record &other)> change;
        std::string expected;
    };
    const diff_case cases[] = {
        {"max_process", [](record &, record &o) { vytest::as_config(o).max_process = 7; },
         "field max_process 2 7\n"},
        {"a signed byte", [](record &m, record &) { vytest::as_config(m).retained_flag_b = -1; },
         "field retained_flag_b -1 0\n"},
        {"a unit id only here", [](record &m, record &) { put_unit_id(m, 3, "A"); },
         "field unit_ids[3] \"A\" \"\"\n"},
        {"unit ids of both",
         [](record &m, record &o) {
             put_unit_id(m, 0, "x");
             put_unit_id(o, 0, "y");
             put_unit_id(o, 1023, std::string(64, 'z'));
         },
         "field unit_ids[0] \"x\" \"y\"\nfield unit_ids[1023] \"\" \"" + std::string(64, 'z') + "\"\n"},
        {"the shared-disk path",
         [](record &m, record &) { put_bytes(m, offsetof(setcnf::sys_config, shared_disk_path), std::string("/s\x01\xff")); },
         "field shared_disk_path \"/s\\u0001\\u00ff\" \"\"\n"},
        {"an option and fields",
         [](record &m, record &o) {
             vytest::as_config(o).locale_code = 9;
             vytest::as_config(m).cluster_wait_mode = 1;
             vytest::as_config(o).life_time = 60;
         },
         "-ltime 0 60\nfield locale_code 0 9\nfield cluster_wait_mode 1 0\n"},
        {"only bytes after the texts' terminators",
         [](record &m, record &o) {
             put_bytes(m, offsetof(setcnf::sys_config, shared_disk_path), std::string("/p\0one", 6));
             put_bytes(o, offsetof(setcnf::sys_config, shared_disk_path), std::string("/p\0two", 6));
             put_unit_id(m, 2, std::string("u\0one", 5));
             put_unit_id(o, 2, std::string("u\0two", 5));
         },
         ""},
    };
    const std::string other = home.root() + "/other.cfg";
    for (const diff_case &c : cases) {
        record m = defaults(), o = defaults();
        c.change(m, o);
        home.write_config(m);
        vytest::write_file(other, vytest::as_bytes(o));
        vytest::process_result p = getcnf({"--diff", other});
        EXPECT_EQ(p.status, c.expected.empty() ? 0 : 1) << c.what << p.err;
        EXPECT_EQ(p.out, c.expected) << c.what;
    }
}

TEST(GetcnfDiff, AnOtherThatIsNoConfigurationIsAnError)
{
    test_home home;
    const std::string dir = home.root();
    std::string record_bytes = vytest::as_bytes(defaults());
    vytest::write_file(dir + "/text", "not a configuration\n");
    vytest::write_file(dir + "/empty", "");
    vytest::write_file(dir + "/short", record_bytes.substr(0, 100));
    vytest::write_file(dir + "/magic-only", "VY-CNFIG");
    for (const char *name : {"/missing", "/text", "/empty", "/short", "/magic-only", ""}) {
        std::string other = dir + name; // "": the directory
        expect_error(getcnf({"--diff", other}), other, other);
    }
    // This file missing: the same, whatever the other.
    std::remove(home.config_path().c_str());
    expect_error(getcnf({"--diff", dir + "/text"}), home.config_path(), "no file of its own");
}

// ------------------------------------------------ names, --changed, --defaults

// A record whose options all differ from their neighbours (written
// directly: the values need not be in range).
record distinct_values()
{
    record r = defaults();
    for (int i = 0; i < setcnf::kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        set_value(r, o, o.kind == setcnf::value_kind::yesno ? i % 2 : 100 + 37 * i);
    }
    return r;
}

TEST(GetcnfNames, ValuesOfTheNamedOptionsInTheirOrder)
{
    test_home home;
    record r = distinct_values();
    home.write_config(r);
    auto v = [&r](const char *name) { return shown(kOptions[row(name)], value_of(r, kOptions[row(name)])) + "\n"; };
    std::vector<std::string> all_reversed; // every option, last first, every other one without its '-'
    std::string all_values;
    for (int i = setcnf::kOptionCount - 1; i >= 0; --i) {
        all_reversed.push_back(i % 2 ? kOptions[i].name : kOptions[i].name + 1);
        all_values += v(kOptions[i].name);
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"ltime"}, v("-ltime")},
        {{"-ltime"}, v("-ltime")},
        {{"ltime", "wtime"}, v("-ltime") + v("-wtime")},
        {{"wtime", "ltime", "dtime"}, v("-wtime") + v("-ltime") + v("-dtime")},
        {{"-oneway", "edmax", "-2pctime", "coled"}, v("-oneway") + v("-edmax") + v("-2pctime") + v("-coled")},
        {{"ltime", "ltime"}, v("-ltime") + v("-ltime")},
        {all_reversed, all_values},
    };
    for (const auto &[names, expected] : cases) {
        vytest::process_result p = getcnf(names);
        EXPECT_EQ(p.status, 0) << vytest::quoted(names) << p.err;
        EXPECT_EQ(p.out, expected) << vytest::quoted(names);
        // The same after --file, which takes its value first.
        std::vector<std::string> with_file{"--file", home.config_path()};
        with_file.insert(with_file.end(), names.begin(), names.end());
        EXPECT_EQ(getcnf(with_file).out, expected) << vytest::quoted(with_file);
    }
    EXPECT_EQ(getcnf({}).out, listing(r));
}

TEST(GetcnfNames, AnUnknownNameIsAnError)
{
    test_home home;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"nosuch"}, "nosuch"},
        {{"ltime", "nosuch", "wtime"}, "nosuch"},
        {{"ltim"}, "ltim"},
        {{"LTIME"}, "LTIME"},
        {{"-d"}, "-d"},       // a mode of vysetcnf, no value option
        {{"-"}, "-"},
        {{"--ltime"}, "--ltime"},
        {{"--json", "ltime"}, "ltime"},
    };
    for (const auto &[args, named] : cases)
        expect_error(getcnf(args), named, vytest::quoted(args));
}

TEST(GetcnfChanged, ListsExactlyWhatDiffersFromTheDefaults)
{
    test_home home;
    EXPECT_EQ(getcnf({"--changed"}).out, "");
    ASSERT_EQ(home.run({"-s", "-oneway", "yes", "-ltime", "60", "-edmax", "5000", "-schmax", "50",
                        "-autostart", "no", "-wtime", "41"}, true).rc, 0);
    ASSERT_EQ(home.run({"-s", "-wtime", "40"}, true).rc, 0); // back to its default
    record r = home.read_config();
    vytest::as_config(r).max_process = 9; // no option's: not listed
    home.write_config(r);
    vytest::process_result p = getcnf({"--changed"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "-edmax 5000\n-ltime 60\n-oneway yes\n-autostart no\n");
    std::string from_table;
    for (const option_def &o : kOptions)
        if (value_of(r, o) != o.reset)
            from_table += std::string(o.name) + " " + shown(o, value_of(r, o)) + "\n";
    EXPECT_EQ(p.out, from_table);
}

TEST(GetcnfDefaults, NeedNoFileAndEqualWhatAResetWrites)
{
    test_home home;
    home.install_extension();
    ASSERT_EQ(home.run({"-s", "-ltime", "60", "-coled", "yes", "-threshold", "9", "-safety", "3"}, true).rc, 0);
    ASSERT_EQ(home.run({"-r"}, true).rc, 0); // over a changed file
    record reset_over = home.read_config();
    std::remove(home.config_path().c_str());
    ASSERT_EQ(home.run({"-r"}, true).rc, 0); // without an old file
    record reset_new = home.read_config();
    std::string from_table;
    for (const option_def &o : kOptions)
        from_table += std::string(o.name) + " " + shown(o, o.reset) + "\n";

    vytest::unset_env("VY_HOME");
    vytest::unset_env("KW_HOME");
    vytest::process_result p = getcnf({"--defaults"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, listing(reset_new));
    EXPECT_EQ(p.out, listing(reset_over));
    EXPECT_EQ(p.out, from_table);
    p = getcnf({"--defaults", "ltime", "-autostart"});
    EXPECT_EQ(p.out, "0\nyes\n") << p.err;
    p = getcnf({"--defaults", "--changed"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "");
    p = getcnf({"--defaults", "--diff", home.config_path()});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "");
    // Without --defaults the file is $VY_HOME's: an error now.
    expect_error(getcnf({}), "VY_HOME", "VY_HOME unset");
}

// ------------------------------------------------- held, and never written

// Every way of running it, on home's file and other.
std::vector<std::vector<std::string>> every_mode(const std::string &other)
{
    return {{}, {"ltime", "oneway"}, {"--changed"}, {"--json"}, {"--args"}, {"--diff", other}};
}

// A reader takes no lock: a file that another process holds, exclusively
// or shared, is read at once in every mode, and nothing waits for it.
TEST(GetcnfHeld, AFileAnotherProcessHoldsIsReadAtOnce)
{
    test_home home;
    const std::string other = home.root() + "/other.cfg";
    vytest::write_file(other, vytest::as_bytes(defaults()));
    for (int mode : {LOCK_EX, LOCK_SH}) {
        for (const std::string &held : {home.config_path(), other}) {
            vytest::lock_holder holder(held, mode);
            ASSERT_TRUE(holder.holding());
            std::vector<std::vector<std::string>> runs = {{"--file", other, "--diff", held}};
            if (held == home.config_path())
                runs = every_mode(other);
            for (const auto &args : runs) {
                std::string ctx = (mode == LOCK_EX ? "LOCK_EX on " : "LOCK_SH on ") + held + ": " + vytest::quoted(args);
                // timeout's 124 would say that it waited for the lock (on
                // Windows, the test's own time limit would).
                vytest::process_result p =
                    getcnf(args, vytest::kWindows ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"timeout", "10"});
                EXPECT_TRUE(p.status == 0 || p.status == 1) << ctx << ": " << p.status << " " << p.err;
                EXPECT_EQ(p.err, "") << ctx;
            }
        }
    }
}

// vysetcnf -s -ltime v -wtime v for each v from first to last, one run
// after the other: the runs that fail counted, their messages kept.
void set_twins(int first, int last, int &failed, std::string &failures)
{
    for (int v = first; v <= last; ++v) {
        const std::string value = std::to_string(v);
        vytest::process_result set = vytest::run_process({VYSETCNF_BIN, "-s", "-ltime", value, "-wtime", value});
        if (set.status != 0) {
            ++failed;
            failures += set.err;
        }
    }
}

// The ways of reading the file beside the sets.
enum class read_kind { values, list, json, check, plan };

// vygetcnf's arguments for a read of this kind; last: the value a plan wants.
std::vector<std::string> read_args(read_kind kind, const std::string &last)
{
    switch (kind) {
    case read_kind::values: return {"ltime", "wtime"};
    case read_kind::list: break;
    case read_kind::json: return {"--json"};
    case read_kind::check: return {"--check"};
    case read_kind::plan: return {"--plan", "ltime", last, "wtime", last};
    }
    return {};
}

// The four digits of -ltime and of -wtime in what a read of the values, the
// list or --json printed.
std::pair<std::string, std::string> ltime_and_wtime(read_kind kind, const std::string &out)
{
    if (kind == read_kind::list)
        return {out.substr(out.find("-ltime ") + 7, 4), out.substr(out.find("-wtime ") + 7, 4)};
    if (kind == read_kind::json)
        return {out.substr(out.find("\"-ltime\":") + 9, 4), out.substr(out.find("\"-wtime\":") + 9, 4)};
    return {out.substr(0, 4), out.substr(5, 4)};
}

// Reads beside a loop of 200 sets, one after the other (vysetcnf replaces
// the file each time): no set fails because of a reader, and every read
// prints one whole state that a set wrote (the value and its twin agree).
// --check finds every such state valid.  --plan to the value last read
// sets both or, on a file that holds it already, nothing: a mixed state
// would plan one of the two alone.
TEST(GetcnfHeld, ReadsBesideSetsNeverFailEitherSide)
{
    test_home home;
    enter(home);
    record start = defaults();
    vytest::as_config(start).life_time = 1000;
    vytest::as_config(start).wait_time = 1000;
    home.write_config(start);
    // Each set writes the same value to -ltime and -wtime: a torn or mixed
    // read would show two different ones.  The sets are programs started
    // one after the other by a thread of this test (joined however the test
    // ends).
    std::atomic<bool> done{false};
    int failed = 0;
    std::string failures;
    std::jthread sets([&] {
        set_twins(1001, 1200, failed, failures);
        done = true;
    });
    const read_kind kinds[] = {read_kind::values, read_kind::list, read_kind::json, read_kind::check,
                               read_kind::plan};
    const int kind_count = static_cast<int>(std::size(kinds));
    int reads = 0;
    std::string last = "1000"; // the value the last read of the values saw
    while (!done || reads < kind_count) {
        const read_kind kind = kinds[reads % kind_count];
        const std::vector<std::string> args = read_args(kind, last);
        ++reads;
        vytest::process_result p = getcnf(args);
        if (kind == read_kind::check) {
            ASSERT_EQ(p.status, 0) << p.out << p.err;
            EXPECT_EQ(p.out, "");
            EXPECT_EQ(p.err, "");
            continue;
        }
        if (kind == read_kind::plan) {
            const std::string both = "vysetcnf -s -ltime " + last + " -wtime " + last + "\n";
            ASSERT_TRUE(p.status == 0 || p.status == 1) << vytest::quoted(args) << ": " << p.err;
            EXPECT_EQ(p.out, p.status == 0 ? "" : both) << vytest::quoted(args);
            EXPECT_EQ(p.err, "") << vytest::quoted(args);
            continue;
        }
        ASSERT_EQ(p.status, 0) << vytest::quoted(args) << ": " << p.err;
        const auto [ltime, wtime] = ltime_and_wtime(kind, p.out);
        EXPECT_EQ(ltime, wtime) << p.out;
        int v = std::atoi(ltime.c_str());
        EXPECT_TRUE(v >= 1000 && v <= 1200) << p.out;
        if (kind == read_kind::values && v >= 1000 && v <= 1200)
            last = ltime;
    }
    sets.join();
    EXPECT_EQ(failed, 0) << failures;
    EXPECT_EQ(vytest::as_config(home.read_config()).life_time, 1200);
}

// A plan's line is for the shell of its system: sh on Linux, PowerShell on
// Windows.  A word that means something to it is in single quotes, and a
// quote inside is written as that shell reads it; on Windows a path with
// backslashes is a plain word.
TEST(GetcnfPlanWords, QuotedForTheShellOfTheSystem)
{
    test_home home;
    enter(home);
    home.write_config(defaults());
    struct row {
        const char *folder;
        const char *linux_word; // {} is the home's root
        const char *windows_word;
    };
    const row rows[] = {
        {"plain", "{}/plain", "{}/plain"},
        {"a b", "'{}/a b'", "'{}/a b'"},
        {"it's", "'{}/it'\\''s'", "'{}/it''s'"},
        {"x$y", "'{}/x$y'", "'{}/x$y'"},
    };
    for (const row &r : rows) {
        const std::string dir = home.root() + "/" + r.folder;
        ASSERT_TRUE(vytest::create_dir(dir)) << dir;
        std::string word = vytest::kWindows ? r.windows_word : r.linux_word;
        word.replace(word.find("{}"), 2, home.root());
        vytest::process_result p = getcnf({"--plan", "shared_disk_path", dir});
        EXPECT_EQ(p.status, 1) << dir << ": " << p.err;
        EXPECT_EQ(p.out, "vysetcnf -f " + word + "\n") << dir;
    }
}

// Every name under a directory, with its size and time of change, one per
// line.
std::string tree(const std::string &dir)
{
    namespace fs = std::filesystem;
    std::string out;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
        out += e.path().generic_string() + " " + (e.is_regular_file() ? std::to_string(e.file_size()) : "-") +
               " " + std::to_string(e.last_write_time().time_since_epoch().count()) + "\n";
    }
    return out;
}

TEST(GetcnfUnwritten, NoModeWritesAnything)
{
    test_home home; // made by hand: no command has run in it
    record r = every_field_odd();
    home.write_config(r);
    const std::string other = home.root() + "/other.cfg";
    vytest::write_file(other, vytest::as_bytes(defaults()));
    const std::string bytes = vytest::read_file(home.config_path());
    const std::string before = tree(home.root());

    for (mode_t perm : {0600, 0444}) {
        chmod(home.config_path().c_str(), perm);
        chmod(other.c_str(), perm);
        const vytest::file_stamp stamp = vytest::stamp_of(home.config_path());
        const vytest::file_stamp other_stamp = vytest::stamp_of(other);
        std::vector<std::vector<std::string>> runs = every_mode(other);
        runs.push_back({"--defaults"});
        for (const auto &args : runs) {
            std::string ctx = std::to_string(perm) + ": " + vytest::quoted(args);
            vytest::process_result p = getcnf(args);
            EXPECT_EQ(p.status, args.size() > 0 && args[0] == "--diff" ? 1 : 0) << ctx << p.err;
            EXPECT_FALSE(p.out.empty()) << ctx;
            EXPECT_EQ(vytest::stamp_of(home.config_path()), stamp) << ctx;
            EXPECT_EQ(vytest::stamp_of(other), other_stamp) << ctx;
        }
        EXPECT_TRUE(vytest::read_file(home.config_path()) == bytes); // (no record printed)
    }
    chmod(home.config_path().c_str(), 0600);
    chmod(other.c_str(), 0600);
    EXPECT_EQ(tree(home.root()), before); // no history, no trace, no temporary file
    EXPECT_EQ(vytest::list_dir(home.kw()), std::vector<std::string>{});
    EXPECT_FALSE(vytest::file_exists(home.trace_path()));
    EXPECT_FALSE(vytest::file_exists(home.history_path()));
}

// Traced: it opens nothing for writing, writes to no descriptor but its
// standard output and error, and makes, renames, removes or changes no
// file.
TEST(GetcnfUnwritten, TracedItOpensNothingForWriting)
{
    if (!vytest::have_strace())
        GTEST_SKIP() << "strace is not installed";
    test_home home;
    home.write_config(every_field_odd());
    const std::string other = home.root() + "/other.cfg", log = home.root() + "/strace.log";
    vytest::write_file(other, vytest::as_bytes(defaults()));
    const std::vector<std::string> traced = vytest::under_strace(
        {"-e", "trace=open,openat,openat2,creat,write,pwrite64,writev,pwritev,mkdir,mkdirat,rename,"
               "renameat,renameat2,unlink,unlinkat,link,linkat,symlink,symlinkat,truncate,ftruncate,"
               "chmod,fchmod,fchmodat,chown,fchown,lchown,fchownat,utimensat"},
        log);
    for (const auto &args : every_mode(other)) {
        vytest::process_result p = getcnf(args, traced);
        EXPECT_LE(p.status, 1) << vytest::quoted(args) << p.err;
        for (const std::string &line : vytest::split_lines(vytest::read_file(log))) {
            std::size_t at = line.find_first_not_of("0123456789 ");
            std::string call = line.substr(at, line.find('(', at) - at);
            bool fine = false;
            if (call == "open" || call == "openat" || call == "openat2")
                fine = line.find("O_WRONLY") == std::string::npos && line.find("O_RDWR") == std::string::npos &&
                       line.find("O_CREAT") == std::string::npos && line.find("O_TRUNC") == std::string::npos;
            else if (call == "write" || call == "writev" || call == "pwrite64" || call == "pwritev")
                fine = line.compare(at + call.size(), 3, "(1,") == 0 || line.compare(at + call.size(), 3, "(2,") == 0;
            else if (line.find("+++") != std::string::npos || line.find("---") != std::string::npos)
                fine = true; // exits and signals
            EXPECT_TRUE(fine) << vytest::quoted(args) << ": " << line;
        }
    }
}

// A file its owner can only read is read by another user, who can write
// neither it nor its directory.
TEST(GetcnfUnwritten, AReadOnlyFileIsReadByAnotherUser)
{
    VYTEST_REQUIRE_ROOT("run vygetcnf as another user");
    test_home home;
    record r = distinct_values();
    home.write_config(r);
    chmod(home.config_path().c_str(), 0444);
    vytest::process_result p = getcnf({"--file", home.config_path()}, vytest::kAsNobody);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, listing(r));
    p = getcnf({"--file", home.config_path(), "--diff", home.config_path()}, vytest::kAsNobody);
    EXPECT_EQ(p.status, 0) << p.err;
}

} // namespace
