// vygetcnf --schema: the option table and the record's layout as JSON.
// What it prints is read back by python3's json module (duplicate keys
// refused) and checked against the tables and against facts of the
// command's documentation typed here by hand, never against its own text.

#include "fields.h"
#include "getcnf.h"
#include "home.h"
#include "options.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using setcnf::kFields;
using setcnf::kOptions;
using setcnf::option_def;
using vytest::test_home;

namespace {

using vytest::getcnf;

// Reads the JSON file named on its command line with python3's json module
// and writes one line per value, "PATH<tab>TYPE<tab>VALUE": an object with
// its keys in order (comma-separated), an array with its length, a string
// as the hex of its UTF-8 bytes, an int, a bool, null.  Fails on anything
// but one ASCII line, on duplicate keys, on NaN or Infinity and on
// fractions.
const char kFlatten[] = R"PY(
import json, re, sys
def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        sys.exit("duplicate keys: %r" % keys)
    for k in keys:
        if not re.fullmatch('[a-z0-9_]+', k):
            sys.exit("odd key: %r" % k)
    return dict(pairs)
def no_constant(name):
    sys.exit("not JSON: %s" % name)
raw = open(sys.argv[1], 'rb').read()
if not raw.endswith(b'\n') or raw.count(b'\n') != 1:
    sys.exit("not one line")
doc = json.loads(raw.decode('ascii'), object_pairs_hook=no_duplicates, parse_constant=no_constant)
out = []
def walk(path, v):
    if type(v) is dict:
        out.append('%s\tobject\t%s' % (path, ','.join(v)))
        for k, x in v.items():
            walk(path + '/' + k, x)
    elif type(v) is list:
        out.append('%s\tarray\t%d' % (path, len(v)))
        for i, x in enumerate(v):
            walk('%s/%d' % (path, i), x)
    elif type(v) is str:
        out.append('%s\tstring\t%s' % (path, v.encode('utf-8').hex()))
    elif type(v) is bool:
        out.append('%s\tbool\t%s' % (path, 'true' if v else 'false'))
    elif type(v) is int:
        out.append('%s\tint\t%d' % (path, v))
    elif v is None:
        out.append('%s\tnull\t' % path)
    else:
        sys.exit("%s: %r" % (path, v))
walk('', doc)
print('\n'.join(out))
)PY";

// Turns the hex that the flattening script writes for a string back into its bytes, two digits per
// byte, so "4142" gives "AB"; an empty string gives an empty string and a trailing odd digit is
// dropped by the loop bound.
std::string unhex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// An empty input gives no parts at all, not one empty part, so the keys of an empty object come
// back as an empty vector; otherwise n separators give n+1 parts, so "a,,b" gives "a", "" and "b",
// and a trailing separator gives a trailing empty part.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    if (s.empty())
        return parts;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1)
        parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
}

// The parsed JSON by path ("/options/3/name"); each accessor fails the test
// when the path is missing or holds another type.
class schema {
public:
    // Writes the JSON text to a file, has python3 flatten it with kFlatten, and stores each
    // printed line under its path; a failing script is reported but does not stop construction,
    // and whatever lines were printed are still kept.
    explicit schema(const std::string &json_text)
    {
        // The test_home is local to the constructor, so the file only has to exist while python3
        // reads it.
        test_home home;
        std::string file = home.root() + "/schema.json";
        vytest::write_file(file, json_text);
        // With -c, Python's sys.argv[0] is "-c", so the file name passed after the script is the
        // sys.argv[1] that kFlatten opens.
        vytest::process_result py = vytest::run_process({"python3", "-c", kFlatten, file});
        EXPECT_EQ(py.status, 0) << py.err;
        for (const std::string &line : vytest::split_lines(py.out)) {
            std::vector<std::string> cols = split(line, '\t');
            // The root line starts with a tab, since the root path is "", and a null line ends
            // with one, yet both still split into exactly three columns, the first or last being
            // empty.
            if (cols.size() == 3)
                nodes_[cols[0]] = {cols[1], cols[2]};
            else
                ADD_FAILURE() << "odd line: " << line;
        }
    }

    // A script that refused the JSON prints nothing, leaving nodes_ empty, which is why every test
    // asserts this before reading any path.
    bool parsed() const { return !nodes_.empty(); }
    // "object", "array", "string", "int", "bool", "null"; "" when missing.
    std::string type(const std::string &path) const
    {
        auto n = nodes_.find(path);
        return n == nodes_.end() ? "" : n->second.type;
    }
    // The script allows only [a-z0-9_] in keys, so no key can contain the comma that joins them.
    std::vector<std::string> keys(const std::string &path) const { return split(value(path, "object"), ','); }
    // The "-1" fallback keeps std::stoi from throwing on a wrong type and makes loops bounded by
    // length() run zero times.
    int length(const std::string &path) const { return std::stoi(value(path, "array", "-1")); }
    std::string text(const std::string &path) const { return unhex(value(path, "string")); }
    // The fallback keeps std::stoll from throwing when value() has already failed the test for a
    // missing path or another type.
    long long number(const std::string &path) const { return std::stoll(value(path, "int", "-999999999999")); }
    bool truth(const std::string &path) const { return value(path, "bool") == "true"; }
    // The array's length is read again on each pass; each element must be a string, or text()
    // fails the test for it.
    std::vector<std::string> texts(const std::string &path) const
    {
        std::vector<std::string> all;
        for (int i = 0; i < length(path); ++i)
            all.push_back(text(path + "/" + std::to_string(i)));
        return all;
    }
    // The path of the option of this name, or "" (failing the test).
    std::string option(const std::string &name) const
    {
        for (int i = 0; i < length("/options"); ++i)
            if (text("/options/" + std::to_string(i) + "/name") == name)
                return "/options/" + std::to_string(i);
        ADD_FAILURE() << "no option " << name;
        return "";
    }

private:
    struct node {
        std::string type;
        std::string value;
    };

    // Returns the stored value only when the path exists with the asked type; otherwise it adds a
    // failure naming what was found and returns the fallback, so a caller goes on instead of
    // aborting the test.
    std::string value(const std::string &path, const char *type, const char *otherwise = "") const
    {
        auto n = nodes_.find(path);
        if (n == nodes_.end() || n->second.type != type) {
            ADD_FAILURE() << path << " is " << (n == nodes_.end() ? "missing" : n->second.type)
                          << ", not " << type;
            return otherwise;
        }
        return n->second.value;
    }

    // Keyed by the full path from the root, such as "/fields/2/size"; every node of the JSON tree
    // has its own path, so no line overwrites another.
    std::map<std::string, node> nodes_;
};

// Parses the output even when the command failed, so that its status, its stderr and the parsed()
// check each report on their own.
schema read_schema()
{
    vytest::process_result p = getcnf({"--schema"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
    return schema(p.out);
}

// Gives the spelling that --schema is expected to use under rule/kind; none maps to "" because
// such options carry a null rule and never reach the comparison.
const char *rule_name(setcnf::pair_rule r)
{
    switch (r) {
    case setcnf::pair_rule::at_least: return "at_least";
    case setcnf::pair_rule::clears_at_0: return "clears_at_0";
    case setcnf::pair_rule::stays_below: return "stays_below";
    case setcnf::pair_rule::none: break;
    }
    return "";
}

// The name of a field's type.
const char *type_name(setcnf::field_kind k)
{
    // Gives the spelling that --schema is expected to use under a field's type.
    switch (k) {
    case setcnf::field_kind::int32: return "int32";
    case setcnf::field_kind::int8: return "int8";
    case setcnf::field_kind::text: return "text";
    case setcnf::field_kind::chars: return "chars";
    case setcnf::field_kind::unit_ids: return "unit_ids";
    case setcnf::field_kind::reserved: return "reserved";
    }
    return "";
}

// Advances past the inserted text, so a replacement that contains the searched text is not matched
// again; replacing "-a" by "@" in "x -a y -a" gives "x @ y @".
std::string replace_all(std::string s, const std::string &what, const std::string &with)
{
    for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
        s.replace(at, what.size(), with);
    return s;
}

// ---------------------------------------------------------------- options

// The keys of an option's object, in order: the words of a yes/no option
// where a number has its range.
std::vector<std::string> option_keys(bool yesno)
{
    // The order matters because keys() returns an object's keys in the order the JSON wrote them:
    // a yes/no option reads name, field, kind, words, unit and so on, a number reads name, field,
    // kind, min, max, unit and so on.
    std::vector<std::string> keys = {"name", "field", "kind"};
    if (yesno)
        keys.insert(keys.end(), {"words"});
    else
        keys.insert(keys.end(), {"min", "max"});
    keys.insert(keys.end(), {"unit", "class", "default", "rule", "needs_extension", "report_line", "summary"});
    return keys;
}

TEST(SchemaJson, EveryOptionOnceInTableOrder)
{
    schema s = read_schema();
    ASSERT_TRUE(s.parsed());
    ASSERT_EQ(s.length("/options"), setcnf::kOptionCount);
    // kYesNoWords holds the yes words first and the no words after them, with kYesWordCount
    // marking where the no words start; every yes/no option must list exactly these two groups.
    const char *const *first_no = setcnf::kYesNoWords + setcnf::kYesWordCount;
    const std::vector<std::string> yes(setcnf::kYesNoWords, first_no);
    const std::vector<std::string> no(first_no, std::end(setcnf::kYesNoWords));
    // One sentence per rule kind, with the partner's name replaced by "@", so two options of the
    // same kind with different partners must still use the same wording.
    std::map<std::string, std::string> sentence_of_kind; // partner's name as "@"
    for (int i = 0; i < setcnf::kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        const std::string p = "/options/" + std::to_string(i);
        SCOPED_TRACE(o.name);
        bool yesno = o.kind == setcnf::value_kind::yesno;
        EXPECT_EQ(s.keys(p), option_keys(yesno));

        EXPECT_EQ(s.text(p + "/name"), o.name);
        EXPECT_EQ(s.text(p + "/field"), o.field);
        EXPECT_EQ(s.text(p + "/kind"), yesno ? "yesno" : "number");
        if (yesno) {
            EXPECT_EQ(s.keys(p + "/words"), (std::vector<std::string>{"yes", "no"}));
            EXPECT_EQ(s.texts(p + "/words/yes"), yes);
            EXPECT_EQ(s.texts(p + "/words/no"), no);
            // A yes/no default is written as a bool, true exactly when the table's reset value is
            // nonzero.
            EXPECT_EQ(s.truth(p + "/default"), o.reset != 0);
        } else {
            EXPECT_EQ(s.number(p + "/min"), o.min);
            EXPECT_EQ(s.number(p + "/max"), o.max);
            EXPECT_EQ(s.number(p + "/default"), o.reset);
        }
        EXPECT_EQ(s.text(p + "/unit"), o.unit);
        EXPECT_EQ(s.text(p + "/class"), setcnf::apply_class_name(o.cls));
        EXPECT_EQ(s.truth(p + "/needs_extension"), o.extension_site != 0);
        EXPECT_EQ(s.text(p + "/report_line"), o.label);
        EXPECT_EQ(s.text(p + "/summary"), o.summary);

        // Options without a pair rule must write rule as null, and there is nothing more to check
        // for them.
        if (o.pair.rule == setcnf::pair_rule::none) {
            EXPECT_EQ(s.type(p + "/rule"), "null");
            continue;
        }
        EXPECT_EQ(s.keys(p + "/rule"), (std::vector<std::string>{"kind", "partner", "text"}));
        EXPECT_EQ(s.text(p + "/rule/kind"), rule_name(o.pair.rule));
        EXPECT_EQ(s.text(p + "/rule/partner"), o.pair.partner);
        // One sentence per kind, naming the partner.
        std::string text = s.text(p + "/rule/text");
        EXPECT_NE(text.find(o.pair.partner), std::string::npos) << text;
        std::string sentence = replace_all(text, o.pair.partner, "@");
        // emplace keeps the first sentence seen for a kind, and each later option of that kind is
        // compared against it.
        auto known = sentence_of_kind.emplace(rule_name(o.pair.rule), sentence).first;
        EXPECT_EQ(known->second, sentence) << "the same kind of rule in other words";
    }
    // All three rule kinds must appear at least once, and the loop that follows requires their
    // sentences to differ from each other.
    EXPECT_EQ(sentence_of_kind.size(), 3u);
    std::set<std::string> distinct;
    for (const auto &[kind, sentence] : sentence_of_kind)
        EXPECT_TRUE(distinct.insert(sentence).second) << kind << " says what another kind says";
}

// A fact of the documentation about an option; what it leaves unset it
// does not say.
struct fact {
    const char *name;
    // An unset member means the documentation says nothing about that value, and expect_fact
    // leaves it unchecked.
    std::optional<long long> min = {}, max = {}, number_default = {};
    std::optional<bool> yes_default = {};
    const char *cls = nullptr;
    const char *unit = nullptr;
    const char *rule = nullptr, *partner = nullptr, *rule_says = nullptr;
    std::optional<bool> needs_extension = {};
};

// What --schema tells of the option at p agrees with each thing f says.
void expect_fact(const schema &s, const std::string &p, const fact &f)
{
    // A yes/no default also requires the kind to be yesno and the min and max keys to be missing;
    // type() returns "" for a missing path without failing the test.
    if (f.yes_default) {
        EXPECT_EQ(s.text(p + "/kind"), "yesno");
        EXPECT_EQ(s.truth(p + "/default"), *f.yes_default);
        EXPECT_EQ(s.type(p + "/min"), "");
        EXPECT_EQ(s.type(p + "/max"), "");
    }
    if (f.min) {
        EXPECT_EQ(s.number(p + "/min"), *f.min);
    }
    if (f.max) {
        EXPECT_EQ(s.number(p + "/max"), *f.max);
    }
    // A number default also requires the kind to be number and the words key to be missing.
    if (f.number_default) {
        EXPECT_EQ(s.text(p + "/kind"), "number");
        EXPECT_EQ(s.number(p + "/default"), *f.number_default);
        EXPECT_EQ(s.type(p + "/words"), "");
    }
    if (f.cls) {
        EXPECT_EQ(s.text(p + "/class"), f.cls);
    }
    if (f.unit) {
        EXPECT_EQ(s.text(p + "/unit"), f.unit);
    }
    // The rule kind and the partner are checked together, so a fact that sets rule must also set
    // partner.
    if (f.rule) {
        EXPECT_EQ(s.text(p + "/rule/kind"), f.rule);
        EXPECT_EQ(s.text(p + "/rule/partner"), f.partner);
    }
    if (f.rule_says) {
        EXPECT_NE(s.text(p + "/rule/text").find(f.rule_says), std::string::npos) << s.text(p + "/rule/text");
    }
    if (f.needs_extension) {
        EXPECT_EQ(s.truth(p + "/needs_extension"), *f.needs_extension);
    }
}

// Facts of the documentation, each typed here, so that a change of a row
// in the table shows up as a change of what --schema tells.
TEST(SchemaJson, DocumentedFactsOfOptions)
{
    // Designated initializers leave every member not named at its empty default, so each row
    // states only what the documentation states.
    const fact facts[] = {
        {.name = "-ltime", .min = 0, .max = 1000000, .number_default = 0, .cls = "live",
         .unit = "seconds", .needs_extension = false},
        {.name = "-schmax", .min = 1, .max = 10000, .number_default = 50, .cls = "restart", .unit = ""},
        {.name = "-dchinit", .number_default = 50, .cls = "file"},
        {.name = "-loglevel", .min = 1, .max = 3, .number_default = 1, .cls = "restart"},
        {.name = "-pltime", .max = 2000000000},
        {.name = "-autostart", .yes_default = true, .cls = "file"},
        {.name = "-oneway", .yes_default = false, .cls = "live"},
        {.name = "-edmax", .rule = "at_least", .partner = "-edinit"},
        {.name = "-threshold", .rule = "clears_at_0", .partner = "-safety"},
        {.name = "-safety", .min = 0, .max = 99, .rule = "stays_below", .partner = "-threshold",
         .rule_says = "refused while -threshold is 0"},
        {.name = "-coled", .yes_default = false, .needs_extension = true},
    };
    schema s = read_schema();
    ASSERT_TRUE(s.parsed());
    for (const fact &f : facts) {
        SCOPED_TRACE(f.name);
        // option() has already failed the test when the name is absent, and the empty path skips
        // the checks that would only pile further failures onto the same cause.
        std::string p = s.option(f.name);
        if (!p.empty())
            expect_fact(s, p, f);
    }
}

// ------------------------------------------------ the record and its fields

TEST(SchemaJson, TopLevelRecordClassesAndCluster)
{
    schema s = read_schema();
    ASSERT_TRUE(s.parsed());
    // Top-level keys are compared in their written order, not as a set.
    EXPECT_EQ(s.keys(""), (std::vector<std::string>{"schema_version", "record", "classes", "options",
                                                    "cluster", "fields"}));
    EXPECT_EQ(s.number("/schema_version"), 1);
    EXPECT_EQ(s.keys("/record"), (std::vector<std::string>{"size", "magic"}));
    // This size must equal the end of the last field, which the field-tiling test checks against
    // the same number.
    EXPECT_EQ(s.number("/record/size"), 66236);
    EXPECT_EQ(s.text("/record/magic"), "VY-CNFIG");

    EXPECT_EQ(s.keys("/classes"), (std::vector<std::string>{"live", "restart", "file"}));
    // Each class must have a meaning that is not empty and differs from the other two classes'
    // meanings.
    std::set<std::string> meanings;
    for (const char *c : {"live", "restart", "file"})
        EXPECT_TRUE(meanings.insert(s.text(std::string("/classes/") + c)).second) << c;
    EXPECT_EQ(meanings.count(""), 0u);

    EXPECT_EQ(s.keys("/cluster"), (std::vector<std::string>{"path", "wait_mode", "clear"}));
    const std::map<std::string, std::string> cluster = {
        {"/cluster/path/field", "shared_disk_path"},
        {"/cluster/path/option", "-f"},
        {"/cluster/wait_mode/field", "cluster_wait_mode"},
        {"/cluster/wait_mode/option", "-w"},
        {"/cluster/clear", "-cr"},
    };
    for (const auto &[path, want] : cluster)
        EXPECT_EQ(s.text(path), want) << path;
    EXPECT_EQ(s.number("/cluster/path/max_length"), 256);
}

// What sets the field at p: the value option whose field it is, else the
// mode option of set_by_mode, else nothing (null).
void expect_set_by(const schema &s, const std::string &p, const setcnf::field_def &f,
                   const std::map<std::string, std::string> &set_by_mode)
{
    // Matches by offset, not by name, and the last option with that offset wins; a field claimed
    // by two options is caught later, where one option may set only one field.
    const option_def *setter = nullptr;
    for (const option_def &o : kOptions)
        if (o.offset == f.offset)
            setter = &o;
    // A value option takes precedence, then a mode option from set_by_mode, and only a field set
    // by neither may have a null set_by.
    if (setter != nullptr) {
        EXPECT_EQ(s.text(p + "/set_by"), setter->name);
    } else if (set_by_mode.count(f.name) > 0) {
        EXPECT_EQ(s.text(p + "/set_by"), set_by_mode.at(f.name));
    } else {
        EXPECT_EQ(s.type(p + "/set_by"), "null");
    }
}

TEST(SchemaJson, FieldsTileTheRecordAsTheTableSays)
{
    // What a reset carries over from the old file, as vysetcnf(1) says.
    const std::set<std::string> carried = {
        "max_process",     "max_connection",  "locale_code", "auto_disconnect",
        "ssl_mode",        "retained_flag_a", "retained_flag_b", "retained_flag_c",
        "unit_ids",        "shared_disk_path", "cluster_wait_mode"};
    // The fields that no value option sets but a mode option does.
    const std::map<std::string, std::string> set_by_mode = {{"shared_disk_path", "-f"},
                                                            {"cluster_wait_mode", "-w"}};

    schema s = read_schema();
    ASSERT_TRUE(s.parsed());
    ASSERT_EQ(s.length("/fields"), setcnf::kFieldCount);
    // The running end of the fields so far; each field must start where the previous one ended, so
    // a field at 0 of size 4 puts the next field at 4.
    long long at = 0;
    std::set<std::string> carried_seen;
    std::map<std::string, std::string> field_of_setter;
    for (int i = 0; i < setcnf::kFieldCount; ++i) {
        const setcnf::field_def &f = kFields[i];
        const std::string p = "/fields/" + std::to_string(i);
        SCOPED_TRACE(f.name);
        EXPECT_EQ(s.text(p + "/name"), f.name);
        EXPECT_EQ(s.number(p + "/offset"), at) << "a gap or an overlap before it";
        EXPECT_EQ(s.number(p + "/offset"), static_cast<long long>(f.offset));
        EXPECT_EQ(s.number(p + "/size"), static_cast<long long>(f.width));
        EXPECT_EQ(s.text(p + "/type"), type_name(f.kind));
        // Advances by what the schema says rather than by the table, so a wrong offset in the
        // schema is reported once instead of shifting every later check.
        at = s.number(p + "/offset") + s.number(p + "/size");

        if (f.kind == setcnf::field_kind::unit_ids) {
            // The unit ids are 1024 entries of 64 bytes, and their product, 65536, must be the
            // field's size.
            EXPECT_EQ(s.number(p + "/count"), 1024);
            EXPECT_EQ(s.number(p + "/width"), 64);
            EXPECT_EQ(s.number(p + "/count") * s.number(p + "/width"), s.number(p + "/size"));
        } else {
            EXPECT_EQ(s.type(p + "/count"), "");
        }

        expect_set_by(s, p, f, set_by_mode);
        // Only string setters are recorded, and emplace fails when the same option is named as the
        // setter of a second field.
        if (s.type(p + "/set_by") == "string") {
            EXPECT_TRUE(field_of_setter.emplace(s.text(p + "/set_by"), f.name).second) << "set by two";
        }

        // carried_by_reset appears only on carried fields and must then be true; the set of those
        // fields must equal the list above.
        if (s.type(p + "/carried_by_reset") != "") {
            EXPECT_TRUE(s.truth(p + "/carried_by_reset"));
            carried_seen.insert(f.name);
        }
    }
    // The fields must cover the whole record, ending exactly at its size with no gap or overlap
    // left.
    EXPECT_EQ(at, 66236);
    EXPECT_EQ(carried_seen, carried);

    // Each option's field is the one that names it as its setter.
    for (int i = 0; i < setcnf::kOptionCount; ++i) {
        std::string name = s.text("/options/" + std::to_string(i) + "/name");
        auto f = field_of_setter.find(name);
        ASSERT_NE(f, field_of_setter.end()) << name << " sets no field";
        EXPECT_EQ(s.text("/options/" + std::to_string(i) + "/field"), f->second) << name;
    }
    // Every setter is either an option or one of the mode options, each counted once.
    EXPECT_EQ(field_of_setter.size(), static_cast<std::size_t>(setcnf::kOptionCount) + set_by_mode.size());
}

// ------------------------------------------------------------ the command

TEST(SchemaCommand, RefusedWithAFileNamesOrAnotherForm)
{
    // --schema alongside a file, an option name, another option or another output form.
    const std::vector<std::vector<std::string>> cases = {
        {"--schema", "--file", "/nonexistent/vysystem.cfg"},
        {"--file", "/nonexistent/vysystem.cfg", "--schema"},
        {"--schema", "ltime"},
        {"-ltime", "--schema"},
        {"--schema", "--json"},
        {"--schema", "--defaults"},
    };
    for (const auto &args : cases) {
        vytest::process_result p = getcnf(args);
        // Each combination is a usage error: status 2, nothing on stdout, and exactly one stderr
        // line starting with "vygetcnf: ".
        EXPECT_EQ(p.status, 2) << vytest::quoted(args);
        EXPECT_EQ(p.out, "") << vytest::quoted(args);
        std::vector<std::string> lines = vytest::split_lines(p.err);
        ASSERT_EQ(lines.size(), 1u) << vytest::quoted(args) << p.err;
        // rfind from position 0 returns 0 only when the line starts with the prefix.
        EXPECT_EQ(lines[0].rfind("vygetcnf: ", 0), 0u) << p.err;
    }
}

// The same bytes on every run, whatever the environment says of the
// configuration file: none is read.
TEST(SchemaCommand, SameBytesWithoutAnyConfiguration)
{
    test_home home;
    // A file that is no configuration at all would break any command that reads it.
    vytest::write_file(home.config_path(), "not a configuration\n");
    vytest::process_result first = getcnf({"--schema"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    ASSERT_FALSE(first.out.empty());
    EXPECT_EQ(first.out.back(), '\n');
    // The first newline must be the last character, which makes the output exactly one line.
    EXPECT_EQ(first.out.find('\n'), first.out.size() - 1) << "more than one line";

    // Run with no prefix, with both home variables removed, and with VY_HOME pointing to a
    // directory that does not exist.
    const std::vector<std::vector<std::string>> prefixes = {
        {},
        {"env", "-u", "VY_HOME", "-u", "KW_HOME"},
        {"env", "VY_HOME=" + home.root() + "/nowhere"},
    };
    for (const auto &prefix : prefixes) {
        vytest::process_result p = getcnf({"--schema"}, prefix);
        EXPECT_EQ(p.status, 0) << vytest::quoted(prefix) << p.err;
        EXPECT_EQ(p.err, "") << vytest::quoted(prefix);
        // EXPECT_TRUE in place of EXPECT_EQ keeps a mismatch from printing both whole outputs; the
        // message names the prefix instead.
        EXPECT_TRUE(p.out == first.out) << vytest::quoted(prefix) << ": other bytes";
    }
}

} // namespace
