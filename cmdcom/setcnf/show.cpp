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
    number,     // signed decimal
    yesno,      // "yes" when nonzero
    text,       // up to the first NUL, never past the field; "-" when empty
    locale_name // the name of locale_code
};

struct report_line {
    const char *label;
    shown_as as;
    field_ref number = {};                                // all but text
    std::string_view (*text)(const sys_config &) = nullptr; // text
};

// The line of a value option: its label and its field from its row, shown
// as its kind says.
consteval report_line option(std::string_view name)
{
    const option_def &o = kOptions[row_of(name)];
    return report_line{o.label, o.kind == value_kind::yesno ? shown_as::yesno : shown_as::number,
                       o.ref};
}

// The line of a number field that no option sets.
#define FIELD(label, as, field) report_line{label, shown_as::as, &sys_config::field}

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
    FIELD("    auto disconnect mode [dynamic] :", yesno, auto_disconnect),
    FIELD("    ssl mode             [dynamic] :", yesno, ssl_mode),
    report_line{"    standard unit id               :", shown_as::text, {},
                [](const sys_config &rec) { return field_text(rec.unit_ids[0]); }},
    option("-gtrnmax"),
    option("-ltrntime"),
    option("-2pctime"),
    option("-retrytime"),
    option("-retrymax"),
    option("-pltime"),
    option("-chkcon"),
    option("-dcache"),
    report_line{"    VY path on shared disk(cluster):", shown_as::text, {},
                [](const sys_config &rec) { return field_text(rec.shared_disk_path); }},
    FIELD("    wait mode (cluster)            :", yesno, cluster_wait_mode),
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
        n += l.number == o.ref ? 1 : 0;
    return n;
}

constexpr bool every_option_shown_once()
{
    for (const option_def &o : kOptions) {
        int main = lines_of(kMain, o), extended = lines_of(kExtended, o);
        int deletion = kDeletion.number == o.ref ? 1 : 0;
        if (main + extended + deletion != 1)
            return false;
        if ((o.block == report_block::main) != (main == 1) ||
            (o.block == report_block::extended) != (extended == 1))
            return false;
    }
    return true;
}
static_assert(every_option_shown_once());

// Every label is 36 characters, the colon last, and every line names its
// field: a text line by its text, every other one by its number field.
template <std::size_t N>
constexpr bool labels_fit(const report_line (&lines)[N])
{
    for (const report_line &l : lines) {
        std::string_view label(l.label);
        if (label.size() != 36 || label.back() != ':')
            return false;
        bool text = l.as == shown_as::text;
        if (text != (l.text != nullptr) || text != l.number.empty())
            return false;
    }
    return true;
}

static_assert(sizeof kMain / sizeof kMain[0] == 43 && labels_fit(kMain));
static_assert(labels_fit(kExtended) && labels_fit({kDeletion}));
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
    void line(const sys_config &rec, const report_line &l)
    {
        add(l.label, 36);
        switch (l.as) {
        case shown_as::number: add_int(l.number.get(rec)); break;
        case shown_as::yesno: add(l.number.get(rec) != 0 ? "yes" : "no"); break;
        case shown_as::text: {
            std::string_view text = l.text(rec);
            if (text.empty())
                add("-", 1);
            else
                add(text.data(), text.size());
            break;
        }
        case shown_as::locale_name: {
            int32_t code = l.number.get(rec);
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

int conf_show(const request_state &req, const sys_config &rec)
{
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
