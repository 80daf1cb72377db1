// options.h - the one table of the command's value-taking options.
//
// Each row holds the whole life of one option: its name on the command line,
// the record field its value ends up in, how the value is checked, the site
// of a yes/no refusal, what the running service makes of a change, and the
// paired-value rule that follows it.  The rows stand in the order in which
// the parser compares them, the value checks test them and the apply step
// merges them.  The parser, the value checks, the apply step, the usage
// text, the manual page and the shell completion all read this table.
#ifndef SETCNF_OPTIONS_H
#define SETCNF_OPTIONS_H

#include "sys_config.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace setcnf {

enum class value_kind : uint8_t { number, yesno };

// What a changed value means to the running service.
enum class apply_class : uint8_t {
    live,    // also copied into the live configuration
    restart, // file only; named in the restart notice
    file     // file only, without a notice
};

// The check that the apply step runs once this row has been merged.
enum class pair_rule : uint8_t {
    none,
    event_data,     // max_event_data >= init_event_data
    send_thread,    // max_send_thread >= init_send_thread
    threshold_zero, // a threshold of 0 clears the safety ratio
    safety          // safety needs a threshold, and stays below it
};

struct option_def {
    const char *name;
    const char *field; // record field, as the documentation names it
    uint32_t offset;
    uint8_t width; // 4: int32; 1: the field's low byte
    value_kind kind;
    int32_t min;
    int32_t max;
    uint8_t refusal_site; // yes/no: the site of 701 for a word not in the list
    apply_class cls;
    pair_rule rule;
    bool needs_extension; // accepted only where the extension component is installed
    const char *unit;     // unit of a number, or ""
    const char *summary;  // what the parameter is, for the documentation
};

#define SETCNF_NUM(opt, fld, lo, hi, cls, rule, unit, text)                                   \
    option_def{opt, #fld, offsetof(sys_config, fld), sizeof(sys_config::fld), value_kind::number, \
               lo, hi, 0, apply_class::cls, pair_rule::rule, false, unit, text}
#define SETCNF_YN(opt, fld, site, cls, ext, text)                                             \
    option_def{opt, #fld, offsetof(sys_config, fld), sizeof(sys_config::fld), value_kind::yesno,  \
               0, 1, site, apply_class::cls, pair_rule::none, ext, "", text}

inline constexpr option_def kOptions[] = {
    SETCNF_NUM("-schmax", max_channel_static, 1, 10000, restart, none, "", "maximum number of event channels, static operation"),
    SETCNF_NUM("-dchinit", init_channel_all, 1, 10000, file, none, "", "initial number of channels in all, dynamic operation"),
    SETCNF_NUM("-dchmax", max_channel_dynamic, 1, 10000, restart, none, "", "maximum number of event channels, dynamic operation"),
    SETCNF_NUM("-edinit", init_event_data, 1, 10000, live, none, "", "initial number of event data"),
    SETCNF_NUM("-edmax", max_event_data, 1, 10000000, live, event_data, "", "maximum number of event data; not below -edinit"),
    SETCNF_NUM("-ltime", life_time, 0, 1000000, live, none, "seconds", "life time of event data"),
    SETCNF_NUM("-wtime", wait_time, 0, 1000000, live, none, "seconds", "wait time"),
    SETCNF_NUM("-dtime", detective_time, 1, 600, live, none, "seconds", "detection time"),
    SETCNF_NUM("-rthque", init_recv_thread_queue, 1, 10000, file, none, "", "initial receive thread queue"),
    SETCNF_NUM("-rthmax", max_recv_thread, 1, 100, file, none, "", "maximum number of receive threads"),
    SETCNF_NUM("-sthinit", init_send_thread, 1, 100, live, none, "", "initial number of send threads, push model"),
    SETCNF_NUM("-sthmax", max_send_thread, 1, 100, live, send_thread, "", "maximum number of send threads, push model; not below -sthinit"),
    SETCNF_NUM("-coninit", consumer_init_conn, 1, 1000, live, none, "", "initial connections, consumer side"),
    SETCNF_NUM("-conext", consumer_extra_conn, 1, 1000, live, none, "", "extra connections, consumer side"),
    SETCNF_NUM("-conenum", consumer_extra_num, 1, 100, live, none, "", "extra number, consumer side"),
    SETCNF_NUM("-supinit", supplier_init_conn, 1, 1000, live, none, "", "initial connections, supplier side"),
    SETCNF_NUM("-supext", supplier_extra_conn, 1, 1000, live, none, "", "extra connections, supplier side"),
    SETCNF_NUM("-supenum", supplier_extra_num, 1, 100, live, none, "", "extra number, supplier side"),
    SETCNF_NUM("-chinit", init_channel, 1, 1000, file, none, "", "initial channels, dynamic operation"),
    SETCNF_NUM("-chext", extra_channel, 1, 1000, file, none, "", "extra channels, dynamic operation"),
    SETCNF_NUM("-chenum", extra_channel_num, 1, 100, file, none, "", "extra channel number, dynamic operation"),
    SETCNF_NUM("-sthgrp", send_thread_group, 1, 100, file, none, "", "send thread group factor, push model"),
    SETCNF_NUM("-rthgrp", recv_thread_group, 1, 100, file, none, "", "receive thread group factor, push model"),
    SETCNF_YN("-discon", call_disconnect, 22, live, false, "call the disconnect method"),
    SETCNF_YN("-chksend", check_send_status, 23, live, false, "check the send status, push model"),
    SETCNF_NUM("-logsize", log_file_size, 1, 512000, restart, none, "kilobytes", "log file size"),
    SETCNF_NUM("-loglevel", log_level, 1, 3, restart, none, "", "logging level"),
    SETCNF_NUM("-logdump", log_dump_size, 1, 512, restart, none, "bytes", "log dump size"),
    SETCNF_YN("-oneway", oneway_mode, 23, live, false, "one-way mode, push model"),
    SETCNF_NUM("-gtrnmax", global_tran_max, 1, 1024, restart, none, "", "maximum number of global transactions"),
    SETCNF_NUM("-ltrntime", local_tran_timeout, 1, 1000000, live, none, "seconds", "local transaction timeout"),
    SETCNF_NUM("-2pctime", twopc_tran_timeout, 1, 20000, restart, none, "seconds", "two-phase-commit transaction timeout"),
    SETCNF_NUM("-retrytime", recovery_retry_time, 1, 1000, restart, none, "seconds", "recovery retry interval"),
    SETCNF_NUM("-retrymax", recovery_retry_max, 1, 100, restart, none, "", "maximum number of recovery retries"),
    SETCNF_NUM("-dcache", data_cache_num, 1, 10000000, live, none, "", "data cache number"),
    SETCNF_NUM("-pltime", persistent_life_time, 0, 2000000000, live, none, "seconds", "life time of persistent event data"),
    SETCNF_YN("-chkcon", check_consumer_conn, 23, live, false, "check consumer connections"),
    SETCNF_YN("-autostart", auto_start, 23, file, false, "start the event channels automatically"),
    SETCNF_NUM("-threshold", threshold_ratio, 0, 100, live, threshold_zero, "percent", "threshold ratio of event data; 0 sets no threshold and clears -safety"),
    SETCNF_NUM("-safety", safety_ratio, 0, 99, live, safety, "percent", "safety ratio of event data; needs a threshold and stays below it"),
    SETCNF_NUM("-unblock", unblock_ratio, 0, 99, live, none, "percent", "unblock ratio of event data"),
    SETCNF_NUM("-blockade", blockade_level, 0, 2, live, none, "", "event channel blockade level"),
    SETCNF_YN("-coled", deletion_pre_exit, 32, live, true, "deletion pre-exit function (needs the extension component)"),
    SETCNF_YN("-ptpstop", ptp_stop_mode, 33, live, false, "point-to-point model stop mode"),
    SETCNF_YN("-ltrnedmaxover", tran_edmax_over, 34, live, false, "edmax-over mode of local transactions"),
};
#undef SETCNF_NUM
#undef SETCNF_YN

inline constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
static_assert(kOptionCount == 45);

// The row of an option name, or -1.
constexpr int option_index(std::string_view name)
{
    for (int i = 0; i < kOptionCount; ++i)
        if (name == kOptions[i].name)
            return i;
    return -1;
}

// The shared-disk path and the wait mode are merged just before this row.
inline constexpr int kClusterApplyBefore = option_index("-chkcon");
static_assert(kClusterApplyBefore > 0);

// The ten yes/no words: the first five mean yes, the last five no.
inline constexpr const char *kYesNoWords[10] = {"YES", "Yes", "Y", "yes", "y",
                                                "NO",  "No",  "N", "no",  "n"};

inline constexpr const char *apply_class_name(apply_class c)
{
    return c == apply_class::live ? "live" : c == apply_class::restart ? "restart" : "file";
}

} // namespace setcnf

#endif
