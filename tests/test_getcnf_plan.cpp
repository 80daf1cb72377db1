// vygetcnf --plan and --to: the vysetcnf command lines that take a node's
// file to a wanted state.  Random pairs of a current file and a wanted
// state show that the lines, run by sh, reach exactly the wanted state in
// one step, that a second plan then finds nothing to do, and that a wanted
// state vysetcnf would refuse is refused with the message vysetcnf gives,
// the file untouched.  A table of cases shows what the pairs do not show
// plainly: the threshold that clears the safety ratio by itself, golden
// files, the extension component and the cluster settings.
//
// What a plan must print is worked out here from the option table and the
// rules as an operator knows them, never from vygetcnf's own code; what the
// lines did is read back from the file's bytes.

#include "getcnf.h"
#include "home.h"
#include "options.h"
#include "process.h"
#include "service.h"
#include "sys_config.h"
#include "vyplat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using setcnf::kOptionCount;
using setcnf::kOptions;
using setcnf::option_def;
using vytest::record;
using vytest::test_home;

namespace {

using vytest::getcnf;

constexpr int kEdinit = setcnf::row_of("-edinit");
constexpr int kEdmax = setcnf::row_of("-edmax");
constexpr int kSthinit = setcnf::row_of("-sthinit");
constexpr int kSthmax = setcnf::row_of("-sthmax");
constexpr int kThreshold = setcnf::row_of("-threshold");
constexpr int kSafety = setcnf::row_of("-safety");
constexpr int kLtime = setcnf::row_of("-ltime");

// The maximum and initial value that the at-least rule ties together.
constexpr std::pair<int, int> kAtLeast[] = {{kEdmax, kEdinit}, {kSthmax, kSthinit}};

const std::string kPathName = "shared_disk_path";
const std::string kWaitName = "cluster_wait_mode";

// The lines of a plan run as an operator pastes them: sh -e, the built
// vysetcnf first on PATH.
vytest::process_result run_lines(const std::string &lines)
{
    return vytest::shell("set -e\n" + lines);
}

const record &defaults()
{
    static const record r = vytest::default_record();
    return r;
}

bool is_yes_no(int row) { return kOptions[row].kind == setcnf::value_kind::yesno; }
int32_t value_of(const record &r, int row) { return kOptions[row].ref.get(vytest::as_config(r)); }
void set_value(record &r, int row, int32_t v) { kOptions[row].ref.set(vytest::as_config(r), v); }

// Yes/no values are the same when both are yes (any value but 0) or no.
bool same_value(int row, int32_t a, int32_t b) { return is_yes_no(row) ? (a != 0) == (b != 0) : a == b; }

// An option's value as vysetcnf -s takes it.
std::string shown(int row, int32_t v)
{
    if (is_yes_no(row))
        return v != 0 ? "yes" : "no";
    return std::to_string(v);
}

// "-name value" for every option, as plain vygetcnf lists them.
std::string listing(const record &r)
{
    std::string s;
    for (int row = 0; row < kOptionCount; ++row)
        s += std::string(kOptions[row].name) + " " + shown(row, value_of(r, row)) + "\n";
    return s;
}

// r with options set, by name.
record with(std::initializer_list<std::pair<const char *, int32_t>> values, record r = defaults())
{
    for (const auto &[name, v] : values)
        set_value(r, setcnf::option_index(name), v);
    return r;
}

std::string path_of(const record &r)
{
    const char *p = vytest::as_config(r).shared_disk_path;
    return std::string(p, setcnf::field_strlen(p, setcnf::kSharedPathWidth));
}

bool wait_of(const record &r) { return vytest::as_config(r).cluster_wait_mode != 0; }

void set_path(record &r, const std::string &path)
{
    std::memcpy(vytest::as_config(r).shared_disk_path, path.c_str(), path.size() + 1);
}

bool has_unit_id(const record &r)
{
    for (const auto &id : vytest::as_config(r).unit_ids)
        if (id[0] != '\0')
            return true;
    return false;
}

// Where two records first differ, as a field or an option; "" when equal.
std::string record_difference(const record &a, const record &b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        std::string where = "byte " + std::to_string(i);
        for (const option_def &o : kOptions)
            if (i >= o.offset && i < o.offset + o.ref.width())
                where += " (" + std::string(o.name) + ")";
        return where + ": " + std::to_string(a[i]) + " and " + std::to_string(b[i]);
    }
    return "";
}

// The options that differ from the defaults, and the cluster settings, on
// one line: what a failure message needs of a record.
std::string describe(const record &r)
{
    std::string s;
    for (int row = 0; row < kOptionCount; ++row)
        if (value_of(r, row) != kOptions[row].reset)
            s += std::string(kOptions[row].name) + " " + std::to_string(value_of(r, row)) + " ";
    s += "path \"" + path_of(r) + "\" wait " + std::to_string(vytest::as_config(r).cluster_wait_mode);
    if (has_unit_id(r))
        s += " (unit ids)";
    return s;
}

// The words of each command line of a plan as sh reads them: characters
// that mean nothing to sh, single-quoted text and backslash escapes.  Any
// other character is a failure: it would make sh read another word.
std::vector<std::vector<std::string>> shell_lines(const std::string &text)
{
    std::vector<std::vector<std::string>> lines(1);
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            std::size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) {
                ADD_FAILURE() << "an unclosed quote: " << text;
                return {};
            }
            word.append(text, i + 1, end - i - 1);
            in_word = true;
            i = end;
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
            word += text[++i];
            in_word = true;
        } else if (c == ' ' || c == '\n') {
            if (in_word)
                lines.back().push_back(word);
            word.clear();
            in_word = false;
            if (c == '\n')
                lines.emplace_back();
        } else if (c != '\0' && (std::isalnum(static_cast<unsigned char>(c)) ||
                                 std::strchr("_/.,:+=@%-", c) != nullptr)) {
            word += c;
            in_word = true;
        } else {
            ADD_FAILURE() << "a character that sh reads in: '" << c << "' in " << text;
            return {};
        }
    }
    if (in_word)
        lines.back().push_back(word);
    std::erase_if(lines, [](const std::vector<std::string> &l) { return l.empty(); });
    return lines;
}

std::string joined(const std::vector<std::vector<std::string>> &lines)
{
    std::string s;
    for (const auto &line : lines) {
        for (const auto &w : line)
            s += "[" + w + "] ";
        s += "\n";
    }
    return s;
}

// ------------------------------------------------------------ the model

// What a node is wanted to hold, as the plan must read it: the options
// listed with their values (yes/no as 1 or 0), and the cluster settings.
struct wanted {
    bool listed[kOptionCount] = {};
    int32_t value[kOptionCount] = {};
    bool path_listed = false;
    std::string path;
    bool wait_listed = false;
    bool wait = false;
};

// A value of the wanted record: the current one with the wanted values put
// in, before what vysetcnf clears by itself.
int32_t then(const record &c, const wanted &w, int row)
{
    return w.listed[row] ? w.value[row] : value_of(c, row);
}

// A threshold that goes to 0: vysetcnf clears the safety ratio by itself.
bool safety_cleared(const record &c, const wanted &w)
{
    return value_of(c, kThreshold) != 0 && then(c, w, kThreshold) == 0;
}

std::string effective_path(const record &c, const wanted &w)
{
    return w.path_listed ? w.path : path_of(c);
}

bool effective_wait(const record &c, const wanted &w) { return w.wait_listed ? w.wait : wait_of(c); }

enum class cluster_step { none, set, clear, clear_then_set };

cluster_step step_of(const record &c, const wanted &w)
{
    bool path_changes = w.path_listed && w.path != path_of(c);
    if (!path_changes && effective_wait(c, w) == wait_of(c))
        return cluster_step::none;
    if (effective_path(c, w).empty())
        return cluster_step::clear;
    return wait_of(c) && !effective_wait(c, w) ? cluster_step::clear_then_set : cluster_step::set;
}

// Whether the wanted state keeps every rule that ties values together or
// holds for the cluster settings, as vysetcnf would judge a line giving
// every wanted value.
bool keeps_rules(const record &c, const wanted &w)
{
    int32_t threshold = then(c, w, kThreshold);
    int32_t safety = then(c, w, kSafety);
    if (safety_cleared(c, w)) {
        if (w.listed[kSafety] && w.value[kSafety] != 0)
            return false;
        safety = 0;
    } else if (threshold == 0 && w.listed[kSafety] && w.value[kSafety] != value_of(c, kSafety)) {
        return false;
    }
    for (auto [max, init] : kAtLeast)
        if ((w.listed[max] || w.listed[init]) && then(c, w, max) < then(c, w, init))
            return false;
    if (threshold != 0 && (w.listed[kSafety] || w.listed[kThreshold]) && safety >= threshold)
        return false;
    if (step_of(c, w) != cluster_step::none) {
        std::string path = effective_path(c, w);
        if (path.empty() && effective_wait(c, w))
            return false;
        if (has_unit_id(c) || (!path.empty() && (path[0] == '-' || !vytest::file_exists(path))))
            return false;
    }
    return true;
}

// The rows a plan must give, in the table's order: those that differ, but
// for the safety ratio that vysetcnf clears by itself.
std::vector<int> rows_given(const record &c, const wanted &w)
{
    std::vector<int> rows;
    for (int row = 0; row < kOptionCount; ++row) {
        if (!w.listed[row] || same_value(row, value_of(c, row), w.value[row]))
            continue;
        if (row == kSafety && safety_cleared(c, w))
            continue;
        rows.push_back(row);
    }
    return rows;
}

// The file once the wanted state is reached: the values that differ
// stored, the safety ratio cleared where the threshold goes to 0, the path
// and the wait mode of a cluster change; every other byte as it was.
record reached(const record &c, const wanted &w)
{
    record r = c;
    for (int row : rows_given(c, w))
        set_value(r, row, w.value[row]);
    if (safety_cleared(c, w))
        set_value(r, kSafety, 0);
    if (step_of(c, w) != cluster_step::none) {
        set_path(r, effective_path(c, w));
        vytest::as_config(r).cluster_wait_mode = effective_wait(c, w) ? 1 : 0;
    }
    return r;
}

// The words of the lines a plan must print; got decides only what either
// way would do: -w where the wait mode is on and stays on.
std::vector<std::vector<std::string>> expected_lines(const record &c, const wanted &w,
                                                     const std::vector<std::vector<std::string>> &got)
{
    std::vector<std::string> options;
    for (int row : rows_given(c, w)) {
        options.push_back(kOptions[row].name);
        options.push_back(shown(row, w.value[row]));
    }
    auto line = [&options](std::vector<std::string> head) {
        head.insert(head.end(), options.begin(), options.end());
        return head;
    };
    std::string path = effective_path(c, w);
    switch (step_of(c, w)) {
    case cluster_step::none:
        if (options.empty())
            return {};
        return {line({"vysetcnf", "-s"})};
    case cluster_step::set: {
        bool w_given = got.size() == 1 && got[0].size() > 3 && got[0][3] == "-w";
        bool with_w = effective_wait(c, w) && (!wait_of(c) || w_given);
        return {line(with_w ? std::vector<std::string>{"vysetcnf", "-f", path, "-w"}
                            : std::vector<std::string>{"vysetcnf", "-f", path})};
    }
    case cluster_step::clear:
        if (options.empty())
            return {{"vysetcnf", "-cr"}};
        return {{"vysetcnf", "-cr"}, line({"vysetcnf", "-s"})};
    case cluster_step::clear_then_set:
        return {{"vysetcnf", "-cr"}, line({"vysetcnf", "-f", path})};
    }
    return {};
}

// ------------------------------------------------------- random pairs

using random_source = std::mt19937;

int32_t pick(random_source &rng, int32_t lo, int32_t hi)
{
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A place in a list of n: 0 to n, both ends included.
std::size_t any_place(random_source &rng, std::size_t n)
{
    return std::uniform_int_distribution<std::size_t>(0, n)(rng);
}

template <typename T>
T one_of(random_source &rng, const std::vector<T> &choices)
{
    return choices[any_place(rng, choices.size() - 1)];
}

// A value in an option's range, its edges and its default often.
int32_t any_value(random_source &rng, int row)
{
    const option_def &o = kOptions[row];
    switch (pick(rng, 0, 7)) {
    case 0: return o.min;
    case 1: return o.max;
    case 2: return o.reset;
    default: return pick(rng, o.min, o.max);
    }
}

// A valid configuration: every value in range, the rules kept, a yes held
// as a value other than 1 now and then, the bytes that no option sets
// random, a shared-disk path (with other bytes after its end) now and then,
// and a unit id now and then.
record random_current(random_source &rng, const std::vector<std::string> &dirs)
{
    record r = defaults();
    for (int row = 0; row < kOptionCount; ++row) {
        int32_t v = pick(rng, 0, 2) == 0 ? kOptions[row].reset : any_value(rng, row);
        if (is_yes_no(row) && v != 0 && pick(rng, 0, 3) == 0)
            v = kOptions[row].ref.width() == 1 ? -1 : 7; // yes, too
        set_value(r, row, v);
    }
    for (auto [max, init] : kAtLeast)
        if (value_of(r, max) < value_of(r, init)) {
            int32_t hi = value_of(r, init);
            set_value(r, init, value_of(r, max));
            set_value(r, max, hi);
        }
    int32_t threshold = 0, safety = 0;
    switch (pick(rng, 0, 4)) {
    case 0: break; // no threshold
    case 1: threshold = 100, safety = 99; break;
    default: threshold = pick(rng, 1, 100), safety = pick(rng, 0, threshold - 1); break;
    }
    set_value(r, kThreshold, threshold);
    set_value(r, kSafety, safety);

    setcnf::sys_config &c = vytest::as_config(r);
    c.max_process = pick(rng, 1, 1000);
    c.max_connection = pick(rng, 1, 100000);
    c.locale_code = pick(rng, 0, 9);
    c.retained_flag_b = static_cast<int8_t>(pick(rng, -128, 127));
    auto fill = [&rng](auto &bytes) {
        for (uint8_t &b : bytes)
            b = static_cast<uint8_t>(rng());
    };
    fill(c.reserved_a);
    fill(c.reserved_b);
    fill(c.reserved_c);
    fill(c.reserved_d);
    for (char &b : c.shared_disk_path)
        b = static_cast<char>(pick(rng, 1, 255));
    std::string path = pick(rng, 0, 2) == 0 ? one_of(rng, dirs) : "";
    set_path(r, path);
    c.cluster_wait_mode = !path.empty() && pick(rng, 0, 1) == 1 ? 1 : 0;
    if (pick(rng, 0, 7) == 0)
        std::strcpy(c.unit_ids[pick(rng, 0, setcnf::kUnitIdCount - 1)], "U1");
    return r;
}

// Makes w keep the rules by changing what it lists, as an operator who
// knows them would want it.
void keep_rules(random_source &rng, const record &c, wanted &w)
{
    for (auto [max, init] : kAtLeast) {
        if (then(c, w, max) >= then(c, w, init))
            continue;
        if (w.listed[max])
            w.value[max] = pick(rng, then(c, w, init), kOptions[max].max);
        else
            w.value[init] = pick(rng, kOptions[init].min, then(c, w, max));
    }
    int32_t threshold = then(c, w, kThreshold);
    if (threshold == 0) {
        if (w.listed[kSafety])
            w.value[kSafety] = 0;
    } else if (then(c, w, kSafety) >= threshold) {
        w.listed[kSafety] = true;
        w.value[kSafety] = pick(rng, 0, threshold - 1);
    }
    if (step_of(c, w) != cluster_step::none) {
        if (has_unit_id(c)) { // listed, but as they are
            w.path = path_of(c);
            w.wait = wait_of(c);
        } else if (effective_path(c, w).empty() && effective_wait(c, w)) {
            w.wait_listed = true;
            w.wait = false;
        }
    }
}

// A wanted state that keeps the rules: a few options, many or all, each
// with a new value or the value the node holds (all of them now and then),
// and the cluster settings now and then.
wanted random_wanted(random_source &rng, const record &c, const std::vector<std::string> &dirs)
{
    wanted w;
    static constexpr int kPermille[] = {25, 100, 300, 1000};
    int permille = kPermille[pick(rng, 0, 3)];
    bool as_it_is = pick(rng, 0, 9) == 0;
    for (int row = 0; row < kOptionCount; ++row) {
        if (pick(rng, 0, 999) >= permille)
            continue;
        w.listed[row] = true;
        int32_t now = value_of(c, row);
        if (as_it_is || pick(rng, 0, 3) == 0)
            w.value[row] = is_yes_no(row) ? now != 0 : now;
        else
            w.value[row] = any_value(rng, row);
    }
    if (pick(rng, 0, 2) == 0) {
        w.path_listed = true;
        std::vector<std::string> paths = dirs;
        paths.push_back(""); // none
        w.path = as_it_is ? path_of(c) : one_of(rng, paths);
    }
    if (pick(rng, 0, 3) == 0) {
        w.wait_listed = true;
        w.wait = as_it_is ? wait_of(c) : pick(rng, 0, 1) == 1;
    }
    keep_rules(rng, c, w);
    if (std::none_of(std::begin(w.listed), std::end(w.listed), [](bool b) { return b; }) &&
        !w.path_listed && !w.wait_listed) {
        w.listed[kLtime] = true;
        w.value[kLtime] = value_of(c, kLtime);
    }
    return w;
}

// A name and its value as written in a wanted list; no value: the name
// alone.
struct entry {
    std::string name;
    std::optional<std::string> value;
};

// An option's name as a list may write it: with or without its "-".
std::string spelt(random_source &rng, int row)
{
    return pick(rng, 0, 1) == 0 ? kOptions[row].name : kOptions[row].name + 1;
}

// A value as a list may write it: any of the yes/no words, a number with
// leading zeros now and then.
std::string written(random_source &rng, int row, int32_t v)
{
    if (is_yes_no(row))
        return setcnf::kYesNoWords[pick(rng, 0, 4) + (v != 0 ? 0 : 5)];
    std::string digits = std::to_string(v);
    if (v != 0 && digits.size() < 9 && pick(rng, 0, 9) == 0)
        digits = "00" + digits;
    return digits;
}

std::vector<entry> entries_of(random_source &rng, const wanted &w)
{
    std::vector<entry> entries;
    for (int row = 0; row < kOptionCount; ++row)
        if (w.listed[row])
            entries.push_back({spelt(rng, row), written(rng, row, w.value[row])});
    if (w.path_listed)
        entries.push_back({kPathName, w.path});
    if (w.wait_listed)
        entries.push_back({kWaitName, setcnf::kYesNoWords[pick(rng, 0, 4) + (w.wait ? 0 : 5)]});
    std::shuffle(entries.begin(), entries.end(), rng);
    return entries;
}

// A refusal a plan must tell: its number and site, and what its line
// names first.  entry: the list entry it is about (its line in a --to
// file), or -1.
struct refusal {
    int number = 0;
    int site = 0;
    std::string subject;
    int entry = -1;
};

// One random pair: the current file, the wanted state as the plan must read
// it, the list that says it and how it is given, and the refusal it must
// give, if any.
struct random_pair {
    record current;
    wanted w;
    std::vector<entry> entries;
    bool as_text = false;   // in a --to file, else as the words after --plan
    bool with_file = false; // with --file naming the file
    std::optional<refusal> refused;
    std::string what; // the kind of refusal
};

// Rows for a bad value: of the kind asked, and such that leaving the row
// out of the wanted state keeps the rules, so that the bad value is the
// only refusal.
int row_for_bad_value(random_source &rng, const record &c, const wanted &w,
                      const std::function<bool(const option_def &)> &fits)
{
    std::vector<int> rows;
    for (int row = 0; row < kOptionCount; ++row) {
        wanted without = w;
        without.listed[row] = false;
        if (fits(kOptions[row]) && keeps_rules(c, without))
            rows.push_back(row);
    }
    return rows.empty() ? -1 : one_of(rng, rows);
}

bool is_number(const option_def &o) { return o.kind == setcnf::value_kind::number; }

// A refusal site that is the same for every option.
std::function<int(const option_def &)> at_site(int site)
{
    return [site](const option_def &) { return site; };
}

// "-name value", as a refusal of the rules names an option.
std::string named(int row, int32_t v) { return std::string(kOptions[row].name) + " " + std::to_string(v); }

// What gives a pair p a defect, so that it is the only refusal: the ways
// that many kinds of defect share.  Entries that carry the defect are added
// to p.entries (refused.entry names the one refused); defects of the rules
// are in p.w itself.
struct defect_maker {
    random_source &rng;
    random_pair &p;
    const std::vector<std::string> &dirs; // the shared-disk directories

    std::string word(std::vector<std::string> words) { return one_of(rng, words); }

    // A row that fits leaves the wanted state and comes back into the list,
    // at any place, with the value that text writes for it: refusal number
    // at site(row), naming that entry.  false when no row fits.
    bool bad_value(const std::function<bool(const option_def &)> &fits, int number,
                   const std::function<int(const option_def &)> &site,
                   const std::function<std::string(const option_def &)> &text)
    {
        int row = row_for_bad_value(rng, p.current, p.w, fits);
        if (row < 0)
            return false;
        p.w.listed[row] = false;
        p.entries = entries_of(rng, p.w);
        entry e{spelt(rng, row), text(kOptions[row])};
        std::size_t at = any_place(rng, p.entries.size());
        p.entries.insert(p.entries.begin() + static_cast<long>(at), e);
        p.refused = refusal{number, site(kOptions[row]), e.name + " " + *e.value, static_cast<int>(at)};
        return true;
    }

    // The defect is in p.w, which the list now says: refusal number at
    // site, naming subject.
    bool in_wanted_state(int number, int site, std::string subject)
    {
        p.refused = refusal{number, site, std::move(subject), -1};
        p.entries = entries_of(rng, p.w);
        return true;
    }
};

// The defects of the rules and of the list, each false when it does not
// apply to the pair's current file.

bool init_above_max(defect_maker &m)
{
    random_source &rng = m.rng;
    const record &c = m.p.current;
    wanted &w = m.p.w;
    auto [max, init] = kAtLeast[pick(rng, 0, 1)];
    if (then(c, w, max) < kOptions[init].max) {
        w.listed[init] = true;
        w.value[init] = pick(rng, then(c, w, max) + 1, kOptions[init].max);
    } else {
        w.listed[max] = w.listed[init] = true;
        w.value[max] = pick(rng, 1, kOptions[init].max - 1);
        w.value[init] = pick(rng, w.value[max] + 1, kOptions[init].max);
    }
    return m.in_wanted_state(721, kOptions[max].pair.site_partner_given,
                             named(init, then(c, w, init)) + " " + named(max, then(c, w, max)));
}

bool max_below_init(defect_maker &m)
{
    random_source &rng = m.rng;
    const record &c = m.p.current;
    wanted &w = m.p.w;
    auto [max, init] = kAtLeast[pick(rng, 0, 1)];
    if (value_of(c, init) < 2)
        return false;
    w.listed[init] = false;
    w.listed[max] = true;
    w.value[max] = pick(rng, 1, value_of(c, init) - 1);
    return m.in_wanted_state(722, kOptions[max].pair.site_row_given,
                             named(init, then(c, w, init)) + " " + named(max, then(c, w, max)));
}

bool safety_at_threshold(defect_maker &m)
{
    wanted &w = m.p.w;
    int32_t t = pick(m.rng, 1, 99);
    w.listed[kThreshold] = w.listed[kSafety] = true;
    w.value[kThreshold] = t;
    w.value[kSafety] = pick(m.rng, t, 99);
    return m.in_wanted_state(724, 29, named(kSafety, w.value[kSafety]) + " " + named(kThreshold, t));
}

bool threshold_at_safety(defect_maker &m)
{
    wanted &w = m.p.w;
    int32_t safety = value_of(m.p.current, kSafety);
    if (safety < 1)
        return false;
    w.listed[kSafety] = false;
    w.listed[kThreshold] = true;
    w.value[kThreshold] = pick(m.rng, 1, safety);
    return m.in_wanted_state(722, 30, named(kSafety, safety) + " " + named(kThreshold, w.value[kThreshold]));
}

bool safety_without_threshold(defect_maker &m)
{
    wanted &w = m.p.w;
    if (value_of(m.p.current, kThreshold) != 0 || pick(m.rng, 0, 1) == 0) {
        w.listed[kThreshold] = true;
        w.value[kThreshold] = 0;
    } else {
        w.listed[kThreshold] = false;
    }
    w.listed[kSafety] = true;
    w.value[kSafety] = pick(m.rng, 1, 99);
    return m.in_wanted_state(705, 31, named(kSafety, w.value[kSafety]));
}

bool unknown_name(defect_maker &m)
{
    random_pair &p = m.p;
    entry e{m.word({"nosuch", "-ltim", "LTIME", "-s", "-f", "-shared_disk_path", "cluster_wait", "-"}), "1"};
    std::size_t at = any_place(m.rng, p.entries.size());
    p.entries.insert(p.entries.begin() + static_cast<long>(at), e);
    p.refused = refusal{701, 11, e.name + " 1", static_cast<int>(at)};
    return true;
}

bool given_twice(defect_maker &m)
{
    random_source &rng = m.rng;
    random_pair &p = m.p;
    if (p.entries.empty())
        return false;
    std::size_t first = any_place(rng, p.entries.size() - 1);
    entry e = p.entries[first];
    if (e.name != kPathName && e.name != kWaitName) // the other way of writing it
        e.name = e.name[0] == '-' ? e.name.substr(1) : "-" + e.name;
    e.value = pick(rng, 0, 1) == 0 ? std::string("5") : m.word({"x", "yes", "0"});
    std::size_t at = first + 1 + any_place(rng, p.entries.size() - first - 1);
    p.entries.insert(p.entries.begin() + static_cast<long>(at), e);
    p.refused = refusal{702, 14, e.name + " " + *e.value, static_cast<int>(at)};
    return true;
}

bool value_missing(defect_maker &m)
{
    random_source &rng = m.rng;
    random_pair &p = m.p;
    const record &c = p.current;
    wanted &w = p.w;
    int row = row_for_bad_value(rng, c, w, [](const option_def &) { return true; });
    wanted without_wait = w;
    without_wait.wait_listed = false;
    entry e;
    if (pick(rng, 0, 4) == 0 && keeps_rules(c, without_wait)) {
        w.wait_listed = false;
        e.name = kWaitName;
    } else if (row >= 0) {
        w.listed[row] = false;
        e.name = spelt(rng, row);
    } else {
        return false;
    }
    p.entries = entries_of(rng, w);
    // On the command line the name must be the last word.
    std::size_t at = p.as_text ? any_place(rng, p.entries.size()) : p.entries.size();
    p.entries.insert(p.entries.begin() + static_cast<long>(at), e);
    p.refused = refusal{706, 15, e.name, static_cast<int>(at)};
    return true;
}

bool wait_without_path(defect_maker &m)
{
    const record &c = m.p.current;
    wanted &w = m.p.w;
    if (path_of(c).empty()) {
        w.path_listed = pick(m.rng, 0, 1) == 0;
        w.path = "";
        w.wait_listed = true;
        w.wait = true;
    } else {
        w.path_listed = true;
        w.path = "";
        w.wait_listed = !wait_of(c) || pick(m.rng, 0, 1) == 0;
        w.wait = true;
    }
    return m.in_wanted_state(705, 16, kWaitName + " yes");
}

// A shared-disk path that does not exist, or (dash) one that looks like an
// option.
bool bad_path(defect_maker &m, bool dash)
{
    wanted &w = m.p.w;
    if (has_unit_id(m.p.current))
        return false;
    w.path_listed = true;
    w.path = dash ? m.word({"-x", "-cr"}) : m.word({"/nonexistent/vy", "/nonexistent/vy plan"});
    return m.in_wanted_state(dash ? 706 : 707, dash ? 10 : 21, kPathName + " " + w.path);
}

bool unit_ids_with_cluster(defect_maker &m)
{
    const record &c = m.p.current;
    wanted &w = m.p.w;
    if (!has_unit_id(c))
        return false;
    w.path_listed = true;
    w.path = m.dirs[path_of(c) == m.dirs[0] ? 1 : 0];
    return m.in_wanted_state(1138, 6, "the cluster settings");
}

// The kinds of refusal a pair may carry: what each is called, and how it
// is added.
struct defect_kind {
    const char *name;
    bool (*add)(defect_maker &);
};

const defect_kind kDefects[] = {
    {"above its maximum",
     [](defect_maker &m) {
         return m.bad_value(is_number, 712, at_site(29),
                            [](const option_def &o) { return std::to_string(o.max + 1LL); });
     }},
    {"below its minimum",
     [](defect_maker &m) {
         return m.bad_value([](const option_def &o) { return is_number(o) && o.min > 0; }, 713, at_site(20),
                            [](const option_def &o) { return std::to_string(o.min - 1); });
     }},
    {"too many digits",
     [](defect_maker &m) {
         return m.bad_value(is_number, 712, at_site(17),
                            [&m](const option_def &) { return m.word({"12345678901", "00000000001"}); });
     }},
    {"above int32",
     [](defect_maker &m) {
         return m.bad_value(is_number, 712, at_site(18),
                            [&m](const option_def &) { return m.word({"2147483648", "9999999999"}); });
     }},
    {"not digits",
     [](defect_maker &m) {
         return m.bad_value(is_number, 701, at_site(16), [&m](const option_def &) {
             return m.word({"12a", "-1", "1.5", "1 2", "+5", "0x10"});
         });
     }},
    {"zeros",
     [](defect_maker &m) {
         return m.bad_value(is_number, 701, at_site(19), [&m](const option_def &) {
             return m.p.as_text ? m.word({"00", "000"}) : m.word({"00", "000", ""});
         });
     }},
    {"no yes/no word",
     [](defect_maker &m) {
         return m.bad_value([](const option_def &o) { return o.kind == setcnf::value_kind::yesno; }, 701,
                            [](const option_def &o) { return static_cast<int>(o.refusal_site); },
                            [&m](const option_def &) { return m.word({"true", "yES", "1", "0", "YES!", "ja"}); });
     }},
    {"initial above maximum", init_above_max},
    {"maximum below initial", max_below_init},
    {"safety at the threshold", safety_at_threshold},
    {"threshold at the safety", threshold_at_safety},
    {"safety without a threshold", safety_without_threshold},
    {"unknown name", unknown_name},
    {"given twice", given_twice},
    {"value missing", value_missing},
    {"wait without a path", wait_without_path},
    {"missing path", [](defect_maker &m) { return bad_path(m, false); }},
    {"path like an option", [](defect_maker &m) { return bad_path(m, true); }},
    {"unit ids with a cluster change", unit_ids_with_cluster},
};

// Gives p one refusal: a kind of defect at random, another while the one
// drawn does not apply to p's current file (20 tries at most).
void add_any_defect(random_source &rng, random_pair &p, const std::vector<std::string> &dirs)
{
    for (int tries = 0; tries < 20 && !p.refused; ++tries) {
        const defect_kind &d = kDefects[pick(rng, 0, static_cast<int32_t>(std::size(kDefects)) - 1)];
        random_pair candidate = p;
        defect_maker maker{rng, candidate, dirs};
        if (d.add(maker)) {
            p = candidate;
            p.what = d.name;
        }
    }
}

// A random pair, its list given one way or the other; about a third carry
// one refusal.
random_pair any_pair(random_source &rng, const std::vector<std::string> &dirs)
{
    random_pair p;
    p.current = random_current(rng, dirs);
    p.w = random_wanted(rng, p.current, dirs);
    p.as_text = pick(rng, 0, 1) == 0;
    p.with_file = pick(rng, 0, 1) == 0;
    p.entries = entries_of(rng, p.w);
    if (pick(rng, 0, 2) == 0)
        add_any_defect(rng, p, dirs);
    return p;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kPairs = 80; // each process costs tens of milliseconds to start there
#else
constexpr int kPairs = 300;
#endif
constexpr unsigned kSeed = 20250312;

// How vygetcnf is called for a pair: its arguments, and the --to file's
// text with the line of each entry in it.
struct plan_call {
    std::vector<std::string> args;
    std::string text;
    std::vector<std::size_t> line_of;
};

// What a failure of pair n must tell: the pair, the refusal it carries,
// and the call.
std::string context_of(const random_pair &p, const plan_call &call, int n)
{
    return "pair " + std::to_string(n) + " (seed " + std::to_string(kSeed) + ")" + (p.refused ? ", " + p.what : "") +
           "\ncurrent: " + describe(p.current) + "\nvygetcnf " + vytest::quoted(call.args) +
           (p.as_text ? "\n" + call.text : "");
}

// What the pairs reached, so that a change of the generator that stops
// making some kind of pair is seen.
struct pair_tally {
    int refused = 0;
    int unchanged = 0;
    int cluster_changes = 0;
    int two_lines = 0;
};

struct plan_case; // one hand-picked case, below

class GetcnfPlan : public ::testing::Test {
protected:
    test_home home;
    const std::string root = home.root();
    const std::string shared = root + "/shared";
    const std::string quoted_dir = root + "/it's a 'shared' dir";
    const std::string list_path = root + "/wanted.txt";   // a --to file
    const std::string golden_path = root + "/golden.cfg"; // a golden copy of a node's file

    void SetUp() override
    {
        ASSERT_TRUE(vytest::create_dir(shared));
        ASSERT_TRUE(vytest::create_dir(quoted_dir));
    }

    // The file as it is now: its bytes and its stamp.
    std::pair<std::string, vytest::file_stamp> file_now() const
    {
        return {vytest::read_file(home.config_path()), vytest::stamp_of(home.config_path())};
    }

    // How vygetcnf is called for pair n: with its list in a --to file,
    // written here (blanks, comments and line ends as an operator may
    // write them), or as the words after --plan.
    plan_call call_for(random_source &rng, const random_pair &p, int n) const
    {
        plan_call call;
        call.text = "# the wanted state of pair " + std::to_string(n) + "\n\n";
        if (p.with_file)
            call.args = {"--file", home.config_path()};
        if (!p.as_text) {
            call.args.push_back("--plan");
            for (const entry &e : p.entries) {
                call.args.push_back(e.name);
                if (e.value)
                    call.args.push_back(*e.value);
            }
            return call;
        }
        const char *end = pick(rng, 0, 9) == 0 ? "\r\n" : "\n";
        std::size_t line = 3;
        for (const entry &e : p.entries) {
            if (pick(rng, 0, 9) == 0) {
                call.text += "  # a comment\n";
                ++line;
            }
            call.text += std::string(pick(rng, 0, 3) == 0 ? " \t" : "") + e.name;
            if (e.value && !e.value->empty()) // blanks around the value go
                call.text += one_of<std::string>(rng, {" ", " ", "\t ", "  "}) + *e.value +
                             one_of<std::string>(rng, {"", "", " "});
            call.text += end;
            call.line_of.push_back(line++);
        }
        call.text += "\n";
        vytest::write_file(list_path, call.text);
        call.args.insert(call.args.end(), {"--to", list_path});
        return call;
    }

    // A pair that breaks a rule: status 2, nothing on standard output, the
    // one refusal as vysetcnf gives it, the file untouched.
    void expect_refused(const random_pair &p, const plan_call &call, const vytest::process_result &plan,
                        const std::pair<std::string, vytest::file_stamp> &before, const std::string &ctx) const
    {
        const refusal &r = *p.refused;
        std::string subject = r.subject;
        if (p.as_text && r.entry >= 0) {
            std::size_t line = call.line_of.at(static_cast<std::size_t>(r.entry));
            subject = list_path + ":" + std::to_string(line) + ": " + subject;
        }
        const std::string head = "vygetcnf: " + subject + ": " + std::to_string(r.number) + ": ";
        const std::string tail = "(site " + std::to_string(r.site) + ")";
        EXPECT_EQ(plan.status, 2) << ctx << "\n" << plan.out << plan.err;
        EXPECT_EQ(plan.out, "") << ctx;
        std::vector<std::string> err = vytest::split_lines(plan.err);
        EXPECT_EQ(err.size(), 1u) << ctx << "\n" << plan.err;
        if (!err.empty()) {
            EXPECT_TRUE(err[0].starts_with(head)) << ctx << "\nwanted " << head << "...\n" << plan.err;
            EXPECT_TRUE(err[0].ends_with(tail)) << ctx << "\nwanted ..." << tail << "\n" << plan.err;
        }
        EXPECT_TRUE(file_now() == before) << ctx;
    }

    // A pair that keeps the rules: the plan names exactly the options that
    // differ, its lines run by sh reach the wanted state in one step with
    // every other byte as it was, and a second plan finds nothing.
    void expect_reached(const random_pair &p, const plan_call &call, const vytest::process_result &plan,
                        const std::string &ctx, pair_tally &tally) const
    {
        ASSERT_TRUE(keeps_rules(p.current, p.w)) << "the pair breaks a rule: " << ctx;
        const record goal = reached(p.current, p.w);
        EXPECT_EQ(plan.err, "") << ctx;
        if (plan.out.empty()) {
            ++tally.unchanged;
            EXPECT_EQ(plan.status, 0) << ctx;
            EXPECT_EQ(record_difference(p.current, goal), "") << ctx;
            return;
        }
        EXPECT_EQ(plan.status, 1) << ctx;
        EXPECT_TRUE(plan.out.ends_with("\n")) << ctx << "\n" << plan.out;
        const auto got = shell_lines(plan.out);
        const auto want = expected_lines(p.current, p.w, got);
        EXPECT_EQ(joined(got), joined(want)) << ctx << "\n" << plan.out;
        tally.cluster_changes += step_of(p.current, p.w) != cluster_step::none;
        tally.two_lines += got.size() == 2;

        vytest::process_result ran = run_lines(plan.out);
        EXPECT_EQ(ran.status, 0) << ctx << "\n" << plan.out << ran.out << ran.err;
        EXPECT_EQ(record_difference(home.read_config(), goal), "") << ctx << "\n" << plan.out;

        vytest::process_result again = getcnf(call.args);
        EXPECT_EQ(again.status, 0) << ctx << "\n" << plan.out << "then\n" << again.out << again.err;
        EXPECT_EQ(again.out, "") << ctx;
        EXPECT_EQ(again.err, "") << ctx;
    }

    // Runs one hand-picked case (below).
    void run_case(const plan_case &c) const;
};

// ---------------------------------------------------------- the property

// A few hundred random pairs of a current file and a wanted state, half of
// them given after --plan, half as a --to list; about a third carry one
// refusal.  A wanted state that keeps the rules: the plan names exactly the
// options that differ (no -safety where the threshold goes to 0), its
// lines run by sh reach it in one step with every other byte as it was,
// and a second plan finds nothing.  One that breaks a rule: status 2,
// nothing on standard output, the one refusal as vysetcnf gives it, the
// file untouched.
TEST_F(GetcnfPlan, RandomPairsReachTheWantedStateInOneStep)
{
    home.install_extension(); // -coled
    const std::vector<std::string> dirs{shared, quoted_dir};
    random_source rng(kSeed);
    pair_tally tally;
    for (int n = 0; n < kPairs; ++n) {
        const random_pair p = any_pair(rng, dirs);
        const plan_call call = call_for(rng, p, n);
        const std::string ctx = context_of(p, call, n);

        home.write_config(p.current);
        const auto before = file_now();
        vytest::process_result plan = getcnf(call.args);

        if (p.refused) {
            ++tally.refused;
            expect_refused(p, call, plan, before, ctx);
        } else {
            expect_reached(p, call, plan, ctx, tally);
        }
        if (HasFailure())
            return; // one pair's failures say it all
    }
    EXPECT_GE(tally.refused, kPairs / 5);
    EXPECT_GE(tally.unchanged, kPairs / 50);
    EXPECT_GE(tally.cluster_changes, kPairs / 20);
    EXPECT_GE(tally.two_lines, 1);
}

// ---------------------------------------------------------- hand-picked

struct plan_case {
    const char *what;
    record current;
    std::vector<std::string> args; // vygetcnf's
    int status;
    std::string out; // standard output, exactly
    // Each line of standard error: its start after "vygetcnf: ", and its end.
    std::vector<std::pair<std::string, std::string>> err = {};
    std::string list = {};             // written to wanted.txt first
    std::optional<record> golden = {}; // written to golden.cfg first
    bool extension = false;
    bool service = false; // a running service
    // After the lines ran (or when nothing was to run): what the file must
    // hold.
    std::function<void(const record &)> check = {};
};

using record_check = std::function<void(const record &)>;

// The file holds these values.
record_check values_are(std::vector<std::pair<const char *, int32_t>> expected)
{
    return [expected](const record &r) {
        for (const auto &[name, v] : expected) {
            int row = setcnf::option_index(name);
            EXPECT_TRUE(same_value(row, value_of(r, row), v)) << name << " " << value_of(r, row);
        }
    };
}

// The file holds these cluster settings.
record_check cluster_is(const std::string &path, bool wait)
{
    return [path, wait](const record &r) {
        EXPECT_EQ(path_of(r), path);
        EXPECT_EQ(wait_of(r), wait);
    };
}

// A golden file reached: vygetcnf --diff finds no option that differs.
record_check no_option_differs(const std::string &golden)
{
    return [golden](const record &) {
        vytest::process_result diff = getcnf({"--diff", golden});
        EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
        for (const std::string &line : vytest::split_lines(diff.out))
            EXPECT_FALSE(line.starts_with("-")) << "an option line in vygetcnf --diff: " << line;
    };
}

const record &thresholds()
{
    static const record r = with({{"-threshold", 50}, {"-safety", 20}});
    return r;
}

// A node that differs from the defaults in a few options.
const record &node()
{
    static const record r = with({{"-edmax", 5000}, {"-oneway", 7}, {"-autostart", 0}}, thresholds());
    return r;
}

// Values, and the lists that give them.
std::vector<plan_case> value_cases(const std::string &list)
{
    return {
        {.what = "a threshold that goes to 0 clears the safety ratio by itself",
         .current = thresholds(),
         .args = {"--plan", "-threshold", "0", "-safety", "0"},
         .status = 1,
         .out = "vysetcnf -s -threshold 0\n",
         .check = values_are({{"-threshold", 0}, {"-safety", 0}})},
        {.what = "a node that already holds the values, yes as 7",
         .current = with({{"-ltime", 60}, {"-oneway", 7}}),
         .args = {"--plan", "ltime", "60", "-oneway", "Y", "autostart", "yes"},
         .status = 0,
         .out = ""},
        {.what = "a node that already holds the values, listed as plain vygetcnf lists them",
         .current = node(),
         .args = {"--to", list},
         .status = 0,
         .out = "",
         .list = "# every option\n\n" + listing(node())},
        {.what = "a safety ratio that differs where there is no threshold",
         .current = defaults(),
         .args = {"--plan", "safety", "5", "-threshold", "0"},
         .status = 2,
         .out = "",
         .err = {{"-safety 5: 705: ", "(site 31)"}}},
        {.what = "a list of lines, one of them a name without its value",
         .current = defaults(),
         .args = {"--to", list},
         .status = 2,
         .out = "",
         .err = {{list + ":4: cluster_wait_mode: 706: ", "(site 15)"}},
         .list = "# wanted\n-ltime 60\n\n\tcluster_wait_mode \r\n"},
    };
}

// Golden files: the copy of another node's file as the wanted state.
std::vector<plan_case> golden_cases(const std::string &golden)
{
    // A golden copy of another node: the same fields but for options, and
    // a threshold that goes to 0.
    const record node_golden = with({{"-edinit", 2000}, {"-edmax", 6000}, {"-ltime", 60}, {"-oneway", 0},
                                     {"-autostart", 0}, {"-threshold", 0}, {"-safety", 0}});
    record other_fields = node_golden;
    vytest::as_config(other_fields).max_process = 7;
    std::strcpy(vytest::as_config(other_fields).unit_ids[3], "U");
    // A yes held as 7 here, as 1 in the golden file: the same value, to the
    // plan as to --diff.
    const record yes_as_7 = with({{"-oneway", 7}}), golden_yes = with({{"-oneway", 1}});
    const record out_of_range = with({{"-ltime", 1000001}, {"-dtime", 0}, {"-oneway", 5}});
    return {
        {.what = "a golden file",
         .current = node(),
         .args = {"--to", golden},
         .status = 1,
         .out = "vysetcnf -s -edinit 2000 -edmax 6000 -ltime 60 -oneway no -threshold 0\n",
         .golden = node_golden,
         .check =
             [node_golden, differs = no_option_differs(golden)](const record &r) {
                 EXPECT_EQ(record_difference(r, node_golden), "");
                 differs(r);
             }},
        {.what = "a golden file that holds a yes as 1 where this file holds 7",
         .current = yes_as_7,
         .args = {"--to", golden},
         .status = 0,
         .out = "",
         .golden = golden_yes,
         .check = no_option_differs(golden)},
        {.what = "a golden file whose max_process and unit ids differ",
         .current = node(),
         .args = {"--to", golden},
         .status = 2,
         .out = "",
         .err = {{"field max_process 7: ", ""}, {"field unit_ids[3] \"U\": ", ""}},
         .golden = other_fields},
        {.what = "a golden file with values out of range",
         .current = defaults(),
         .args = {"--to", golden},
         .status = 2,
         .out = "",
         .err = {{"-ltime 1000001: 712: ", "(site 29)"}, {"-dtime 0: 713: ", "(site 20)"}},
         .golden = out_of_range},
    };
}

// -coled, which the extension component must be there for.
std::vector<plan_case> extension_cases()
{
    return {
        {.what = "-coled without the extension component",
         .current = defaults(),
         .args = {"--plan", "-coled", "yes"},
         .status = 2,
         .out = "",
         .err = {{"-coled yes: 311: ", "(site 61)"}}},
        {.what = "-coled as it is, without the extension component",
         .current = defaults(),
         .args = {"--plan", "-coled", "no", "ltime", "0"},
         .status = 0,
         .out = ""},
        {.what = "-coled with the extension component",
         .current = defaults(),
         .args = {"--plan", "-coled", "yes"},
         .status = 1,
         .out = "vysetcnf -s -coled yes\n",
         .extension = true,
         .check = values_are({{"-coled", 1}})},
    };
}

// The cluster settings set and cleared.
std::vector<plan_case> cluster_cases(const std::string &root, const std::string &shared, const std::string &list)
{
    record path_set = defaults(), path_and_wait = defaults();
    set_path(path_set, shared);
    set_path(path_and_wait, shared);
    vytest::as_config(path_and_wait).cluster_wait_mode = 1;
    const std::string quoted = "'" + root + "/it'\\''s a '\\''shared'\\'' dir'";
    return {
        {.what = "a shared-disk path on a stopped service",
         .current = defaults(),
         .args = {"--plan", "shared_disk_path", shared, "ltime", "60"},
         .status = 1,
         .out = "vysetcnf -f " + shared + " -ltime 60\n",
         .check =
             [shared](const record &r) {
                 cluster_is(shared, false)(r);
                 values_are({{"-ltime", 60}})(r);
                 EXPECT_TRUE(vytest::file_exists(shared + "/VY/etc/group"));
             }},
        {.what = "the wait mode without any path",
         .current = defaults(),
         .args = {"--plan", "cluster_wait_mode", "yes"},
         .status = 2,
         .out = "",
         .err = {{"cluster_wait_mode yes: 705: ", "(site 16)"}}},
        {.what = "a path with blanks and quotes, and the wait mode",
         .current = defaults(),
         .args = {"--to", list},
         .status = 1,
         .out = "vysetcnf -f " + quoted + " -w\n",
         .list = "shared_disk_path " + root + "/it's a 'shared' dir\ncluster_wait_mode y\n",
         .check = cluster_is(root + "/it's a 'shared' dir", true)},
        {.what = "clearing the path with another change",
         .current = path_set,
         .args = {"--to", list},
         .status = 1,
         .out = "vysetcnf -cr\nvysetcnf -s -ltime 60\n",
         .list = "# no cluster\nshared_disk_path\n\nltime 60\n",
         .check =
             [](const record &r) {
                 cluster_is("", false)(r);
                 values_are({{"-ltime", 60}})(r);
             }},
        {.what = "the wait mode off, the path kept",
         .current = path_and_wait,
         .args = {"--plan", "cluster_wait_mode", "no", "-wtime", "41"},
         .status = 1,
         .out = "vysetcnf -cr\nvysetcnf -f " + shared + " -wtime 41\n",
         .check =
             [shared](const record &r) {
                 cluster_is(shared, false)(r);
                 values_are({{"-wtime", 41}})(r);
             }},
    };
}

// What keeps the cluster settings from changing: a path that is not there,
// unit ids, a running service.
std::vector<plan_case> cluster_obstacle_cases(const std::string &root, const std::string &shared)
{
    const std::string missing = root + "/missing";
    record unit_id = defaults();
    std::strcpy(vytest::as_config(unit_id).unit_ids[0], "A");
    return {
        {.what = "a path that does not exist",
         .current = defaults(),
         .args = {"--plan", "shared_disk_path", missing},
         .status = 2,
         .out = "",
         .err = {{"shared_disk_path " + missing + ": 707: ", "(site 21)"}}},
        {.what = "unit ids and a cluster change",
         .current = unit_id,
         .args = {"--plan", "shared_disk_path", shared},
         .status = 2,
         .out = "",
         .err = {{"the cluster settings: 1138: ", "(site 6)"}}},
        {.what = "unit ids and the cluster settings as they are",
         .current = unit_id,
         .args = {"--plan", "shared_disk_path", "", "cluster_wait_mode", "no", "ltime", "5"},
         .status = 1,
         .out = "vysetcnf -s -ltime 5\n",
         .check = values_are({{"-ltime", 5}})},
        {.what = "a cluster change while the service runs",
         .current = defaults(),
         .args = {"--plan", "shared_disk_path", shared},
         .status = 2,
         .out = "",
         .err = {{"the cluster settings: 11: ", "(site 5)"}},
         .service = true},
    };
}

// --plan and --to misused.
std::vector<plan_case> misuse_cases(const std::string &list)
{
    return {
        {.what = "--plan and --to together",
         .current = defaults(),
         .args = {"--plan", "ltime", "60", "--to", list},
         .status = 2,
         .out = "",
         .err = {{"ltime: ", ""}},
         .list = "ltime 60\n"},
        {.what = "--plan with nothing after it",
         .current = defaults(),
         .args = {"--plan"},
         .status = 2,
         .out = "",
         .err = {{"--plan: ", ""}}},
    };
}

// The case's files and service made ready, vygetcnf's status and output
// as the case says; lines that were printed run and reach a state that a
// second plan leaves alone; otherwise the file untouched.
void GetcnfPlan::run_case(const plan_case &c) const
{
    const std::string extension = home.kw() + "/bin/" + VYP_EXTENSION_NAME;
    home.write_config(c.current);
    if (!c.list.empty())
        vytest::write_file(list_path, c.list);
    if (c.golden)
        vytest::write_file(golden_path, vytest::as_bytes(*c.golden));
    if (c.extension) {
        home.install_extension();
    } else if (vytest::file_exists(extension)) {
        ASSERT_TRUE(vytest::remove_file(extension));
    }
    std::optional<vytest::running_service> service;
    if (c.service) {
        service.emplace();
        ASSERT_TRUE(service->ready());
    }
    const auto before = file_now();
    vytest::process_result p = getcnf(c.args);
    EXPECT_EQ(p.status, c.status) << p.out << p.err;
    EXPECT_EQ(p.out, c.out);
    std::vector<std::string> err = vytest::split_lines(p.err);
    EXPECT_EQ(err.size(), c.err.size()) << p.err;
    for (std::size_t i = 0; i < std::min(err.size(), c.err.size()); ++i) {
        EXPECT_EQ(err[i].rfind("vygetcnf: " + c.err[i].first, 0), 0u) << err[i];
        EXPECT_TRUE(err[i].ends_with(c.err[i].second)) << err[i];
    }
    if (p.status == 1) {
        vytest::process_result ran = run_lines(p.out);
        EXPECT_EQ(ran.status, 0) << p.out << ran.out << ran.err;
        vytest::process_result again = getcnf(c.args);
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(again.out, "");
    } else {
        EXPECT_TRUE(file_now() == before);
    }
    if (c.check && p.status != 2)
        c.check(home.read_config());
}

TEST_F(GetcnfPlan, Cases)
{
    std::vector<plan_case> cases;
    for (std::vector<plan_case> group :
         {value_cases(list_path), golden_cases(golden_path), extension_cases(),
          cluster_cases(root, shared, list_path), cluster_obstacle_cases(root, shared), misuse_cases(list_path)})
        cases.insert(cases.end(), group.begin(), group.end());
    for (const plan_case &c : cases) {
        SCOPED_TRACE(c.what);
        run_case(c);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
