// The small family libraries on their own: the message library's line and
// trace, the common library's homes, memory and command history, the grid
// mode answer, the service state probes and the live configuration bracket;
// and the platform layer's transfers of a whole buffer, which they build on.

#include "home.h"
#include "lock.h"
#include "process.h"
#include "trace.h"

#include "vycom.h"
#include "vycomjmx.h"
#include "vydmn.h"
#include "vymon.h"
#include "vymsg.h"
#include "vymsg_catalogue.h"
#include "vyplat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vytest::test_home;

namespace {

using lines = std::vector<std::string>;

struct output {
    std::string out;
    std::string err;
};

// What f writes to standard output and error.
output captured(const std::function<void()> &f)
{
    output o;
    vytest::capture_std capture;
    f();
    capture.finish(o.out, o.err);
    return o;
}

lines file_lines(const std::string &path) { return vytest::split_lines(vytest::read_file(path)); }

std::size_t count_lines(const std::string &text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Exactly one whole line.
bool one_line(const std::string &text)
{
    return !text.empty() && text.back() == '\n' && count_lines(text) == 1;
}

// A file of size bytes.
void write_sized(const std::string &path, long size, char fill = 'v')
{
    vytest::write_file(path, std::string(static_cast<std::size_t>(size), fill));
}

// ---------------------------------------------------------------- vymsg

// A single call: the exact line on standard error and the exact trace line
// it must give.
struct put_case {
    const char *what;
    std::function<void()> put;
    std::string line;
    std::string trace;
};

// Each kind of insert, a site with a text of its own, a notice.
std::vector<put_case> insert_kind_cases()
{
    return {
        {"string insert", [] { vy_err_MsgPut(701, 10, 11, 11, "-S"); },
         "vysetcnf: ERROR: 701: \"-S\" is not an option of this command. (site 11)\n",
         vytest::trace_msg(701, 11, "-S")},
        {"site with its own text", [] { vy_err_MsgPut(701, 10, 11, 16, "-ltime"); },
         "vysetcnf: ERROR: 701: The value of the option \"-ltime\" is not a number. (site 16)\n",
         vytest::trace_msg(701, 16, "-ltime")},
        {"notice", [] { vy_err_MsgPut(723, 10, 11, 31, "-schmax -logsize "); },
         "vysetcnf: NOTICE: 723: The changes are stored and passed to the running service; "
         "these options take effect at its next start: -schmax -logsize  (site 31)\n",
         vytest::trace_msg(723, 31, "-schmax -logsize ")},
        {"no inserts", [] { vy_err_MsgPut(704, 10, 11, 5); },
         "vysetcnf: ERROR: 704: Arguments are missing. (site 5)\n", vytest::trace_msg(704, 5)},
        {"integer before string", [] { vy_err_MsgPut(712, 10, 11, 29, 99999, "-ltime"); },
         "vysetcnf: ERROR: 712: The value of \"-ltime\" is above its maximum 99999. (site 29)\n",
         vytest::trace_msg(712, 29, 99999, "-ltime")},
        {"negative extreme integer", [] { vy_err_MsgPut(713, 10, 11, 20, -2147483647 - 1, "-x"); },
         "vysetcnf: ERROR: 713: The value of \"-x\" is below its minimum -2147483648. (site 20)\n",
         vytest::trace_msg(713, 20, -2147483647LL - 1, "-x")},
        {"two strings and an integer",
         [] { vy_err_MsgPut(722, 10, 11, 30, "-safety", "-threshold", 50); },
         "vysetcnf: ERROR: 722: The value of \"-safety\" would not stay above the value of "
         "\"-threshold\" (50). (site 30)\n",
         vytest::trace_msg(722, 30, "-safety", "-threshold", 50)},
    };
}

// Error numbers: the system's text, or the family's where it has its own.
std::vector<put_case> error_number_cases()
{
    return {
        {"error number, system text", [] { vy_err_MsgPut(305, 10, 11, 66, "/h/cfg", ENOENT); },
         "vysetcnf: ERROR: 305: Input or output on \"/h/cfg\" failed: " +
             std::string(std::strerror(ENOENT)) + " (errno 2). (site 66)\n",
         vytest::trace_msg(305, 66, "/h/cfg", ENOENT)},
        {"error number EBUSY, the family's text",
         [] { vy_err_MsgPut(305, 10, 11, 69, "/h/cfg", EBUSY); },
         "vysetcnf: ERROR: 305: Input or output on \"/h/cfg\" failed: the file is in use by "
         "another process (errno 16). (site 69)\n",
         vytest::trace_msg(305, 69, "/h/cfg", EBUSY)},
        {"error number EBUSY where nothing is opened, the system's text",
         [] { vy_err_MsgPut(305, 10, 11, 71, "/h/cfg", EBUSY); },
         "vysetcnf: ERROR: 305: Input or output on \"/h/cfg\" failed: " +
             std::string(std::strerror(EBUSY)) + " (errno 16). (site 71)\n",
         vytest::trace_msg(305, 71, "/h/cfg", EBUSY)},
        {"a file that must be regular, the family's text",
         [] { vy_err_MsgPut(305, 10, 11, 66, "/h/cfg", VYP_ENOTREG); },
         "vysetcnf: ERROR: 305: Input or output on \"/h/cfg\" failed: it is not a regular file "
         "(errno " + std::to_string(VYP_ENOTREG) + "). (site 66)\n",
         vytest::trace_msg(305, 66, "/h/cfg", VYP_ENOTREG)},
        {"error number ESTALE, the family's text",
         [] { vy_err_MsgPut(305, 10, 11, 71, "/h/cfg", VYP_ESTALE); },
         "vysetcnf: ERROR: 305: Input or output on \"/h/cfg\" failed: the file was changed by "
         "another command since it was read; run the command again (errno " +
             std::to_string(VYP_ESTALE) + "). (site 71)\n",
         vytest::trace_msg(305, 71, "/h/cfg", VYP_ESTALE)},
    };
}

// Inserts are data: a format or a placeholder in one is shown as it is, and
// control bytes escaped.
std::vector<put_case> insert_data_cases()
{
    return {
        {"insert holding format text", [] { vy_err_MsgPut(701, 10, 11, 11, "%s%n%1%%2"); },
         "vysetcnf: ERROR: 701: \"%s%n%1%%2\" is not an option of this command. (site 11)\n",
         vytest::trace_msg(701, 11, "%s%n%1%%2")},
        {"control characters escaped",
         [] { vy_err_MsgPut(701, 10, 11, 12, "a\tb\r\nc\x1b[1m\x7f"); },
         "vysetcnf: ERROR: 701: \"a\\x09b\\x0d\\x0ac\\x1b[1m\\x7f\" is not an option of this "
         "command. (site 12)\n",
         vytest::trace_msg(701, 12, "a\tb\r\nc\x1b[1m\x7f")},
        {"C1 control bytes escaped, other bytes kept",
         [] { vy_err_MsgPut(701, 10, 11, 12, "\x85x\x9b" "2J\xa0\xc3\xa9"); },
         "vysetcnf: ERROR: 701: \"\\x85x\\x9b2J\xa0\xc3\xa9\" is not an option of this "
         "command. (site 12)\n",
         vytest::trace_msg(701, 12, "\x85x\x9b" "2J\xa0\xc3\xa9")},
    };
}

// The exact line on standard error and the exact trace line of single calls.
TEST(Msg, LineAndTraceOfEachInsertKind)
{
    std::vector<put_case> cases;
    for (const std::vector<put_case> &part : {insert_kind_cases(), error_number_cases(), insert_data_cases()})
        cases.insert(cases.end(), part.begin(), part.end());
    for (const put_case &c : cases) {
        test_home home(false);
        errno = 4242;
        output o = captured(c.put);
        EXPECT_EQ(errno, 4242) << c.what;
        EXPECT_EQ(o.err, c.line) << c.what;
        EXPECT_EQ(o.out, "") << c.what;
        EXPECT_EQ(file_lines(home.trace_path()), lines{c.trace}) << c.what;
    }
}

// The trace line is byte-exact JSON and pure ASCII, whatever the insert holds.
TEST(Msg, TraceEscapesEveryByteThatIsNotPrintableAscii)
{
    test_home home(false);
    const char *nasty = "a\"b\\c\n\x1b\x7f\xc3\xa9";
    output o = captured([&] { vy_err_MsgPut(305, 10, 11, 67, nasty, EIO); });
    EXPECT_EQ(o.err,
              "vysetcnf: ERROR: 305: Input or output on "
              "\"a\"b\\c\\x0a\\x1b\\x7f\xc3\xa9\" failed: " +
                  std::string(std::strerror(EIO)) + " (errno 5). (site 67)\n");
    std::string trace = vytest::read_file(home.trace_path());
    // Written out byte by byte: this line also holds the tests' own
    // trace_msg to the format.
    const std::string expected = "{\"msg\":305,\"kind\":10,\"cmd\":11,\"site\":67,"
                                 "\"inserts\":[\"a\\\"b\\\\c\\u000a\\u001b\\u007f\\u00c3\\u00a9\",5]}";
    EXPECT_EQ(trace, expected + "\n");
    EXPECT_EQ(vytest::trace_msg(305, 67, nasty, EIO), expected);

    // Every byte value in one insert: the line stays ASCII and one line.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    captured([&] { vy_err_MsgPut(701, 10, 11, 11, all.c_str()); });
    lines traced = file_lines(home.trace_path());
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[1], vytest::trace_msg(701, 11, all));
    for (unsigned char c : vytest::read_file(home.trace_path()))
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << static_cast<int>(c);
}

// Puts number with inserts of the given types: strings "<1>".."<3>",
// integers 1001..1003, error numbers EACCES.
template <typename... A>
void put_typed(int number, int site, const char *types, A... args)
{
    constexpr std::size_t k = sizeof...(A);
    if (types[k] == '\0') {
        vy_err_MsgPut(number, 10, 11, site, args...);
        return;
    }
    if constexpr (k < 3) {
        static const char *const strings[] = {"<1>", "<2>", "<3>"};
        if (types[k] == 'S')
            put_typed(number, site, types, args..., strings[k]);
        else if (types[k] == 'I')
            put_typed(number, site, types, args..., static_cast<int>(1001 + k));
        else
            put_typed(number, site, types, args..., static_cast<int>(EACCES));
    } else {
        ADD_FAILURE() << number << ": more than three inserts";
    }
}

struct catalogue_row {
    int number;
    const char *severity;
    const char *types;
    int site; // 0: the number's own text
};

std::vector<catalogue_row> catalogue_rows()
{
    std::vector<catalogue_row> rows;
#define ROW(n, sev, types, text) rows.push_back({n, sev, types, 0});
    VY_MSG_CATALOGUE(ROW)
#undef ROW
    std::size_t own = rows.size();
#define SITE_ROW(n, site, text)                                                                    \
    for (std::size_t i = 0; i < own; ++i)                                                          \
        if (rows[i].number == n)                                                                   \
            rows.push_back({n, rows[i].severity, rows[i].types, site});
    VY_MSG_SITE_TEXTS(SITE_ROW)
#undef SITE_ROW
    return rows;
}

// Every number of the catalogue, and every site with a text of its own, put
// with inserts of its types: one line, every insert shown, no placeholder
// left, and the trace line that the inserts give.
TEST(Msg, EveryCatalogueNumberFillsItsText)
{
    test_home home(false);
    std::vector<catalogue_row> rows = catalogue_rows();
    // The numbers the command uses, and the sites of 701, 722 and 301 that
    // have a text of their own.
    std::set<int> numbers;
    std::vector<std::string> own_sites;
    for (const catalogue_row &row : rows)
        if (row.site == 0)
            numbers.insert(row.number);
        else
            own_sites.push_back(std::to_string(row.number) + "/" + std::to_string(row.site));
    EXPECT_EQ(numbers, (std::set<int>{11, 301, 303, 304, 305, 308, 311, 404, 406, 701, 702, 703,
                                      704, 705, 706, 707, 711, 712, 713, 721, 722, 723, 724, 725,
                                      726, 727, 801, 1138}));
    EXPECT_EQ(own_sites, (lines{"701/16", "701/19", "701/22", "701/23", "701/32", "701/33",
                                "701/34", "722/30", "301/76"}));
    std::size_t traced = 0;
    for (const catalogue_row &row : rows) {
        int site = row.site != 0 ? row.site : 99;
        SCOPED_TRACE(std::to_string(row.number) + " site " + std::to_string(site));
        output o = captured([&] { put_typed(row.number, site, row.types); });
        EXPECT_TRUE(one_line(o.err)) << o.err;
        EXPECT_EQ(o.err.rfind("vysetcnf: " + std::string(row.severity) + ": " +
                                  std::to_string(row.number) + ": ",
                              0),
                  0u)
            << o.err;
        const std::string tail = " (site " + std::to_string(site) + ")\n";
        EXPECT_TRUE(o.err.size() > tail.size() &&
                    o.err.compare(o.err.size() - tail.size(), tail.size(), tail) == 0)
            << o.err;
        for (const char *p : {"%1", "%2", "%3"})
            EXPECT_EQ(o.err.find(p), std::string::npos) << o.err;
        std::string inserts;
        for (std::size_t k = 0; row.types[k] != '\0'; ++k) {
            std::string shown, json;
            switch (row.types[k]) {
            case 'S':
                shown = "<" + std::to_string(k + 1) + ">";
                json = '"' + shown + '"';
                break;
            case 'I': shown = json = std::to_string(1001 + k); break;
            case 'E':
                shown = std::string(std::strerror(EACCES)) + " (errno 13)";
                json = "13";
                break;
            default: ADD_FAILURE() << "insert type " << row.types[k];
            }
            EXPECT_NE(o.err.find(shown), std::string::npos) << "insert " << k + 1 << ": " << o.err;
            inserts += (k > 0 ? "," : "") + json;
        }
        lines trace = file_lines(home.trace_path());
        ASSERT_EQ(trace.size(), ++traced);
        EXPECT_EQ(trace.back(), vytest::trace_line(row.number, site, inserts));
    }
}

TEST(Msg, UsageTextsGoToStandardErrorAndTheTrace)
{
    test_home home(false);
    std::string normal;
    for (int usage : {VY_USAGE_NORMAL, VY_USAGE_EXTENDED}) {
        std::size_t before = file_lines(home.trace_path()).size();
        output o = captured([&] { vy_err_UsagePut(usage); });
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err, "");
        EXPECT_EQ(o.err.back(), '\n');
        lines trace = file_lines(home.trace_path());
        ASSERT_EQ(trace.size(), before + 1);
        EXPECT_EQ(trace.back(), usage == VY_USAGE_NORMAL ? vytest::kTraceUsage
                                                         : vytest::kTraceUsageExtended);
        if (usage == VY_USAGE_NORMAL)
            normal = o.err;
        else
            EXPECT_GT(o.err.size(), normal.size()) << "the extended text lists every option";
    }
    EXPECT_EQ(file_lines(home.trace_path()),
              (lines{vytest::kTraceUsage, vytest::kTraceUsageExtended}));
}

// Without a trace file named, or with one that cannot be opened, the
// message on standard error is the same and nothing else appears.
TEST(Msg, TraceUnwantedOrUnwritableLeavesTheMessageAlone)
{
    const auto put = [] {
        vy_err_MsgPut(702, 10, 11, 9, "-s");
        vy_err_UsagePut(VY_USAGE_NORMAL);
    };
    std::string expected;
    {
        test_home home(false);
        expected = captured(put).err;
        EXPECT_EQ(vytest::read_file(home.trace_path()),
                  vytest::trace_msg(702, 9, "-s") + "\n" + vytest::kTraceUsage + "\n");
    }
    EXPECT_EQ(expected.rfind(
                  "vysetcnf: ERROR: 702: The option \"-s\" is given more than once. (site 9)\n", 0),
              0u);
    struct trace_case {
        const char *what;
        std::optional<std::string> value; // relative to the home's root
        bool fault_open;
    };
    const trace_case cases[] = {
        {"unset", std::nullopt, false},
        {"empty", std::string(), false},
        {"in a missing directory", std::string("missing/trace.jsonl"), false},
        {"a directory", std::string("adir"), false},
        {"open refused", std::string("trace.jsonl"), true},
    };
    for (const trace_case &c : cases) {
        test_home home(false);
        ASSERT_TRUE(vytest::create_dir(home.root() + "/adir"));
        const std::string cwd = vytest::current_dir();
        ASSERT_NE(cwd, "");
        ASSERT_TRUE(vytest::change_dir(home.root())); // a relative name would land here
        if (!c.value)
            vytest::unset_env("VY_MSG_TRACE");
        else if (c.value->empty())
            vytest::set_env("VY_MSG_TRACE", "");
        else
            vytest::set_env("VY_MSG_TRACE", home.root() + "/" + *c.value);
        lines before = vytest::list_dir(home.root());
        output o = captured([&] {
            if (c.fault_open)
                vyp_fault_set(VYP_CALL_OPEN, EACCES, 0, 1000);
            put();
            vyp_fault_clear();
        });
        EXPECT_TRUE(vytest::change_dir(cwd));
        EXPECT_EQ(o.err, expected) << c.what;
        EXPECT_EQ(o.out, "") << c.what;
        EXPECT_EQ(vytest::list_dir(home.root()), before) << c.what;
        EXPECT_TRUE(vytest::list_dir(home.root() + "/adir").empty()) << c.what;
    }
}

#if !defined(_WIN32)
// What the reader of a FIFO finds there up to the end; the reader closed.
std::string read_to_end(int reader)
{
    std::string got;
    char buf[512];
    long n;
    while ((n = read(reader, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    close(reader);
    return got;
}
#endif

// The trace is the user's choice of file and is opened as named: through a
// symbolic link the lines land in what it leads to (made when missing), and
// through a FIFO they reach the reader at its other end, each line whole.
TEST(Msg, TraceThroughALinkOrAFifo)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Linux only: symbolic links and FIFOs as the trace";
#else
    const auto put = [] {
        vy_err_MsgPut(702, 10, 11, 9, "-s");
        vy_err_UsagePut(VY_USAGE_NORMAL);
    };
    const std::string trace = vytest::trace_msg(702, 9, "-s") + "\n" + vytest::kTraceUsage + "\n";
    enum class node { link, fifo };
    struct special_case {
        const char *what;
        node kind;
        const char *link_text; // what the link names; relative to its directory unless absolute
        bool target_exists;
    };
    const special_case cases[] = {
        {"a link to a file", node::link, "real.jsonl", true},
        {"a link to a file not yet made", node::link, "real.jsonl", false},
        {"a link into another directory", node::link, "adir/real.jsonl", true},
        {"a FIFO with a reader", node::fifo, nullptr, false},
    };
    for (const special_case &c : cases) {
        SCOPED_TRACE(c.what);
        test_home home(false);
        ASSERT_TRUE(vytest::create_dir(home.root() + "/adir"));
        const std::string path = home.root() + "/trace.jsonl";
        vytest::set_env("VY_MSG_TRACE", path);
        int reader = -1;
        std::string target;
        if (c.kind == node::fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            // Open before the writer: a read end that does not wait for one.
            reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        } else {
            target = home.root() + "/" + c.link_text;
            if (c.target_exists)
                vytest::write_file(target, "");
            ASSERT_EQ(symlink(c.link_text, path.c_str()), 0);
        }
        output o = captured(put);
        EXPECT_EQ(o.err.rfind("vysetcnf: ERROR: 702: ", 0), 0u) << o.err;
        if (c.kind == node::fifo) {
            EXPECT_EQ(read_to_end(reader), trace);
        } else {
            EXPECT_EQ(vytest::read_file(target), trace);
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays a link";
        }
    }
#endif
}

// ---------------------------------------------------------------- vycom

TEST(Com, HomesComeFromTheirVariables)
{
    struct home_case {
        const char *variable;
        int (*get)(char **);
    };
    for (const home_case &c :
         {home_case{"VY_HOME", GET_VYHOME}, home_case{"KW_HOME", GET_KWHOME}}) {
        const char *saved = std::getenv(c.variable);
        std::string restore = saved != nullptr ? saved : "";
        char *home = nullptr;
        vytest::unset_env(c.variable);
        EXPECT_LT(c.get(&home), 0) << c.variable << " unset";
        EXPECT_EQ(home, nullptr);
        vytest::set_env(c.variable, "");
        EXPECT_LT(c.get(&home), 0) << c.variable << " empty";
        EXPECT_EQ(home, nullptr);
        vytest::set_env(c.variable, "/srv/a home");
        EXPECT_EQ(c.get(&home), 0) << c.variable;
        ASSERT_NE(home, nullptr);
        EXPECT_STREQ(home, "/srv/a home");
        if (saved != nullptr)
            vytest::set_env(c.variable, restore);
        else
            vytest::unset_env(c.variable);
    }
}

TEST(Com, MallocGivesUsableBlocksAndRefusesNegativeSizes)
{
    void *empty = MALLOC(0);
    EXPECT_NE(empty, nullptr);
    void *other = MALLOC(0);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(empty, other);
    FREE(empty);
    FREE(other);
    errno = 0;
    EXPECT_EQ(MALLOC(-1), nullptr);
    EXPECT_EQ(MALLOC(-2147483647 - 1), nullptr);
    auto *block = static_cast<unsigned char *>(MALLOC(66236));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xa5, 66236); // the whole block is ours
    EXPECT_EQ(block[66235], 0xa5);
    FREE(block);
    FREE(nullptr);
}

// {"time":"YYYY-MM-DDTHH:MM:SS.mmmZ","pid":N,"uid":N,"cmd":"…",<rest>}
const std::regex kRecord(R"(^\{"time":"(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.\d{3}Z",)"
                         R"("pid":(\d+),"uid":(\d+),"cmd":"vysetcnf",(.*)\}$)");

struct history_record {
    std::time_t time;
    long pid;
    long uid;
    std::string rest; // "argv":[…] or "rtn":N
};

std::optional<history_record> parse_record(const std::string &line)
{
    std::smatch m;
    if (!std::regex_match(line, m, kRecord))
        return std::nullopt;
    struct tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    if (t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return std::nullopt;
#if defined(_WIN32)
    std::time_t utc = _mkgmtime(&t);
#else
    std::time_t utc = timegm(&t);
#endif
    return history_record{utc, std::stol(m[7]), std::stol(m[8]), m[9]};
}

std::string argv_json(const std::vector<std::string> &argv)
{
    std::string s = "\"argv\":[";
    for (std::size_t i = 0; i < argv.size(); ++i)
        s += (i > 0 ? "," : "") + vytest::trace_insert(argv[i]);
    return s + "]";
}

void write_arg(std::vector<std::string> argv, int argc = -1)
{
    std::vector<char *> v;
    for (std::string &a : argv)
        v.push_back(a.data());
    v.push_back(nullptr);
    com_cmdhis_write_arg(argc >= 0 ? argc : static_cast<int>(argv.size()), v.data(), "vysetcnf");
}

// The records' shape, whatever part of the history's directories exists.
TEST(Com, HistoryRecordsHaveTheirShape)
{
    struct argv_case {
        std::vector<std::string> argv;
        int argc; // -1: all of argv
        std::vector<std::string> recorded;
    };
    const std::vector<argv_case> argvs = {
        {{"vysetcnf", "-s", "-ltime", "60"}, -1, {"vysetcnf", "-s", "-ltime", "60"}},
        {{"/usr/bin/vy\"set", "a\\b", "tab\there\n", "\xc3\xa9\x7f", ""}, -1,
         {"/usr/bin/vy\"set", "a\\b", "tab\there\n", "\xc3\xa9\x7f", ""}},
        {{"vysetcnf", "-d", "ignored"}, 2, {"vysetcnf", "-d"}},
        {{"vysetcnf"}, 0, {}},
    };
    enum class prepared { nothing, var_only, both };
    for (prepared p : {prepared::nothing, prepared::var_only, prepared::both}) {
        test_home home(false);
        if (p != prepared::nothing) {
            ASSERT_TRUE(vytest::create_dir(home.kw() + "/var"));
        }
        if (p == prepared::both) {
            ASSERT_TRUE(vytest::create_dir(home.kw() + "/var/cmdhis"));
        }
        lines expected;
        output o = captured([&] {
            for (const argv_case &c : argvs) {
                errno = 4242;
                write_arg(c.argv, c.argc);
                EXPECT_EQ(errno, 4242);
                expected.push_back(argv_json(c.recorded));
            }
            for (int rtn : {0, -1}) {
                com_cmdhis_write_rtn(rtn, "vysetcnf");
                expected.push_back("\"rtn\":" + std::to_string(rtn));
            }
        });
        EXPECT_EQ(o.out + o.err, "");
        std::string text = vytest::read_file(home.history_path());
        EXPECT_EQ(text.back(), '\n');
        lines got = home.history_lines();
        ASSERT_EQ(got.size(), expected.size()) << text;
        std::time_t now = std::time(nullptr);
        for (std::size_t i = 0; i < got.size(); ++i) {
            std::optional<history_record> r = parse_record(got[i]);
            ASSERT_TRUE(r) << got[i];
            EXPECT_LE(std::abs(static_cast<long>(now - r->time)), 5L) << got[i];
            EXPECT_EQ(r->pid, vytest::process_id());
            EXPECT_EQ(r->uid, vytest::user_id());
            EXPECT_EQ(r->rest, expected[i]);
        }
        EXPECT_EQ(vytest::list_dir(home.kw() + "/var/cmdhis"), lines{"cmdhis.log"});
    }
}

// No product-family home: nothing written and nothing prepared anywhere.
TEST(Com, NoFamilyHomeNoHistory)
{
    for (bool empty : {false, true}) {
        test_home home(false);
        if (empty)
            vytest::set_env("KW_HOME", "");
        else
            vytest::unset_env("KW_HOME");
        const std::string cwd = vytest::current_dir();
        ASSERT_NE(cwd, "");
        ASSERT_TRUE(vytest::change_dir(home.root()));
        lines before = vytest::list_dir(home.root());
        output o = captured([] {
            write_arg({"vysetcnf", "-d"});
            com_cmdhis_write_rtn(0, "vysetcnf");
        });
        EXPECT_TRUE(vytest::change_dir(cwd));
        EXPECT_EQ(o.out + o.err, "");
        EXPECT_EQ(vytest::list_dir(home.root()), before);
        EXPECT_TRUE(vytest::list_dir(home.kw()).empty());
    }
}

// A history that cannot be written is passed over without a word; a lock
// that cannot be taken still lets the record through whole.
TEST(Com, UnwritableHistoryIsPassedOverSilently)
{
    struct fault_case {
        const char *what;
        std::function<void(const test_home &)> prepare;
        bool written;
    };
    const fault_case cases[] = {
        {"open refused",
         [](const test_home &) { vyp_fault_set(VYP_CALL_OPEN, EACCES, 0, 2); }, false},
        {"directory cannot be made",
         [](const test_home &) { vyp_fault_set(VYP_CALL_MKDIR, EACCES, 0, 2); }, false},
        {"a file where the directory is due",
         [](const test_home &h) {
             vytest::create_dir(h.kw() + "/var");
             vytest::write_file(h.kw() + "/var/cmdhis", "not a directory\n");
         },
         false},
        {"write refused",
         [](const test_home &) { vyp_fault_set(VYP_CALL_WRITE, ENOSPC, 0, 1); }, false},
        {"lock refused",
         [](const test_home &) { vyp_fault_set(VYP_CALL_LOCK, ENOLCK, 0, 1); }, true},
    };
    for (const fault_case &c : cases) {
        test_home home(false);
        errno = 4242;
        output o = captured([&] {
            c.prepare(home);
            com_cmdhis_write_rtn(-1, "vysetcnf");
            vyp_fault_clear();
        });
        EXPECT_EQ(errno, 4242) << c.what;
        EXPECT_EQ(o.out + o.err, "") << c.what;
        lines got = home.history_lines();
        if (c.written) {
            ASSERT_EQ(got.size(), 1u) << c.what;
            ASSERT_TRUE(parse_record(got[0])) << got[0];
            EXPECT_EQ(parse_record(got[0])->rest, "\"rtn\":-1");
        } else {
            EXPECT_TRUE(got.empty()) << c.what;
        }
    }
}

// The history rotates at 1 MiB, as documented: written out here, so that a
// slip in the library's constant shows.
TEST(Com, HistoryRotatesAtItsLimit)
{
    struct rotate_case {
        long size;
        bool older; // a cmdhis.log.1 already there
        bool rotated;
    };
    const rotate_case cases[] = {
        {1048575, true, false}, // one byte short of 1 MiB: appended to
        {1048576, false, true},
        {1048576, true, true},
        {1048576 + 4096, true, true},
    };
    for (const rotate_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.older ? " with an older .1" : ""));
        test_home home(false);
        const std::string dir = home.kw() + "/var/cmdhis";
        ASSERT_TRUE(vytest::create_dir(home.kw() + "/var"));
        ASSERT_TRUE(vytest::create_dir(dir));
        write_sized(dir + "/cmdhis.log", c.size - 1);
        vytest::write_file(dir + "/cmdhis.log", vytest::read_file(dir + "/cmdhis.log") + "\n");
        const std::string old = vytest::read_file(dir + "/cmdhis.log");
        ASSERT_EQ(static_cast<long>(old.size()), c.size);
        if (c.older)
            vytest::write_file(dir + "/cmdhis.log.1", "older\n");

        com_cmdhis_write_rtn(7, "vysetcnf");

        std::string now = vytest::read_file(dir + "/cmdhis.log");
        if (c.rotated) {
            EXPECT_EQ(vytest::read_file(dir + "/cmdhis.log.1"), old);
            ASSERT_TRUE(one_line(now)) << now.size();
        } else {
            EXPECT_EQ(vytest::read_file(dir + "/cmdhis.log.1"), c.older ? "older\n" : "");
            ASSERT_EQ(now.substr(0, old.size()), old);
            now.erase(0, old.size());
            ASSERT_TRUE(one_line(now));
        }
        now.pop_back();
        std::optional<history_record> r = parse_record(now);
        ASSERT_TRUE(r) << now;
        EXPECT_EQ(r->rest, "\"rtn\":7");
        EXPECT_EQ(vytest::list_dir(dir), (lines{"cmdhis.log", "cmdhis.log.1"}));
    }
}

// The time of a record at fixed instants of the clock, in UTC with
// milliseconds: the epoch, leap days, the turn of a year, and 2100, which is
// no leap year.  The seconds are worked out by hand from day counts.
TEST(Com, HistoryTimeAtFixedInstants)
{
    struct instant {
        int64_t seconds;
        int millis;
        const char *time;
    };
    const instant cases[] = {
        {0, 0, "1970-01-01T00:00:00.000Z"},
        // 2000-01-01 is day 10957 (30 years, 7 of them leap); 29 February is
        // 59 days on: (10957 + 59) * 86400 + 12 h.
        {951825600, 500, "2000-02-29T12:00:00.500Z"},
        // 2024-01-01 is day 19723 (54 years, 13 leap): 1704067200; + 59 days
        // and 86399 s.
        {1709251199, 999, "2024-02-29T23:59:59.999Z"},
        // 2026-01-01 is day 20454 (56 years, 14 leap): 1767225600.
        {1767225599, 0, "2025-12-31T23:59:59.000Z"},
        {1767225600, 0, "2026-01-01T00:00:00.000Z"},
        // 2100-01-01 is day 47482 (130 years, 32 leap; 2100 is not):
        // 4102444800; + 58 days, and the day after is in March.
        {4107456000, 0, "2100-02-28T00:00:00.000Z"},
        {4107542400, 1, "2100-03-01T00:00:00.001Z"},
    };
    const std::regex time_field(R"re(^\{"time":"([^"]*)",)re");
    for (const instant &c : cases) {
        SCOPED_TRACE(c.time);
        test_home home(false);
        vyp_fault_clock(c.seconds, c.millis);
        output o = captured([] { com_cmdhis_write_rtn(0, "vysetcnf"); });
        vyp_fault_clear();
        EXPECT_EQ(o.out + o.err, "");
        lines got = home.history_lines();
        ASSERT_EQ(got.size(), 1u);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(got[0], m, time_field)) << got[0];
        EXPECT_EQ(m[1].str(), c.time);
        std::optional<history_record> r = parse_record(got[0]);
        ASSERT_TRUE(r) << got[0];
        EXPECT_EQ(r->rest, "\"rtn\":0");
    }
}

// Records of commands that run at once: all present, each line whole.
TEST(Com, ConcurrentWritersKeepEveryRecordWhole)
{
    VYTEST_LINUX_ONLY("the writers are forked children");
#if !defined(_WIN32)
    test_home home(false);
    constexpr int kChildren = 4;
    constexpr int kPairs = 100; // 200 records per child
    std::vector<pid_t> pids;
    std::fflush(nullptr);
    for (int k = 0; k < kChildren; ++k) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kPairs; ++i) {
                write_arg({"vysetcnf", "child", std::to_string(k), std::to_string(i),
                           std::string(static_cast<std::size_t>(i), 'x')});
                com_cmdhis_write_rtn(k * 1000 + i, "vysetcnf");
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = -1;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::pair<long, std::string>> expected;
    for (int k = 0; k < kChildren; ++k)
        for (int i = 0; i < kPairs; ++i) {
            expected.insert({pids[static_cast<std::size_t>(k)],
                             argv_json({"vysetcnf", "child", std::to_string(k), std::to_string(i),
                                        std::string(static_cast<std::size_t>(i), 'x')})});
            expected.insert({pids[static_cast<std::size_t>(k)],
                             "\"rtn\":" + std::to_string(k * 1000 + i)});
        }
    std::string text = vytest::read_file(home.history_path());
    EXPECT_EQ(text.back(), '\n');
    lines got = home.history_lines();
    EXPECT_EQ(got.size(), expected.size());
    std::set<std::pair<long, std::string>> seen;
    for (const std::string &line : got) {
        std::optional<history_record> r = parse_record(line);
        ASSERT_TRUE(r) << line;
        seen.insert({r->pid, r->rest});
    }
    EXPECT_TRUE(seen == expected) << seen.size() << " distinct records of " << expected.size();
#endif
}

// ---------------------------------------------------------------- vycomjmx

TEST(GridMode, AnswerOfTheModeFile)
{
    struct mode_case {
        std::optional<std::string> text; // nullopt: no file
        std::optional<int> answer;       // nullopt: refused (not 1, with a line)
    };
    const mode_case cases[] = {
        {std::nullopt, 1},
        {"1\n", 1},
        {"1", 1},
        {"0\n", 0},
        {"2", 2},
        {"-1", -1},
        {"2147483647\n", 2147483647},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1 1", std::nullopt},
        {" 1", std::nullopt},
        {"1\n\n", std::nullopt},
        {"1\r\n", std::nullopt},
        {"+1", std::nullopt},
        {"99999999999", std::nullopt},
        {"2147483648", std::nullopt},
        // Leading zeros: still one number, up to 64 characters.
        {std::string(31, '0') + "1", 1},
        {std::string(63, '0') + "7\n", 7},
        {std::string(64, '0') + "1", std::nullopt},
        {"1\n" + std::string(40, ' '), std::nullopt},
    };
    for (const mode_case &c : cases) {
        std::string shown = c.text ? "\"" + *c.text + "\"" : "no file";
        test_home home(false);
        const std::string path = home.vy() + vytest::native("/etc/svmode");
        if (c.text)
            home.set_grid_mode(*c.text);
        int answer = 0;
        output o = captured([&] { answer = com_get_jmxgrid_sv_mode(); });
        EXPECT_EQ(o.out, "") << shown;
        if (c.answer) {
            EXPECT_EQ(answer, *c.answer) << shown;
            EXPECT_EQ(o.err, "") << shown;
        } else {
            EXPECT_NE(answer, 1) << shown;
            EXPECT_TRUE(one_line(o.err)) << shown << ": " << o.err;
            EXPECT_NE(o.err.find(path), std::string::npos) << shown << ": " << o.err;
        }
    }
}

TEST(GridMode, UnreadableModeFileIsNotThePlainService)
{
    test_home home(false);
    const std::string path = home.vy() + vytest::native("/etc/svmode");
    struct unreadable_case {
        const char *what;
        std::function<void()> prepare;
    };
    const unreadable_case cases[] = {
        {"open refused",
         [&] {
             home.set_grid_mode("1\n");
             vyp_fault_set(VYP_CALL_OPEN, EACCES, 0, 1);
         }},
        {"read fails",
         [&] {
             home.set_grid_mode("1\n");
             vyp_fault_set(VYP_CALL_READ, EIO, 0, 1);
         }},
    };
    for (const unreadable_case &c : cases) {
        vytest::remove_tree(path);
        int answer = 1;
        output o = captured([&] {
            c.prepare();
            answer = com_get_jmxgrid_sv_mode();
            vyp_fault_clear();
        });
        EXPECT_NE(answer, 1) << c.what;
        EXPECT_TRUE(one_line(o.err)) << c.what << ": " << o.err;
        EXPECT_NE(o.err.find(path), std::string::npos) << c.what << ": " << o.err;
    }
    // A home whose name holds control characters: shown escaped.  (Windows
    // takes no control characters in a file name.)
    if (!vytest::kWindows) {
        const std::string odd = home.root() + "/vy\x1b[2J\x9b";
        ASSERT_TRUE(vytest::create_dir(odd));
        ASSERT_TRUE(vytest::create_dir(odd + "/etc"));
        vytest::write_file(odd + "/etc/svmode", "x\n");
        vytest::set_env("VY_HOME", odd);
        output o = captured([] { com_get_jmxgrid_sv_mode(); });
        EXPECT_NE(o.err.find("/vy\\x1b[2J\\x9b/etc/svmode"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
        EXPECT_TRUE(one_line(o.err)) << o.err;
    }
    // No service home: not the plain service either.
    vytest::unset_env("VY_HOME");
    int answer = 1;
    output o = captured([&] { answer = com_get_jmxgrid_sv_mode(); });
    EXPECT_NE(answer, 1);
    EXPECT_TRUE(one_line(o.err)) << o.err;
}

// ---------------------------------------------------------------- vydmn

TEST(ServiceState, ProbesTellTheLockAndTheLiveFile)
{
    enum class lock { none, free, held };
    struct state_case {
        const char *what;
        lock lock_file;
        long live_size; // -1: no live file, -2: a directory stands there
        int checkstart;
        int checkstart_mon;
    };
    const state_case cases[] = {
        {"no lock file, no live file", lock::none, -1, 0, 4},
        {"no lock file, live file", lock::none, 66236, 0, 4},
        {"lock file nobody holds", lock::free, 66236, 0, 4},
        {"held, live file of the least size", lock::held, 66236, -3, 3},
        {"held, live file longer", lock::held, 70000, -3, 3},
        {"held, live file one byte short", lock::held, 66235, -2, 3},
        {"held, live file empty", lock::held, 0, -2, 3},
        {"held, no live file", lock::held, -1, -2, 3},
        {"held, a directory for the live file", lock::held, -2, -2, 3},
    };
    for (const state_case &c : cases) {
        test_home home(false);
        const std::string var = home.vy() + "/var";
        const std::string lock_path = var + "/vyservice.lock";
        const std::string live_path = var + "/vylive.cfg";
        ASSERT_TRUE(vytest::create_dir(var));
        if (c.live_size >= 0) {
            write_sized(live_path, c.live_size);
        } else if (c.live_size == -2) {
            ASSERT_TRUE(vytest::create_dir(live_path));
        }
        if (c.lock_file == lock::free)
            vytest::write_file(lock_path, "");
        std::optional<vytest::lock_holder> holder;
        if (c.lock_file == lock::held) {
            holder.emplace(lock_path, LOCK_EX);
            ASSERT_TRUE(holder->holding()) << c.what;
        }
        output o = captured([&] {
            EXPECT_EQ(vy_dmn_lib_checkstart(), c.checkstart) << c.what;
            EXPECT_EQ(vy_dmn_lib_checkstart_mon(), c.checkstart_mon) << c.what;
        });
        EXPECT_EQ(o.out + o.err, "") << c.what;
        // The probes themselves leave the lock free for the service.
        if (holder)
            holder->release();
        EXPECT_TRUE(vytest::lock_is_free(lock_path)) << c.what;
        EXPECT_EQ(vy_dmn_lib_checkstart(), 0) << c.what;
        EXPECT_TRUE(vytest::lock_is_free(lock_path)) << c.what;
        EXPECT_EQ(vy_dmn_lib_checkstart_mon(), 4) << c.what;
        EXPECT_TRUE(vytest::lock_is_free(lock_path)) << c.what;
    }
}

// A state that cannot be told is never taken for "stopped" (4 lets the
// cluster settings change) nor for "running".
TEST(ServiceState, UnknownStateIsNeitherStoppedNorRunning)
{
    struct unknown_case {
        const char *what;
        std::function<void()> arm;
        bool unset_home;
    };
    const unknown_case cases[] = {
        {"no service home", [] {}, true},
        {"lock file cannot be opened", [] { vyp_fault_set(VYP_CALL_OPEN, EACCES, 0, 2); }, false},
        {"lock cannot be asked for", [] { vyp_fault_set(VYP_CALL_LOCK, ENOLCK, 0, 2); }, false},
    };
    for (const unknown_case &c : cases) {
        test_home home(false);
        ASSERT_TRUE(vytest::create_dir(home.vy() + "/var"));
        vytest::write_file(home.vy() + "/var/vyservice.lock", "");
        write_sized(home.vy() + "/var/vylive.cfg", 66236);
        if (c.unset_home)
            vytest::unset_env("VY_HOME");
        c.arm();
        int state = vy_dmn_lib_checkstart();
        int mon = vy_dmn_lib_checkstart_mon();
        vyp_fault_clear();
        EXPECT_NE(state, VY_DMN_STOPPED) << c.what;
        EXPECT_NE(state, VY_DMN_RUNNING) << c.what;
        EXPECT_NE(mon, VY_DMN_MON_STOPPED) << c.what;
        EXPECT_NE(mon, VY_DMN_MON_RUNNING) << c.what;
    }
}

// ---------------------------------------------------------------- vymon

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vytest::create_dir(home.vy() + "/var"));
        live = home.vy() + "/var/vylive.cfg";
    }
    void TearDown() override
    {
        // Leave no bracket open for the next test.
        captured([] { vy_mon_Close(); });
    }
    // A live file of size bytes: byte i holds i % 251.
    void prepare_live(long size) const
    {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i % 251);
        vytest::write_file(live, bytes);
    }

    test_home home{false};
    std::string live;
};

// The buffer reaches the file at Close, and only then; the bytes past the
// record stay as they were.
TEST_F(Monitor, BufferIsWrittenBackAtClose)
{
    prepare_live(70000);
    const std::string before = vytest::read_file(live);
    output o = captured([&] {
        ASSERT_EQ(vy_mon_Open(), 0);
        // Held exclusively while open: a reader of the service must wait.
        EXPECT_FALSE(vytest::lock_is_free(live));
        void *config = nullptr;
        ASSERT_EQ(vy_mon_GetConfig(&config), 0);
        ASSERT_NE(config, nullptr);
        auto *bytes = static_cast<unsigned char *>(config);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[1000], 1000 % 251);
        EXPECT_EQ(bytes[VY_MON_CONFIG_SIZE - 1], (VY_MON_CONFIG_SIZE - 1) % 251);
        bytes[0] = 0xee;
        bytes[VY_MON_CONFIG_SIZE - 1] = 0xdd;
        void *again = nullptr;
        ASSERT_EQ(vy_mon_GetConfig(&again), 0);
        EXPECT_EQ(again, config);
        EXPECT_EQ(vytest::read_file(live), before) << "not before Close";
        ASSERT_EQ(vy_mon_Close(), 0);
    });
    EXPECT_EQ(o.out + o.err, "");
    std::string file = vytest::read_file(live);
    ASSERT_EQ(file.size(), 70000u);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0xee);
    EXPECT_EQ(static_cast<unsigned char>(file[VY_MON_CONFIG_SIZE - 1]), 0xdd);
    EXPECT_EQ(static_cast<unsigned char>(file[VY_MON_CONFIG_SIZE]), VY_MON_CONFIG_SIZE % 251);
    EXPECT_TRUE(vytest::lock_is_free(live)) << "Close lets go of the lock";
}

// Another process cuts the live file short between the read and the write
// back: Close makes it whole again, and nothing faults (a mapping of the
// file would have had its pages taken away).  A bracket that changed
// nothing does not write.
TEST_F(Monitor, FileCutShortDuringTheBracketIsMadeWholeAtClose)
{
    for (bool change : {true, false}) {
        SCOPED_TRACE(change ? "changed" : "unchanged");
        prepare_live(VY_MON_CONFIG_SIZE);
        output o = captured([&] {
            ASSERT_EQ(vy_mon_Open(), 0);
            void *config = nullptr;
            ASSERT_EQ(vy_mon_GetConfig(&config), 0);
            std::error_code ec;
            std::filesystem::resize_file(live, 10, ec);
            ASSERT_FALSE(ec) << ec.message();
            auto *bytes = static_cast<unsigned char *>(config);
            if (change)
                bytes[VY_MON_CONFIG_SIZE - 1] = 0xdd;
            EXPECT_EQ(vy_mon_Close(), 0);
        });
        EXPECT_EQ(o.out + o.err, "");
        std::string file = vytest::read_file(live);
        if (!change) {
            EXPECT_EQ(file.size(), 10u);
            continue;
        }
        ASSERT_EQ(file.size(), static_cast<std::size_t>(VY_MON_CONFIG_SIZE));
        EXPECT_EQ(static_cast<unsigned char>(file[1000]), 1000 % 251);
        EXPECT_EQ(static_cast<unsigned char>(file[VY_MON_CONFIG_SIZE - 1]), 0xdd);
    }
}

// The calls of the bracket; change alters the record it hands out.
enum class bracket_op { open, get, get_null, change, close };

// One call of the bracket, its result; 99 when the record is said to be
// handed out but is not.
int call_bracket(bracket_op call)
{
    using op = bracket_op;
    void *config = nullptr;
    switch (call) {
    case op::open: return vy_mon_Open();
    case op::get: {
        int rc = vy_mon_GetConfig(&config);
        return rc == 0 && config == nullptr ? 99 : rc;
    }
    case op::get_null: return vy_mon_GetConfig(nullptr);
    case op::change: {
        int rc = vy_mon_GetConfig(&config);
        if (rc == 0)
            static_cast<unsigned char *>(config)[0] ^= 0xff;
        return rc;
    }
    case op::close: return vy_mon_Close();
    }
    return 0;
}

// The result of a call: a failure puts exactly one line on standard error
// and leaves its reason in errno (err), the fault's where one was set; a
// success puts nothing.
void expect_result(bool ok, bool faulted, int rc, int err, const output &o)
{
    EXPECT_EQ(o.out, "");
    if (ok) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(o.err, "");
    } else {
        EXPECT_NE(rc, 0);
        EXPECT_TRUE(one_line(o.err)) << o.err;
        EXPECT_EQ(o.err.rfind("vymon: ", 0), 0u) << o.err;
        EXPECT_NE(err, 0) << "the reason is left in errno";
        if (faulted) {
            EXPECT_EQ(err, EACCES);
        }
    }
}

// Each call of a sequence, with its result: a failure puts exactly one line
// on standard error, a success nothing.
TEST_F(Monitor, BracketRules)
{
    using op = bracket_op;
    struct step {
        op call;
        bool ok;
        std::optional<vyp_call> fault = std::nullopt;
    };
    struct sequence {
        const char *what;
        long live_size; // -1: no live file
        std::vector<step> steps;
    };
    const sequence sequences[] = {
        {"close without open", 66236, {{op::close, false}}},
        {"get without open", 66236,
         {{op::get, false}, {op::open, true}, {op::get, true}, {op::close, true}}},
        {"open twice, then again after close", 66236,
         {{op::open, true}, {op::open, false}, {op::get, true}, {op::close, true},
          {op::close, false}, {op::open, true}, {op::get, true}, {op::close, true}}},
        {"missing live file", -1, {{op::open, false}, {op::get, false}, {op::close, false}}},
        {"short live file", 66235, {{op::open, true}, {op::get, false}, {op::close, true}}},
        {"no place for the buffer", 66236,
         {{op::open, true}, {op::get_null, false}, {op::close, true}}},
        {"open refused", 66236,
         {{op::open, false, VYP_CALL_OPEN}, {op::close, false}, {op::open, true},
          {op::close, true}}},
        {"read refused, then given", 66236,
         {{op::open, true}, {op::get, false, VYP_CALL_PREAD}, {op::get, true}, {op::close, true}}},
        {"write back refused: the bracket ends all the same", 66236,
         {{op::open, true}, {op::change, true}, {op::close, false, VYP_CALL_PWRITE},
          {op::close, false}, {op::open, true}, {op::close, true}}},
    };
    for (const sequence &s : sequences) {
        vytest::remove_tree(live);
        if (s.live_size >= 0)
            prepare_live(s.live_size);
        int n = 0;
        for (const step &st : s.steps) {
            SCOPED_TRACE(std::string(s.what) + ", step " + std::to_string(++n));
            int rc = 0, err = 0;
            output o = captured([&] {
                if (st.fault)
                    vyp_fault_set(*st.fault, EACCES, 0, 1);
                rc = call_bracket(st.call);
                err = errno;
                vyp_fault_clear();
            });
            expect_result(st.ok, st.fault.has_value(), rc, err, o);
        }
        EXPECT_TRUE(vytest::lock_is_free(live) || s.live_size < 0) << s.what;
    }
}

// The wait for the service's readers is bounded on both sides, at the
// documented 5 seconds: a reader that lets go within them is waited for; one
// that holds on past them is given up on neither much sooner nor much later,
// with one line, and leaves nothing behind: once it is gone, Open works.
TEST_F(Monitor, OpenWaitsForReadersAtMostFiveSeconds)
{
    using ms = std::chrono::milliseconds;
    struct reader_case {
        const char *what;
        int holds_ms; // kUntilReleased: until the test lets it go
        bool opens;
        ms at_least; // how long Open must have waited
        ms at_most;  // and may have waited; 0: not bounded
    };
    const reader_case cases[] = {
        {"a reader that lets go soon", 200, true, ms(0), ms(0)},
        {"a reader that holds on for 3 s", 3000, true, ms(2000), ms(0)},
        {"a reader that holds on past the wait", vytest::kUntilReleased, false, ms(4500),
         ms(6500)},
    };
    for (const reader_case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare_live(66236);
        vytest::lock_holder reader(live, LOCK_SH, c.holds_ms);
        ASSERT_TRUE(reader.holding());
        auto start = std::chrono::steady_clock::now();
        int rc = -1;
        output o = captured([&] { rc = vy_mon_Open(); });
        auto waited = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(o.out, "");
        EXPECT_GE(waited, c.at_least);
        if (c.at_most > ms(0)) {
            EXPECT_LE(waited, c.at_most);
        }
        if (c.opens) {
            EXPECT_EQ(rc, 0) << o.err;
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(vy_mon_Close(), 0);
            continue;
        }
        EXPECT_NE(rc, 0);
        EXPECT_TRUE(one_line(o.err)) << o.err;
        reader.release();
        output again = captured([&] {
            EXPECT_EQ(vy_mon_Open(), 0);
            EXPECT_EQ(vy_mon_Close(), 0);
        });
        EXPECT_EQ(again.err, "");
    }
}

// ---------------------------------------------------------------- vyplat

// One transfer of a whole buffer and what it must give.
struct transfer_case {
    const char *what;
    std::size_t file_size; // reads: the bytes the file holds after its first kPrefix
    std::size_t count;     // the bytes asked for
    std::size_t piece;     // the most a single call moves (kAnyPiece: no limit)
    int err;               // a call fails with this error number...
    int err_skip;          // ...after this many calls...
    int err_times;         // ...this many times (an interrupted call, made again)
    long result;           // what the transfer returns
    int result_err;        // errno with -1
    std::size_t moved;     // the bytes that reached the buffer (reads) or the file (writes)
};

constexpr std::size_t kAnyPiece = static_cast<std::size_t>(-1);
constexpr std::size_t kPrefix = 5; // bytes before the transfer's place in the file

// One of the four transfers: at the descriptor's position, which the test
// puts past the first kPrefix bytes, or at the offset kPrefix.
struct transfer_form {
    const char *name;
    vyp_call call;
    bool writes;
    bool positional;
    long (*run)(int fd, char *buf, std::size_t count);
};

const transfer_form kTransferForms[] = {
    {"vyp_read_full", VYP_CALL_READ, false, false,
     [](int fd, char *buf, std::size_t count) { return vyp_read_full(fd, buf, count); }},
    {"vyp_pread_full", VYP_CALL_PREAD, false, true,
     [](int fd, char *buf, std::size_t count) { return vyp_pread_full(fd, buf, count, kPrefix); }},
    {"vyp_write_full", VYP_CALL_WRITE, true, false,
     [](int fd, char *buf, std::size_t count) {
         return static_cast<long>(vyp_write_full(fd, buf, count));
     }},
    {"vyp_pwrite_full", VYP_CALL_PWRITE, true, true,
     [](int fd, char *buf, std::size_t count) {
         return static_cast<long>(vyp_pwrite_full(fd, buf, count, kPrefix));
     }},
};

// A whole buffer read and written, at the descriptor's position and at an
// offset, through the test seam: a read falls short only at the end of the
// file, an interrupted call is made again, a write that takes nothing is an
// I/O error rather than a loop without end, and a call that fails midway
// fails the whole with its own error number.
TEST(Platform, WholeBufferTransfers)
{
    const std::vector<transfer_case> reads = {
        {"whole", 40, 40, kAnyPiece, 0, 0, 0, 40, 0, 40},
        {"short at the end of the file", 25, 40, kAnyPiece, 0, 0, 0, 25, 0, 25},
        {"nothing left", 0, 40, kAnyPiece, 0, 0, 0, 0, 0, 0},
        {"in pieces", 40, 40, 7, 0, 0, 0, 40, 0, 40},
        {"in pieces, short at the end", 30, 40, 7, 0, 0, 0, 30, 0, 30},
        {"interrupted twice", 40, 40, 7, EINTR, 1, 2, 40, 0, 40},
        {"failing midway", 40, 40, 7, EIO, 2, 1, -1, EIO, 0},
    };
    const std::vector<transfer_case> writes = {
        {"whole", 0, 40, kAnyPiece, 0, 0, 0, 0, 0, 40},
        {"in pieces", 0, 40, 7, 0, 0, 0, 0, 0, 40},
        {"interrupted twice", 0, 40, 7, EINTR, 1, 2, 0, 0, 40},
        {"taking nothing", 0, 40, 0, 0, 0, 0, -1, EIO, 0},
        {"failing midway", 0, 40, 7, ENOSPC, 2, 1, -1, ENOSPC, 14},
    };
    test_home home(false);
    const std::string path = home.root() + vytest::native("/transfer");
    const std::string prefix(kPrefix, 'o');
    std::string data(40, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    for (const transfer_form &form : kTransferForms) {
        for (const transfer_case &c : form.writes ? writes : reads) {
            SCOPED_TRACE(std::string(form.name) + ", " + c.what);
            vytest::write_file(path, prefix + (form.writes ? "" : data.substr(0, c.file_size)));
            int fd = vyp_open(path.c_str(), VYP_O_RDWR, 0);
            ASSERT_GE(fd, 0);
            char skipped[kPrefix];
            if (!form.positional) {
                ASSERT_EQ(vyp_read(fd, skipped, kPrefix), static_cast<long>(kPrefix));
            }
            std::string buf = form.writes ? data : std::string(c.count, '\0');
            if (c.piece != kAnyPiece)
                vyp_fault_short(form.call, c.piece, 0, 1000);
            if (c.err != 0)
                vyp_fault_set(form.call, c.err, c.err_skip, c.err_times);
            errno = 0;
            long rc = form.run(fd, buf.data(), c.count);
            int err = errno;
            vyp_fault_clear();
            vyp_close(fd);
            EXPECT_EQ(rc, c.result);
            if (rc < 0) {
                EXPECT_EQ(err, c.result_err);
            }
            if (form.writes) {
                EXPECT_EQ(vytest::read_file(path), prefix + data.substr(0, c.moved));
            } else {
                EXPECT_EQ(buf.substr(0, c.moved), data.substr(0, c.moved));
            }
        }
    }
}

} // namespace
