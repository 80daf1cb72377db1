// The option lists that users read against the option table: usage text 16,
// the OPTIONS and MODES sections and the message list of the manual page,
// and the bash completion.  Each must name every value-taking option with
// its range or words and its class, and nothing else.  The manual pages as
// man renders them, and what the completions of both commands offer where
// the command line rules words out.

#include "home.h"
#include "options.h"
#include "process.h"
#include "trace.h"
#include "vymsg_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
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

// Every mode has a tag, with its operands in the tag.
TEST_F(ManPage, ModesSectionNamesEveryMode)
{
    std::string modes = section(page, "MODES");
    const std::regex tag(R"re(^\.(?:B (-\S+)|BI "(-\S+) " "([^"]+)")$)re");
    std::map<std::string, std::string> listed, expected;
    for (const auto &[line, body] : tagged(modes)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, tag)) << line;
        EXPECT_TRUE(listed.emplace(m[1].matched ? m[1].str() : m[2].str(), m[3].str()).second) << line;
    }
    for (const mode_def &m : kModes)
        expected[m.name] = m.operands;
    EXPECT_EQ(listed, expected);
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

// --- the pages as man renders them --------------------------------------------

// The pages as a reader sees them: rendered by man at a terminal's width,
// with every warning of the formatter turned on, each warning a failure.
// They are read from a manual folder as installed ones, where
// vy_conf_reset(3) is a link to vy_conf_admin(3).
class ManualPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_program("man"))
            GTEST_SKIP() << "man is not installed";
        char dir[] = "/tmp/vytest-man.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tree_ = dir;
        vytest::run_process({"mkdir", tree_ + "/man1", tree_ + "/man3"});
        for (const auto &[from, to] : pages())
            vytest::write_file(tree_ + "/" + to, read_file(from));
    }
    void TearDown() override
    {
        if (!tree_.empty())
            vytest::run_process({"rm", "-rf", tree_});
    }

    // Each page's source, and where it is installed.
    static std::vector<std::pair<std::string, std::string>> pages()
    {
        const std::string src = VYTEST_SOURCE_DIR, build = VYTEST_BUILD_DIR;
        return {
            {build + "/packaging/vysetcnf.1", "man1/vysetcnf.1"},
            {build + "/packaging/vygetcnf.1", "man1/vygetcnf.1"},
            {src + "/packaging/vy_conf_admin.3", "man3/vy_conf_admin.3"},
            {src + "/packaging/vy_conf_reset.3", "man3/vy_conf_reset.3"},
        };
    }

    // The page's text, its minus signs (U+2212) as "-"; a warning or a
    // failure of man fails the test.
    std::vector<std::string> render(const std::string &page)
    {
        vytest::process_result r = vytest::run_process(
            {"sh", "-c",
             "cd \"$1\" && LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l \"$2\"", "sh",
             tree_, page});
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.err, "") << page << ": the formatter warned";
        for (size_t at; (at = r.out.find("\u2212")) != std::string::npos;)
            r.out.replace(at, std::strlen("\u2212"), "-");
        return split_lines(r.out);
    }

    std::string tree_;
};

// The lines of a rendered section, from its heading to the next.
std::vector<std::string> rendered_section(const std::vector<std::string> &lines, const std::string &name)
{
    auto begin = std::find(lines.begin(), lines.end(), name);
    if (begin == lines.end())
        return {};
    auto end = std::find_if(begin + 1, lines.end(),
                            [](const std::string &l) { return !l.empty() && l[0] != ' '; });
    return {begin + 1, end};
}

// Rendered lines as running text: a word broken at the line's end joined
// again (without the hyphen, U+2010, that the break added), blanks between
// words as one.
std::string running_text(const std::vector<std::string> &lines)
{
    const std::string hyphen = "\u2010";
    std::string text;
    bool joined = true;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            text += (joined ? "" : " ") + w;
            joined = false;
        }
        if (text.size() >= hyphen.size() && text.compare(text.size() - hyphen.size(), hyphen.size(), hyphen) == 0) {
            text.erase(text.size() - hyphen.size());
            joined = true;
        } else if (!text.empty() && text.back() == '-') {
            joined = true;
        }
    }
    return text;
}

// The text of the tag line after a .TP: the font macros' arguments, set
// together or with blanks as the macro sets them, and the escapes the
// pages use; "" for a line this cannot read.
std::string tag_text(const std::string &line)
{
    std::string macro, rest = line;
    if (!line.empty() && line[0] == '.') {
        std::size_t blank = line.find(' ');
        macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (!std::regex_match(macro, std::regex("B|I|[BIR][BIR]")))
            return "";
    }
    std::vector<std::string> args;
    if (macro.empty()) {
        args.push_back(rest);
    } else {
        const std::regex arg(R"re("([^"]*)"|(\S+))re");
        for (auto it = std::sregex_iterator(rest.begin(), rest.end(), arg); it != std::sregex_iterator(); ++it)
            args.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    std::string text;
    for (const std::string &a : args)
        text += (macro.size() == 1 && !text.empty() ? " " : "") + a;
    const std::pair<const char *, const char *> escapes[] = {
        {"\\-", "-"}, {"\\(dq", "\""}, {"\\&", ""}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}};
    for (const auto &[from, to] : escapes)
        for (size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, std::strlen(from), to);
    return text.find('\\') == std::string::npos ? text : "";
}

TEST_F(ManualPages, RenderWithoutWarnings)
{
    for (const auto &[from, to] : pages()) {
        SCOPED_TRACE(to);
        EXPECT_GT(render(to).size(), 20u) << "the page is rendered";
    }
}

// A tag stands on a line of its own, or two blanks at least part it from
// its paragraph: it never reads as the paragraph's first word.  The tags
// of modes with operands hold them, and are too wide to share a line.
TEST_F(ManualPages, TagsStandApartFromTheirParagraphs)
{
    const std::string margin(7, ' ');
    std::size_t tags = 0;
    for (const auto &[from, to] : pages()) {
        SCOPED_TRACE(to);
        std::vector<std::string> source = split_lines(read_file(from));
        std::vector<std::string> lines = render(to);
        std::size_t at = 0;
        for (std::size_t i = 0; i + 1 < source.size(); ++i) {
            if (source[i].rfind(".TP", 0) != 0)
                continue;
            const std::string tag = tag_text(source[i + 1]);
            ASSERT_NE(tag, "") << "a tag line this test cannot read: " << source[i + 1];
            ++tags;
            const std::string start = margin + tag;
            while (at < lines.size() && lines[at] != start && lines[at].rfind(start + " ", 0) != 0)
                ++at;
            ASSERT_LT(at, lines.size()) << "the tag \"" << tag << "\" is not rendered on one line";
            const std::string rest = lines[at].substr(start.size());
            EXPECT_TRUE(rest.empty() || rest.rfind("  ", 0) == 0) << lines[at];
        }
    }
    EXPECT_GT(tags, static_cast<std::size_t>(kModeCount + kOptionCount));

    const std::string alone[] = {"-s option value ...", "-f path [-w] [option value ...]"};
    std::vector<std::string> modes = rendered_section(render("man1/vysetcnf.1"), "MODES");
    for (const std::string &tag : alone)
        EXPECT_EQ(std::count(modes.begin(), modes.end(), margin + tag), 1) << tag << " on a line of its own";
}

// Each message's paragraph, and the paragraphs of its sites, in the lines
// of the manual page's DIAGNOSTICS, by message number; empty paragraphs
// where lines are blank.
std::map<int, std::vector<std::vector<std::string>>> message_paragraphs(const std::vector<std::string> &lines)
{
    const std::regex tag(R"(^ {7}(\d+) \((ERROR|NOTICE)\)$)");
    std::map<int, std::vector<std::vector<std::string>>> paragraphs;
    int number = 0;
    for (const std::string &line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, tag)) {
            number = std::stoi(m[1]);
            paragraphs[number].emplace_back();
        } else if (line.empty() && number != 0) {
            paragraphs[number].emplace_back();
        } else if (number != 0) {
            paragraphs[number].back().push_back(line);
        }
    }
    return paragraphs;
}

// The inserts of each message stand out as <name>, <number> or <error>:
// the text of a message and of each site with a text of its own shows as
// many as the catalogue's text has.
TEST_F(ManualPages, DiagnosticsMarkTheInserts)
{
    std::map<int, std::string> texts;
#define VYTEST_TEXT(num, sev, types, text) texts[num] = text;
    VY_MSG_CATALOGUE(VYTEST_TEXT)
#undef VYTEST_TEXT
    std::map<std::pair<int, int>, std::string> site_texts;
#define VYTEST_SITE(num, site, text) site_texts[{num, site}] = text;
    VY_MSG_SITE_TEXTS(VYTEST_SITE)
#undef VYTEST_SITE
    auto inserts = [](const std::string &text, const std::regex &mark) {
        return std::distance(std::sregex_iterator(text.begin(), text.end(), mark), std::sregex_iterator());
    };
    const std::regex percent("%[1-9]"), placeholder("<(name|number|error)[1-9]?>");

    const std::regex site(R"(^At sites? ([\d, ]+): (.*)$)");
    const std::vector<std::string> lines = rendered_section(render("man1/vysetcnf.1"), "DIAGNOSTICS");
    std::map<int, std::vector<std::vector<std::string>>> paragraphs = message_paragraphs(lines);
    ASSERT_EQ(paragraphs.size(), texts.size());
    std::size_t sites_seen = 0;
    for (const auto &[num, text] : texts) {
        SCOPED_TRACE(num);
        std::vector<std::string> said;
        for (const auto &p : paragraphs[num])
            if (!p.empty())
                said.push_back(running_text(p));
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(inserts(said[0], placeholder), inserts(text, percent)) << said[0];
        for (std::size_t i = 1; i < said.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(said[i], m, site)) << said[i];
            int first = std::stoi(m[1]);
            ASSERT_EQ(site_texts.count({num, first}), 1u) << said[i];
            ++sites_seen;
            const std::string shown = m[2];
            EXPECT_EQ(inserts(shown, placeholder), inserts(site_texts[{num, first}], percent)) << shown;
        }
    }
    EXPECT_GT(sites_seen, 0u);

    // As read: the placeholder where the insert stands in the sentence.
    const std::string diagnostics = running_text(lines);
    for (const char *reads : {"set the environment variable <name> to it.",
                              "\"<name>\" is not an option of this command.",
                              "The value of \"<name1>\" would exceed the value of \"<name2>\" (<number>).",
                              "The configuration file cannot be written: <error>."})
        EXPECT_NE(diagnostics.find(reads), std::string::npos) << reads;
}

// A line that the command writes is one line in the page too: the
// examples of its messages read as the command writes them, whatever the
// width.
TEST_F(ManualPages, MessageExamplesAreOneLineEach)
{
    std::vector<std::string> lines = render("man1/vysetcnf.1");
    std::string notice;
#define VYTEST_NOTICE(num, sev, types, text) if (num == 723) notice = text;
    VY_MSG_CATALOGUE(VYTEST_NOTICE)
#undef VYTEST_NOTICE
    notice.replace(notice.find("%1"), 2, "-logsize ");
    const std::string written = "vysetcnf: NOTICE: 723: " + notice + " (site 31)";
    const std::regex message(R"(^vysetcnf: (ERROR|NOTICE): \d+: .* \(site \d+\)$)");
    std::size_t examples = 0;
    for (const char *name : {"DIAGNOSTICS", "EXAMPLES"}) {
        SCOPED_TRACE(name);
        for (const std::string &line : rendered_section(lines, name)) {
            std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            if (text.rfind("vysetcnf: ", 0) != 0)
                continue;
            ++examples;
            EXPECT_TRUE(std::regex_match(text, message)) << "a message cut: " << text;
        }
    }
    EXPECT_EQ(examples, 2u);
    std::vector<std::string> example_lines = rendered_section(lines, "EXAMPLES");
    EXPECT_TRUE(std::any_of(example_lines.begin(), example_lines.end(),
                            [&](const std::string &l) { return l.find(written) != std::string::npos; }))
        << written;
}

// Each page names the other pages of the package that its reader needs:
// the two commands each other, the library page both commands.
TEST_F(ManualPages, SeeAlsoNamesTheCompanionPages)
{
    const std::vector<std::pair<std::string, names>> rows = {
        {"man1/vysetcnf.1", {"vygetcnf(1)", "vy_conf_admin(3)"}},
        {"man1/vygetcnf.1", {"vysetcnf(1)"}},
        {"man3/vy_conf_admin.3", {"vysetcnf(1)", "vygetcnf(1)"}},
        {"man3/vy_conf_reset.3", {"vysetcnf(1)", "vygetcnf(1)"}},
    };
    for (const auto &[page, named] : rows) {
        SCOPED_TRACE(page);
        const std::string see_also = running_text(rendered_section(render(page), "SEE ALSO"));
        ASSERT_NE(see_also, "") << "no SEE ALSO";
        for (const std::string &name : named)
            EXPECT_NE((" " + see_also).find(" " + name), std::string::npos) << see_also;
    }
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
        for (const char *command : {"vysetcnf", "vygetcnf"})
            ASSERT_FALSE(generated(std::string("packaging/completions/") + command).empty());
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
    std::vector<std::string> offers(const std::vector<std::vector<std::string>> &lines,
                                    const std::string &command = "vysetcnf")
    {
        const std::string script = std::string(VYTEST_BUILD_DIR) + "/packaging/completions/" + command;
        std::string sh = "source '" + kBashCompletion + "' || exit 1\n";
        sh += "source '" + script + "' || exit 1\ncd '" + dir_ + "' || exit 1\n";
        sh += "complete -p " + command + "\n";
        for (const auto &words : lines) {
            std::string line = command;
            for (const std::string &w : words)
                line += " " + w;
            const std::string cur = words.empty() ? "" : words.back();
            const std::string prev = words.size() < 2 ? command : words[words.size() - 2];
            sh += "COMP_LINE='" + line + "'; COMP_POINT=" + std::to_string(line.size()) +
                  "; COMP_WORDS=(" + command;
            for (const std::string &w : words)
                sh += " '" + w + "'";
            sh += "); COMP_CWORD=" + std::to_string(words.size()) + "; COMPREPLY=(); _" + command + " " +
                  command + " '" + cur + "' '" + prev + "'; echo \"=${COMPREPLY[*]}\"\n";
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
        EXPECT_EQ(out[0], "complete -F _" + command + " " + command);
        out.erase(out.begin());
        for (std::string &line : out)
            line.erase(0, 1);
        EXPECT_EQ(out.size(), lines.size());
        return out;
    }

    std::string dir_;
};

names with(names n, const names &more)
{
    n.insert(more.begin(), more.end());
    return n;
}

names without(names n, const names &gone)
{
    for (const std::string &g : gone)
        n.erase(g);
    return n;
}

names starting_with(const names &n, const std::string &prefix)
{
    names out;
    for (const std::string &name : n)
        if (name.rfind(prefix, 0) == 0)
            out.insert(name);
    return out;
}

// The first option of the table with a value of this kind.
std::string first_option_of_kind(value_kind kind)
{
    for (const option_def &o : kOptions)
        if (o.kind == kind)
            return o.name;
    ADD_FAILURE() << "no option of this kind";
    return "";
}

// The first word: every mode and option.  Later: what the line still
// allows; no option given already, no mode that must stand alone, nothing
// after a mode that ends the line; after -s the value options alone (-f
// and -w are refused with it), after -f or -w those and the other of the
// two.
TEST_F(Completion, DashOffersWhatTheLineStillAllows)
{
    const names values = table_names(), all = with_modes(values);
    const std::vector<std::pair<std::vector<std::string>, names>> rows = {
        {{"-"}, all},
        {{""}, all},
        {{"-c"}, starting_with(all, "-c")},
        {{"-ltime", "5", "-"}, without(all, {"-ltime", "-d", "-r", "-cr"})},
        {{"-s", ""}, values},
        {{"-s", "-schmax", "5", "-"}, without(values, {"-schmax"})},
        {{"-ltime", "5", "-s", "-"}, without(values, {"-ltime"})},
        {{"-s", "-ltime", "5", "-c"}, starting_with(values, "-c")},
        {{"-f", "share", "-"}, with(values, {"-w"})},
        {{"-f", "share", "-w", "-ltime", "5", ""}, without(values, {"-ltime"})},
        {{"-w", "-"}, with(values, {"-f"})},
        {{"-d", ""}, {}},
        {{"-exd", "-"}, {}},
        {{"-s", "-ltime", "5", "-h", ""}, {}},
        {{"-s", "-mcd", "-"}, {}},
    };
    std::vector<std::vector<std::string>> lines;
    for (const auto &row : rows)
        lines.push_back(row.first);
    auto got = offers(lines);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("vysetcnf " + vytest::quoted(rows[i].first));
        std::vector<std::string> words = split_words(got[i]);
        names offered(words.begin(), words.end());
        EXPECT_EQ(offered.size(), words.size()) << "an option is offered twice";
        EXPECT_EQ(offered, rows[i].second);
    }
}

// vygetcnf: names only where they are taken, that is with no form or after
// --plan, and no form after names or another form but the other of --plan
// and --to, and --json with the forms it joins, in either order; --file
// and --defaults not together, --defaults not with
// --check, --plan, --to or --schema, --file not with --schema; after "--"
// its options.  After --plan the pairs alternate: where a name is due the
// option names and the two cluster fields not given yet, where a value is
// due its words, directories or nothing; after --to no pairs.
TEST_F(Completion, VygetcnfOffersNamesOnlyWhereTheyAreTaken)
{
    const names option_names = table_names(), long_options = getcnf_long_options();
    const names forms = {"--changed", "--json", "--args", "--diff", "--check", "--plan", "--to", "--schema"};
    const names after_form = without(long_options, forms);
    const names json_joins = {"--diff", "--check", "--plan", "--to"};
    const names wanted = with(option_names, {"shared_disk_path", "cluster_wait_mode"});
    const std::string yes_no = first_option_of_kind(value_kind::yesno);
    const std::string number = first_option_of_kind(value_kind::number);
    const std::vector<std::pair<std::vector<std::string>, names>> rows = {
        {{""}, option_names},
        {{"-lt"}, starting_with(option_names, "-lt")},
        {{"--"}, long_options},
        {{"--file", "notes", ""}, option_names},
        {{"--file", "notes", "--"}, without(long_options, {"--file", "--defaults", "--schema"})},
        {{"--defaults", "-lt"}, starting_with(option_names, "-lt")},
        {{"--json", ""}, with(after_form, json_joins)},
        {{"--json", "-"}, with(after_form, json_joins)},
        {{"--json", "-lt"}, {}},
        {{"--json", "--check", ""}, without(after_form, {"--defaults"})},
        {{"--json", "--plan", ""}, wanted},
        {{"--json", "--plan", "--"}, {"--file", "--to", "--help", "--version"}},
        {{"--defaults", "--json", "--"}, with(without(after_form, {"--file", "--defaults"}), {"--diff"})},
        {{"--changed", "-lt"}, {}},
        {{"--args", "--"}, after_form},
        {{"--diff", "notes", ""}, with(after_form, {"--json"})},
        {{"--diff", "notes", "--json", ""}, after_form},
        {{"--file", "notes", "--json", ""}, without(with(after_form, json_joins), {"--file", "--defaults"})},
        {{"-ltime", "--"}, after_form},
        {{"--defaults", "--"},
         without(long_options, {"--file", "--defaults", "--check", "--plan", "--to", "--schema"})},
        {{"--check", ""}, with(without(after_form, {"--defaults"}), {"--json"})},
        {{"--check", "-lt"}, {}},
        {{"--schema", ""}, {"--help", "--version"}},
        {{"--schema", "-lt"}, {}},
        {{"--plan", ""}, wanted},
        {{"--plan", "-lt"}, starting_with(wanted, "-lt")},
        {{"--plan", "sh"}, {"shared_disk_path"}},
        {{"--plan", "--"}, {"--file", "--to", "--json", "--help", "--version"}},
        {{"--plan", "-ltime", "5", ""}, without(wanted, {"-ltime"})},
        {{"--plan", "ltime", "5", "cluster_wait_mode", "no", ""}, without(wanted, {"-ltime", "cluster_wait_mode"})},
        {{"--file", "notes", "--plan", "-ltime", "5", "sh"}, {"shared_disk_path"}},
        {{"--plan", "-ltime", "5", "--"}, {"--file", "--help", "--version"}},
        {{"--plan", yes_no, ""}, {"yes", "no"}},
        {{"--plan", yes_no.substr(1), ""}, {"yes", "no"}},
        {{"--plan", "cluster_wait_mode", "y"}, {"yes"}},
        {{"--plan", number, ""}, {}},
        {{"--plan", number, "--"}, {}},
        {{"--plan", "shared_disk_path", ""}, {"share"}},
        {{"-ltime", "--plan", ""}, {}},
        {{"--to", "no"}, {"notes"}},
        {{"--to", "notes", ""}, {"--file", "--plan", "--json", "--help", "--version"}},
        {{"--to", "notes", "-lt"}, {}},
        {{"--to", "notes", "--plan", ""}, {"--file", "--json", "--help", "--version"}},
        {{"--plan", "--to", "notes", "-lt"}, {}},
    };
    std::vector<std::vector<std::string>> lines;
    for (const auto &row : rows)
        lines.push_back(row.first);
    auto got = offers(lines, "vygetcnf");
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("vygetcnf " + vytest::quoted(rows[i].first));
        std::vector<std::string> words = split_words(got[i]);
        EXPECT_EQ(names(words.begin(), words.end()), rows[i].second);
    }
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
// A completion file, a command line, and the words fish must offer at its
// end.
using fish_row = std::tuple<std::string, std::string, names>;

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

    // The words fish offers at the end of each line of file's rows are the
    // row's, no more: the lines of the file asked of one fish.
    void expect_words_offered(const char *file, const std::vector<fish_row> &rows)
    {
        std::vector<std::string> lines;
        std::vector<names> want;
        for (const auto &[f, line, offered] : rows)
            if (f == file) {
                lines.push_back(line);
                want.push_back(offered);
            }
        auto got = offers(completion_file(file), lines);
        ASSERT_EQ(got.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            names words;
            for (const std::string &line : got[i])
                words.insert(line.substr(0, line.find('\t')));
            EXPECT_EQ(words, want[i]);
        }
    }

    std::string dir_;
};

} // namespace

// The words of a zsh exclusion list, "(-a -b)".
names exclusions(const std::ssub_match &list)
{
    std::vector<std::string> words = split_words(list.str());
    return names(words.begin(), words.end());
}

// Every mode and option once, each option with its range or words, unit and
// class; a yes/no option's value from yes and no, a number's from nothing
// (only its range shown), -f's from the directories; the modes that end the
// line exclude everything after them, -s every other mode, -f and -w every
// mode but each other.
TEST(ZshCompletion, VysetcnfListsEveryOptionWithItsRangeUnitAndClass)
{
    if (!have_program("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    const std::regex entry(R"(^(?:\(([^)]*)\))?(-[a-z0-9]+)\[(.*)\](.*)$)");
    std::map<std::string, std::smatch> entries;
    std::vector<std::string> lines = zsh_entries(completion_file("_vysetcnf"));
    for (const std::string &line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
        EXPECT_TRUE(entries.emplace(m[2], m).second) << m[2] << " is listed twice";
    }
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kModeCount + kOptionCount));
    // The modes that do not end the line, and the modes still offered after each.
    const std::map<std::string, names> still = {{"-s", {}}, {"-f", {"-w"}}, {"-w", {"-f"}}};
    for (const mode_def &md : kModes) {
        SCOPED_TRACE(md.name);
        auto it = entries.find(md.name);
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(zsh_unescape(it->second[3]), md.summary);
        if (kEndTheLine.count(md.name) == 1)
            EXPECT_EQ(exclusions(it->second[1]), (names{"-", "*"})) << "excludes everything after it";
        else
            EXPECT_EQ(exclusions(it->second[1]), without(mode_names(), with(still.at(md.name), {md.name})))
                << "excludes the modes refused with it";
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

// zsh: what the function of a completion file that completes the words
// that are not options offers for each command line, from one zsh that has
// sourced the file, with the helpers of the completion system it calls
// standing in: the entries given to _describe ("name:description"), the
// words given to compadd, and "_files" with its arguments; a _message
// offers nothing.
std::vector<std::vector<std::string>> zsh_offers(const std::string &file, const std::string &function,
                                                 const std::vector<std::vector<std::string>> &lines)
{
    std::string script = "_arguments() { : }\n"
                         "_describe() { print -rl -- \"${(@P)${@[-1]}}\" }\n"
                         "compadd() { [[ $1 == -- ]] && shift; print -rl -- \"$@\" }\n"
                         "_files() { print -r -- \"_files $*\" }\n"
                         "_message() { : }\n"
                         "source \"$1\" || exit 1\n";
    for (const auto &words : lines) {
        script += "print -r -- '=='; words=(vygetcnf";
        for (const std::string &w : words)
            script += " '" + w + "'";
        script += "); CURRENT=" + std::to_string(words.size() + 1) + "; " + function + "\n";
    }
    vytest::process_result r = vytest::run_process({"zsh", "-f", "-c", script, "zsh", file});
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

// The entries of vygetcnf's zsh completion file: each long option with what
// it excludes, those that take a file, and the entry of the words that are
// not options, with what excludes them and the function that offers them.
struct getcnf_zsh_entries {
    std::map<std::string, names> long_options;
    names take_a_file;
    names names_excluded_by;
    std::string operand_function;
};

void read_getcnf_zsh_entries(const std::string &file, getcnf_zsh_entries &z)
{
    const std::regex long_option(R"(^(?:\(([^)]*)\))?(--[a-z]+)\[[^\]]+\](.*)$)");
    const std::regex names_entry(R"(^(?:\(([^)]*)\))?\*:option:(_[a-z_]+)$)");
    for (const std::string &line : zsh_entries(file)) {
        std::smatch m;
        if (std::regex_match(line, m, long_option)) {
            EXPECT_TRUE(z.long_options.emplace(m[2], exclusions(m[1])).second) << line;
            if (m[3] == ":file:_files")
                z.take_a_file.insert(m[2]);
            else
                EXPECT_EQ(m[3], "") << line;
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, names_entry)) << line;
        z.names_excluded_by = exclusions(m[1]);
        z.operand_function = m[2];
    }
}

// What the function of vygetcnf's zsh file offers for the words that are
// not options: the option names, or after --plan the names not given yet and
// the values of the name before; each option name with what it sets, where
// names are shown and where they name the values wanted.
void expect_getcnf_zsh_operands(const std::string &file, const std::string &operand_function)
{
    const names option_names = table_names();
    const names wanted = with(option_names, {"shared_disk_path", "cluster_wait_mode"});
    const std::string yes_no = first_option_of_kind(value_kind::yesno);
    const std::string number = first_option_of_kind(value_kind::number);
    const std::vector<std::pair<std::vector<std::string>, names>> rows = {
        {{""}, option_names},
        {{"-ltime", ""}, option_names},
        {{"--file", "notes", ""}, option_names},
        {{"--plan", ""}, wanted},
        {{"--file", "notes", "--plan", "-ltime", "5", ""}, without(wanted, {"-ltime"})},
        {{"--plan", "ltime", "5", "cluster_wait_mode", "no", ""}, without(wanted, {"-ltime", "cluster_wait_mode"})},
        {{"--plan", yes_no, ""}, {"yes", "no"}},
        {{"--plan", yes_no.substr(1), ""}, {"yes", "no"}},
        {{"--plan", "cluster_wait_mode", ""}, {"yes", "no"}},
        {{"--plan", "shared_disk_path", ""}, {"_files -/"}},
        {{"--plan", number, ""}, {}},
        {{"-ltime", "--plan", ""}, {}},
        {{"--json", ""}, {}},
        {{"--json", "--plan", ""}, wanted},
    };
    std::vector<std::vector<std::string>> lines;
    for (const auto &row : rows)
        lines.push_back(row.first);
    auto got = zsh_offers(file, operand_function, lines);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("vygetcnf " + vytest::quoted(rows[i].first));
        names offered;
        for (const std::string &entry : got[i])
            EXPECT_TRUE(offered.insert(entry.substr(0, entry.find(':'))).second) << entry << " twice";
        EXPECT_EQ(offered, rows[i].second);
    }
    // Each option name with what it sets, where names are shown and where
    // they name the values wanted.
    std::map<std::string, std::string> expected;
    for (const option_def &o : kOptions)
        expected[o.name] = o.summary;
    for (std::size_t row : {0, 3}) {
        SCOPED_TRACE("vygetcnf " + vytest::quoted(rows[row].first));
        std::map<std::string, std::string> described;
        for (const std::string &entry : got[row]) {
            std::size_t colon = entry.find(':');
            ASSERT_NE(colon, std::string::npos) << entry << ": no description";
            described[entry.substr(0, colon)] = entry.substr(colon + 1);
        }
        for (const auto &[name, summary] : expected)
            EXPECT_EQ(described[name], summary) << name;
    }
}

// vygetcnf: its long options, and as operands every option name with what it
// sets, nothing else.  The names are excluded by every form, which exclude
// each other, but --plan and --to, and --json and the forms it joins;
// --plan, after which the pairs come, does not exclude them, nor --json,
// which may come before --plan (its function offers no names after --json
// alone).  --file and --defaults exclude each other, --defaults
// goes only with the forms that show values, --schema not with --file;
// --file, --diff and --to take a file.  After --plan the names of the
// options and of the two cluster fields not given yet, or the value of the
// name before.
TEST(ZshCompletion, VygetcnfListsItsOptionsAndEveryOptionName)
{
    if (!have_program("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    const std::string file = completion_file("_vygetcnf");
    getcnf_zsh_entries z;
    ASSERT_NO_FATAL_FAILURE(read_getcnf_zsh_entries(file, z));
    names listed;
    for (const auto &[name, excluded] : z.long_options)
        listed.insert(name);
    EXPECT_EQ(listed, getcnf_long_options());
    EXPECT_EQ(z.take_a_file, (names{"--file", "--diff", "--to"}));

    const names forms = {"--changed", "--json", "--args", "--diff", "--check", "--plan", "--to", "--schema"};
    EXPECT_EQ(z.names_excluded_by, forms);
    const std::map<std::string, names> excluded = {
        {"--file", {"--defaults", "--schema"}},
        {"--defaults", {"--file", "--check", "--plan", "--to", "--schema"}},
        {"--changed", with(forms, {"*"})},
        {"--json", {"--changed", "--json", "--args", "--schema"}},
        {"--args", with(forms, {"*"})},
        {"--diff", with(without(forms, {"--json"}), {"*"})},
        {"--check", with(without(forms, {"--json"}), {"*", "--defaults"})},
        {"--plan", with(without(forms, {"--to", "--json"}), {"--defaults"})},
        {"--to", with(without(forms, {"--plan", "--json"}), {"*", "--defaults"})},
        {"--schema", with(forms, {"*", "--file", "--defaults"})},
        {"--help", {"-", "*"}},
        {"--version", {"-", "*"}},
    };
    for (const auto &[name, want] : excluded)
        EXPECT_EQ(z.long_options[name], want) << name;

    // The words that are not options: by the function of the names entry.
    ASSERT_FALSE(z.operand_function.empty());
    expect_getcnf_zsh_operands(file, z.operand_function);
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
// them without the "-", which vygetcnf takes as well) with what it sets;
// after --plan those and the two cluster fields, each with what it sets.
TEST_F(FishCompletion, VygetcnfOffersItsOptionsAndEveryOptionName)
{
    auto got = offers(completion_file("vygetcnf.fish"),
                      {"vygetcnf ", "vygetcnf --", "vygetcnf --file no", "vygetcnf --plan "});
    ASSERT_EQ(got.size(), 4u);
    std::map<std::string, std::string> expected;
    for (const option_def &o : kOptions)
        expected[o.name + 1] = o.summary;
    auto described = [](const std::vector<std::string> &lines) {
        std::map<std::string, std::string> offered;
        for (const std::string &line : lines) {
            std::size_t tab = line.find('\t');
            EXPECT_NE(tab, std::string::npos) << line;
            EXPECT_TRUE(offered.emplace(line.substr(0, tab), line.substr(tab + 1)).second) << line;
        }
        return offered;
    };
    EXPECT_EQ(described(got[0]), expected);
    names long_options;
    for (const std::string &line : got[1])
        long_options.insert(line.substr(0, line.find('\t')));
    EXPECT_EQ(long_options, getcnf_long_options());
    ASSERT_EQ(got[2].size(), 1u);
    EXPECT_EQ(got[2][0].substr(0, got[2][0].find('\t')), "notes") << "--file offers files";
    std::map<std::string, std::string> wanted = described(got[3]);
    for (const char *cluster : {"shared_disk_path", "cluster_wait_mode"}) {
        EXPECT_NE(wanted[cluster], "") << cluster;
        wanted.erase(cluster);
    }
    EXPECT_EQ(wanted, expected);
}

// What fish offers where the line rules words out: after -s the value
// options alone, after -f or -w those and the other of the two; with
// vygetcnf, no names after a form but --plan, no second form but the other
// of --plan and --to or --json and a form it joins, none after names,
// --file and --defaults not together, --defaults only with the forms that
// show values, --schema not with --file; after --plan the names not given yet where a name is due, the
// value's words, directories or nothing where a value is.
TEST_F(FishCompletion, OffersNothingTheLineRulesOut)
{
    const names values = table_names(), long_options = getcnf_long_options();
    const names forms = {"--changed", "--json", "--args", "--diff", "--check", "--plan", "--to", "--schema"};
    names wanted = {"shared_disk_path", "cluster_wait_mode"};
    for (const option_def &o : kOptions)
        wanted.insert(o.name + 1);
    const std::string yes_no = first_option_of_kind(value_kind::yesno).substr(1);
    const std::string number = first_option_of_kind(value_kind::number).substr(1);
    const std::vector<fish_row> rows = {
        {"vysetcnf.fish", "vysetcnf -s -", values},
        {"vysetcnf.fish", "vysetcnf -s -ltime 5 -c", starting_with(values, "-c")},
        {"vysetcnf.fish", "vysetcnf -f share -", with(values, {"-w"})},
        {"vysetcnf.fish", "vysetcnf -f share -w -", values},
        {"vysetcnf.fish", "vysetcnf -w -", with(values, {"-f"})},
        {"vygetcnf.fish", "vygetcnf --json ", {}},
        {"vygetcnf.fish", "vygetcnf --changed lt", {}},
        {"vygetcnf.fish", "vygetcnf --diff notes ", {}},
        {"vygetcnf.fish", "vygetcnf --json --",
         without(long_options, {"--changed", "--json", "--args", "--schema"})},
        {"vygetcnf.fish", "vygetcnf --json --plan ", wanted},
        {"vygetcnf.fish", "vygetcnf --json --check --", without(long_options, with(forms, {"--defaults"}))},
        {"vygetcnf.fish", "vygetcnf --diff no", {"notes"}},
        {"vygetcnf.fish", "vygetcnf --diff notes --", with(without(long_options, forms), {"--json"})},
        {"vygetcnf.fish", "vygetcnf ltime --", without(long_options, forms)},
        {"vygetcnf.fish", "vygetcnf --defaults --",
         without(long_options, {"--file", "--defaults", "--check", "--plan", "--to", "--schema"})},
        {"vygetcnf.fish", "vygetcnf --file notes --", without(long_options, {"--defaults", "--schema"})},
        {"vygetcnf.fish", "vygetcnf --check ", {}},
        {"vygetcnf.fish", "vygetcnf --check --",
         with(without(long_options, with(forms, {"--defaults"})), {"--json"})},
        {"vygetcnf.fish", "vygetcnf --schema ", {}},
        {"vygetcnf.fish", "vygetcnf --schema --", {"--help", "--version"}},
        {"vygetcnf.fish", "vygetcnf --plan ltime 5 ", without(wanted, {"ltime"})},
        {"vygetcnf.fish", "vygetcnf --plan -ltime 5 cluster_wait_mode no ",
         without(wanted, {"ltime", "cluster_wait_mode"})},
        {"vygetcnf.fish", "vygetcnf --plan ltime 5 lt", without(starting_with(wanted, "lt"), {"ltime"})},
        {"vygetcnf.fish", "vygetcnf --plan " + yes_no + " ", {"yes", "no"}},
        {"vygetcnf.fish", "vygetcnf --plan -" + yes_no + " ", {"yes", "no"}},
        {"vygetcnf.fish", "vygetcnf --plan cluster_wait_mode y", {"yes"}},
        {"vygetcnf.fish", "vygetcnf --plan " + number + " ", {}},
        {"vygetcnf.fish", "vygetcnf --plan shared_disk_path ", {"share/"}},
        {"vygetcnf.fish", "vygetcnf --plan --", {"--file", "--to", "--json", "--help", "--version"}},
        {"vygetcnf.fish", "vygetcnf --plan ltime 5 --", {"--file", "--help", "--version"}},
        {"vygetcnf.fish", "vygetcnf --to no", {"notes"}},
        {"vygetcnf.fish", "vygetcnf --to notes ", {}},
        {"vygetcnf.fish", "vygetcnf --to notes --", {"--file", "--plan", "--json", "--help", "--version"}},
        {"vygetcnf.fish", "vygetcnf --plan --to notes ", {}},
    };
    for (const char *file : {"vysetcnf.fish", "vygetcnf.fish"})
        ASSERT_NO_FATAL_FAILURE(expect_words_offered(file, rows));
}
