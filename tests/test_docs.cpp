// The option lists that users read against the option table: usage text 16,
// the OPTIONS and MODES sections and the message list of the manual page,
// and the bash completion.  Each must name every value-taking option with
// its range or words and its class, and nothing else.

#include "home.h"
#include "options.h"
#include "process.h"
#include "trace.h"
#include "vymsg_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace setcnf;
using vytest::read_file;
using vytest::split_lines;

namespace {

using names = std::set<std::string>;

names mode_names()
{
    names n;
    for (const mode_def &m : kModes)
        n.insert(m.name);
    return n;
}


names table_names()
{
    names n;
    for (const option_def &o : kOptions)
        n.insert(o.name);
    return n;
}

names with_modes(names n)
{
    names modes = mode_names();
    n.insert(modes.begin(), modes.end());
    return n;
}

std::vector<std::string> split_words(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

std::string class_words(apply_class c)
{
    switch (c) {
    case apply_class::live: return "at once";
    case apply_class::restart: return "next start";
    case apply_class::file: return "file only";
    }
    return "?";
}

bool have_program(const std::string &name)
{
    return vytest::run_process({"sh", "-c", "command -v " + name}).status == 0;
}

std::string generated(const std::string &relative)
{
    std::string path = std::string(VYTEST_BUILD_DIR) + "/" + relative;
    std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << path << " is missing or empty: build the target vysetcnf_docs";
    return text;
}

// --- usage text 16 -----------------------------------------------------------

TEST(Docs, UsageText16ListsEveryOptionWithItsRangeAndClass)
{
    vytest::test_home home;
    auto r = home.run({"-exh"});
    ASSERT_EQ(r.rc, -1);
    ASSERT_EQ(r.trace, std::vector<std::string>{vytest::kTraceUsageExtended});

    // "  -name  range [unit]  class  summary", or the cluster options.
    const std::regex row(R"(^  (-\S+) +(\S+)(?: (seconds|kilobytes|bytes|percent))? +)"
                         R"((at once|next start|file only) +(\S.*)$)");
    std::map<std::string, std::smatch> rows;
    names listed;
    bool in_usage = true;
    names usage_modes;
    std::vector<std::string> lines = split_lines(r.err);
    for (const std::string &line : lines) {
        if (line.rfind("Options with a value", 0) == 0)
            in_usage = false;
        if (in_usage) {
            // The synopsis lines name the modes.
            for (std::string w : split_words(line)) {
                if (w.front() == '[' && w.back() == ']')
                    w = w.substr(1, w.size() - 2);
                if (w[0] == '-')
                    usage_modes.insert(w);
            }
            continue;
        }
        if (line.rfind("  -", 0) != 0)
            continue;
        std::smatch m;
        std::string name = split_words(line)[0];
        EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
        if (std::regex_match(line, m, row))
            rows[name] = m;
    }
    EXPECT_EQ(usage_modes, mode_names());
    names expected = table_names();
    expected.insert({"-f", "-w"});
    EXPECT_EQ(listed, expected);

    for (const option_def &o : kOptions) {
        SCOPED_TRACE(o.name);
        auto it = rows.find(o.name);
        ASSERT_NE(it, rows.end()) << "no row in the form name, range, class";
        const std::smatch &m = it->second;
        std::string range = o.kind == value_kind::yesno
                                ? "yes|no"
                                : std::to_string(o.min) + "-" + std::to_string(o.max);
        EXPECT_EQ(m[2].str(), range);
        EXPECT_EQ(m[3].str(), o.unit);
        EXPECT_EQ(m[4].str(), class_words(o.cls));
        EXPECT_EQ(m[5].str(), o.summary);
    }
    EXPECT_NE(r.err.find("Yes/no words: YES Yes Y yes y / NO No N no n\n"), std::string::npos);
}

// --- the manual page ---------------------------------------------------------

// The roff source of one section, from its .SH line to the next.
std::string section(const std::string &page, const std::string &name)
{
    size_t at = page.find("\n.SH " + name + "\n");
    if (at == std::string::npos)
        return "";
    at = page.find('\n', at + 1) + 1;
    size_t end = page.find("\n.SH ", at);
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

std::string unroff(std::string s)
{
    for (size_t at; (at = s.find("\\-")) != std::string::npos;)
        s.replace(at, 2, "-");
    return s;
}

// The tagged paragraphs of a section: the tag line after .TP, and the text.
std::vector<std::pair<std::string, std::string>> tagged(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != ".TP" || i + 1 >= lines.size())
            continue;
        std::string body;
        size_t j = i + 2;
        for (; j < lines.size() && lines[j] != ".TP"; ++j)
            body += unroff(lines[j]) + "\n";
        items.emplace_back(unroff(lines[i + 1]), body);
    }
    return items;
}

class ManPage : public ::testing::Test {
protected:
    std::string page = generated("packaging/vysetcnf.1");
};

TEST_F(ManPage, OptionsSectionListsEveryOptionWithItsRangeAndClass)
{
    std::string options = section(page, "OPTIONS");
    ASSERT_FALSE(options.empty());
    std::map<std::string, std::string> bodies;
    const std::regex tag(R"(^\.BI "(-\S+) " (number|yes\|no)$)");
    for (const auto &[line, body] : tagged(options)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, tag)) << "tag line: " << line;
        std::string kind = m[2];
        EXPECT_TRUE(bodies.emplace(m[1].str() + " " + kind, body).second) << line;
    }
    std::map<std::string, std::string> expected;
    for (const option_def &o : kOptions) {
        std::string key = std::string(o.name) + (o.kind == value_kind::yesno ? " yes|no" : " number");
        std::string range = o.kind == value_kind::yesno
                                ? "One of the words YES, Yes, Y, yes, y / NO, No, N, no, n.\n"
                                : "Range " + std::to_string(o.min) + " to " + std::to_string(o.max) +
                                      (o.unit[0] ? std::string(" ") + o.unit : "") + ".\n";
        expected[key] = range + "Class: " + class_words(o.cls) + ".\n";
    }
    ASSERT_EQ(bodies.size(), expected.size());
    for (const auto &[key, want] : expected) {
        SCOPED_TRACE(key);
        auto it = bodies.find(key);
        ASSERT_NE(it, bodies.end()) << "missing, or listed with the wrong kind";
        std::istringstream body(it->second);
        std::string summary, range, cls;
        std::getline(body, summary);
        std::getline(body, range);
        std::getline(body, cls);
        EXPECT_EQ(range + "\n" + cls + "\n", want);
    }
}

TEST_F(ManPage, ModesSectionNamesEveryMode)
{
    std::string modes = section(page, "MODES");
    names listed;
    for (const auto &[line, body] : tagged(modes)) {
        std::vector<std::string> w = split_words(line);
        ASSERT_GE(w.size(), 2u) << line;
        listed.insert(w[1]);
    }
    EXPECT_EQ(listed, mode_names());
    std::string synopsis = unroff(section(page, "SYNOPSIS"));
    for (const std::string &mode : mode_names())
        EXPECT_NE(synopsis.find(mode), std::string::npos) << mode << " is not in the synopsis";
}

TEST_F(ManPage, DiagnosticsListEveryMessageOfTheCatalogue)
{
    names catalogue;
#define VYTEST_NUMBER(num, sev, types, text) catalogue.insert(std::to_string(num) + " " + sev);
    VY_MSG_CATALOGUE(VYTEST_NUMBER)
#undef VYTEST_NUMBER
    names listed;
    const std::regex tag(R"re(^\.BR (\d+) " \((ERROR|NOTICE)\)"$)re");
    for (const auto &[line, body] : tagged(section(page, "DIAGNOSTICS"))) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, tag)) << line;
        EXPECT_EQ(body.find('%'), std::string::npos) << line << ": an insert was not replaced";
        listed.insert(m[1].str() + " " + m[2].str());
    }
    EXPECT_EQ(listed, catalogue);
}

TEST_F(ManPage, EveryMarkerIsFilledIn)
{
    EXPECT_FALSE(std::regex_search(page, std::regex("@[A-Z_]+@")));
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(\n\.TH VYSETCNF 1 "[0-9-]+" "vysetcnf [0-9.]+" )")));
}

// Each option's entry names its line in the report, as the label of the
// option table, and the mode that prints it: that mode's report holds the
// line, and the plain report (-d) holds it only when the entry says -d.
TEST_F(ManPage, OptionsNameTheirReportLineAsTheReportPrintsIt)
{
    vytest::test_home home;
    home.install_extension();
    std::map<std::string, std::vector<std::string>> reports;
    for (const char *mode : {"-d", "-exd", "-mcd"}) {
        auto r = home.run({mode});
        ASSERT_EQ(r.rc, 0) << mode << ": " << r.err;
        reports[mode] = split_lines(r.out);
    }
    auto prints = [&](const std::string &mode, const std::string &label) {
        for (const std::string &line : reports[mode])
            if (line.rfind(label, 0) == 0)
                return true;
        return false;
    };
    const std::regex tag(R"(^\.BI "(-\S+) " .*$)");
    const std::regex report_line(R"re(^Report line: "(.+)" \((-d|-exd|-mcd)\)\.$)re");
    std::map<std::string, std::pair<std::string, std::string>> named;
    for (const auto &[line, body] : tagged(section(page, "OPTIONS"))) {
        std::smatch t, m;
        ASSERT_TRUE(std::regex_match(line, t, tag)) << line;
        std::size_t count = 0;
        for (const std::string &body_line : split_lines(body))
            if (body_line.rfind("Report line:", 0) == 0) {
                ++count;
                ASSERT_TRUE(std::regex_match(body_line, m, report_line)) << body_line;
                named[t[1]] = {m[1], m[2]};
            }
        EXPECT_EQ(count, 1u) << t[1] << ": one report line";
    }
    ASSERT_EQ(named.size(), static_cast<std::size_t>(kOptionCount));
    for (const option_def &o : kOptions) {
        SCOPED_TRACE(o.name);
        auto it = named.find(o.name);
        ASSERT_NE(it, named.end());
        const auto &[label, mode] = it->second;
        std::string want = o.label;
        want = want.substr(0, want.find_last_not_of(" :") + 1);
        want = want.substr(want.find_first_not_of(' '));
        EXPECT_EQ(label, want) << "the label of the option table";
        EXPECT_TRUE(prints(mode, o.label)) << mode << " prints no line " << o.label;
        EXPECT_EQ(prints("-d", o.label), mode == "-d") << "the mode that prints the line";
    }
}

// The class is said once in each entry ("Class: ..."), and what each class
// means once, before the entries.
TEST_F(ManPage, ClassIsSaidOncePerOptionAndExplainedOnceBeforeThem)
{
    std::string options = section(page, "OPTIONS");
    std::string intro = options.substr(0, options.find("\n.TP\n"));
    for (const char *cls : {"at once", "next start", "file only"}) {
        SCOPED_TRACE(cls);
        std::size_t explained = 0;
        for (const std::string &line : split_lines(intro))
            if (line == std::string(".I ") + cls)
                ++explained;
        EXPECT_EQ(explained, 1u) << "the introduction explains each class once";
    }
    std::size_t entries = 0;
    for (const auto &[line, body] : tagged(options)) {
        SCOPED_TRACE(line);
        ++entries;
        std::size_t said = 0;
        for (const std::string &body_line : split_lines(body)) {
            if (body_line.rfind("Class: ", 0) == 0) {
                ++said;
                continue;
            }
            for (const char *cls : {"at once", "next start", "file only", "Class"})
                EXPECT_EQ(body_line.find(cls), std::string::npos) << body_line;
        }
        EXPECT_EQ(said, 1u);
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(kOptionCount));
}

TEST_F(ManPage, SeeAlsoNamesTheLibraryPage)
{
    std::string see_also = section(page, "SEE ALSO");
    EXPECT_NE(see_also.find(".BR vy_conf_admin (3)"), std::string::npos) << see_also;
    std::string library_page = read_file(std::string(VYTEST_SOURCE_DIR) + "/packaging/vy_conf_admin.3");
    EXPECT_NE(library_page.find("\n.TH VY_CONF_ADMIN 3 "), std::string::npos);
    // And back: the library page names the command's.
    EXPECT_NE(section(library_page, "SEE ALSO").find(".BR vysetcnf (1)"), std::string::npos);
}

// The pages render at a terminal's width without a warning from man or the
// formatter.  vy_conf_reset(3) is a link to vy_conf_admin(3), read from a
// manual folder as an installed one.
TEST(ManualPages, RenderWithoutWarnings)
{
    if (!have_program("man"))
        GTEST_SKIP() << "man is not installed";
    char dir[] = "/tmp/vytest-man.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string tree = dir;
    const std::string src = VYTEST_SOURCE_DIR, build = VYTEST_BUILD_DIR;
    vytest::run_process({"mkdir", tree + "/man1", tree + "/man3"});
    const std::vector<std::pair<std::string, std::string>> pages = {
        {build + "/packaging/vysetcnf.1", "man1/vysetcnf.1"},
        {build + "/packaging/vygetcnf.1", "man1/vygetcnf.1"},
        {src + "/packaging/vy_conf_admin.3", "man3/vy_conf_admin.3"},
        {src + "/packaging/vy_conf_reset.3", "man3/vy_conf_reset.3"},
    };
    for (const auto &[from, to] : pages)
        vytest::write_file(tree + "/" + to, read_file(from));
    for (const auto &[from, to] : pages) {
        SCOPED_TRACE(to);
        vytest::process_result r = vytest::run_process(
            {"sh", "-c", "cd \"$1\" && LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l \"$2\"", "sh", tree, to});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_GT(split_lines(r.out).size(), 20u) << "the page is rendered";
    }
    vytest::run_process({"rm", "-rf", tree});
}

// --- the bash completion -----------------------------------------------------

// The completion stands on bash-completion's helpers, as in a shell that
// completes.
const std::string kBashCompletion = "/usr/share/bash-completion/bash_completion";

class Completion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vytest::file_exists(kBashCompletion))
            GTEST_SKIP() << "bash-completion is not installed";
        script_ = std::string(VYTEST_BUILD_DIR) + "/packaging/completions/vysetcnf";
        ASSERT_FALSE(generated("packaging/completions/vysetcnf").empty());
        char dir[] = "/tmp/vytest-completion.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // For -f: one directory and one file to choose from.
        vytest::run_process({"mkdir", dir_ + "/share"});
        vytest::write_file(dir_ + "/notes", "x");
    }
    void TearDown() override
    {
        if (!dir_.empty())
            vytest::run_process({"rm", "-rf", dir_});
    }

    // What Tab offers for the last word of each command line, one answer
    // per line, all from one shell, with the cursor at the line's end.
    std::vector<std::string> offers(const std::vector<std::vector<std::string>> &lines)
    {
        std::string sh = "source '" + kBashCompletion + "' || exit 1\n";
        sh += "source '" + script_ + "' || exit 1\ncd '" + dir_ + "' || exit 1\n";
        sh += "complete -p vysetcnf\n";
        for (const auto &words : lines) {
            std::string line = "vysetcnf";
            for (const std::string &w : words)
                line += " " + w;
            const std::string cur = words.empty() ? "" : words.back();
            const std::string prev = words.size() < 2 ? "vysetcnf" : words[words.size() - 2];
            sh += "COMP_LINE='" + line + "'; COMP_POINT=" + std::to_string(line.size()) +
                  "; COMP_WORDS=(vysetcnf";
            for (const std::string &w : words)
                sh += " '" + w + "'";
            sh += "); COMP_CWORD=" + std::to_string(words.size()) + "; COMPREPLY=(); _vysetcnf vysetcnf '" +
                  cur + "' '" + prev + "'; echo \"=${COMPREPLY[*]}\"\n";
        }
        std::string file = dir_ + "/run.sh";
        vytest::write_file(file, sh);
        vytest::process_result r = vytest::run_process({"bash", "--norc", "--noprofile", file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> out = split_lines(r.out);
        EXPECT_FALSE(out.empty());
        if (out.empty())
            return {};
        EXPECT_EQ(out[0], "complete -F _vysetcnf vysetcnf");
        out.erase(out.begin());
        for (std::string &line : out)
            line.erase(0, 1);
        EXPECT_EQ(out.size(), lines.size());
        return out;
    }

    std::string script_;
    std::string dir_;
};

// The first word: every mode and option.  Later: what the line still
// allows; no option given already, no mode that must stand alone, and
// nothing after a mode that ends the line.
TEST_F(Completion, DashOffersWhatTheLineStillAllows)
{
    auto got = offers({{"-"},
                       {""},
                       {"-s", "-schmax", "5", "-"},
                       {"-c"},
                       {"-s", "-ltime", "5", "-c"},
                       {"-d", ""},
                       {"-exd", "-"},
                       {"-s", "-ltime", "5", "-h", ""},
                       {"-s", "-mcd", "-"}});
    ASSERT_EQ(got.size(), 9u);
    std::vector<std::string> all = split_words(got[0]);
    names offered(all.begin(), all.end());
    EXPECT_EQ(offered.size(), all.size()) << "an option is offered twice";
    EXPECT_EQ(offered, with_modes(table_names()));
    EXPECT_EQ(got[1], got[0]) << "an empty word offers the same options";

    names later = with_modes(table_names());
    for (const char *gone : {"-s", "-schmax", "-d", "-r", "-cr"})
        later.erase(gone);
    std::vector<std::string> after_value = split_words(got[2]);
    EXPECT_EQ(names(after_value.begin(), after_value.end()), later)
        << "after a value: every option not given yet, and no mode that stands alone";

    names c, later_c;
    for (const std::string &name : with_modes(table_names()))
        if (name.rfind("-c", 0) == 0)
            c.insert(name);
    for (const std::string &name : c)
        if (name != "-cr")
            later_c.insert(name);
    std::vector<std::string> cw = split_words(got[3]);
    EXPECT_EQ(names(cw.begin(), cw.end()), c);
    std::vector<std::string> later_cw = split_words(got[4]);
    EXPECT_EQ(names(later_cw.begin(), later_cw.end()), later_c);
    for (std::size_t i = 5; i < got.size(); ++i)
        EXPECT_EQ(got[i], "") << "line " << i << ": a mode that ends the line was given";
}

TEST_F(Completion, ValueOfAnOptionIsOfferedByItsKind)
{
    std::vector<std::vector<std::string>> lines;
    for (const option_def &o : kOptions)
        lines.push_back({"-s", o.name, ""});
    lines.push_back({"-s", "-oneway", "y"});
    lines.push_back({"-f", ""});
    lines.push_back({"-f", "s"});
    auto got = offers(lines);
    ASSERT_EQ(got.size(), lines.size());
    for (int i = 0; i < kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        SCOPED_TRACE(o.name);
        // Yes/no: the two words in their plain spelling; a number: nothing,
        // so no option is typed where a value is due.
        EXPECT_EQ(got[i], o.kind == value_kind::yesno ? "yes no" : "");
    }
    EXPECT_EQ(got[kOptionCount], "yes");
    EXPECT_EQ(got[kOptionCount + 1], "share") << "-f offers directories only";
    EXPECT_EQ(got[kOptionCount + 2], "share");
}

// The lines of README.md between its markers <!-- name:begin --> and
// <!-- name:end -->.
std::vector<std::string> readme_section(const std::string &name)
{
    std::string readme = read_file(std::string(VYTEST_SOURCE_DIR) + "/README.md");
    std::size_t begin = readme.find("<!-- " + name + ":begin -->");
    std::size_t end = readme.find("<!-- " + name + ":end -->");
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        ADD_FAILURE() << "README.md has no " << name << " section between its markers";
        return {};
    }
    return split_lines(readme.substr(begin, end - begin));
}

} // namespace

// --- README ------------------------------------------------------------------

// The README's option table: one row per option, with the range or words,
// the unit and the class of the option table, and no other row.
TEST(Docs, ReadmeTableMatchesTheOptionTable)
{
    const std::regex row(R"(^\| `(-[^`]+)` \| ([^|]+) \| ([^|]*) \| ([^|]+) \| [^|]+ \|$)");
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string &line : readme_section("options")) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            rows[m[1]] = {m[2], m[3], m[4]};
    }
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kOptionCount)) << "run scripts/readme-options";
    for (const option_def &o : kOptions) {
        SCOPED_TRACE(o.name);
        auto it = rows.find(o.name);
        ASSERT_NE(it, rows.end()) << "run scripts/readme-options";
        std::string value = o.kind == value_kind::yesno
                                ? "yes/no"
                                : std::to_string(o.min) + "-" + std::to_string(o.max);
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            while (!s.empty() && s.front() == ' ')
                s.erase(0, 1);
            return s;
        };
        EXPECT_EQ(trim(it->second[0]), value);
        EXPECT_EQ(trim(it->second[1]), o.unit);
        EXPECT_EQ(trim(it->second[2]), class_words(o.cls));
    }
}

// The README's mode table: one row per mode, "vysetcnf" with the mode and
// its operands, and its summary, and no other row.
TEST(Docs, ReadmeModeTableMatchesTheModeTable)
{
    const std::regex row(R"(^\| `vysetcnf (-\S+)(?: ([^`]+))?` \| (.+) \|$)");
    std::map<std::string, std::pair<std::string, std::string>> rows;
    std::size_t other_rows = 0;
    for (const std::string &line : readme_section("modes")) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            EXPECT_TRUE(rows.emplace(m[1], std::pair(m[2].str(), m[3].str())).second)
                << m[1] << " has two rows";
        else if (line.rfind("| `", 0) == 0)
            ++other_rows;
    }
    EXPECT_EQ(other_rows, 0u) << "rows that name no vysetcnf mode";
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kModeCount)) << "run scripts/readme-options";
    for (const mode_def &m : kModes) {
        SCOPED_TRACE(m.name);
        auto it = rows.find(m.name);
        ASSERT_NE(it, rows.end()) << "run scripts/readme-options";
        EXPECT_EQ(it->second.first, m.operands);
        EXPECT_EQ(it->second.second, m.summary);
    }
}

// scripts/readme-options, run on a copy of the README with the optdoc of
// this build, changes nothing: both tables are as it writes them.
TEST(Docs, ReadmeTablesAreAsTheScriptWritesThem)
{
    char dir[] = "/tmp/vytest-readme.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string copy = dir;
    const std::string src = VYTEST_SOURCE_DIR;
    const std::string readme = read_file(src + "/README.md");
    vytest::run_process({"mkdir", copy + "/scripts"});
    vytest::write_file(copy + "/README.md", readme);
    vytest::write_file(copy + "/scripts/readme-options", read_file(src + "/scripts/readme-options"));
    vytest::write_file(copy + "/README.before", readme);
    vytest::process_result r = vytest::run_process(
        {"bash", copy + "/scripts/readme-options", std::string(VYTEST_BUILD_DIR) + "/bin/optdoc"});
    vytest::process_result diff =
        vytest::run_process({"diff", "-u", copy + "/README.before", copy + "/README.md"});
    vytest::run_process({"rm", "-rf", copy});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diff.status, 0) << "run scripts/readme-options:\n" << diff.out;
}

// --- the zsh and fish completions ---------------------------------------------

namespace {

std::string completion_file(const std::string &name)
{
    return std::string(VYTEST_BUILD_DIR) + "/packaging/completions/" + name;
}

// What an option's description ends with: its range or words, its unit,
// its class.
std::string range_unit_class(const option_def &o)
{
    std::string s = o.kind == value_kind::yesno
                        ? std::string("yes or no")
                        : std::to_string(o.min) + "-" + std::to_string(o.max);
    if (o.unit[0])
        s += std::string(" ") + o.unit;
    return s + ", " + class_words(o.cls);
}

// The modes after which nothing more is read.
const names kEndTheLine = {"-d", "-exd", "-mcd", "-r", "-cr", "-h", "-exh"};

// vygetcnf's long options: those its usage names, and --help and --version.
names getcnf_long_options()
{
    vytest::process_result r = vytest::run_process({std::string(VYTEST_BUILD_DIR) + "/bin/vygetcnf", "--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    names n = {"--help", "--version"};
    const std::regex word(R"(--[a-z]+)");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), word); it != std::sregex_iterator(); ++it)
        n.insert(it->str());
    EXPECT_GT(n.size(), 4u);
    return n;
}

// zsh: the entries that a completion file passes to _arguments, as zsh reads
// them (quotes removed), with _arguments standing in to print them.
std::vector<std::string> zsh_entries(const std::string &file)
{
    vytest::process_result syntax = vytest::run_process({"zsh", "-n", file});
    EXPECT_EQ(syntax.status, 0) << syntax.err;
    EXPECT_EQ(syntax.err, "");
    vytest::process_result r = vytest::run_process(
        {"zsh", "-f", "-c", "_arguments() { printf '%s\\n' \"$@\"; }; source \"$1\"", "zsh", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> entries = split_lines(r.out);
    EXPECT_FALSE(entries.empty());
    if (!entries.empty() && entries[0] == "-S")
        entries.erase(entries.begin());
    return entries;
}

std::string zsh_unescape(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        out += s[i] == '\\' && i + 1 < s.size() ? s[++i] : s[i];
    return out;
}

// fish: what the completion offers for each command line, as
// "word<TAB>description", one list per line, all from one fish that has
// sourced the file, in a folder that holds a directory "share" and a file
// "notes".
class FishCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_program("fish"))
            GTEST_SKIP() << "fish is not installed";
        char dir[] = "/tmp/vytest-fish.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        vytest::run_process({"mkdir", dir_ + "/files", dir_ + "/files/share", dir_ + "/home"});
        vytest::write_file(dir_ + "/files/notes", "x");
    }
    void TearDown() override
    {
        if (!dir_.empty())
            vytest::run_process({"rm", "-rf", dir_});
    }

    std::vector<std::vector<std::string>> offers(const std::string &file,
                                                 const std::vector<std::string> &lines)
    {
        vytest::process_result syntax = vytest::run_process({"fish", "--no-execute", file});
        EXPECT_EQ(syntax.status, 0) << syntax.err;
        EXPECT_EQ(syntax.err, "");
        std::string script = "source " + file + "; or exit 1\ncd " + dir_ + "/files; or exit 1\n";
        for (const std::string &line : lines)
            script += "echo '=='; complete -C '" + line + "'\n";
        vytest::process_result r = vytest::run_process(
            {"env", "HOME=" + dir_ + "/home", "XDG_CONFIG_HOME=" + dir_ + "/home",
             "XDG_DATA_HOME=" + dir_ + "/home", "fish", "--no-config", "-c", script});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::vector<std::string>> got;
        for (const std::string &out : split_lines(r.out)) {
            if (out == "==")
                got.emplace_back();
            else if (!got.empty())
                got.back().push_back(out);
        }
        EXPECT_EQ(got.size(), lines.size());
        got.resize(lines.size());
        return got;
    }

    std::string dir_;
};

} // namespace

// Every mode and option once, each option with its range or words, unit and
// class; a yes/no option's value from yes and no, a number's from nothing
// (only its range shown), -f's from the directories; the modes that end the
// line exclude everything after them.
TEST(ZshCompletion, VysetcnfListsEveryOptionWithItsRangeUnitAndClass)
{
    if (!have_program("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    const std::regex entry(R"(^(\(- \*\))?(-[a-z0-9]+)\[(.*)\](.*)$)");
    std::map<std::string, std::smatch> entries;
    std::vector<std::string> lines = zsh_entries(completion_file("_vysetcnf"));
    for (const std::string &line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
        EXPECT_TRUE(entries.emplace(m[2], m).second) << m[2] << " is listed twice";
    }
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kModeCount + kOptionCount));
    for (const mode_def &md : kModes) {
        SCOPED_TRACE(md.name);
        auto it = entries.find(md.name);
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(zsh_unescape(it->second[3]), md.summary);
        EXPECT_EQ(it->second[1].matched, kEndTheLine.count(md.name) == 1)
            << "a mode that ends the line excludes everything after it, and only such a mode";
        EXPECT_EQ(it->second[4].str(), md.role == mode_role::path ? ":path:_files -/" : "");
    }
    for (const option_def &o : kOptions) {
        SCOPED_TRACE(o.name);
        auto it = entries.find(o.name);
        ASSERT_NE(it, entries.end());
        EXPECT_FALSE(it->second[1].matched);
        EXPECT_EQ(zsh_unescape(it->second[3]), std::string(o.summary) + " (" + range_unit_class(o) + ")");
        std::string range = std::to_string(o.min) + "-" + std::to_string(o.max) +
                            (o.unit[0] ? std::string(" ") + o.unit : "");
        EXPECT_EQ(it->second[4].str(),
                  o.kind == value_kind::yesno ? ":yes or no:(yes no)" : ":" + range + ": ");
    }
}

// vygetcnf: its long options, and as operands every option name with what it
// sets, nothing else.
TEST(ZshCompletion, VygetcnfListsItsOptionsAndEveryOptionName)
{
    if (!have_program("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    const std::regex long_option(R"(^(?:\(- \*\))?(--[a-z]+)\[[^\]]+\].*$)");
    const std::regex operand(R"((-[a-z0-9]+)\\:"([^"]*)\"(?: |\)\)$))");
    names long_options;
    std::map<std::string, std::string> operands;
    for (const std::string &line : zsh_entries(completion_file("_vygetcnf"))) {
        std::smatch m;
        if (std::regex_match(line, m, long_option)) {
            EXPECT_TRUE(long_options.insert(m[1]).second) << line;
            continue;
        }
        ASSERT_EQ(line.rfind("*:option:((", 0), 0u) << line;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), operand); it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(operands.emplace((*it)[1], (*it)[2]).second) << (*it)[1] << " twice";
    }
    EXPECT_EQ(long_options, getcnf_long_options());
    std::map<std::string, std::string> expected;
    for (const option_def &o : kOptions)
        expected[o.name] = o.summary;
    EXPECT_EQ(operands, expected);
}

TEST_F(FishCompletion, VysetcnfOffersEveryOptionWithItsRangeUnitAndClass)
{
    std::vector<std::string> lines = {"vysetcnf -", "vysetcnf -lti", "vysetcnf -f ", "vysetcnf -f sh"};
    for (const option_def &o : kOptions)
        lines.push_back(std::string("vysetcnf -s ") + o.name + " ");
    auto got = offers(completion_file("vysetcnf.fish"), lines);
    ASSERT_EQ(got.size(), lines.size());

    std::map<std::string, std::string> expected;
    for (const mode_def &m : kModes)
        expected[m.name] = m.summary;
    for (const option_def &o : kOptions)
        expected[o.name] = std::string(o.summary) + " (" + range_unit_class(o) + ")";
    std::map<std::string, std::string> offered;
    for (const std::string &line : got[0]) {
        std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line << ": no description";
        EXPECT_TRUE(offered.emplace(line.substr(0, tab), line.substr(tab + 1)).second) << line;
    }
    EXPECT_EQ(offered, expected);

    EXPECT_EQ(got[1], std::vector<std::string>{"-ltime\t" + expected["-ltime"]});
    EXPECT_EQ(got[2], std::vector<std::string>{"share/\tDirectory"}) << "-f offers directories only";
    EXPECT_EQ(got[3], std::vector<std::string>{"share/\tDirectory"});
    for (int i = 0; i < kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        SCOPED_TRACE(o.name);
        std::vector<std::string> words;
        for (const std::string &line : got[4 + i])
            words.push_back(line.substr(0, line.find('\t')));
        std::sort(words.begin(), words.end());
        // A number: nothing, neither files nor options, where a value is due.
        const std::vector<std::string> want =
            o.kind == value_kind::yesno ? std::vector<std::string>{"no", "yes"} : std::vector<std::string>{};
        EXPECT_EQ(words, want);
    }
}

// vygetcnf: its long options after "--", and every option name (fish offers
// them without the "-", which vygetcnf takes as well) with what it sets.
TEST_F(FishCompletion, VygetcnfOffersItsOptionsAndEveryOptionName)
{
    auto got = offers(completion_file("vygetcnf.fish"), {"vygetcnf ", "vygetcnf --", "vygetcnf --file no"});
    ASSERT_EQ(got.size(), 3u);
    std::map<std::string, std::string> expected, offered;
    for (const option_def &o : kOptions)
        expected[o.name + 1] = o.summary;
    for (const std::string &line : got[0]) {
        std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_TRUE(offered.emplace(line.substr(0, tab), line.substr(tab + 1)).second) << line;
    }
    EXPECT_EQ(offered, expected);
    names long_options;
    for (const std::string &line : got[1])
        long_options.insert(line.substr(0, line.find('\t')));
    EXPECT_EQ(long_options, getcnf_long_options());
    ASSERT_EQ(got[2].size(), 1u);
    EXPECT_EQ(got[2][0].substr(0, got[2][0].find('\t')), "notes") << "--file offers files";
}
