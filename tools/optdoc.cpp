// optdoc - writes the views of the mode and option tables that are built
// with the project: the usage texts of the message library, the synopsis,
// mode and option sections of the manual page, the bash completion, the
// README's option table, the fuzzers' dictionary and a plain list of names
// for the scripts that check the package.
//
//   optdoc usage FILE       C++ source with kUsageNormal and kUsageExtended
//   optdoc man FILE         roff text of the OPTIONS section
//   optdoc synopsis FILE    roff text of the SYNOPSIS section
//   optdoc modes FILE       roff text of the MODES section
//   optdoc completion FILE  a bash completion script for vysetcnf
//   optdoc zsh FILE         a zsh completion script
//   optdoc fish FILE        a fish completion script
//   optdoc readme FILE      the Markdown table of options in README.md
//   optdoc readme-modes FILE  the Markdown table of modes in README.md
//   optdoc dict FILE        a libFuzzer dictionary of the command line's words
//   optdoc names FILE       "mode NAME" and "option NAME KIND", one a line
//   optdoc getcnf-keys FILE roff text of vygetcnf's JSON keys
//   optdoc getcnf-completion|getcnf-zsh|getcnf-fish FILE  vygetcnf's completions
//
// FILE "-" is standard output.

#include "fields.h"
#include "options.h"
#include "doctext.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

using namespace setcnf;

namespace {

// A mode that appears only among another's operands (-w with -f) has no
// line of its own in a synopsis.
bool own_synopsis_line(const mode_def &m) { return m.role != mode_role::wait; }

// "Usage: vysetcnf -d ...  summary", one line for each mode.
std::string synopsis_lines()
{
    std::string s;
    for (const mode_def &m : kModes) {
        if (!own_synopsis_line(m))
            continue;
        std::string call = std::string(m.name) + (m.operands[0] ? std::string(" ") + m.operands : "");
        char line[256];
        std::snprintf(line, sizeof line, "%s vysetcnf %-34s %s\n", s.empty() ? "Usage:" : "      ",
                      call.c_str(), m.summary);
        s += line;
    }
    return s;
}

std::string range_of(const option_def &o)
{
    if (o.kind == value_kind::yesno)
        return "yes|no";
    return std::to_string(o.min) + "-" + std::to_string(o.max);
}

const char *class_text(apply_class c)
{
    switch (c) {
    case apply_class::live: return "at once";
    case apply_class::restart: return "next start";
    case apply_class::file: return "file only";
    }
    return "";
}

std::string yes_no_words(const char *sep)
{
    std::string s;
    for (int i = 0; i < 10; ++i) {
        if (i == 5)
            s += " / ";
        else if (i > 0)
            s += sep;
        s += kYesNoWords[i];
    }
    return s;
}

std::string usage_extended()
{
    std::string s = synopsis_lines();
    s += "\nOptions with a value (range, or yes/no; when a change reaches the running service):\n";
    for (const option_def &o : kOptions) {
        char line[256];
        std::string unit = o.unit[0] ? std::string(" ") + o.unit : "";
        std::snprintf(line, sizeof line, "  %-15s %-20s %-11s %s\n", o.name,
                      (range_of(o) + unit).c_str(), class_text(o.cls), o.summary);
        s += line;
    }
    s += "  -f path         at most " + std::to_string(kPathOperandMax) +
         " characters  shared-disk path of a cluster\n";
    s += "  -w              wait mode on the cluster (with -f)\n";
    s += "Yes/no words: " + yes_no_words(" ") + "\n";
    return s;
}

std::string c_literal(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n\"\n\"";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

std::string usage_source()
{
    return "// Generated from the option table by optdoc: do not edit.\n"
           "static const char kUsageNormal[] =\n" +
           c_literal(synopsis_lines() + "Use -exh for every option with its range.\n") +
           ";\nstatic const char kUsageExtended[] =\n" + c_literal(usage_extended()) + ";\n";
}

std::string sentence(const char *text)
{
    std::string s = text;
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

// The report line that shows an option: its label without the padding and
// the colon, and the mode that prints it.
std::string report_line_of(const option_def &o)
{
    std::string label = o.label;
    label.pop_back(); // the colon
    std::size_t first = label.find_first_not_of(' ');
    std::size_t last = label.find_last_not_of(' ');
    label = label.substr(first, last - first + 1);
    const char *mode = o.block == report_block::main       ? "-d"
                       : o.block == report_block::extended ? "-exd"
                                                           : "-mcd";
    return "\"" + label + "\" (" + mode + ")";
}

// One tagged paragraph per option: the name and its value, what it sets,
// the range or the words, its class and its report line.
std::string man_options()
{
    std::string s = ".\\\" Generated from the option table by optdoc: do not edit.\n";
    for (const option_def &o : kOptions) {
        bool yesno = o.kind == value_kind::yesno;
        s += ".TP\n.BI \"" + vydoc::roff(o.name) + " \" " + (yesno ? "yes|no" : "number") + "\n";
        s += vydoc::roff(sentence(o.summary)) + "\n";
        if (yesno) {
            s += "One of the words " + vydoc::roff(yes_no_words(", ")) + ".\n";
        } else {
            s += "Range " + std::to_string(o.min) + " to " + std::to_string(o.max);
            if (o.unit[0])
                s += std::string(" ") + o.unit;
            s += ".\n";
        }
        s += std::string("Class: ") + class_text(o.cls) + ".\n";
        s += "Report line: " + vydoc::roff(report_line_of(o)) + ".\n";
    }
    return s;
}

// The names of the modes for which pick holds, joined by sep, each after
// prefix and, when bare, without its "-".
template <class Pick>
std::string mode_names(const char *sep, Pick pick, const char *prefix = "", bool bare = false)
{
    std::string s;
    for (const mode_def &m : kModes)
        if (pick(m))
            s += (s.empty() ? "" : sep) + std::string(prefix) + (bare ? m.name + 1 : m.name);
    return s;
}

// A mode after which nothing more is read: one that must stand alone, or
// that ends the parse where it stands.
bool ends_the_line(const mode_def &m) { return m.role != mode_role::set && m.role != mode_role::path && m.role != mode_role::wait; }
bool stands_alone(const mode_def &m) { return m.role == mode_role::alone; }
bool takes_path(const mode_def &m) { return m.role == mode_role::path; }
// The cluster modes, -f and its -w.
bool on_the_cluster(const mode_def &m) { return m.role == mode_role::path || m.role == mode_role::wait; }

// Whether the mode other is still of use once given stands on the line.
// After a mode that ends the line nothing is; no mode is given twice; -s
// and the cluster modes exclude each other (message 703, or 705 for -w
// without -f), and after either the line takes the value options and no
// other mode but the other cluster mode.
bool rules_out(const mode_def &given, const mode_def &other)
{
    if (ends_the_line(given) || &given == &other)
        return true;
    return !(on_the_cluster(given) && on_the_cluster(other));
}

std::string value_option_names(const char *sep, value_kind kind)
{
    std::string s;
    for (const option_def &o : kOptions)
        if (o.kind == kind)
            s += std::string(s.empty() ? "" : sep) + o.name;
    return s;
}

// "0-1000000 seconds, at once": what an option takes and when it acts.
std::string range_and_class(const option_def &o)
{
    std::string s = o.kind == value_kind::yesno ? "yes or no" : range_of(o);
    if (o.unit[0])
        s += std::string(" ") + o.unit;
    return s + ", " + class_text(o.cls);
}

// The bash completion, on bash-completion's helpers: after a yes/no option
// the words yes and no (all ten are accepted), after a number nothing,
// after -f directories; after a mode that ends the line nothing; after -s
// only the value options, after -f or -w those and the other of the two;
// no option twice; the modes that stand alone only as the first word.
std::string completion()
{
    std::string all, values;
    for (const mode_def &m : kModes)
        all += std::string(all.empty() ? "" : " ") + m.name;
    for (const option_def &o : kOptions)
        values += std::string(values.empty() ? "" : " ") + o.name;
    // What the line still takes once a mode that does not end it stands on it.
    std::string only;
    for (const mode_def &m : kModes) {
        if (ends_the_line(m))
            continue;
        std::string modes = mode_names(" ", [&m](const mode_def &o) { return !rules_out(m, o); });
        only += std::string("            ") + m.name + ") only=\" " + modes + (modes.empty() ? "" : " ") +
                "$values \" ;;\n";
    }
    return "# bash completion for vysetcnf.  Generated from the mode and option tables by optdoc:\n"
           "# do not edit.\n"
           "_vysetcnf()\n{\n"
           "    local cur prev words cword\n"
           "    _init_completion || return\n"
           "    case $prev in\n"
           "        " + value_option_names("|", value_kind::yesno) + ")\n"
           "            COMPREPLY=($(compgen -W 'yes no' -- \"$cur\"))\n"
           "            return ;;\n"
           "        " + value_option_names("|", value_kind::number) + ")\n"
           "            return ;;\n"
           "        " + mode_names("|", takes_path) + ")\n"
           "            _filedir -d\n"
           "            return ;;\n"
           "    esac\n"
           "    local values='" + values + "'\n"
           "    local given=\" ${words[*]:1:cword-1} \" w only=\n"
           "    for w in \"${words[@]:1:cword-1}\"; do\n"
           "        case $w in\n"
           "            " + mode_names("|", ends_the_line) + ") return ;;\n" +
           only +
           "        esac\n"
           "    done\n"
           "    local offer=() o\n"
           "    for o in " + all + " $values; do\n"
           "        [[ $given == *\" $o \"* ]] && continue\n"
           "        [[ $only && $only != *\" $o \"* ]] && continue\n"
           "        if ((cword > 1)); then\n"
           "            case $o in " + mode_names("|", stands_alone) + ") continue ;; esac\n"
           "        fi\n"
           "        offer+=(\"$o\")\n"
           "    done\n"
           "    COMPREPLY=($(compgen -W \"${offer[*]}\" -- \"$cur\"))\n"
           "}\n"
           "complete -F _vysetcnf vysetcnf\n";
}

// zsh: every option with what it sets, its range, unit and class; each mode
// excludes the modes it rules out.
std::string completion_zsh()
{
    std::string s = "#compdef vysetcnf\n"
                    "# zsh completion for vysetcnf.  Generated from the mode and option tables by\n"
                    "# optdoc: do not edit.\n"
                    "_arguments -S \\\n";
    auto quote = [](std::string t) {
        std::string out;
        for (char c : t) {
            if (c == '\'')
                out += "'\\''";
            else if (c == '[' || c == ']' || c == ':')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out;
    };
    for (const mode_def &m : kModes) {
        std::string exclusion =
            ends_the_line(m)
                ? "(- *)"
                : "(" + mode_names(" ", [&m](const mode_def &o) { return &o != &m && rules_out(m, o); }) + ")";
        std::string value = m.role == mode_role::path ? ":path:_files -/" : "";
        s += "  '" + exclusion + m.name + "[" + quote(m.summary) + "]" + value + "' \\\n";
    }
    for (const option_def &o : kOptions) {
        std::string value = o.kind == value_kind::yesno
                                ? ":yes or no:(yes no)"
                                : ":" + quote(range_of(o) + (o.unit[0] ? std::string(" ") + o.unit : "")) + ": ";
        s += "  '" + std::string(o.name) + "[" + quote(std::string(o.summary) + " (" + range_and_class(o) + ")") +
             "]" + value + "' \\\n";
    }
    s.erase(s.size() - 3); // the last continuation
    return s + "\n";
}

// A word for fish in single quotes.
std::string fish_quoted(const std::string &t)
{
    std::string out = "'";
    for (char c : t) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// fish: every option with what it sets, its range, unit and class; a mode
// only while no mode on the line rules it out.
std::string completion_fish()
{
    std::string s = "# fish completion for vysetcnf.  Generated from the mode and option tables by\n"
                    "# optdoc: do not edit.\n"
                    "complete -c vysetcnf -f\n";
    // A mode is offered only while no mode on the line rules it out.  The
    // condition would hold for the value of -f as well, so the directories
    // after it are a line of their own.
    for (const mode_def &m : kModes) {
        auto rules_m_out = [&m](const mode_def &g) { return rules_out(g, m); };
        s += "complete -c vysetcnf -n 'not __fish_seen_argument " + mode_names(" ", rules_m_out, "-o ", true) +
             "' -o " + std::string(m.name + 1) + " -d " + fish_quoted(m.summary) + "\n";
        if (m.role == mode_role::path)
            s += "complete -c vysetcnf -n '__fish_prev_arg_in " + std::string(m.name) +
                 "' -f -a '(__fish_complete_directories)'\n";
    }
    for (const option_def &o : kOptions) {
        s += "complete -c vysetcnf -o " + std::string(o.name + 1) + " -d " +
             fish_quoted(std::string(o.summary) + " (" + range_and_class(o) + ")") + " -x";
        if (o.kind == value_kind::yesno)
            s += " -a 'yes no'";
        s += "\n";
    }
    return s;
}

// The SYNOPSIS section: one line for each mode with its operands.
std::string man_synopsis()
{
    std::string s = ".\\\" Generated from the mode table by optdoc: do not edit.\n";
    bool first = true;
    for (const mode_def &m : kModes) {
        if (!own_synopsis_line(m))
            continue;
        if (!first)
            s += ".br\n";
        first = false;
        s += ".B vysetcnf " + vydoc::roff(m.name) + "\n";
        if (m.operands[0])
            s += ".I \"" + vydoc::roff(m.operands) + "\"\n";
    }
    return s;
}

// The MODES section: one tagged paragraph for each mode.  The operands
// belong to the tag, so that a tag wider than the indent stands on a line
// of its own instead of running into the paragraph.
std::string man_modes()
{
    std::string s = ".\\\" Generated from the mode table by optdoc: do not edit.\n";
    for (const mode_def &m : kModes) {
        if (m.operands[0])
            s += ".TP\n.BI \"" + vydoc::roff(m.name) + " \" \"" + vydoc::roff(m.operands) + "\"\n";
        else
            s += ".TP\n.B " + vydoc::roff(m.name) + "\n";
        s += vydoc::roff(m.details) + "\n";
    }
    return s;
}

// A libFuzzer dictionary: every option, the yes/no words, and the numbers
// at the edges of the ranges.
std::string fuzz_dictionary()
{
    std::string s = "# Generated from the option table by optdoc: do not edit.\n";
    auto word = [&s](const std::string &w) { s += "\"" + w + "\"\n"; };
    for (const mode_def &m : kModes)
        word(m.name);
    std::set<long long> edges = {2147483647LL, 2147483648LL, 9999999999LL, 99999999999LL};
    for (const option_def &o : kOptions) {
        word(o.name);
        for (long long v : {o.min - 1LL, 1LL * o.min, 1LL * o.max, o.max + 1LL})
            if (v >= 0)
                edges.insert(v);
    }
    for (const char *w : kYesNoWords)
        word(w);
    for (long long v : edges)
        word(std::to_string(v));
    word("00");
    word(std::string(kPathOperandMax, 'p'));
    return s;
}

// The names of both tables, for the scripts that check what is built.
std::string names()
{
    std::string s;
    for (const mode_def &m : kModes)
        s += std::string("mode ") + m.name + "\n";
    for (const option_def &o : kOptions)
        s += std::string("option ") + o.name + (o.kind == value_kind::yesno ? " yes|no\n" : " number\n");
    return s;
}

std::string readme_table()
{
    std::string s = "| option | value | unit | class | parameter |\n|---|---|---|---|---|\n";
    for (const option_def &o : kOptions) {
        s += "| `";
        s += o.name;
        s += "` | ";
        s += o.kind == value_kind::yesno ? std::string("yes/no") : range_of(o);
        s += " | ";
        s += o.unit;
        s += " | ";
        s += class_text(o.cls);
        s += " | ";
        s += o.summary;
        s += " |\n";
    }
    return s;
}

// The Markdown table of modes in README.md.
std::string readme_modes()
{
    std::string s = "| command line | what it does |\n|---|---|\n";
    for (const mode_def &m : kModes) {
        s += "| `vysetcnf ";
        s += m.name;
        if (m.operands[0])
            s += std::string(" ") + m.operands;
        s += "` | ";
        s += m.summary;
        s += " |\n";
    }
    return s;
}

// vygetcnf's manual: the keys of its JSON object, from the tables.
std::string getcnf_keys()
{
    std::string s = ".\\\" Generated from the option and field tables by optdoc: do not edit.\n";
    // An indent of 10 keeps two spaces between each tag and its text.
    s += ".TP 10n\n.B options\nAn object: for each option of\n.BR vysetcnf (1),\nits name (with its\n"
         ".BR \\- )\nand its value, a number, or\n.B true\nor\n.B false\nfor a yes/no option.\n"
         "The names:\n";
    for (int i = 0; i < kOptionCount; ++i)
        s += std::string(i ? ", " : "") + "\\fB" + vydoc::roff(kOptions[i].name) + "\\fR";
    s += ".\n.TP\n.B fields\nAn object: for each field of the record, its name and its value, a "
         "number, or a string for a text field (the bytes up to its first NUL byte; the magic all "
         "eight).  The fields that no option sets are among them.  The names:\n";
    bool first = true;
    for (const field_def &f : kFields) {
        if (f.kind == field_kind::reserved || f.kind == field_kind::unit_ids)
            continue;
        s += std::string(first ? "" : ", ") + "\\fB" + vydoc::roff(f.name) + "\\fR";
        first = false;
    }
    s += ".\n.TP\n.B unit_ids\nAn array of the unit ids defined (those whose first byte is not "
         "NUL), each an object with\n.B index\n(0 to " + std::to_string(kUnitIdCount - 1) +
         ") and\n.B id\n(a string).\n";
    return s;
}

// vygetcnf's completions: its own options, then the names of vysetcnf's.
// A form takes no names, but for --plan: after it NAME VALUE pairs name the
// values wanted, by the names of the options (with or without their "-")
// or of the two cluster fields, each name once.  --to names them in a file
// instead and means a plan without --plan: the two are one form, and take
// no pairs together.  Only one form is given, but that --json joins the
// forms that print JSON on request; --file and --defaults exclude each
// other, --defaults goes only with the forms that show values, and --schema
// reads no file.
struct getcnf_form {
    const char *name;
    const char *summary;
    bool with_defaults = true; // may be given with --defaults
    bool with_file = true;     // may be given with --file
    bool of_plan = false;      // --plan or --to
    bool takes_file = false;   // followed by a file
    bool takes_pairs = false;  // followed by NAME VALUE pairs
    bool joins = false;        // --json: alone, or beside a form with_json
    bool with_json = false;    // may be given with --json
};

constexpr getcnf_form kGetcnfForms[] = {
    {.name = "--changed", .summary = "only the options that differ from the defaults"},
    {.name = "--json", .summary = "options, fields and unit ids as JSON", .joins = true},
    {.name = "--args", .summary = "a vysetcnf -s command line that reproduces it"},
    {.name = "--diff", .summary = "what differs from another configuration", .takes_file = true,
     .with_json = true},
    {.name = "--check", .summary = "every rule of the file, one line per violation", .with_defaults = false,
     .with_json = true},
    {.name = "--plan", .summary = "the vysetcnf command line that takes the file to the values wanted",
     .with_defaults = false, .of_plan = true, .takes_pairs = true, .with_json = true},
    {.name = "--to", .summary = "the values wanted, as lines NAME VALUE or a configuration file",
     .with_defaults = false, .of_plan = true, .takes_file = true, .with_json = true},
    {.name = "--schema", .summary = "the options and the fields of the record as JSON", .with_defaults = false,
     .with_file = false},
};

// The forms for which pick holds, joined by sep, each after prefix without
// its "--".
template <class Pick>
std::string getcnf_forms(const char *sep, const char *prefix, Pick pick)
{
    std::string s;
    for (const getcnf_form &f : kGetcnfForms)
        if (pick(f))
            s += (s.empty() ? "" : sep) + std::string(prefix) + (f.name + 2);
    return s;
}

bool any_form(const getcnf_form &) { return true; }
bool takes_a_file(const getcnf_form &f) { return f.takes_file; }
bool with_json(const getcnf_form &f) { return f.with_json; }

// Whether form other is refused once f stands on the line: every form is,
// f itself too, but --plan and --to go together, and --json with the forms
// it joins.
bool rules_out(const getcnf_form &f, const getcnf_form &other)
{
    if (&f == &other)
        return true;
    return !(f.of_plan && other.of_plan) && !(f.joins && other.with_json) && !(f.with_json && other.joins);
}

// What --file and --defaults exclude besides themselves: each other, and
// the forms that refuse them.
std::string refused_with_file(const char *sep, const char *prefix)
{
    return std::string(prefix) + "defaults" + sep +
           getcnf_forms(sep, prefix, [](const getcnf_form &f) { return !f.with_file; });
}

std::string refused_with_defaults(const char *sep, const char *prefix)
{
    return std::string(prefix) + "file" + sep +
           getcnf_forms(sep, prefix, [](const getcnf_form &f) { return !f.with_defaults; });
}

// The cluster settings, which no value option sets, are wanted under the
// names of their fields.
struct cluster_setting {
    const char *name;
    const char *summary;
};

const char *field_named_at(std::size_t offset)
{
    for (const field_def &f : kFields)
        if (f.offset == offset)
            return f.name;
    return "";
}

const cluster_setting kWantedPath = {field_named_at(offsetof(sys_config, shared_disk_path)),
                                     "the shared-disk path of a cluster, empty for none"};
const cluster_setting kWantedWait = {field_named_at(offsetof(sys_config, cluster_wait_mode)),
                                     "the wait mode of the cluster, yes or no"};

// The names after --plan, without their "-", whose value is one of the
// yes/no words.
std::string yes_no_names(const char *sep)
{
    std::string s;
    for (const option_def &o : kOptions)
        if (o.kind == value_kind::yesno)
            s += std::string(o.name + 1) + sep;
    return s + kWantedWait.name;
}

// bash: the branches of the scan of the line that note each form met:
// which it is (--json, --plan and --to by name, the others as a form),
// whether --json may join it, what it refuses besides the forms, and its
// file; the forms alike share a branch.
std::string getcnf_bash_form_branches()
{
    auto action = [](const getcnf_form &f) {
        if (f.joins)
            return std::string("json=1");
        std::string refused = std::string(f.with_file ? "" : "--file ") + (f.with_defaults ? "" : "--defaults ");
        return (f.of_plan ? std::string(f.name + 2) + "=1" : std::string("form=1")) +
               (f.with_json ? "; joins=1" : "") + (refused.empty() ? "" : "; refused+='" + refused + "'") +
               (f.takes_file ? "; ((i++))" : "");
    };
    std::string scan;
    std::set<std::string> done;
    for (const getcnf_form &f : kGetcnfForms) {
        if (!done.insert(action(f)).second)
            continue;
        std::string alike = getcnf_forms("|", "--", [&](const getcnf_form &g) { return action(g) == action(f); });
        scan += "            " + alike + ") " + action(f) + " ;;\n";
    }
    return scan;
}

// bash: the start of _vygetcnf, which completes the files and reads what
// the line holds already.
std::string getcnf_bash_read_line()
{
    return "    local cur prev words cword\n"
           "    _init_completion || return\n"
           "    case $prev in\n"
           "        --file|" + getcnf_forms("|", "--", takes_a_file) +
           ") _filedir; return ;;\n"
           "    esac\n"
           "    # What the line holds already: a form, or --plan and --to, which are\n"
           "    # one; --json, and a form it joins; the options refused with what is\n"
           "    # given; the words that are not options: names to show, or after\n"
           "    # --plan the values wanted as NAME VALUE pairs, whose names (without\n"
           "    # their \"-\") are given.\n"
           "    local i form= plan= to= json= joins= refused=' ' operands=() given=' '\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        case ${words[i]} in\n"
           "            --file) refused+='--file " + refused_with_file(" ", "--") + " '; ((i++)) ;;\n"
           "            --defaults) refused+='--defaults " + refused_with_defaults(" ", "--") + " ' ;;\n" +
           getcnf_bash_form_branches() +
           "            --help|--version) return ;;\n"
           "            --*) ;;\n"
           "            *)\n"
           "                ((${#operands[@]} % 2)) || given+=\"${words[i]#-} \"\n"
           "                operands+=(\"${words[i]}\") ;;\n"
           "        esac\n"
           "    done\n";
}

// bash: the rest of _vygetcnf, which offers what the line allows: the
// options it does not refuse, a value after --plan, or the names.
std::string getcnf_bash_offer(const std::string &names)
{
    return "    # A form only before names and forms, but the other of --plan and --to,\n"
           "    # and --json and a form it joins, in either order.\n"
           "    local offer='--file --defaults' o\n"
           "    if ((${#operands[@]} == 0)); then\n"
           "        if [[ $form ]]; then\n"
           "            :\n"
           "        elif [[ $plan || $to ]]; then\n"
           "            [[ $plan ]] || offer+=' --plan'\n"
           "            [[ $to ]] || offer+=' --to'\n"
           "        elif [[ $json ]]; then\n"
           "            offer+=' " + getcnf_forms(" ", "--", with_json) + "'\n"
           "        else\n"
           "            offer+=' " + getcnf_forms(" ", "--", any_form) + "'\n"
           "        fi\n"
           "        [[ $joins && ! $json ]] && offer+=' --json'\n"
           "    fi\n"
           "    local options='--help --version'\n"
           "    for o in $offer; do\n"
           "        [[ $refused == *\" $o \"* ]] || options+=\" $o\"\n"
           "    done\n"
           "    # After --plan, where a value is due: the value of the name before it.\n"
           "    if [[ $plan && ! $form && ! $to ]] && ((${#operands[@]} % 2)); then\n"
           "        case ${operands[-1]#-} in\n"
           "            " + yes_no_names("|") + ") COMPREPLY=($(compgen -W 'yes no' -- \"$cur\")) ;;\n"
           "            " + kWantedPath.name + ") _filedir -d ;;\n"
           "        esac\n"
           "        return\n"
           "    fi\n"
           "    if [[ $cur == --* || $form || $to || ($json && ! $plan) ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    if [[ ! $plan ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + names + "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    # After --plan, where a name is due: those not given yet.\n"
           "    local wanted=()\n"
           "    for o in " + names + " " + kWantedPath.name + " " + kWantedWait.name + "; do\n"
           "        [[ $given == *\" ${o#-} \"* ]] || wanted+=(\"$o\")\n"
           "    done\n"
           "    COMPREPLY=($(compgen -W \"${wanted[*]}\" -- \"$cur\"))\n";
}

std::string getcnf_completion()
{
    std::string names;
    for (const option_def &o : kOptions)
        names += std::string(names.empty() ? "" : " ") + o.name;
    return "# bash completion for vygetcnf.  Generated from the option table by optdoc: do not edit.\n"
           "_vygetcnf()\n{\n" +
           getcnf_bash_read_line() + getcnf_bash_offer(names) +
           "}\n"
           "complete -F _vygetcnf vygetcnf\n";
}

// A word for the shell in single quotes.
std::string sh_quoted(const std::string &t)
{
    std::string out = "'";
    for (char c : t)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// zsh: the forms exclude what they refuse; the words that are not options
// come from _vygetcnf_operand, which reads the line as the bash completion
// does.
std::string getcnf_zsh()
{
    std::string names, numbers;
    for (const option_def &o : kOptions) {
        names += "        " + sh_quoted(std::string(o.name) + ":" + o.summary) + "\n";
        if (o.kind == value_kind::number)
            numbers += std::string("            (") + (o.name + 1) + ") _message " +
                       sh_quoted(range_of(o) + (o.unit[0] ? std::string(" ") + o.unit : "")) + " ;;\n";
    }
    std::string s =
        "#compdef vygetcnf\n"
        "# zsh completion for vygetcnf.  Generated from the option table by optdoc: do not edit.\n"
        "\n"
        "# The words that are not options: names to show (none after --json),\n"
        "# or after --plan the values wanted as NAME VALUE pairs, each name once.\n"
        "_vygetcnf_operand()\n{\n"
        "    local -a names=(\n" + names +
        "    )\n"
        "    local -a given wanted\n"
        "    local i entry plan= json= count=0\n"
        "    for ((i = 2; i < CURRENT; i++)); do\n"
        "        case $words[i] in\n"
        "            (--file|" + getcnf_forms("|", "--", takes_a_file) +
        ") ((i++)) ;;\n"
        "            (--plan) plan=1 ;;\n"
        "            (--json) json=1 ;;\n"
        "            (--*) ;;\n"
        "            (*) ((count++ % 2)) || given+=(\"${words[i]#-}\") ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $plan ]]; then\n"
        "        [[ -n $json ]] || _describe -t option-names 'option' names\n"
        "    elif ((count % 2)); then\n"
        "        case $given[-1] in\n"
        "            (" + yes_no_names("|") + ") compadd -- yes no ;;\n"
        "            (" + kWantedPath.name + ") _files -/ ;;\n" +
        numbers +
        "        esac\n"
        "    else\n"
        "        for entry in $names " + sh_quoted(std::string(kWantedPath.name) + ":" + kWantedPath.summary) + " " +
        sh_quoted(std::string(kWantedWait.name) + ":" + kWantedWait.summary) + "; do\n"
        "            ((${given[(Ie)${${entry%%:*}#-}]})) || wanted+=(\"$entry\")\n"
        "        done\n"
        "        _describe -t option-names 'value wanted' wanted\n"
        "    fi\n"
        "}\n"
        "\n"
        "_arguments -S \\\n"
        "  '(" + refused_with_file(" ", "--") + ")--file[the configuration file to read]:file:_files' \\\n"
        "  '(" + refused_with_defaults(" ", "--") + ")--defaults[the defaults, no file]' \\\n";
    // The operands: --plan's pairs follow it, and --json may stand before
    // --plan, so neither excludes them (_vygetcnf_operand offers no names
    // after --json alone).
    for (const getcnf_form &f : kGetcnfForms) {
        std::string exclusion = std::string(f.takes_pairs || f.joins ? "" : "* ") +
                                getcnf_forms(" ", "--", [&f](const getcnf_form &g) { return rules_out(f, g); }) +
                                (f.with_defaults ? "" : " --defaults") + (f.with_file ? "" : " --file");
        s += "  '(" + exclusion + ")" + f.name + "[" + f.summary + "]" + (f.takes_file ? ":file:_files" : "") +
             "' \\\n";
    }
    return s + "  '(- *)--help[the usage]' '(- *)--version[the version]' \\\n"
               "  '(" + getcnf_forms(" ", "--", any_form) + ")*:option:_vygetcnf_operand'\n";
}

// fish: the functions the conditions of the completions call, which read
// the words of the line that are not options.
std::string getcnf_fish_functions()
{
    return "# The words before the one completed that are neither options nor their\n"
           "# files: names to show, or after --plan the values wanted as NAME VALUE\n"
           "# pairs.\n"
           "function __vygetcnf_operands\n"
           "    set -l skip\n"
           "    for w in (commandline -opc)[2..-1]\n"
           "        if set -q skip[1]\n"
           "            set -e skip\n"
           "        else if contains -- $w --file " + getcnf_forms(" ", "--", takes_a_file) + "\n"
           "            set skip 1\n"
           "        else if not string match -q -- '--*' $w\n"
           "            printf '%s\\n' $w\n"
           "        end\n"
           "    end\n"
           "end\n"
           "\n"
           "# After --plan (and no --to): whether a name is due, and the name in\n"
           "# argv[1], without its \"-\", is not given yet.\n"
           "function __vygetcnf_name_due\n"
           "    __fish_seen_argument -l plan; and not __fish_seen_argument -l to; or return\n"
           "    set -l words (__vygetcnf_operands)\n"
           "    test (math (count $words) % 2) -eq 0; or return\n"
           "    for i in (seq 1 2 (count $words))\n"
           "        test (string replace -r '^-' '' -- $words[$i]) = $argv[1]; and return 1\n"
           "    end\n"
           "    return 0\n"
           "end\n"
           "\n"
           "# After --plan (and no --to): whether the value of one of the names in\n"
           "# argv, without their \"-\", is due.\n"
           "function __vygetcnf_value_due\n"
           "    __fish_seen_argument -l plan; and not __fish_seen_argument -l to; or return\n"
           "    set -l words (__vygetcnf_operands)\n"
           "    test (math (count $words) % 2) -eq 1; and contains -- (string replace -r '^-' '' -- $words[-1]) $argv\n"
           "end\n";
}

// fish: the options, each while nothing on the line rules it out, and the
// files of the forms that take one.
std::string getcnf_fish_options()
{
    std::string s =
        "complete -c vygetcnf -n 'not __fish_seen_argument " + refused_with_file(" ", "-l ") +
        "' -l file -r -F -d 'the configuration file to read'\n"
        "complete -c vygetcnf -n 'not __fish_seen_argument -l defaults " + refused_with_defaults(" ", "-l ") +
        "' -l defaults -d 'the defaults, no file'\n";
    for (const getcnf_form &f : kGetcnfForms) {
        std::string refused = getcnf_forms(" ", "-l ", [&f](const getcnf_form &g) { return rules_out(f, g); }) +
                              (f.with_defaults ? "" : " -l defaults") + (f.with_file ? "" : " -l file");
        s += "complete -c vygetcnf -n 'not __fish_seen_argument " + refused +
             "; and not count (__vygetcnf_operands) >/dev/null' -l " + (f.name + 2) + (f.takes_file ? " -r" : "") +
             " -d " + fish_quoted(f.summary) + "\n";
    }
    return s + "complete -c vygetcnf -n '__fish_prev_arg_in " +
           getcnf_forms(" ", "--", takes_a_file) + "' -F\n"
           "complete -c vygetcnf -l help -d 'the usage'\n"
           "complete -c vygetcnf -l version -d 'the version'\n";
}

// fish: the names to show while no form is given, the names wanted after
// --plan while not given yet, and their values.
std::string getcnf_fish_names()
{
    const std::string no_form = "-n 'not __fish_seen_argument " + getcnf_forms(" ", "-l ", any_form) + "'";
    std::string s;
    for (const option_def &o : kOptions)
        s += "complete -c vygetcnf " + no_form + " -a " + (o.name + 1) + " -d " + fish_quoted(o.summary) + "\n";
    for (const option_def &o : kOptions)
        s += "complete -c vygetcnf -n '__vygetcnf_name_due " + std::string(o.name + 1) + "' -a " + (o.name + 1) +
             " -d " + fish_quoted(o.summary) + "\n";
    for (const cluster_setting &c : {kWantedPath, kWantedWait})
        s += "complete -c vygetcnf -n '__vygetcnf_name_due " + std::string(c.name) + "' -a " + c.name + " -d " +
             fish_quoted(c.summary) + "\n";
    s += "complete -c vygetcnf -n '__vygetcnf_value_due " + yes_no_names(" ") + "' -a 'yes no'\n";
    s += "complete -c vygetcnf -n '__vygetcnf_value_due " + std::string(kWantedPath.name) +
         "' -a '(__fish_complete_directories)'\n";
    return s;
}

// fish: an option while nothing on the line rules it out; the names where
// the line takes them.  The conditions of --diff and --to would hold for
// their files as well, so the files are a line of their own.
std::string getcnf_fish()
{
    return "# fish completion for vygetcnf.  Generated from the option table by optdoc: do not edit.\n"
           "complete -c vygetcnf -f\n"
           "\n" +
           getcnf_fish_functions() + "\n" + getcnf_fish_options() + getcnf_fish_names();
}

struct view {
    const char *name;
    std::string (*make)();
};

constexpr view kViews[] = {
    {"usage", usage_source},       {"man", man_options},  {"synopsis", man_synopsis},
    {"modes", man_modes},          {"completion", completion}, {"readme", readme_table},
    {"readme-modes", readme_modes}, {"zsh", completion_zsh}, {"fish", completion_fish},
    {"getcnf-keys", getcnf_keys},  {"getcnf-completion", getcnf_completion},
    {"getcnf-zsh", getcnf_zsh},    {"getcnf-fish", getcnf_fish},
    {"dict", fuzz_dictionary},     {"names", names},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3) {
        for (const view &v : kViews) {
            if (std::strcmp(argv[1], v.name) != 0)
                continue;
            std::string text = v.make();
            if (std::strcmp(argv[2], "-") == 0)
                return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                               std::fflush(stdout) == 0
                           ? 0
                           : 1;
            return vydoc::write_text_file(argv[2], text);
        }
    }
    std::fprintf(stderr, "usage: optdoc VIEW FILE, VIEW one of:");
    for (const view &v : kViews)
        std::fprintf(stderr, " %s", v.name);
    std::fprintf(stderr, "\n");
    return 2;
}
