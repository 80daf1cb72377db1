// optdoc - writes the views of the option table that are built with the
// project: the usage texts of the message library, the option section of
// the manual page, and the bash completion.
//
//   optdoc usage FILE       C++ source with kUsageNormal and kUsageExtended
//   optdoc man FILE         roff text of the OPTIONS section
//   optdoc completion FILE  a bash completion script for vysetcnf
//   optdoc readme FILE      the Markdown table of options in README.md

#include "options.h"
#include "doctext.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace setcnf;

namespace {

const char *kModes =
    "Usage: vysetcnf -d | -exd | -mcd               show the configuration\n"
    "       vysetcnf -s option value ...            set parameters\n"
    "       vysetcnf -r                             reset the configuration to the defaults\n"
    "       vysetcnf -f path [-w] [option value ...] set the shared-disk path of a cluster\n"
    "       vysetcnf -cr                            clear the shared-disk settings\n"
    "       vysetcnf -h | -exh                      this text, or every option with its range\n";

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
    std::string s = kModes;
    s += "\nOptions with a value (range, or yes/no; when a change reaches the running service):\n";
    for (const option_def &o : kOptions) {
        char line[256];
        std::string unit = o.unit[0] ? std::string(" ") + o.unit : "";
        std::snprintf(line, sizeof line, "  %-15s %-20s %-11s %s\n", o.name,
                      (range_of(o) + unit).c_str(), class_text(o.cls), o.summary);
        s += line;
    }
    s += "  -f path         at most 256 characters  shared-disk path of a cluster\n";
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
           c_literal(std::string(kModes) + "Use -exh for every option with its range.\n") +
           ";\nstatic const char kUsageExtended[] =\n" + c_literal(usage_extended()) + ";\n";
}

std::string sentence(const char *text)
{
    std::string s = text;
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

// One tagged paragraph per option: the name and its value, what it sets,
// the range or the words, and when a change reaches the running service.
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
        switch (o.cls) {
        case apply_class::live:
            s += "Class: at once.\nStored in the file and, while the service runs, "
                 "passed to it at once.\n";
            break;
        case apply_class::restart:
            s += "Class: next start.\nStored in the file; the service takes it at its next "
                 "start, and a running service is told so by notice 723.\n";
            break;
        case apply_class::file:
            s += "Class: file only.\nStored in the file, without a notice.\n";
            break;
        }
    }
    return s;
}

// A bash completion: after an option that takes a number nothing is
// offered, after a yes/no option the ten words, after -f the directories;
// elsewhere every option.
std::string completion()
{
    std::string all = "-d -exd -mcd -s -r -f -w -cr -h -exh";
    std::string yesno, number;
    for (const option_def &o : kOptions) {
        all += std::string(" ") + o.name;
        std::string &list = o.kind == value_kind::yesno ? yesno : number;
        list += std::string(list.empty() ? "" : "|") + o.name;
    }
    std::string words;
    for (int i = 0; i < 10; ++i)
        words += std::string(i ? " " : "") + kYesNoWords[i];
    return "# bash completion for vysetcnf. Generated from the option table by optdoc: do not edit.\n"
           "_vysetcnf()\n{\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\"\n"
           "    [ \"$COMP_CWORD\" -gt 0 ] && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    COMPREPLY=()\n"
           "    case \"$prev\" in\n"
           "        " + yesno + ")\n"
           "            COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\")); return 0 ;;\n"
           "        " + number + ")\n"
           "            return 0 ;;\n"
           "        -f)\n"
           "            COMPREPLY=($(compgen -d -- \"$cur\")); return 0 ;;\n"
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"" + all + "\" -- \"$cur\"))\n"
           "}\n"
           "complete -F _vysetcnf vysetcnf\n";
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: optdoc usage|man|completion|readme FILE\n");
        return 2;
    }
    std::string text;
    if (std::strcmp(argv[1], "usage") == 0)
        text = usage_source();
    else if (std::strcmp(argv[1], "man") == 0)
        text = man_options();
    else if (std::strcmp(argv[1], "completion") == 0)
        text = completion();
    else if (std::strcmp(argv[1], "readme") == 0)
        text = readme_table();
    else {
        std::fprintf(stderr, "optdoc: unknown view %s\n", argv[1]);
        return 2;
    }
    return vydoc::write_text_file(argv[2], text);
}
