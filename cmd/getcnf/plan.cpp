// plan.cpp - vygetcnf --plan: the one vysetcnf command line that takes the
// current file to the wanted values, in a form the command accepts.
//
// The wanted record is the current one with the wanted values put in.  It
// is judged as vysetcnf would judge a line that gives every wanted value:
// each paired-value rule on the whole wanted record, with the message that
// names the option given.  The line then gives only the values that
// differ, in the table's order, and leaves to vysetcnf what it does by
// itself: a threshold that becomes 0 clears the safety ratio, so a safety
// ratio of 0 wanted beside it is not given (vysetcnf would refuse it), and
// a safety ratio other than 0 cannot be had without a threshold.
//
// The cluster settings choose the mode of the line: -f PATH [-w] with the
// options after it, or -cr.  -cr stands alone and is the only way to clear
// the wait mode, so a plan that needs it and more is two lines, -cr first.
// Their preconditions (the service stopped, no unit id, a writable path)
// are judged now and told when they do not hold.
//
// Nothing is planned when a problem is found: each is told on standard
// error, and the status is kTrouble.

#include "parts.h"

#include "logfile.h"
#include "setcnf.h"
#include "vydmn.h"

#include <cstdio>
#include <cstring>

namespace getcnf {

namespace {

using namespace setcnf;

constexpr const mode_def &kPathRow = kModes[mode_row_of("-f")];

void add_option(vyfamily::textbuf &out, const option_def &o, int32_t value)
{
    out.add(o.name);
    out.add(' ');
    add_value(out, o, value);
}

struct planner {
    const sys_config &current;
    const wanted_state &w;
    rule_lines &problems;
    sys_config wanted = current; // the current record with the wanted values put in
    bool cleared[kOptionCount] = {}; // a partner that vysetcnf clears by itself
    bool given[kOptionCount] = {};

    int32_t now(int row) const { return value_of(current, kOptions[row]); }
    int32_t then(int row) const { return value_of(wanted, kOptions[row]); }

    void put_in_wanted_values()
    {
        for (int row = 0; row < kOptionCount; ++row)
            if (w.listed[row])
                kOptions[row].ref.set(wanted, w.value[row]);
    }

    // A safety ratio wanted where no threshold will be: 705, as vysetcnf
    // refuses -safety then.
    void no_partner(int row)
    {
        const option_def &o = kOptions[row];
        add_option(problems.start(), o, w.value[row]);
        problems.end(msg::refuse<705>(o.pair.site_missing, kOptions[kPartnerRow.of[row]].name));
    }

    // What a value of 0 clears, and what needs its partner above 0.
    void judge_zero_rules()
    {
        for (int row = 0; row < kOptionCount; ++row) {
            const option_def &o = kOptions[row];
            int partner = kPartnerRow.of[row];
            if (o.pair.rule == pair_rule::clears_at_0 && now(row) != 0 && then(row) == 0) {
                if (w.listed[partner] && w.value[partner] != 0)
                    no_partner(partner);
                kOptions[partner].ref.set(wanted, 0);
                cleared[partner] = true;
            }
            if (o.pair.rule == pair_rule::stays_below && then(partner) == 0 && !cleared[row] &&
                w.listed[row] && w.value[row] != now(row))
                no_partner(row);
        }
    }

    // The other rules on the wanted record, judged as for a line that gives
    // every wanted value.
    void judge_pairs()
    {
        for (int row = 0; row < kOptionCount; ++row) {
            const option_def &o = kOptions[row];
            int partner = kPartnerRow.of[row];
            bool at_least = o.pair.rule == pair_rule::at_least;
            if (!at_least && (o.pair.rule != pair_rule::stays_below || then(partner) == 0))
                continue;
            if (msg::refusal r = conf_judge_pair(row, wanted, w.listed[row], w.listed[partner])) {
                vyfamily::textbuf &out = problems.start();
                add_option(out, kOptions[at_least ? partner : row], then(at_least ? partner : row));
                out.add(' ');
                add_option(out, kOptions[at_least ? row : partner], then(at_least ? row : partner));
                problems.end(r);
            }
        }
    }

    // The options the line gives: those that differ, but for what vysetcnf
    // clears by itself; an option that needs the extension component is
    // refused where it is missing.
    int choose_options()
    {
        int count = 0;
        for (int row = 0; row < kOptionCount; ++row) {
            const option_def &o = kOptions[row];
            given[row] = !cleared[row] && !same_value(o, now(row), then(row));
            if (!given[row])
                continue;
            ++count;
            if (o.extension_site != vysite::none && conf_probe_extension() != 0) {
                add_option(problems.start(), o, then(row));
                problems.end(msg::refuse<311>(o.extension_site));
            }
        }
        return count;
    }

    // A configuration file wanted as a whole: what no command sets must
    // already be as it holds it.
    void judge_fixed_fields()
    {
        if (w.golden == nullptr)
            return;
        for (const field_def &f : kFields) {
            bool cluster = f.offset == offsetof(sys_config, shared_disk_path) ||
                           f.offset == offsetof(sys_config, cluster_wait_mode);
            if (!shown_field(f) || set_by_an_option(f) || cluster || same_field(f, *w.golden, current))
                continue;
            vyfamily::textbuf &out = problems.start();
            out.add("field ");
            out.add(f.name);
            out.add(' ');
            add_field(out, f, *w.golden);
            problems.end("no command of vysetcnf sets this field, and the file holds another value");
        }
        for (int i = 0; i < kUnitIdCount; ++i) {
            if (std::strncmp(w.golden->unit_ids[i], current.unit_ids[i], kUnitIdWidth) == 0)
                continue;
            vyfamily::textbuf &out = problems.start();
            out.add("field unit_ids[");
            out.add_int(i);
            out.add("] ");
            add_unit_id(out, *w.golden, i);
            problems.end("no command of vysetcnf sets a unit id, and the file holds another one");
        }
    }
};

// The cluster part of the plan.
enum class cluster_step { none, set, clear, clear_then_set };

struct cluster_plan {
    cluster_step step = cluster_step::none;
    const char *path = nullptr; // for set
    bool wait = false;          // -w with -f; the wait mode wanted
    bool path_changes = false;  // what the runs change, in all
    bool wait_changes = false;
};

cluster_plan plan_cluster(const sys_config &current, const wanted_state &w, rule_lines &problems)
{
    cluster_plan c;
    bool wait_now = current.cluster_wait_mode != 0;
    const char *path = w.path_listed ? w.path : current.shared_disk_path;
    c.path_changes = w.path_listed && std::strncmp(w.path, current.shared_disk_path, kSharedPathWidth) != 0;
    c.wait = w.wait_listed ? w.wait : wait_now;
    c.wait_changes = c.wait != wait_now;
    if (!c.path_changes && !c.wait_changes)
        return c;
    if (path[0] == '\0') {
        if (c.wait) { // -w needs -f
            problems.start().add("cluster_wait_mode yes");
            problems.end(msg::refuse<705>(kPathRow.not_given_site, kPathRow.name));
            return c;
        }
        c.step = cluster_step::clear;
    } else {
        c.step = wait_now && !c.wait ? cluster_step::clear_then_set : cluster_step::set;
        c.path = path;
        if (path[0] == '-') {
            vyfamily::textbuf &out = problems.start();
            out.add("shared_disk_path ");
            out.add_shown(path);
            problems.end(msg::refuse<706>(kPathRow.no_path_site, kPathRow.name));
        } else if (msg::refusal r = conf_judge_shared_path(path)) {
            vyfamily::textbuf &out = problems.start();
            out.add("shared_disk_path ");
            out.add_shown(path);
            problems.end(r);
        }
    }
    if (msg::refusal r = conf_judge_cluster_state(current)) {
        problems.start().add("the cluster settings");
        problems.end(r);
    }
    return c;
}

// A word the shell gives back unchanged: as it is when it holds only
// characters that mean nothing to it, else in single quotes.  The shell is
// sh on Linux and PowerShell on Windows, whose single quotes hold every
// character but the quote itself, written twice; a backslash means nothing
// to it, so that a Windows path stays plain.
#if defined(_WIN32)
constexpr const char *kPlainChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.:+=-\\";
constexpr const char *kQuoteInQuotes = "''";
#else
constexpr const char *kPlainChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.,:+=@%-";
constexpr const char *kQuoteInQuotes = "'\\''";
#endif

void add_shell_word(vyfamily::textbuf &out, const char *word)
{
    bool plain = *word != '\0';
    for (const char *p = word; *p != '\0' && plain; ++p)
        plain = std::strchr(kPlainChars, *p) != nullptr;
    if (plain) {
        out.add(word);
        return;
    }
    out.add('\'');
    for (const char *p = word; *p != '\0'; ++p) {
        if (*p == '\'')
            out.add(kQuoteInQuotes);
        else
            out.add(*p);
    }
    out.add('\'');
}

// The vysetcnf runs of a plan, word by word: each word ends with a NUL.
struct command {
    vyfamily::textbuf words;
    int count = 0;

    void add(const char *word, std::size_t n)
    {
        words.add(word, n);
        words.add('\0');
        ++count;
    }
    void add(const char *word) { add(word, std::strlen(word)); }
    void add(const option_def &o, int32_t value)
    {
        add(o.name);
        vyfamily::textbuf text;
        add_value(text, o, value);
        add(text.data(), text.size());
    }
    template <typename F>
    void each(F &&f) const
    {
        for (const char *w = words.data(), *end = w + words.size(); w < end; w += std::strlen(w) + 1)
            f(w);
    }
};

struct commands {
    command run[2]; // -cr, then the rest
    int count = 0;

    command &next() { return run[count++]; }
};

// The runs that carry out the plan.
void make_commands(commands &cmds, const planner &p, const cluster_plan &c, int options)
{
    if (c.step == cluster_step::clear || c.step == cluster_step::clear_then_set) {
        command &cr = cmds.next();
        cr.add("vysetcnf");
        cr.add("-cr");
    }
    if (c.step != cluster_step::set && c.step != cluster_step::clear_then_set && options == 0)
        return;
    command &line = cmds.next();
    line.add("vysetcnf");
    if (c.step == cluster_step::set || c.step == cluster_step::clear_then_set) {
        line.add("-f");
        line.add(c.path);
        if (c.wait)
            line.add("-w");
    } else {
        line.add("-s");
    }
    for (int row = 0; row < kOptionCount; ++row)
        if (p.given[row])
            line.add(kOptions[row], p.then(row));
}

// A run as a line the shell reads back to the same words.
void add_line(vyfamily::textbuf &out, const command &run)
{
    bool first = true;
    run.each([&](const char *w) {
        if (!first)
            out.add(' ');
        first = false;
        add_shell_word(out, w);
    });
}

// The JSON of a plan: the runs (their words, and as lines), what changes,
// the service's state, and the problems.
void add_json(vyfamily::textbuf &out, const commands &cmds, const planner &p,
              const cluster_plan &c, const rule_lines &problems)
{
    out.add("{\"commands\":[");
    for (int i = 0; i < cmds.count; ++i) {
        out.add(i > 0 ? ",[" : "[");
        bool first = true;
        cmds.run[i].each([&](const char *w) {
            out.add(first ? "" : ",");
            first = false;
            out.add_json_string(w);
        });
        out.add(']');
    }
    out.add("],\"lines\":[");
    for (int i = 0; i < cmds.count; ++i) {
        vyfamily::textbuf line;
        add_line(line, cmds.run[i]);
        out.add(i > 0 ? "," : "");
        out.add_json_bytes(line.data(), line.size());
    }
    out.add("],\"changes\":[");
    bool first = true;
    auto change = [&](const char *name, auto &&before, auto &&after, const char *cls) {
        out.add(first ? "{\"name\":\"" : ",{\"name\":\"");
        first = false;
        out.add(name);
        out.add("\",\"before\":");
        before();
        out.add(",\"after\":");
        after();
        out.add(",\"class\":\"");
        out.add(cls);
        out.add("\"}");
    };
    // Nothing changes when a problem stops the plan.
    bool planned = problems.count() == 0;
    for (int row = 0; row < kOptionCount && planned; ++row) {
        const option_def &o = kOptions[row];
        if (p.given[row] || (p.cleared[row] && p.now(row) != 0))
            change(o.name, [&] { add_json_value(out, o, p.now(row)); },
                   [&] { add_json_value(out, o, p.then(row)); }, apply_class_name(o.cls));
    }
    const char *path_now = p.current.shared_disk_path;
    if (planned && c.path_changes)
        change("shared_disk_path",
               [&] { out.add_json_bytes(path_now, field_strlen(path_now, kSharedPathWidth)); },
               [&] { out.add_json_string(c.step == cluster_step::clear ? "" : c.path); },
               apply_class_name(apply_class::file));
    if (planned && c.wait_changes)
        change("cluster_wait_mode", [&] { out.add(c.wait ? "false" : "true"); },
               [&] { out.add(c.wait ? "true" : "false"); }, apply_class_name(apply_class::file));
    out.add("],\"service\":\"");
    out.add(!planned                                     ? "unknown"
            : vy_dmn_lib_checkstart() == VY_DMN_RUNNING ? "running"
                                                           : "stopped");
    out.add("\",\"problems\":[");
    out.add(problems.text().data(), problems.text().size());
    out.add("]}\n");
}

} // namespace

int plan(const sys_config &current, const wanted_state &w, rule_lines &problems, bool json)
{
    planner p{current, w, problems};
    p.put_in_wanted_values();
    p.judge_zero_rules();
    p.judge_pairs();
    int options = p.choose_options();
    p.judge_fixed_fields();
    cluster_plan c = plan_cluster(current, w, problems);
    commands cmds;
    if (problems.count() == 0)
        make_commands(cmds, p, c, options);
    vyfamily::textbuf out;
    if (json) {
        add_json(out, cmds, p, c, problems);
    } else if (problems.count() > 0) {
        std::fflush(stdout);
        vyfamily::write_all(2, problems.text().data(), problems.text().size());
    } else {
        for (int i = 0; i < cmds.count; ++i) {
            add_line(out, cmds.run[i]);
            out.add('\n');
        }
    }
    put(out);
    return problems.count() > 0 ? kTrouble : cmds.count > 0 ? kDiffers : 0;
}

} // namespace getcnf
