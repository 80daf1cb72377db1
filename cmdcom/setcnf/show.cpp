// show.cpp - the report of one configuration record on standard output:
// a header line, then one line per parameter, each a 36-character label
// followed by the value.  The lines are one table; the report is built in
// one buffer and written with one call.

#include "setcnf.h"

#include "decimal.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace setcnf {

namespace {

enum class shown_as : unsigned char {
    number,     // int32, signed decimal
    small,      // int8, signed decimal
    yesno32,    // "yes" when the int32 is nonzero
    yesno8,     // "yes" when the byte is nonzero
    text,       // up to the first NUL, never past the field; "-" when empty
    locale_name // the name of locale_code
};

struct report_line {
    const char *label;
    shown_as as;
    unsigned offset;
    unsigned width; // of a text field
};

#define LINE(label, as, field) \
    report_line{label, shown_as::as, offsetof(sys_config, field), sizeof(sys_config::field)}

constexpr report_line kMain[] = {
    LINE("    maximum channel       [static] :", number, max_channel_static),
    LINE("    maximum channel      [dynamic] :", number, max_channel_dynamic),
    LINE("    maximum process      [dynamic] :", number, max_process),
    LINE("    maximum connection   [dynamic] :", number, max_connection),
    LINE("    locale               [dynamic] :", locale_name, locale_code),
    LINE("    initial event data             :", number, init_event_data),
    LINE("    maximum event data             :", number, max_event_data),
    LINE("    life time                (sec) :", number, life_time),
    LINE("    wait time                (sec) :", number, wait_time),
    LINE("    detective time           (sec) :", number, detective_time),
    LINE("    initial send thread     (push) :", number, init_send_thread),
    LINE("    maximum send thread     (push) :", number, max_send_thread),
    LINE("    initial connection  [consumer] :", number, consumer_init_conn),
    LINE("    extra   connection  [consumer] :", number, consumer_extra_conn),
    LINE("    extra   number      [consumer] :", number, consumer_extra_num),
    LINE("    initial connection  [supplier] :", number, supplier_init_conn),
    LINE("    extra   connection  [supplier] :", number, supplier_extra_conn),
    LINE("    extra   number      [supplier] :", number, supplier_extra_num),
    LINE("    call disconnect method         :", yesno32, call_disconnect),
    LINE("    oneway mode             (push) :", yesno32, oneway_mode),
    LINE("    check send status       (push) :", yesno32, check_send_status),
    LINE("    logging file size     (Kbytes) :", number, log_file_size),
    LINE("    logging level                  :", number, log_level),
    LINE("    logging dump size      (bytes) :", number, log_dump_size),
    LINE("    auto disconnect mode [dynamic] :", yesno32, auto_disconnect),
    LINE("    ssl mode             [dynamic] :", yesno32, ssl_mode),
    report_line{"    standard unit id               :", shown_as::text,
                offsetof(sys_config, unit_ids), kUnitIdWidth},
    LINE("    global tran max                :", number, global_tran_max),
    LINE("    local tran timeout       (sec) :", number, local_tran_timeout),
    LINE("    2pc   tran timeout       (sec) :", number, twopc_tran_timeout),
    LINE("    recovery retry time      (sec) :", number, recovery_retry_time),
    LINE("    recovery retry max             :", number, recovery_retry_max),
    LINE("    life time (persistent)   (sec) :", number, persistent_life_time),
    LINE("    check consumer connection      :", yesno8, check_consumer_conn),
    LINE("    data cache number              :", number, data_cache_num),
    LINE("    VY path on shared disk(cluster):", text, shared_disk_path),
    LINE("    wait mode (cluster)            :", yesno8, cluster_wait_mode),
    LINE("    threshold event data ratio  (%):", number, threshold_ratio),
    LINE("    safety event data ratio     (%):", number, safety_ratio),
    LINE("    EventChannel blockade level    :", small, blockade_level),
    LINE("    unblockade event data ratio (%):", number, unblock_ratio),
    LINE("    EventChannel automatic start   :", yesno8, auto_start),
    LINE("    Point-To-Point model stop mode :", yesno8, ptp_stop_mode),
};

constexpr report_line kExtended[] = {
    LINE("    initial channel(all) [dynamic] :", number, init_channel_all),
    LINE("    initial channel      [dynamic] :", number, init_channel),
    LINE("    extra   channel      [dynamic] :", number, extra_channel),
    LINE("    extra   channel num  [dynamic] :", number, extra_channel_num),
    LINE("    initial receive thread queue   :", number, init_recv_thread_queue),
    LINE("    maximum receive thread         :", number, max_recv_thread),
    LINE("    send thread group factor(push) :", number, send_thread_group),
    LINE("    recv thread group factor(push) :", number, recv_thread_group),
    LINE("    tran edmax over mode           :", yesno8, tran_edmax_over),
};

constexpr report_line kDeletion =
    LINE("    deletion pre exit function     :", yesno8, deletion_pre_exit);
#undef LINE

// Every label is 36 characters, the colon last.
template <std::size_t N>
constexpr bool labels_fit(const report_line (&lines)[N])
{
    for (const report_line &l : lines) {
        std::string_view label(l.label);
        if (label.size() != 36 || label.back() != ':')
            return false;
    }
    return true;
}

static_assert(sizeof kMain / sizeof kMain[0] == 43 && labels_fit(kMain));
static_assert(labels_fit(kExtended));
static_assert(sizeof kExtended / sizeof kExtended[0] == 9);

constexpr const char *kLocaleNames[] = {"NONE",   "SJIS",      "EUC",      "UNICODE",
                                        "SJISMS", "R37",       "KPT_LOWER", "KPT_KANA",
                                        "KPT_ASCII", "UTF8"};

constexpr const char kHeader[] = "Velmora -Configuration file information-\n";

// Room for the header, 53 lines of at most 36 + 257 + 2 bytes, one blank line.
constexpr std::size_t kReportRoom = sizeof kHeader + 53 * (36 + 257 + 2) + 1;

class report {
public:
    void add(const char *s, std::size_t n)
    {
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
    }
    void add(const char *s) { add(s, std::strlen(s)); }
    void add_int(int32_t v)
    {
        char tmp[vyfamily::kDecimalRoom];
        const char *digits = vyfamily::format_decimal(v, tmp);
        add(digits, static_cast<std::size_t>(tmp + vyfamily::kDecimalRoom - digits));
    }
    void line(const unsigned char *rec, const report_line &l)
    {
        add(l.label, 36);
        switch (l.as) {
        case shown_as::number: add_int(load_i32(rec, l.offset)); break;
        case shown_as::small: add_int(static_cast<int8_t>(rec[l.offset])); break;
        case shown_as::yesno32: add(load_i32(rec, l.offset) != 0 ? "yes" : "no"); break;
        case shown_as::yesno8: add(rec[l.offset] != 0 ? "yes" : "no"); break;
        case shown_as::text: {
            const char *field = reinterpret_cast<const char *>(rec + l.offset);
            std::size_t n = field_strlen(field, l.width);
            if (n == 0)
                add("-", 1);
            else
                add(field, n);
            break;
        }
        case shown_as::locale_name: {
            int32_t code = load_i32(rec, l.offset);
            add(code >= 1 && code <= 9 ? kLocaleNames[code] : kLocaleNames[0]);
            break;
        }
        }
        add("\n", 1);
    }
    void flush() { std::fwrite(buf_, 1, len_, stdout); }

private:
    char buf_[kReportRoom];
    std::size_t len_ = 0;
};

} // namespace

int conf_show(const sys_config &rec_struct)
{
    const auto *rec = reinterpret_cast<const unsigned char *>(&rec_struct);
    report out;
    out.add(kHeader, sizeof kHeader - 1);
    for (const report_line &l : kMain)
        out.line(rec, l);
    if (g_request.extended_display != 0) {
        out.add("\n", 1);
        for (const report_line &l : kExtended)
            out.line(rec, l);
    }
    if (g_request.deletion_display != 0)
        out.line(rec, kDeletion);
    out.flush();
    return 0;
}

} // namespace setcnf
