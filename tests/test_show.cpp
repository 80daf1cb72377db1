// The report of "-d", "-exd" and "-mcd", byte for byte, on a default record,
// on a record whose every field differs, and on records with edge values.

#include "home.h"
#include "process.h"
#include "setcnf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using setcnf::sys_config;
using vytest::record;
using vytest::test_home;

namespace {

// Gives the word every yes/no line of the expected report ends with; the YN lines pass it the
// result of comparing the whole field with 0.
std::string yes_no(bool v) { return v ? "yes" : "no"; }

// A text field up to its NUL, never past its width; "-" when empty.
std::string text(const char *field, std::size_t width)
{
    // Counts at most width bytes, so a field with no NUL inside its width is shown whole and never
    // runs on into the next field. An example is the 64 'u' bytes of unit_ids[0] before "SECOND".
    std::size_t n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    // A field whose first byte is NUL shows "-" even when bytes after it are set; "\0hidden" in
    // unit_ids[0] therefore reads "-".
    return n == 0 ? "-" : std::string(field, n);
}

std::string locale_name(int32_t code)
{
    static const char *const names[] = {"NONE",     "SJIS",     "EUC",       "UNICODE", "SJISMS",
                                        "R37",      "KPT_LOWER", "KPT_KANA", "KPT_ASCII", "UTF8"};
    // Codes 0 to 9 index the table, so 9 gives "UTF8". Any other code gives "NONE", whether it is
    // 10, -1, INT32_MIN or 0x101.
    return code >= 0 && code <= 9 ? names[code] : "NONE";
}

// One report line as the test expects it: the label, with its padding and colon, followed directly
// by the value, which is computed from the record.
struct line {
    const char *label;
    std::string (*value)(const sys_config &);
};

// Prints the field in decimal through std::to_string, so an int8_t field is promoted to int and a
// stored 0xFF reads "-1", not a character.
#define N(field) [](const sys_config &c) { return std::to_string(c.field); }
// Compares the field as a whole with 0, so a 32-bit flag of 0x1000000 reads "yes" even though its
// low byte is 0.
#define YN(field) [](const sys_config &c) { return yes_no(c.field != 0); }

// The order of this table is the order of the lines after the header; its 43 entries plus the
// header give the 44 newlines counted in the default test.
const line kMain[] = {
    {"    maximum channel       [static] :", N(max_channel_static)},
    {"    maximum channel      [dynamic] :", N(max_channel_dynamic)},
    {"    maximum process      [dynamic] :", N(max_process)},
    {"    maximum connection   [dynamic] :", N(max_connection)},
    {"    locale               [dynamic] :", [](const sys_config &c) { return locale_name(c.locale_code); }},
    {"    initial event data             :", N(init_event_data)},
    {"    maximum event data             :", N(max_event_data)},
    {"    life time                (sec) :", N(life_time)},
    {"    wait time                (sec) :", N(wait_time)},
    {"    detective time           (sec) :", N(detective_time)},
    {"    initial send thread     (push) :", N(init_send_thread)},
    {"    maximum send thread     (push) :", N(max_send_thread)},
    {"    initial connection  [consumer] :", N(consumer_init_conn)},
    {"    extra   connection  [consumer] :", N(consumer_extra_conn)},
    {"    extra   number      [consumer] :", N(consumer_extra_num)},
    {"    initial connection  [supplier] :", N(supplier_init_conn)},
    {"    extra   connection  [supplier] :", N(supplier_extra_conn)},
    {"    extra   number      [supplier] :", N(supplier_extra_num)},
    {"    call disconnect method         :", YN(call_disconnect)},
    {"    oneway mode             (push) :", YN(oneway_mode)},
    {"    check send status       (push) :", YN(check_send_status)},
    {"    logging file size     (Kbytes) :", N(log_file_size)},
    {"    logging level                  :", N(log_level)},
    {"    logging dump size      (bytes) :", N(log_dump_size)},
    {"    auto disconnect mode [dynamic] :", YN(auto_disconnect)},
    {"    ssl mode             [dynamic] :", YN(ssl_mode)},
    {"    standard unit id               :", [](const sys_config &c) { return text(c.unit_ids[0], 64); }},
    {"    global tran max                :", N(global_tran_max)},
    {"    local tran timeout       (sec) :", N(local_tran_timeout)},
    {"    2pc   tran timeout       (sec) :", N(twopc_tran_timeout)},
    {"    recovery retry time      (sec) :", N(recovery_retry_time)},
    {"    recovery retry max             :", N(recovery_retry_max)},
    {"    life time (persistent)   (sec) :", N(persistent_life_time)},
    {"    check consumer connection      :", YN(check_consumer_conn)},
    {"    data cache number              :", N(data_cache_num)},
    {"    VY path on shared disk(cluster):", [](const sys_config &c) { return text(c.shared_disk_path, 257); }},
    {"    wait mode (cluster)            :", YN(cluster_wait_mode)},
    {"    threshold event data ratio  (%):", N(threshold_ratio)},
    {"    safety event data ratio     (%):", N(safety_ratio)},
    {"    EventChannel blockade level    :", N(blockade_level)},
    {"    unblockade event data ratio (%):", N(unblock_ratio)},
    {"    EventChannel automatic start   :", YN(auto_start)},
    {"    Point-To-Point model stop mode :", YN(ptp_stop_mode)},
};

// Its 9 entries follow a blank line, which gives the 44 + 1 + 9 newlines expected when the
// extended block is shown.
const line kExtended[] = {
    {"    initial channel(all) [dynamic] :", N(init_channel_all)},
    {"    initial channel      [dynamic] :", N(init_channel)},
    {"    extra   channel      [dynamic] :", N(extra_channel)},
    {"    extra   channel num  [dynamic] :", N(extra_channel_num)},
    {"    initial receive thread queue   :", N(init_recv_thread_queue)},
    {"    maximum receive thread         :", N(max_recv_thread)},
    {"    send thread group factor(push) :", N(send_thread_group)},
    {"    recv thread group factor(push) :", N(recv_thread_group)},
    {"    tran edmax over mode           :", YN(tran_edmax_over)},
};

const line kDeletion = {"    deletion pre exit function     :", YN(deletion_pre_exit)};

#undef N
#undef YN

// Builds the report in a fixed order: header, main lines, then the blank line and the extended
// block, then the deletion line. With both flags set, the deletion line comes last, as the direct
// conf_show test checks.
std::string expected_report(const sys_config &c, bool extended, bool deletion)
{
    std::string s = "Velmora -Configuration file information-\n";
    for (const line &l : kMain)
        s += std::string(l.label) + l.value(c) + "\n";
    if (extended) {
        s += "\n";
        for (const line &l : kExtended)
            s += std::string(l.label) + l.value(c) + "\n";
    }
    if (deletion)
        s += std::string(kDeletion.label) + kDeletion.value(c) + "\n";
    return s;
}

struct variant {
    std::vector<std::string> args;
    bool extended;
    bool deletion;
};

// Where -exd and -mcd are both given, only the block of the first one is expected. The line
// holding -s, -schmax 5 and -bogus is expected to succeed with the extended report.
const variant kVariants[] = {
    {{"-d"}, false, false},
    {{"-exd"}, true, false},
    {{"-mcd"}, false, true},
    {{"-exd", "-mcd"}, true, false},
    {{"-mcd", "-exd"}, false, true},
    {{"-s", "-schmax", "5", "-exd", "-bogus"}, true, false},
};

// Every shown value of the record in every report variant, byte for byte.
void expect_reports(const test_home &home, const record &rec, const std::string &what)
{
    // The file is written once, and every variant reads that same file.
    home.write_config(rec);
    for (const variant &v : kVariants) {
        auto r = home.run(v.args);
        // Failures are labelled by the first argument only, so the two variants with both -exd and
        // -mcd are told apart by which of them comes first.
        EXPECT_EQ(r.rc, 0) << what << " " << v.args[0];
        EXPECT_EQ(r.out, expected_report(vytest::as_config(rec), v.extended, v.deletion))
            << what << " " << v.args[0];
        EXPECT_EQ(r.err, "") << what;
        EXPECT_TRUE(r.trace.empty()) << what;
    }
    // Checked after all six runs, so any report variant that rewrote the file fails here.
    EXPECT_TRUE(home.read_config() == rec) << what << ": the report changed the file";
}

// One line of the report as it must read.
bool has_line(const std::string &report, const std::string &line)
{
    // Requires a newline on both sides, so only a whole line matches: ":-1" does not match
    // ":-128". The header, which has no newline before it, can never match.
    return report.find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST(Show, DefaultRecordHasTheHeaderAnd43LinesThenTheBlocks)
{
    test_home home;
    home.install_extension();
    expect_reports(home, vytest::default_record(), "default");

    auto shown = home.run({"-d"});
    // The 44 newlines are the header plus one per kMain entry, with no extended or deletion line.
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 44);
    EXPECT_TRUE(has_line(shown.out, "    maximum channel       [static] :50"));
    EXPECT_TRUE(has_line(shown.out, "    standard unit id               :-"));
    EXPECT_TRUE(has_line(shown.out, "    VY path on shared disk(cluster):-"));
    EXPECT_TRUE(has_line(shown.out, "    locale               [dynamic] :NONE"));
    auto both = home.run({"-exd", "-mcd"});
    // The combined run must begin with the whole -d report followed by the blank line that opens
    // the extended block.
    EXPECT_EQ(both.out.substr(0, shown.out.size() + 1), shown.out + "\n");
    EXPECT_EQ(std::count(both.out.begin(), both.out.end(), '\n'), 44 + 1 + 9);
    auto deletion = home.run({"-mcd"});
    // The default record holds 0 in deletion_pre_exit, so -mcd adds only a "no" line.
    EXPECT_EQ(deletion.out, shown.out + "    deletion pre exit function     :no\n");
}

// A record in which no two shown fields hold the same value: a line that
// shows the wrong field cannot pass.
TEST(Show, EveryLineShowsItsOwnField)
{
    test_home home;
    home.install_extension();
    record rec = vytest::default_record();
    // Byte i becomes (i * 37 + 11) mod 256; for example, i = 8 gives 307 - 256 = 51 and i = 9
    // gives 88.
    auto pattern = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            rec[i] = static_cast<unsigned char>(i * 37 + 11);
    };
    // Bytes below 8 keep their default values. The three ranges skip from unit_ids up to
    // persistent_life_time, and from shared_disk_path up to cluster_wait_mode, so no pattern byte
    // lands in the text fields filled below.
    pattern(8, offsetof(sys_config, unit_ids));
    pattern(offsetof(sys_config, persistent_life_time), offsetof(sys_config, shared_disk_path));
    pattern(offsetof(sys_config, cluster_wait_mode), setcnf::kRecordSize);
    sys_config &c = vytest::as_config(rec);
    // Only entry 0 is shown, so "UNIT-ONE" in entry 1 checks that the report reads no other entry.
    std::strcpy(c.unit_ids[0], "UNIT-ZERO");
    std::strcpy(c.unit_ids[1], "UNIT-ONE");
    std::strcpy(c.shared_disk_path, "/mnt/shared");
    // Set to 0 so that these yes/no lines read "no" whatever the pattern would have put there.
    c.call_disconnect = 0;
    c.auto_start = 0;
    c.tran_edmax_over = 0;
    expect_reports(home, rec, "pattern");
}

namespace {

// The change is applied to a fresh default record. Each entry of lines must appear whole in the
// -exd output joined with the -mcd output.
struct edge {
    std::string name;
    std::function<void(sys_config &)> change;
    std::vector<std::string> lines; // as they must read, in -exd or -mcd
};

// Numbers at and beyond the ends of their range.
std::vector<edge> number_edges()
{
    return {
        {"negative and extreme numbers",
         [](sys_config &c) {
             // Negative and extreme 32-bit values must print with their sign and full width, such
             // as INT32_MIN as -2147483648.
             c.max_channel_static = -5;
             c.max_process = INT32_MIN;
             c.data_cache_num = INT32_MAX;
             c.persistent_life_time = -1;
             c.init_channel_all = -2147483647;
         },
         {"    maximum channel       [static] :-5", "    maximum process      [dynamic] :-2147483648",
          "    data cache number              :2147483647",
          "    life time (persistent)   (sec) :-1",
          "    initial channel(all) [dynamic] :-2147483647"}},
        {"blockade level 0xFF", [](sys_config &c) { c.blockade_level = static_cast<int8_t>(0xFF); },
         {"    EventChannel blockade level    :-1"}},
        {"blockade level 0x80", [](sys_config &c) { c.blockade_level = static_cast<int8_t>(0x80); },
         {"    EventChannel blockade level    :-128"}},
        {"blockade level 2", [](sys_config &c) { c.blockade_level = 2; },
         {"    EventChannel blockade level    :2"}},
    };
}

// Yes/no fields: any value but 0 is yes, whatever the bytes around it.
std::vector<edge> yes_no_edges()
{
    return {
        {"8-bit yes/no fields holding 0xFF",
         [](sys_config &c) {
             // The chained assignment stores 0xFF, which is -1 as int8_t, in all six 8-bit flags,
             // and each must read "yes".
             c.check_consumer_conn = c.cluster_wait_mode = c.auto_start = c.ptp_stop_mode =
                 c.tran_edmax_over = c.deletion_pre_exit = static_cast<int8_t>(0xFF);
         },
         {"    check consumer connection      :yes", "    wait mode (cluster)            :yes",
          "    EventChannel automatic start   :yes", "    Point-To-Point model stop mode :yes",
          "    tran edmax over mode           :yes", "    deletion pre exit function     :yes"}},
        {"8-bit yes/no fields at 0 beside nonzero bytes",
         [](sys_config &c) {
             // The neighbouring fields are nonzero while the flags stay 0, so a line that read
             // more than its own byte would wrongly show "yes".
             c.retained_flag_c = 1;
             c.auto_start = 0;
             c.twopc_tran_timeout = 0x01010101;
             c.deletion_pre_exit = 1;
             c.ptp_stop_mode = 0;
             c.threshold_ratio = -1;
             c.tran_edmax_over = 0;
             c.reserved_d[0] = 1;
         },
         {"    EventChannel automatic start   :no", "    Point-To-Point model stop mode :no",
          "    tran edmax over mode           :no", "    deletion pre exit function     :yes"}},
        {"32-bit yes/no fields nonzero only in a high byte",
         [](sys_config &c) {
             // Each value is nonzero in one byte only, and 0x100, 0x10000 and 0x1000000 have a
             // zero low byte; all must still read "yes".
             c.call_disconnect = 2;
             c.oneway_mode = INT32_MIN;
             c.check_send_status = 0x100;
             c.auto_disconnect = 0x10000;
             c.ssl_mode = 0x1000000;
         },
         {"    call disconnect method         :yes", "    oneway mode             (push) :yes",
          "    check send status       (push) :yes", "    auto disconnect mode [dynamic] :yes",
          "    ssl mode             [dynamic] :yes"}},
    };
}

// Texts: the unit ids and the shared-disk path, filling their fields or
// ended early.
std::vector<edge> text_edges()
{
    return {
        {"unit id of 64 characters before a second entry",
         [](sys_config &c) {
             // No NUL within the 64 bytes; the width limit in text stops the line before "SECOND"
             // in the next entry.
             std::memset(c.unit_ids[0], 'u', 64);
             std::strcpy(c.unit_ids[1], "SECOND");
         },
         {"    standard unit id               :" + std::string(64, 'u')}},
        {"empty first unit id before set entries",
         [](sys_config &c) {
             // Writes from byte 1 on, leaving the first byte NUL, so entry 0 counts as empty even
             // with later entries set.
             std::strcpy(c.unit_ids[0] + 1, "hidden");
             std::strcpy(c.unit_ids[1], "unit1");
             std::strcpy(c.unit_ids[1023], "last");
         },
         {"    standard unit id               :-"}},
        {"unit id with bytes after its terminator",
         [](sys_config &c) {
             // The 7 bytes copied include the embedded NUL, so only "abc" is shown.
             std::memcpy(c.unit_ids[0], "abc\0def", 7);
         },
         {"    standard unit id               :abc"}},
        {"shared-disk path filling its 257 bytes",
         [](sys_config &c) {
             // Fills all 257 bytes with no NUL. The nonzero 'W' that follows must read "yes"
             // without being joined to the path.
             std::memset(c.shared_disk_path, 'p', 257);
             c.cluster_wait_mode = 'W';
             c.check_consumer_conn = 'C';
         },
         {"    VY path on shared disk(cluster):" + std::string(257, 'p'),
          "    wait mode (cluster)            :yes"}},
        {"shared-disk path with bytes after its terminator",
         [](sys_config &c) { std::memcpy(c.shared_disk_path, "/mnt/a\0junk", 11); },
         {"    VY path on shared disk(cluster):/mnt/a"}},
    };
}

// Every locale code by its name, and codes that name none.
std::vector<edge> locale_edges()
{
    std::vector<edge> e;
    const char *names[] = {"NONE", "SJIS",     "EUC",      "UNICODE",   "SJISMS",
                           "R37",  "KPT_LOWER", "KPT_KANA", "KPT_ASCII", "UTF8"};
    auto locale = [&](int32_t code, const std::string &name) {
        // The lambda captures code by value, because the edge outlives this call.
        e.push_back({"locale " + std::to_string(code), [code](sys_config &c) { c.locale_code = code; },
                     {"    locale               [dynamic] :" + name}});
    };
    // Codes 0 to 9 expect their own names; the four calls after the loop expect "NONE".
    for (int32_t code = 0; code <= 9; ++code)
        locale(code, names[code]);
    locale(10, "NONE");
    locale(-1, "NONE");
    locale(INT32_MIN, "NONE");
    locale(0x101, "NONE");
    return e;
}

std::vector<edge> edges()
{
    std::vector<edge> e;
    // The groups are joined in order into one list, so EdgeValues runs them in that order.
    for (const std::vector<edge> &part : {number_edges(), yes_no_edges(), text_edges(), locale_edges()})
        e.insert(e.end(), part.begin(), part.end());
    return e;
}

} // namespace

TEST(Show, EdgeValues)
{
    test_home home;
    home.install_extension();
    for (const edge &e : edges()) {
        // Each edge starts from a fresh default record, so no change carries over into the next
        // case.
        record rec = vytest::default_record();
        e.change(vytest::as_config(rec));
        expect_reports(home, rec, e.name);
        // Runs after expect_reports has written this record. The main lines appear in both
        // outputs, so a line of any block can be found.
        std::string both = home.run({"-exd"}).out + home.run({"-mcd"}).out;
        for (const std::string &l : e.lines)
            EXPECT_TRUE(has_line(both, l)) << e.name << ": missing line\n" << l;
    }
}

// Both counters raised at once (no command line does it): the extended
// block, then the deletion line last.
TEST(Show, DeletionLineComesAfterTheExtendedBlock)
{
    record rec = vytest::default_record();
    vytest::as_config(rec).deletion_pre_exit = 1;
    // Starts from a zeroed request. It then raises both display counters, which no command line
    // does, with the deletion counter above the extended one.
    setcnf::request_state req{};
    req.extended_display = 1;
    req.deletion_display = 2;
    std::string out, err;
    {
        vytest::capture_std capture;
        EXPECT_EQ(setcnf::conf_show(req, vytest::as_config(rec)), 0);
        // Finishing inside the block ensures the captured output has been taken before capture is
        // destroyed.
        capture.finish(out, err);
    }
    EXPECT_EQ(out, expected_report(vytest::as_config(rec), true, true));
    // The 41 bytes are the newline ending the last extended line, the 36-byte label, "yes" and the
    // final newline. This shows the deletion line directly follows the extended block.
    EXPECT_EQ(out.substr(out.size() - 41), "\n    deletion pre exit function     :yes\n");
}

// The built program writes the same bytes as the library call.
TEST(Show, ProgramPrintsTheSameReport)
{
    test_home home;
    home.install_extension();
    for (const variant &v : kVariants) {
        auto in_process = home.run(v.args);
        // The same arguments are run through the built binary, whose output must match the
        // in-process run byte for byte.
        auto program = home.run_program(v.args);
        // The program's standard error is printed when the exit status is not 0.
        EXPECT_EQ(program.rc, 0) << program.err;
        EXPECT_EQ(program.out, in_process.out) << v.args[0];
    }
}
