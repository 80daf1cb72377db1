// The documented facts of the value options, typed out once more by hand
// from the README's option table and from the report, and held against the
// option table and against the command itself.  Expectations taken from the
// table under test cannot catch a slip in it: these can.  An option that
// stores its value into another option's field shows here as well, since
// every option is given a value that no other line of the report holds.

#include "fields.h"
#include "home.h"
#include "options.h"
#include "sys_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using setcnf::sys_config;
using vytest::test_home;

namespace {

// When a change reaches the running service (the README's "class").
enum class when { at_once, next_start, file_only };
// Where the option's line stands in the report: the main block, the block
// that -exd adds, or the line that -mcd adds.
enum class block { main, extended, deletion };

struct fact {
    const char *name;
    const char *field; // the record field, by its name in sys_config.h
    std::size_t offset;
    std::size_t width;
    bool yes_no;
    int32_t min, max; // yes/no: 0 (no) and 1 (yes)
    when cls;
    const char *label; // the report line's 36 characters before the value
    block where;
    const char *after_reset; // what the report shows after a reset
};

// The field's name, and where it lies in the record layout.
#define FIELD(f) #f, offsetof(sys_config, f), sizeof(sys_config::f)
#define NUMBER(lo, hi) false, lo, hi
#define YES_NO true, 0, 1

constexpr when once = when::at_once;
constexpr when next = when::next_start;
constexpr when file = when::file_only;
constexpr block M = block::main;
constexpr block X = block::extended;
constexpr block D = block::deletion;

// In the order of the README's table.
const fact kFacts[] = {
    {"-schmax", FIELD(max_channel_static), NUMBER(1, 10000), next,
     "    maximum channel       [static] :", M, "50"},
    {"-dchinit", FIELD(init_channel_all), NUMBER(1, 10000), file,
     "    initial channel(all) [dynamic] :", X, "50"},
    {"-dchmax", FIELD(max_channel_dynamic), NUMBER(1, 10000), next,
     "    maximum channel      [dynamic] :", M, "50"},
    {"-edinit", FIELD(init_event_data), NUMBER(1, 10000), once,
     "    initial event data             :", M, "1000"},
    {"-edmax", FIELD(max_event_data), NUMBER(1, 10000000), once,
     "    maximum event data             :", M, "3000"},
    {"-ltime", FIELD(life_time), NUMBER(0, 1000000), once,
     "    life time                (sec) :", M, "0"},
    {"-wtime", FIELD(wait_time), NUMBER(0, 1000000), once,
     "    wait time                (sec) :", M, "40"},
    {"-dtime", FIELD(detective_time), NUMBER(1, 600), once,
     "    detective time           (sec) :", M, "5"},
    {"-rthque", FIELD(init_recv_thread_queue), NUMBER(1, 10000), file,
     "    initial receive thread queue   :", X, "100"},
    {"-rthmax", FIELD(max_recv_thread), NUMBER(1, 100), file,
     "    maximum receive thread         :", X, "1"},
    {"-sthinit", FIELD(init_send_thread), NUMBER(1, 100), once,
     "    initial send thread     (push) :", M, "4"},
    {"-sthmax", FIELD(max_send_thread), NUMBER(1, 100), once,
     "    maximum send thread     (push) :", M, "100"},
    {"-coninit", FIELD(consumer_init_conn), NUMBER(1, 1000), once,
     "    initial connection  [consumer] :", M, "50"},
    {"-conext", FIELD(consumer_extra_conn), NUMBER(1, 1000), once,
     "    extra   connection  [consumer] :", M, "50"},
    {"-conenum", FIELD(consumer_extra_num), NUMBER(1, 100), once,
     "    extra   number      [consumer] :", M, "100"},
    {"-supinit", FIELD(supplier_init_conn), NUMBER(1, 1000), once,
     "    initial connection  [supplier] :", M, "50"},
    {"-supext", FIELD(supplier_extra_conn), NUMBER(1, 1000), once,
     "    extra   connection  [supplier] :", M, "50"},
    {"-supenum", FIELD(supplier_extra_num), NUMBER(1, 100), once,
     "    extra   number      [supplier] :", M, "100"},
    {"-chinit", FIELD(init_channel), NUMBER(1, 1000), file,
     "    initial channel      [dynamic] :", X, "50"},
    {"-chext", FIELD(extra_channel), NUMBER(1, 1000), file,
     "    extra   channel      [dynamic] :", X, "50"},
    {"-chenum", FIELD(extra_channel_num), NUMBER(1, 100), file,
     "    extra   channel num  [dynamic] :", X, "100"},
    {"-sthgrp", FIELD(send_thread_group), NUMBER(1, 100), file,
     "    send thread group factor(push) :", X, "10"},
    {"-rthgrp", FIELD(recv_thread_group), NUMBER(1, 100), file,
     "    recv thread group factor(push) :", X, "10"},
    {"-discon", FIELD(call_disconnect), YES_NO, once,
     "    call disconnect method         :", M, "yes"},
    {"-chksend", FIELD(check_send_status), YES_NO, once,
     "    check send status       (push) :", M, "yes"},
    {"-logsize", FIELD(log_file_size), NUMBER(1, 512000), next,
     "    logging file size     (Kbytes) :", M, "1024"},
    {"-loglevel", FIELD(log_level), NUMBER(1, 3), next,
     "    logging level                  :", M, "1"},
    {"-logdump", FIELD(log_dump_size), NUMBER(1, 512), next,
     "    logging dump size      (bytes) :", M, "256"},
    {"-oneway", FIELD(oneway_mode), YES_NO, once,
     "    oneway mode             (push) :", M, "no"},
    {"-gtrnmax", FIELD(global_tran_max), NUMBER(1, 1024), next,
     "    global tran max                :", M, "256"},
    {"-ltrntime", FIELD(local_tran_timeout), NUMBER(1, 1000000), once,
     "    local tran timeout       (sec) :", M, "300"},
    {"-2pctime", FIELD(twopc_tran_timeout), NUMBER(1, 20000), next,
     "    2pc   tran timeout       (sec) :", M, "60"},
    {"-retrytime", FIELD(recovery_retry_time), NUMBER(1, 1000), next,
     "    recovery retry time      (sec) :", M, "30"},
    {"-retrymax", FIELD(recovery_retry_max), NUMBER(1, 100), next,
     "    recovery retry max             :", M, "60"},
    {"-dcache", FIELD(data_cache_num), NUMBER(1, 10000000), once,
     "    data cache number              :", M, "10000000"},
    {"-pltime", FIELD(persistent_life_time), NUMBER(0, 2000000000), once,
     "    life time (persistent)   (sec) :", M, "0"},
    {"-chkcon", FIELD(check_consumer_conn), YES_NO, once,
     "    check consumer connection      :", M, "no"},
    {"-autostart", FIELD(auto_start), YES_NO, file,
     "    EventChannel automatic start   :", M, "yes"},
    {"-threshold", FIELD(threshold_ratio), NUMBER(0, 100), once,
     "    threshold event data ratio  (%):", M, "0"},
    {"-safety", FIELD(safety_ratio), NUMBER(0, 99), once,
     "    safety event data ratio     (%):", M, "0"},
    {"-unblock", FIELD(unblock_ratio), NUMBER(0, 99), once,
     "    unblockade event data ratio (%):", M, "0"},
    {"-blockade", FIELD(blockade_level), NUMBER(0, 2), once,
     "    EventChannel blockade level    :", M, "0"},
    {"-coled", FIELD(deletion_pre_exit), YES_NO, once,
     "    deletion pre exit function     :", D, "no"},
    {"-ptpstop", FIELD(ptp_stop_mode), YES_NO, once,
     "    Point-To-Point model stop mode :", M, "yes"},
    {"-ltrnedmaxover", FIELD(tran_edmax_over), YES_NO, once,
     "    tran edmax over mode           :", X, "no"},
};

#undef FIELD
#undef NUMBER
#undef YES_NO

// The report lines that no option sets, as a reset leaves them.
const std::pair<const char *, const char *> kOtherLines[] = {
    {"    maximum process      [dynamic] :", "2"},
    {"    maximum connection   [dynamic] :", "16"},
    {"    locale               [dynamic] :", "NONE"},
    {"    auto disconnect mode [dynamic] :", "no"},
    {"    ssl mode             [dynamic] :", "no"},
    {"    standard unit id               :", "-"},
    {"    VY path on shared disk(cluster):", "-"},
    {"    wait mode (cluster)            :", "no"},
};

// One value for each option, all in one command line: inside its range,
// kept by the paired rules (-edmax over -edinit, -sthmax over -sthinit,
// -safety below -threshold), not what a reset gives it, and, for a number,
// held by no other line of the report once they are all set; a yes/no
// option is turned away from what a reset gives it.
const std::pair<const char *, const char *> kDistinct[] = {
    {"-schmax", "9001"},        {"-dchinit", "9002"},      {"-dchmax", "9003"},
    {"-edinit", "9004"},        {"-edmax", "9000005"},     {"-ltime", "900006"},
    {"-wtime", "900007"},       {"-dtime", "508"},         {"-rthque", "9009"},
    {"-rthmax", "11"},          {"-sthinit", "12"},        {"-sthmax", "13"},
    {"-coninit", "914"},        {"-conext", "915"},        {"-conenum", "17"},
    {"-supinit", "918"},        {"-supext", "919"},        {"-supenum", "21"},
    {"-chinit", "922"},         {"-chext", "923"},         {"-chenum", "24"},
    {"-sthgrp", "25"},          {"-rthgrp", "26"},         {"-discon", "no"},
    {"-chksend", "no"},         {"-logsize", "500027"},    {"-loglevel", "3"},
    {"-logdump", "429"},        {"-oneway", "yes"},        {"-gtrnmax", "1013"},
    {"-ltrntime", "900033"},    {"-2pctime", "19034"},     {"-retrytime", "935"},
    {"-retrymax", "36"},        {"-dcache", "9000037"},    {"-pltime", "1900000038"},
    {"-chkcon", "yes"},         {"-autostart", "no"},      {"-threshold", "89"},
    {"-safety", "43"},          {"-unblock", "47"},        {"-blockade", "1"},
    {"-coled", "yes"},          {"-ptpstop", "no"},        {"-ltrnedmaxover", "yes"},
};

const char *class_name(when c)
{
    return c == when::at_once ? "at once" : c == when::next_start ? "next start" : "file only";
}

when class_of(setcnf::apply_class c)
{
    return c == setcnf::apply_class::live      ? when::at_once
           : c == setcnf::apply_class::restart ? when::next_start
                                               : when::file_only;
}

block block_of(setcnf::report_block b)
{
    return b == setcnf::report_block::main       ? block::main
           : b == setcnf::report_block::extended ? block::extended
                                                 : block::deletion;
}

// The report's lines as label -> value: the 36 characters before the value.
using report_lines = std::map<std::string, std::string>;

void add_lines(report_lines &into, const std::string &report)
{
    for (const std::string &line : vytest::split_lines(report)) {
        if (line.size() < 36 || line.rfind("    ", 0) != 0)
            continue; // the header and the blank line before the extended block
        std::string label = line.substr(0, 36);
        std::string value = line.substr(36);
        auto [at, added] = into.emplace(label, value);
        EXPECT_TRUE(added || at->second == value) << "two values under one label:\n"
                                                  << label << at->second << "\n"
                                                  << line;
    }
}

// Every line of the longest reports: "-exd" (the main and the extended
// block) and "-mcd" (the main block and the deletion line).
report_lines every_line(const test_home &home)
{
    report_lines lines;
    for (const char *mode : {"-exd", "-mcd"}) {
        auto r = home.run({mode});
        EXPECT_EQ(r.rc, 0) << mode << ": " << r.err;
        add_lines(lines, r.out);
    }
    return lines;
}

// The lines a reset leaves, by the facts.
report_lines reset_lines()
{
    report_lines lines;
    for (const fact &f : kFacts)
        lines[f.label] = f.after_reset;
    for (const auto &[label, value] : kOtherLines)
        lines[label] = value;
    return lines;
}

// Which of the longest reports shows a line of this block.
const char *shown_by(block b) { return b == block::deletion ? "-mcd" : "-exd"; }

} // namespace

TEST(Facts, OptionTableHoldsTheDocumentedFacts)
{
    ASSERT_EQ(setcnf::kOptionCount, 45);
    ASSERT_EQ(std::size(kFacts), 45u);
    for (int i = 0; i < setcnf::kOptionCount; ++i) {
        const setcnf::option_def &row = setcnf::kOptions[i];
        const fact &f = kFacts[i];
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ", documented as " + f.name);
        EXPECT_STREQ(row.name, f.name);
        EXPECT_STREQ(row.field, f.field);
        EXPECT_EQ(row.offset, f.offset);
        EXPECT_EQ(row.ref.width(), f.width);
        EXPECT_EQ(row.kind == setcnf::value_kind::yesno, f.yes_no);
        EXPECT_EQ(row.min, f.min);
        EXPECT_EQ(row.max, f.max);
        EXPECT_EQ(class_name(class_of(row.cls)), std::string(class_name(f.cls)));
        EXPECT_STREQ(row.label, f.label);
        EXPECT_EQ(block_of(row.block), f.where);
    }
}

// Each row's field reference reaches the field the row names, and that
// field only: a value set through it into a record of 0xA5 bytes changes
// exactly the bytes of the row's field in the field table, and reads back.
// The name is what the documentation and the schema print; a reference to
// another member would put every value of the option somewhere else.
TEST(Facts, EachOptionReferenceSetsExactlyTheFieldItNames)
{
    for (const setcnf::option_def &row : setcnf::kOptions) {
        SCOPED_TRACE(std::string(row.name) + ", field " + row.field);
        const setcnf::field_def *named = nullptr;
        for (const setcnf::field_def &f : setcnf::kFields)
            if (std::string(f.name) == row.field)
                named = &f;
        ASSERT_NE(named, nullptr);
        for (int32_t value : {0, -1}) {
            vytest::record r(setcnf::kRecordSize, 0xA5);
            row.ref.set(vytest::as_config(r), value);
            EXPECT_EQ(row.ref.get(vytest::as_config(r)), value);
            std::size_t first = r.size(), last = 0, changed = 0;
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (r[i] == 0xA5)
                    continue;
                first = std::min(first, i);
                last = i;
                ++changed;
            }
            EXPECT_EQ(first, named->offset) << "value " << value;
            EXPECT_EQ(last + 1, named->offset + named->width) << "value " << value;
            EXPECT_EQ(changed, named->width) << "value " << value;
        }
    }
}

// The facts themselves: each label once, 36 characters, and the values of
// the one command line distinct and inside the documented ranges.
TEST(Facts, TypedFactsAreConsistent)
{
    std::set<std::string> labels;
    for (const fact &f : kFacts) {
        EXPECT_EQ(std::strlen(f.label), 36u) << f.name;
        EXPECT_TRUE(labels.insert(f.label).second) << f.name;
    }
    for (const auto &[label, value] : kOtherLines)
        EXPECT_TRUE(labels.insert(label).second) << label;

    ASSERT_EQ(std::size(kDistinct), std::size(kFacts));
    std::set<std::string> held; // the values of the report once all are set
    for (const auto &[label, value] : kOtherLines)
        held.insert(value);
    for (std::size_t i = 0; i < std::size(kFacts); ++i) {
        const fact &f = kFacts[i];
        const std::string value = kDistinct[i].second;
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(kDistinct[i].first, f.name);
        EXPECT_NE(value, f.after_reset);
        if (f.yes_no) {
            EXPECT_TRUE(value == "yes" || value == "no");
            continue;
        }
        long long v = std::stoll(value);
        EXPECT_GE(v, f.min);
        EXPECT_LE(v, f.max);
        EXPECT_TRUE(held.insert(value).second) << value << " is held by another line";
    }
}

// Every option set to its own value in one run: each value shows under its
// own option's label, and every other line keeps what the reset gave it.
TEST(Facts, EveryOptionShowsItsValueUnderItsOwnLabel)
{
    test_home home(false);
    home.install_extension(); // "-coled" and "-mcd" need it
    ASSERT_EQ(home.run({"-r"}).rc, 0);
    report_lines before = every_line(home);
    EXPECT_EQ(before, reset_lines());

    std::vector<std::string> args{"-s"};
    report_lines expected = reset_lines();
    for (std::size_t i = 0; i < std::size(kFacts); ++i) {
        args.insert(args.end(), {kDistinct[i].first, kDistinct[i].second});
        expected[kFacts[i].label] = kDistinct[i].second;
    }
    auto r = home.run(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.trace.empty());

    report_lines after = every_line(home);
    EXPECT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < std::size(kFacts); ++i) {
        const fact &f = kFacts[i];
        auto at = after.find(f.label);
        ASSERT_NE(at, after.end()) << f.name << ": no line \"" << f.label << "\" in "
                                   << shown_by(f.where);
        EXPECT_EQ(at->second, kDistinct[i].second) << f.name << " under \"" << f.label << "\"";
    }
    for (const auto &[label, value] : kOtherLines)
        EXPECT_EQ(after[label], value) << "\"" << label << "\", which no option sets";

    // Each block shows its own lines: the extended block only with -exd, the
    // deletion line only with -mcd.
    std::string plain = home.run({"-d"}).out;
    std::string extended = home.run({"-exd"}).out;
    std::string deletion = home.run({"-mcd"}).out;
    for (const fact &f : kFacts) {
        SCOPED_TRACE(f.name);
        const std::string line = "\n" + std::string(f.label);
        EXPECT_EQ(plain.find(line) != std::string::npos, f.where == block::main);
        EXPECT_EQ(extended.find(line) != std::string::npos, f.where != block::deletion);
        EXPECT_EQ(deletion.find(line) != std::string::npos, f.where != block::extended);
    }
}

// A yes/no option changes its own line and no other: the yes/no options
// cannot all hold distinct values, so each is turned alone.
TEST(Facts, EachYesNoOptionTurnsItsOwnLineOnly)
{
    test_home home(false);
    home.install_extension();
    for (const fact &f : kFacts) {
        if (!f.yes_no)
            continue;
        SCOPED_TRACE(f.name);
        ASSERT_EQ(home.run({"-r"}).rc, 0);
        const std::string turned = std::string(f.after_reset) == "yes" ? "no" : "yes";
        auto r = home.run({"-s", f.name, turned});
        ASSERT_EQ(r.rc, 0) << r.err;
        report_lines expected = reset_lines();
        expected[f.label] = turned;
        EXPECT_EQ(every_line(home), expected);
    }
}
