// options.h - the command line in two tables.
//
// kModes holds the ten options without a value that choose what a run does
// (-d, -r, -s, -f, ...); kOptions the 45 options that take a value.  Each
// row holds the whole life of its option: for a mode, what it chooses and
// the sites of its refusals; for a value option, its name, the record field
// its value ends up in, how the value is checked, the value a reset writes,
// what the running service makes of a change, the paired-value rule that
// follows it and its line in the report.  The value options stand in the
// order in which the value checks test them and the apply step merges them.
//
// Everything that knows an option reads these tables: the parser, the value
// checks, the apply step, the reset, the report, the usage texts, the manual
// page, the shell completions, the README table, the read-only companion
// vygetcnf (its listing, check, plans and --schema, through which the
// Ansible collection learns them) and the tests.  Adding an option is one
// row here and its field in sys_config.h.
#ifndef SETCNF_OPTIONS_H
#define SETCNF_OPTIONS_H

#include "fields.h"
#include "sys_config.h"
#include "vymsg_sites.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace setcnf {

enum conf_mode {
    MODE_SET = 1,
    MODE_RESET = 2,
    MODE_DISPLAY = 3,
    MODE_CLUSTER_SET = 4,
    MODE_CLUSTER_SET_WAIT = 5,
    MODE_CLUSTER_CLEAR = 6
};

// ---------------------------------------------------------------- modes

// What a mode option does when the parser meets it.
enum class mode_role : uint8_t {
    alone,   // must be the only argument; chooses its mode
    set,     // once, anywhere among value options; needs at least one argument more
    help,    // ends the parse; the caller puts the usage text
    display, // ends the parse wherever it stands, in display mode
    path,    // once, followed by the shared-disk path
    wait     // once, with -f; takes no value
};

struct mode_def {
    const char *name;
    mode_role role;
    conf_mode mode = MODE_SET; // what an alone, set or display option chooses
    // The sites of its refusals, each named by the condition it is put in
    // (none where the role cannot meet it):
    vysite::site not_alone_site = vysite::none;      // alone: 703, among other arguments
    vysite::site twice_site = vysite::none;          // set, path, wait: 702, given twice
    vysite::site nothing_to_set_site = vysite::none; // set: 704, the only argument
    vysite::site no_path_site = vysite::none;        // path: 706, no path after it
    vysite::site value_after_site = vysite::none;    // wait: 703, a value after it
    vysite::site no_extension_site = vysite::none;   // display: 311, no extension component
    // 705 naming this option at the end of the line: set, when none of -s,
    // -f and -w was given; path, when -w was given without it.
    vysite::site not_given_site = vysite::none;
    bool extended = false;        // raises the extended report and usage text
    bool deletion = false;        // raises the deletion line of the report
    bool needs_extension = false; // refused where the extension component is missing
    const char *operands = "";    // what follows it, for the usage text
    const char *summary = "";     // one line, for the usage text and completions
    const char *details = "";     // the manual page's paragraph
};

inline constexpr mode_def kModes[] = {
    {.name = "-d", .role = mode_role::alone, .mode = MODE_DISPLAY,
     .not_alone_site = vysite::display_not_alone,
     .summary = "show the configuration",
     .details = "Print the configuration as a report on standard output: a header line and one "
                "line per parameter. Must stand alone. The file must exist and be writable, "
                "although nothing is written."},
    {.name = "-exd", .role = mode_role::display, .mode = MODE_DISPLAY, .extended = true,
     .summary = "show the configuration with the extended block",
     .details = "Print the report with an extended block at its end (channels, receive "
                "threads, thread groups, edmax-over mode). Ends the command line wherever it "
                "stands: the arguments after it are not read."},
    {.name = "-mcd", .role = mode_role::display, .mode = MODE_DISPLAY,
     .no_extension_site = vysite::display_no_extension, .deletion = true, .needs_extension = true,
     .summary = "show the configuration with the deletion pre-exit line",
     .details = "Print the report with the deletion pre-exit line as its last line. Needs the "
                "extension component ($KW_HOME/bin/libvolkext.so); without it the command is "
                "refused with message 311. Ends the command line wherever it stands."},
    {.name = "-s", .role = mode_role::set, .mode = MODE_SET, .twice_site = vysite::set_twice,
     .nothing_to_set_site = vysite::set_nothing_to_set, .not_given_site = vysite::set_not_given,
     .operands = "option value ...", .summary = "set parameters",
     .details = "Set one or more parameters, each option at most once, in any order; -s may "
                "stand anywhere among them. Each value is checked against its range or its "
                "words (see OPTIONS). The file is written only when a value changed. While the "
                "service runs, a change that takes effect only at its next start is named in "
                "notice 723."},
    {.name = "-r", .role = mode_role::alone, .mode = MODE_RESET,
     .not_alone_site = vysite::reset_not_alone,
     .summary = "reset the configuration to the defaults",
     .details = "Reset the configuration to the default values. What no option sets is carried "
                "over from the old file: the number of processes and connections, the locale, "
                "the automatic disconnect and secure connection modes, a few retained flags, the "
                "unit ids and the cluster settings. The file need not exist, but its directory "
                "must. Must stand alone."},
    {.name = "-f", .role = mode_role::path, .twice_site = vysite::path_twice,
     .no_path_site = vysite::path_without_path, .not_given_site = vysite::path_not_given,
     .operands = "path [-w] [option value ...]",
     .summary = "set the shared-disk path of a cluster and make its tree",
     .details = "Set the path of the service tree on the shared disk of a cluster, at most 256 "
                "characters, and create the tree path/VY, path/VY/zlt, path/VY/etc, "
                "path/VY/etc/group and path/VY/etc/zlt under it; directories that exist already "
                "are kept. The path must exist and be writable; links in it are followed, but "
                "none below it: each level of the tree must be a real directory, and a symbolic "
                "link or a file there stops the command at that level (message 707) before "
                "anything is recorded. Options with values may follow, "
                "as after -s, and are set together with the path; -s itself cannot be combined "
                "with -f. Refused unless the service is stopped (message 11) and the "
                "configuration defines no unit ids (message 1138)."},
    {.name = "-w", .role = mode_role::wait, .twice_site = vysite::wait_twice,
     .value_after_site = vysite::wait_value_after,
     .summary = "with -f: set the wait mode, make no directory",
     .details = "With -f: set the wait mode of the cluster. The path is tested but no directory "
                "is created. A later -f without -w leaves the wait mode set; only -cr clears "
                "it."},
    {.name = "-cr", .role = mode_role::alone, .mode = MODE_CLUSTER_CLEAR,
     .not_alone_site = vysite::cluster_clear_not_alone,
     .summary = "clear the shared-disk path and the wait mode",
     .details = "Clear the shared-disk path and the wait mode. Directories on the shared disk "
                "are left alone. Must stand alone, and is refused under the same conditions as "
                "-f."},
    {.name = "-h", .role = mode_role::help, .summary = "print the usage text",
     .details = "Print the usage text on standard error. The exit status is 1."},
    {.name = "-exh", .role = mode_role::help, .extended = true,
     .summary = "print every option with its range",
     .details = "Print the usage text with every option, its range or words, and its class on "
                "standard error. The exit status is 1."},
};

inline constexpr int kModeCount = static_cast<int>(sizeof kModes / sizeof kModes[0]);

// ------------------------------------------------------- value options

enum class value_kind : uint8_t { number, yesno };

// What a changed value means to the running service.
enum class apply_class : uint8_t {
    live,    // also copied into the live configuration
    restart, // file only; named in the restart notice
    file     // file only, without a notice
};

// The rule that the apply step checks once a row has been merged; it ties
// the row's value to its partner's.
enum class pair_rule : uint8_t {
    none,
    at_least,     // the row's value (a maximum) stays at or above the partner's
    clears_at_0,  // the row's value 0 sets the partner to 0 as well
    stays_below   // the row's value needs the partner's above 0, and stays below it
};

struct pair_check {
    pair_rule rule = pair_rule::none;
    const char *partner = nullptr;
    // at_least: 721 when the partner was given, 722 when the row was.
    // stays_below: 722 when the partner was given, 724 when the row was,
    // 705 (missing) when the row was given while the partner is 0.
    vysite::site site_partner_given = vysite::none;
    vysite::site site_row_given = vysite::none;
    vysite::site site_missing = vysite::none;
};

// Where a value option's line stands in the report.
enum class report_block : uint8_t { main, extended, deletion };

struct option_def {
    const char *name;
    const char *field; // the record field, by its name in sys_config.h
    field_ref ref;     // the same field: the one way to its value
    uint32_t offset;   // its offset, for the documentation and the field table
    value_kind kind;
    int32_t min = 0;
    int32_t max = 1;
    int32_t reset;            // what a reset writes
    // yes/no: the site of 701 for a word not in the list
    vysite::site refusal_site = vysite::none;
    apply_class cls;
    pair_check pair = {};
    // not none: refused with 311 there without the extension component
    vysite::site extension_site = vysite::none;
    const char *unit = "";        // unit of a number
    const char *label;            // its line in the report, 36 characters
    report_block block = report_block::main;
    const char *summary; // what the parameter is, for the documentation
};

// The field part of a row: its name, its reference and its offset, all
// from the one member of sys_config.
#define SETCNF_FIELD(f) .field = #f, .ref = &sys_config::f, .offset = offsetof(sys_config, f)

inline constexpr option_def kOptions[] = {
    {.name = "-schmax", SETCNF_FIELD(max_channel_static), .kind = value_kind::number, .min = 1,
     .max = 10000, .reset = 50, .cls = apply_class::restart,
     .label = "    maximum channel       [static] :",
     .summary = "maximum number of event channels, static operation"},
    {.name = "-dchinit", SETCNF_FIELD(init_channel_all), .kind = value_kind::number, .min = 1,
     .max = 10000, .reset = 50, .cls = apply_class::file,
     .label = "    initial channel(all) [dynamic] :", .block = report_block::extended,
     .summary = "initial number of channels in all, dynamic operation"},
    {.name = "-dchmax", SETCNF_FIELD(max_channel_dynamic), .kind = value_kind::number, .min = 1,
     .max = 10000, .reset = 50, .cls = apply_class::restart,
     .label = "    maximum channel      [dynamic] :",
     .summary = "maximum number of event channels, dynamic operation"},
    {.name = "-edinit", SETCNF_FIELD(init_event_data), .kind = value_kind::number, .min = 1,
     .max = 10000, .reset = 1000, .cls = apply_class::live,
     .label = "    initial event data             :", .summary = "initial number of event data"},
    {.name = "-edmax", SETCNF_FIELD(max_event_data), .kind = value_kind::number, .min = 1,
     .max = 10000000, .reset = 3000, .cls = apply_class::live,
     .pair = {.rule = pair_rule::at_least, .partner = "-edinit",
              .site_partner_given = vysite::edmax_partner_given,
              .site_row_given = vysite::edmax_row_given},
     .label = "    maximum event data             :",
     .summary = "maximum number of event data; not below -edinit"},
    {.name = "-ltime", SETCNF_FIELD(life_time), .kind = value_kind::number, .min = 0,
     .max = 1000000, .reset = 0, .cls = apply_class::live, .unit = "seconds",
     .label = "    life time                (sec) :", .summary = "life time of event data"},
    {.name = "-wtime", SETCNF_FIELD(wait_time), .kind = value_kind::number, .min = 0,
     .max = 1000000, .reset = 40, .cls = apply_class::live, .unit = "seconds",
     .label = "    wait time                (sec) :", .summary = "wait time"},
    {.name = "-dtime", SETCNF_FIELD(detective_time), .kind = value_kind::number, .min = 1,
     .max = 600, .reset = 5, .cls = apply_class::live, .unit = "seconds",
     .label = "    detective time           (sec) :", .summary = "detection time"},
    {.name = "-rthque", SETCNF_FIELD(init_recv_thread_queue), .kind = value_kind::number,
     .min = 1, .max = 10000, .reset = 100, .cls = apply_class::file,
     .label = "    initial receive thread queue   :", .block = report_block::extended,
     .summary = "initial receive thread queue"},
    {.name = "-rthmax", SETCNF_FIELD(max_recv_thread), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 1, .cls = apply_class::file,
     .label = "    maximum receive thread         :", .block = report_block::extended,
     .summary = "maximum number of receive threads"},
    {.name = "-sthinit", SETCNF_FIELD(init_send_thread), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 4, .cls = apply_class::live,
     .label = "    initial send thread     (push) :",
     .summary = "initial number of send threads, push model"},
    {.name = "-sthmax", SETCNF_FIELD(max_send_thread), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 100, .cls = apply_class::live,
     .pair = {.rule = pair_rule::at_least, .partner = "-sthinit",
              .site_partner_given = vysite::sthmax_partner_given,
              .site_row_given = vysite::sthmax_row_given},
     .label = "    maximum send thread     (push) :",
     .summary = "maximum number of send threads, push model; not below -sthinit"},
    {.name = "-coninit", SETCNF_FIELD(consumer_init_conn), .kind = value_kind::number, .min = 1,
     .max = 1000, .reset = 50, .cls = apply_class::live,
     .label = "    initial connection  [consumer] :",
     .summary = "initial connections, consumer side"},
    {.name = "-conext", SETCNF_FIELD(consumer_extra_conn), .kind = value_kind::number, .min = 1,
     .max = 1000, .reset = 50, .cls = apply_class::live,
     .label = "    extra   connection  [consumer] :", .summary = "extra connections, consumer side"},
    {.name = "-conenum", SETCNF_FIELD(consumer_extra_num), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 100, .cls = apply_class::live,
     .label = "    extra   number      [consumer] :", .summary = "extra number, consumer side"},
    {.name = "-supinit", SETCNF_FIELD(supplier_init_conn), .kind = value_kind::number, .min = 1,
     .max = 1000, .reset = 50, .cls = apply_class::live,
     .label = "    initial connection  [supplier] :",
     .summary = "initial connections, supplier side"},
    {.name = "-supext", SETCNF_FIELD(supplier_extra_conn), .kind = value_kind::number, .min = 1,
     .max = 1000, .reset = 50, .cls = apply_class::live,
     .label = "    extra   connection  [supplier] :", .summary = "extra connections, supplier side"},
    {.name = "-supenum", SETCNF_FIELD(supplier_extra_num), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 100, .cls = apply_class::live,
     .label = "    extra   number      [supplier] :", .summary = "extra number, supplier side"},
    {.name = "-chinit", SETCNF_FIELD(init_channel), .kind = value_kind::number, .min = 1,
     .max = 1000, .reset = 50, .cls = apply_class::file,
     .label = "    initial channel      [dynamic] :", .block = report_block::extended,
     .summary = "initial channels, dynamic operation"},
    {.name = "-chext", SETCNF_FIELD(extra_channel), .kind = value_kind::number, .min = 1,
     .max = 1000, .reset = 50, .cls = apply_class::file,
     .label = "    extra   channel      [dynamic] :", .block = report_block::extended,
     .summary = "extra channels, dynamic operation"},
    {.name = "-chenum", SETCNF_FIELD(extra_channel_num), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 100, .cls = apply_class::file,
     .label = "    extra   channel num  [dynamic] :", .block = report_block::extended,
     .summary = "extra channel number, dynamic operation"},
    {.name = "-sthgrp", SETCNF_FIELD(send_thread_group), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 10, .cls = apply_class::file,
     .label = "    send thread group factor(push) :", .block = report_block::extended,
     .summary = "send thread group factor, push model"},
    {.name = "-rthgrp", SETCNF_FIELD(recv_thread_group), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 10, .cls = apply_class::file,
     .label = "    recv thread group factor(push) :", .block = report_block::extended,
     .summary = "receive thread group factor, push model"},
    {.name = "-discon", SETCNF_FIELD(call_disconnect), .kind = value_kind::yesno, .reset = 1,
     .refusal_site = vysite::discon_word, .cls = apply_class::live,
     .label = "    call disconnect method         :",
     .summary = "call the disconnect method"},
    {.name = "-chksend", SETCNF_FIELD(check_send_status), .kind = value_kind::yesno, .reset = 1,
     .refusal_site = vysite::yesno_word, .cls = apply_class::live,
     .label = "    check send status       (push) :",
     .summary = "check the send status, push model"},
    {.name = "-logsize", SETCNF_FIELD(log_file_size), .kind = value_kind::number, .min = 1,
     .max = 512000, .reset = 1024, .cls = apply_class::restart, .unit = "kilobytes",
     .label = "    logging file size     (Kbytes) :", .summary = "log file size"},
    {.name = "-loglevel", SETCNF_FIELD(log_level), .kind = value_kind::number, .min = 1,
     .max = 3, .reset = 1, .cls = apply_class::restart,
     .label = "    logging level                  :", .summary = "logging level"},
    {.name = "-logdump", SETCNF_FIELD(log_dump_size), .kind = value_kind::number, .min = 1,
     .max = 512, .reset = 256, .cls = apply_class::restart, .unit = "bytes",
     .label = "    logging dump size      (bytes) :", .summary = "log dump size"},
    {.name = "-oneway", SETCNF_FIELD(oneway_mode), .kind = value_kind::yesno, .reset = 0,
     .refusal_site = vysite::yesno_word, .cls = apply_class::live,
     .label = "    oneway mode             (push) :",
     .summary = "one-way mode, push model"},
    {.name = "-gtrnmax", SETCNF_FIELD(global_tran_max), .kind = value_kind::number, .min = 1,
     .max = 1024, .reset = 256, .cls = apply_class::restart,
     .label = "    global tran max                :",
     .summary = "maximum number of global transactions"},
    {.name = "-ltrntime", SETCNF_FIELD(local_tran_timeout), .kind = value_kind::number, .min = 1,
     .max = 1000000, .reset = 300, .cls = apply_class::live, .unit = "seconds",
     .label = "    local tran timeout       (sec) :", .summary = "local transaction timeout"},
    {.name = "-2pctime", SETCNF_FIELD(twopc_tran_timeout), .kind = value_kind::number, .min = 1,
     .max = 20000, .reset = 60, .cls = apply_class::restart, .unit = "seconds",
     .label = "    2pc   tran timeout       (sec) :",
     .summary = "two-phase-commit transaction timeout"},
    {.name = "-retrytime", SETCNF_FIELD(recovery_retry_time), .kind = value_kind::number,
     .min = 1, .max = 1000, .reset = 30, .cls = apply_class::restart, .unit = "seconds",
     .label = "    recovery retry time      (sec) :", .summary = "recovery retry interval"},
    {.name = "-retrymax", SETCNF_FIELD(recovery_retry_max), .kind = value_kind::number, .min = 1,
     .max = 100, .reset = 60, .cls = apply_class::restart,
     .label = "    recovery retry max             :",
     .summary = "maximum number of recovery retries"},
    {.name = "-dcache", SETCNF_FIELD(data_cache_num), .kind = value_kind::number, .min = 1,
     .max = 10000000, .reset = 10000000, .cls = apply_class::live,
     .label = "    data cache number              :", .summary = "data cache number"},
    {.name = "-pltime", SETCNF_FIELD(persistent_life_time), .kind = value_kind::number, .min = 0,
     .max = 2000000000, .reset = 0, .cls = apply_class::live, .unit = "seconds",
     .label = "    life time (persistent)   (sec) :",
     .summary = "life time of persistent event data"},
    {.name = "-chkcon", SETCNF_FIELD(check_consumer_conn), .kind = value_kind::yesno, .reset = 0,
     .refusal_site = vysite::yesno_word, .cls = apply_class::live,
     .label = "    check consumer connection      :",
     .summary = "check consumer connections"},
    {.name = "-autostart", SETCNF_FIELD(auto_start), .kind = value_kind::yesno, .reset = 1,
     .refusal_site = vysite::yesno_word, .cls = apply_class::file,
     .label = "    EventChannel automatic start   :",
     .summary = "start the event channels automatically"},
    {.name = "-threshold", SETCNF_FIELD(threshold_ratio), .kind = value_kind::number, .min = 0,
     .max = 100, .reset = 0, .cls = apply_class::live,
     .pair = {.rule = pair_rule::clears_at_0, .partner = "-safety"}, .unit = "percent",
     .label = "    threshold event data ratio  (%):",
     .summary = "threshold ratio of event data; 0 sets no threshold and clears -safety"},
    {.name = "-safety", SETCNF_FIELD(safety_ratio), .kind = value_kind::number, .min = 0,
     .max = 99, .reset = 0, .cls = apply_class::live,
     .pair = {.rule = pair_rule::stays_below, .partner = "-threshold",
              .site_partner_given = vysite::safety_partner_given,
              .site_row_given = vysite::safety_row_given, .site_missing = vysite::safety_missing},
     .unit = "percent", .label = "    safety event data ratio     (%):",
     .summary = "safety ratio of event data; needs a threshold and stays below it"},
    {.name = "-unblock", SETCNF_FIELD(unblock_ratio), .kind = value_kind::number, .min = 0,
     .max = 99, .reset = 0, .cls = apply_class::live, .unit = "percent",
     .label = "    unblockade event data ratio (%):", .summary = "unblock ratio of event data"},
    {.name = "-blockade", SETCNF_FIELD(blockade_level), .kind = value_kind::number, .min = 0,
     .max = 2, .reset = 0, .cls = apply_class::live,
     .label = "    EventChannel blockade level    :", .summary = "event channel blockade level"},
    {.name = "-coled", SETCNF_FIELD(deletion_pre_exit), .kind = value_kind::yesno, .reset = 0,
     .refusal_site = vysite::coled_word, .cls = apply_class::live,
     .extension_site = vysite::coled_no_extension,
     .label = "    deletion pre exit function     :", .block = report_block::deletion,
     .summary = "deletion pre-exit function (needs the extension component)"},
    {.name = "-ptpstop", SETCNF_FIELD(ptp_stop_mode), .kind = value_kind::yesno, .reset = 1,
     .refusal_site = vysite::ptpstop_word, .cls = apply_class::live,
     .label = "    Point-To-Point model stop mode :",
     .summary = "point-to-point model stop mode"},
    {.name = "-ltrnedmaxover", SETCNF_FIELD(tran_edmax_over), .kind = value_kind::yesno,
     .reset = 0, .refusal_site = vysite::ltrnedmaxover_word, .cls = apply_class::live,
     .label = "    tran edmax over mode           :", .block = report_block::extended,
     .summary = "edmax-over mode of local transactions"},
};
#undef SETCNF_FIELD

inline constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
static_assert(kOptionCount == 45);

// ------------------------------------------------------------- lookups

// The row of a value option's name, or -1.
constexpr int option_index(std::string_view name)
{
    for (int i = 0; i < kOptionCount; ++i)
        if (name == kOptions[i].name)
            return i;
    return -1;
}

// The row of a mode option's name, or -1.
constexpr int mode_index(std::string_view name)
{
    for (int i = 0; i < kModeCount; ++i)
        if (name == kModes[i].name)
            return i;
    return -1;
}

// Called only for a name that is no option: not being constexpr, it makes
// row_of and mode_row_of fail to compile there.
void no_option_of_this_name();

// The row of a name the code spells out: a misspelt name does not compile.
consteval int row_of(std::string_view name)
{
    int row = option_index(name);
    if (row < 0)
        no_option_of_this_name();
    return row;
}

consteval int mode_row_of(std::string_view name)
{
    int row = mode_index(name);
    if (row < 0)
        no_option_of_this_name();
    return row;
}

// The partner of each row's paired rule, as a row.
inline constexpr auto kPartnerRow = [] {
    struct rows {
        int8_t of[kOptionCount];
    } r{};
    for (int i = 0; i < kOptionCount; ++i)
        r.of[i] = static_cast<int8_t>(
            kOptions[i].pair.partner != nullptr ? option_index(kOptions[i].pair.partner) : -1);
    return r;
}();

// The shared-disk path and the wait mode are merged just before this row.
inline constexpr int kClusterApplyBefore = row_of("-chkcon");

// The ten yes/no words: the first five mean yes, the last five no.
inline constexpr const char *kYesNoWords[10] = {"YES", "Yes", "Y", "yes", "y",
                                                "NO",  "No",  "N", "no",  "n"};
inline constexpr int kYesWordCount = 5;

// The longest path that -f takes.
inline constexpr int kPathOperandMax = kSharedPathMax;

// ------------------------------------------------ checks of the tables

constexpr bool rows_are_sound()
{
    for (int i = 0; i < kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        if (o.ref.empty())
            return false;
        if (o.min > o.max || o.reset < o.min || o.reset > o.max)
            return false; // a reset default outside its option's range
        if (o.kind == value_kind::yesno && (o.min != 0 || o.max != 1 || o.refusal_site == vysite::none))
            return false;
        if (std::string_view(o.label).size() != 36 || std::string_view(o.label).back() != ':')
            return false;
        if ((o.pair.rule == pair_rule::none) != (kPartnerRow.of[i] < 0))
            return false; // a rule without a partner, or a partner that is no option
        for (int j = 0; j < i; ++j)
            if (std::string_view(o.name) == kOptions[j].name ||
                std::string_view(o.field) == kOptions[j].field || o.ref == kOptions[j].ref)
                return false;
        if (mode_index(o.name) >= 0)
            return false;
    }
    for (int i = 0; i < kModeCount; ++i)
        for (int j = 0; j < i; ++j)
            if (std::string_view(kModes[i].name) == kModes[j].name)
                return false;
    return true;
}
static_assert(rows_are_sound());

// Every row's field is one number row of the field table, at the row's
// offset and as wide as its reference.
constexpr bool rows_name_number_fields()
{
    for (const option_def &o : kOptions) {
        int found = 0;
        for (const field_def &f : kFields) {
            if (std::string_view(f.name) != o.field)
                continue;
            if (f.offset != o.offset || f.width != o.ref.width() ||
                (f.kind != field_kind::int32 && f.kind != field_kind::int8))
                return false;
            ++found;
        }
        if (found != 1)
            return false;
    }
    return true;
}
static_assert(rows_name_number_fields());

inline constexpr const char *apply_class_name(apply_class c)
{
    return c == apply_class::live ? "live" : c == apply_class::restart ? "restart" : "file";
}

} // namespace setcnf

#endif
