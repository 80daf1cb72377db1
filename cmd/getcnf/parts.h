// parts.h - what the parts of vygetcnf share: the error line, the reading
// of a configuration file without a lock, an option's value as vysetcnf
// takes it, the lines that name a broken rule, and the entry of each mode.
#ifndef VYGETCNF_PARTS_H
#define VYGETCNF_PARTS_H

#include "fields.h"
#include "getcnf.h"
#include "msg.h"
#include "options.h"
#include "sys_config.h"
#include "textbuf.h"

#include <cstddef>
#include <cstdint>

namespace getcnf {

using setcnf::field_def;
using setcnf::option_def;
using setcnf::sys_config;

inline constexpr const char *kProgram = "vygetcnf";

// "vygetcnf: what: why" on standard error (standard output flushed first);
// returns kTrouble.
int fail(const char *what, const char *why);

// At most one record of the file at path, read without a lock as one whole
// state of it: 0 with the count of bytes read, or kTrouble with the error
// told.
int read_bytes(const char *path, sys_config &rec, std::size_t *count);
// The same for a configuration file: a whole record behind the magic.
int read_file(const char *path, sys_config &rec);
// $VY_HOME/etc/group/vysystem.cfg into out: 0, or kTrouble told.
int default_path(char *out, std::size_t room);

inline int32_t value_of(const sys_config &rec, const option_def &o) { return o.ref.get(rec); }

// Two values of an option mean the same: a yes/no option holds any value
// other than 0 for yes.
inline bool same_value(const option_def &o, int32_t a, int32_t b)
{
    if (o.kind == setcnf::value_kind::yesno)
        return (a != 0) == (b != 0);
    return a == b;
}

// A value as vysetcnf -s takes it: its digits, or yes or no.
void add_value(vyfamily::textbuf &out, const option_def &o, int32_t value);
// A value in JSON: a number, or true or false.
void add_json_value(vyfamily::textbuf &out, const option_def &o, int32_t value);

// The row of an option named with or without its "-"; -1 when none.
int row_named(const char *name);

void put(const vyfamily::textbuf &out);

// What breaks a rule, each with its subject (what is judged: an option and
// its value, a field): as lines "subject: 712: text (site 29)", or
// "subject: text" where vysetcnf has no message for it, each line starting
// with the prefix; or as the comma-separated JSON objects of an array.
class rule_lines {
public:
    explicit rule_lines(const char *prefix, bool json = false) : prefix_(prefix), json_(json) {}

    // Starts an entry; the caller adds its subject to the buffer returned.
    vyfamily::textbuf &start();
    void end(const setcnf::msg::refusal &r) { end(&r, nullptr); }
    void end(const char *why) { end(nullptr, why); }

    int count() const { return count_; }
    const vyfamily::textbuf &text() const { return out_; }

private:
    void end(const setcnf::msg::refusal *r, const char *why);

    const char *prefix_;
    bool json_;
    vyfamily::textbuf subject_;
    vyfamily::textbuf out_;
    int count_ = 0;
};

// ------------------------------------------------------------ the modes

// show.cpp
// A field's value: a number, or a JSON string of its text.
void add_field(vyfamily::textbuf &out, const field_def &f, const sys_config &rec);
void add_unit_id(vyfamily::textbuf &out, const sys_config &rec, int i);
// A field that the JSON and the comparison show under its name.
bool shown_field(const field_def &f);
bool same_field(const field_def &f, const sys_config &a, const sys_config &b);
bool set_by_an_option(const field_def &f);
void list_options(const sys_config &rec, const sys_config *only_differing_from);
void list_values(const sys_config &rec, int count, char *const *names);
void print_json(const sys_config &rec);
int print_diff(const sys_config &a, const sys_config &b, bool json);
void print_args(const sys_config &rec, const sys_config &defaults);

// check.cpp: every rule a configuration file must keep, one line per
// violation on standard output; 0, kDiffers (violations) or kTrouble.
int check_file(const char *path, bool json);

// schema.cpp: the option table and the record's fields as one JSON object.
void print_schema(vyfamily::textbuf &out);

// What a node is wanted to hold (plan.cpp, wanted.cpp).
struct wanted_state {
    bool listed[setcnf::kOptionCount] = {};
    int32_t value[setcnf::kOptionCount] = {};
    bool path_listed = false;
    char path[setcnf::kSharedPathWidth] = {};
    bool wait_listed = false;
    bool wait = false;
    // From a configuration file: the fields that no command sets must hold
    // what it holds.
    const sys_config *golden = nullptr;
};

// The wanted state from NAME VALUE pairs, a list of such lines, or a
// configuration file; each bad value is a line in problems.
void wanted_from_pairs(wanted_state &w, int count, char *const *words, rule_lines &problems);
void wanted_from_text(wanted_state &w, const char *file, const char *text, std::size_t size,
                      rule_lines &problems);
void wanted_from_record(wanted_state &w, const sys_config &golden, rule_lines &problems);

// The vysetcnf command line that takes current to w, on standard output:
// 0 when nothing differs, kDiffers with the line, kTrouble with each
// problem told.
// With json, one JSON object on standard output instead, the problems in
// it.
int plan(const sys_config &current, const wanted_state &w, rule_lines &problems, bool json);

} // namespace getcnf

#endif
