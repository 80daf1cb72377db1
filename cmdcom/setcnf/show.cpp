// show.cpp - the report of one configuration record on standard output:
// a header line, then one line per parameter, each a 36-character label
// followed by the value.  The lines are one table; the report is built in
// one buffer and written with one call.

#include "setcnf.h"


#include <charconv>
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

// The line of a value option: its label from its row, shown as its kind
// and width say.
consteval report_line option(std::string_view name)
{
    const option_def &o = kOptions[row_of(name)];
    shown_as as = o.kind == value_kind::yesno ? (o.width == 4 ? shown_as::yesno32 : shown_as::yesno8)
                                              : (o.width == 4 ? shown_as::number : shown_as::small);
    return report_line{o.label, as, o.offset, o.width};
}

// The line of a field that no option sets.
#define FIELD(label, as, field) \
    report_line{label, shown_as::as, offsetof(sys_config, field), sizeof(sys_config::field)}

constexpr report_line kMain[] = {
    option("-schmax"),
    option("-dchmax"),
    FIELD("    maximum process      [dynamic] :", number, max_process),
    FIELD("    maximum connection   [dynamic] :", number, max_connection),
    FIELD("    locale               [dynamic] :", locale_name, locale_code),
    option("-edinit"),
    option("-edmax"),
    option("-ltime"),
    option("-wtime"),
    option("-dtime"),
    option("-sthinit"),
    option("-sthmax"),
    option("-coninit"),
    option("-conext"),
    option("-conenum"),
    option("-supinit"),
    option("-supext"),
    option("-supenum"),
    option("-discon"),
    option("-oneway"),
    option("-chksend"),
    option("-logsize"),
    option("-loglevel"),
    option("-logdump"),
    FIELD("    auto disconnect mode [dynamic] :", yesno32, auto_disconnect),
    FIELD("    ssl mode             [dynamic] :", yesno32, ssl_mode),
    report_line{"    standard unit id               :", shown_as::text,
                offsetof(sys_config, unit_ids), kUnitIdWidth},
    option("-gtrnmax"),
    option("-ltrntime"),
    option("-2pctime"),
    option("-retrytime"),
    option("-retrymax"),
    option("-pltime"),
    option("-chkcon"),
    option("-dcache"),
    FIELD("    VY path on shared disk(cluster):", text, shared_disk_path),
    FIELD("    wait mode (cluster)            :", yesno8, cluster_wait_mode),
    option("-threshold"),
    option("-safety"),
    option("-blockade"),
    option("-unblock"),
    option("-autostart"),
    option("-ptpstop"),
};

constexpr report_line kExtended[] = {
    option("-dchinit"), option("-chinit"), option("-chext"),  option("-chenum"),
    option("-rthque"),  option("-rthmax"), option("-sthgrp"), option("-rthgrp"),
    option("-ltrnedmaxover"),
};

constexpr report_line kDeletion = option("-coled");
#undef FIELD

// Every option has one line, in the block its row names.
template <std::size_t N>
constexpr int lines_of(const report_line (&lines)[N], const option_def &o)
{
    int n = 0;
    for (const report_line &l : lines)
        n += l.offset == o.offset ? 1 : 0;
    return n;
}

constexpr bool every_option_shown_once()
{
    for (const option_def &o : kOptions) {
        int main = lines_of(kMain, o), extended = lines_of(kExtended, o);
        int deletion = kDeletion.offset == o.offset ? 1 : 0;
        if (main + extended + deletion != 1)
            return false;
        if ((o.block == report_block::main) != (main == 1) ||
            (o.block == report_block::extended) != (extended == 1))
            return false;
    }
    return true;
}
static_assert(every_option_shown_once());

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
        len_ = static_cast<std::size_t>(std::to_chars(buf_ + len_, buf_ + sizeof buf_, v).ptr - buf_);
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

int conf_show(const request_state &req, const sys_config &rec_struct)
{
    const auto *rec = reinterpret_cast<const unsigned char *>(&rec_struct);
    report out;
    out.add(kHeader, sizeof kHeader - 1);
    for (const report_line &l : kMain)
        out.line(rec, l);
    if (req.extended_display != 0) {
        out.add("\n", 1);
        for (const report_line &l : kExtended)
            out.line(rec, l);
    }
    if (req.deletion_display != 0)
        out.line(rec, kDeletion);
    out.flush();
    return 0;
}

} // namespace setcnf
