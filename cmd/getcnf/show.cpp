// show.cpp - the forms in which vygetcnf shows a record: every option as
// a line vysetcnf takes, the values asked for, what differs from the
// defaults, JSON, a command line for a default file, and what differs from
// another record.  Every list comes from the option and field tables.

#include "parts.h"

#include "logfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace getcnf {

using namespace setcnf;

namespace {

bool differs(const option_def &o, const sys_config &a, const sys_config &b)
{
    return !same_value(o, value_of(a, o), value_of(b, o));
}

const char *unit_id(const sys_config &rec, int i) { return rec.unit_ids[i]; }

} // namespace

// "-ltime 60" for every option (or only those that differ from defaults).
void list_options(const sys_config &rec, const sys_config *only_differing_from)
{
    vyfamily::textbuf out;
    for (const option_def &o : kOptions) {
        if (only_differing_from != nullptr && !differs(o, rec, *only_differing_from))
            continue;
        out.add(o.name);
        out.add(' ');
        add_value(out, o, value_of(rec, o));
        out.add('\n');
    }
    put(out);
}


void list_values(const sys_config &rec, int count, char *const *names)
{
    vyfamily::textbuf out;
    for (int i = 0; i < count; ++i) {
        add_value(out, kOptions[row_named(names[i])], value_of(rec, kOptions[row_named(names[i])]));
        out.add('\n');
    }
    put(out);
}

// A field's value: a number, or a JSON string of its text.
void add_field(vyfamily::textbuf &out, const field_def &f, const sys_config &rec)
{
    switch (f.kind) {
    case field_kind::int32:
    case field_kind::int8: out.add_int(field_number(rec, f)); break;
    case field_kind::text:
    case field_kind::chars: {
        std::string_view text = field_chars(rec, f);
        out.add_json_bytes(text.data(), text.size());
        break;
    }
    case field_kind::unit_ids:
    case field_kind::reserved: break;
    }
}

// A field that the JSON and the comparison show under its name.
bool shown_field(const field_def &f)
{
    return f.kind != field_kind::reserved && f.kind != field_kind::unit_ids;
}

void add_unit_id(vyfamily::textbuf &out, const sys_config &rec, int i)
{
    out.add_json_bytes(unit_id(rec, i), field_strlen(unit_id(rec, i), kUnitIdWidth));
}

void print_json(const sys_config &rec)
{
    vyfamily::textbuf out;
    out.add("{\"options\":{");
    for (int i = 0; i < kOptionCount; ++i) {
        const option_def &o = kOptions[i];
        out.add(i > 0 ? ",\"" : "\"");
        out.add(o.name);
        out.add("\":");
        add_json_value(out, o, value_of(rec, o));
    }
    out.add("},\"fields\":{");
    bool first = true;
    for (const field_def &f : kFields) {
        if (!shown_field(f))
            continue;
        out.add(first ? "\"" : ",\"");
        first = false;
        out.add(f.name);
        out.add("\":");
        add_field(out, f, rec);
    }
    out.add("},\"unit_ids\":[");
    first = true;
    for (int i = 0; i < kUnitIdCount; ++i) {
        if (unit_id(rec, i)[0] == '\0')
            continue;
        out.add(first ? "{\"index\":" : ",{\"index\":");
        first = false;
        out.add_int(i);
        out.add(",\"id\":");
        add_unit_id(out, rec, i);
        out.add('}');
    }
    out.add("]}\n");
    put(out);
}

bool same_field(const field_def &f, const sys_config &a, const sys_config &b)
{
    if (f.kind == field_kind::text)
        return field_chars(a, f) == field_chars(b, f);
    return std::ranges::equal(field_bytes(a, f), field_bytes(b, f));
}

bool set_by_an_option(const field_def &f)
{
    for (const option_def &o : kOptions)
        if (o.offset == f.offset)
            return true;
    return false;
}

namespace {

// How compare_fields writes a field that differs.
enum class field_form {
    line_with_other, // field name value other
    line,            // field name value
    json             // {"name":"name","value":value,"other":other}, comma-separated
};

// The fields that no option sets and that differ from the other record
// (unit ids one by one), in the form asked.
int compare_fields(vyfamily::textbuf &out, const sys_config &a, const sys_config &b,
                   field_form form)
{
    int found = 0;
    auto line = [&](const char *name, int index, auto &&value_a, auto &&value_b) {
        bool json = form == field_form::json;
        out.add(json ? (found > 0 ? ",{\"name\":\"" : "{\"name\":\"") : "field ");
        out.add(name);
        if (index >= 0) {
            out.add('[');
            out.add_int(index);
            out.add(']');
        }
        out.add(json ? "\",\"value\":" : " ");
        value_a();
        if (form != field_form::line) {
            out.add(json ? ",\"other\":" : " ");
            value_b();
        }
        out.add(json ? '}' : '\n');
        ++found;
    };
    for (const field_def &f : kFields) {
        if (shown_field(f) && !set_by_an_option(f) && !same_field(f, a, b))
            line(f.name, -1, [&] { add_field(out, f, a); }, [&] { add_field(out, f, b); });
    }
    for (int i = 0; i < kUnitIdCount; ++i) {
        if (std::strncmp(unit_id(a, i), unit_id(b, i), kUnitIdWidth) != 0)
            line("unit_ids", i, [&] { add_unit_id(out, a, i); }, [&] { add_unit_id(out, b, i); });
    }
    return found;
}

} // namespace

// One line per option or field that differs, or one JSON object
// {"options":[{"name":..,"value":..,"other":..}],"fields":[...]}; 1 when
// any differs.
int print_diff(const sys_config &a, const sys_config &b, bool json)
{
    vyfamily::textbuf out;
    int found = 0;
    if (json)
        out.add("{\"options\":[");
    for (const option_def &o : kOptions) {
        if (!differs(o, a, b))
            continue;
        if (json) {
            out.add(found > 0 ? ",{\"name\":\"" : "{\"name\":\"");
            out.add(o.name);
            out.add("\",\"value\":");
            add_json_value(out, o, value_of(a, o));
            out.add(",\"other\":");
            add_json_value(out, o, value_of(b, o));
            out.add('}');
        } else {
            out.add(o.name);
            out.add(' ');
            add_value(out, o, value_of(a, o));
            out.add(' ');
            add_value(out, o, value_of(b, o));
            out.add('\n');
        }
        ++found;
    }
    if (json)
        out.add("],\"fields\":[");
    found += compare_fields(out, a, b, json ? field_form::json : field_form::line_with_other);
    if (json)
        out.add("]}\n");
    put(out);
    return found > 0 ? kDiffers : 0;
}

// "vysetcnf -s -opt value ..." that makes a default file hold this
// record's options; what no option of -s carries goes to standard error.
void print_args(const sys_config &rec, const sys_config &defaults)
{
    vyfamily::textbuf out;
    for (const option_def &o : kOptions) {
        if (!differs(o, rec, defaults))
            continue;
        out.add(out.size() == 0 ? "vysetcnf -s " : " ");
        out.add(o.name);
        out.add(' ');
        add_value(out, o, value_of(rec, o)); // digits, yes or no: nothing the shell reads
    }
    if (out.size() > 0) {
        out.add('\n');
        put(out);
    }
    vyfamily::textbuf rest;
    if (compare_fields(rest, rec, defaults, field_form::line) > 0) {
        std::fflush(stdout);
        vyfamily::textbuf note;
        note.add("vygetcnf: not carried by vysetcnf -s (set by -r from the old file, or by -f and -w):\n");
        vyfamily::write_all(2, note.data(), note.size());
        vyfamily::write_all(2, rest.data(), rest.size());
    }
}

} // namespace getcnf
