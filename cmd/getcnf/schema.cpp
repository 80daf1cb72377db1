// schema.cpp - vygetcnf --schema: the option table and the record's layout
// as one JSON object, so that tools learn the options from the command
// instead of copying them.  Every value comes from the tables (options.h,
// fields.h, sys_config.h) or from the reset itself; this file holds only the
// words that explain them.  One line, keys always in the same order, rows
// in table order: two runs give the same bytes.

#include "parts.h"

#include "setcnf.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace getcnf {

using namespace setcnf;
using vyfamily::textbuf;

namespace {

// Raised when a key changes its meaning or goes away; new keys keep it.
constexpr int kSchemaVersion = 1;

constexpr apply_class kClasses[] = {apply_class::live, apply_class::restart, apply_class::file};

const char *class_meaning(apply_class c)
{
    switch (c) {
    case apply_class::live: return "takes effect at once in the running service";
    case apply_class::restart: return "takes effect at the next start of the service";
    case apply_class::file: return "kept in the file only";
    }
    return "";
}

const char *rule_name(pair_rule r)
{
    switch (r) {
    case pair_rule::at_least: return "at_least";
    case pair_rule::clears_at_0: return "clears_at_0";
    case pair_rule::stays_below: return "stays_below";
    case pair_rule::none: break;
    }
    return "";
}

// What the rule says, '@' standing for the partner's name.
const char *rule_sentence(pair_rule r)
{
    switch (r) {
    case pair_rule::at_least: return "stays at or above @";
    case pair_rule::clears_at_0: return "0 here sets @ to 0 as well";
    case pair_rule::stays_below: return "needs @ above 0 and stays below it; refused while @ is 0";
    case pair_rule::none: break;
    }
    return "";
}

const char *field_type(field_kind k)
{
    switch (k) {
    case field_kind::int32: return "int32";
    case field_kind::int8: return "int8";
    case field_kind::text: return "text";
    case field_kind::chars: return "chars";
    case field_kind::unit_ids: return "unit_ids";
    case field_kind::reserved: return "reserved";
    }
    return "";
}

// The fields that -f and -w set.  They are no value options, so no row of
// kOptions names them: each is tied here to the role of its mode option.
struct cluster_field {
    mode_role role;
    uint32_t offset;
};
constexpr cluster_field kPathField = {mode_role::path, offsetof(sys_config, shared_disk_path)};
constexpr cluster_field kWaitField = {mode_role::wait, offsetof(sys_config, cluster_wait_mode)};

const char *mode_with_role(mode_role role)
{
    for (const mode_def &m : kModes)
        if (m.role == role)
            return m.name;
    return nullptr;
}

const char *mode_choosing(conf_mode mode)
{
    for (const mode_def &m : kModes)
        if (m.mode == mode)
            return m.name;
    return nullptr;
}

const char *field_at(uint32_t offset)
{
    for (const field_def &f : kFields)
        if (f.offset == offset)
            return f.name;
    return nullptr;
}

// The option whose value a field holds, or nullptr.
const char *setter_of(const field_def &f)
{
    for (const option_def &o : kOptions)
        if (o.offset == f.offset)
            return o.name;
    for (const cluster_field &c : {kPathField, kWaitField})
        if (c.offset == f.offset)
            return mode_with_role(c.role);
    return nullptr;
}

void add_name_or_null(textbuf &out, const char *name)
{
    if (name != nullptr)
        out.add_json_string(name);
    else
        out.add("null");
}

void add_record(textbuf &out)
{
    out.add("\"record\":{\"size\":");
    out.add_int(static_cast<long long>(kRecordSize));
    out.add(",\"magic\":");
    out.add_json_bytes(kMagic, sizeof kMagic);
    out.add('}');
}

void add_classes(textbuf &out)
{
    out.add("\"classes\":{");
    for (apply_class c : kClasses) {
        if (c != kClasses[0])
            out.add(',');
        out.add_json_string(apply_class_name(c));
        out.add(':');
        out.add_json_string(class_meaning(c));
    }
    out.add('}');
}

void add_words(textbuf &out)
{
    out.add("\"words\":{\"yes\":[");
    for (int i = 0; i < static_cast<int>(std::size(kYesNoWords)); ++i) {
        if (i == kYesWordCount)
            out.add("],\"no\":[");
        else if (i > 0)
            out.add(',');
        out.add_json_string(kYesNoWords[i]);
    }
    out.add("]}");
}

void add_rule(textbuf &out, const pair_check &pair)
{
    if (pair.rule == pair_rule::none) {
        out.add("null");
        return;
    }
    textbuf sentence;
    for (const char *p = rule_sentence(pair.rule); *p != '\0'; ++p) {
        if (*p == '@')
            sentence.add(pair.partner);
        else
            sentence.add(*p);
    }
    out.add("{\"kind\":");
    out.add_json_string(rule_name(pair.rule));
    out.add(",\"partner\":");
    out.add_json_string(pair.partner);
    out.add(",\"text\":");
    out.add_json_bytes(sentence.data(), sentence.size());
    out.add('}');
}

void add_option(textbuf &out, const option_def &o)
{
    bool yesno = o.kind == value_kind::yesno;
    out.add("{\"name\":");
    out.add_json_string(o.name);
    out.add(",\"field\":");
    out.add_json_string(o.field);
    out.add(yesno ? ",\"kind\":\"yesno\"," : ",\"kind\":\"number\",");
    if (yesno) {
        add_words(out);
    } else {
        out.add("\"min\":");
        out.add_int(o.min);
        out.add(",\"max\":");
        out.add_int(o.max);
    }
    out.add(",\"unit\":");
    out.add_json_string(o.unit);
    out.add(",\"class\":");
    out.add_json_string(apply_class_name(o.cls));
    out.add(",\"default\":");
    add_json_value(out, o, o.reset);
    out.add(",\"rule\":");
    add_rule(out, o.pair);
    bool needs_extension = o.extension_site != vysite::none;
    out.add(needs_extension ? ",\"needs_extension\":true" : ",\"needs_extension\":false");
    out.add(",\"report_line\":");
    out.add_json_string(o.label);
    out.add(",\"summary\":");
    out.add_json_string(o.summary);
    out.add('}');
}

void add_options(textbuf &out)
{
    out.add("\"options\":[");
    for (int i = 0; i < kOptionCount; ++i) {
        if (i > 0)
            out.add(',');
        add_option(out, kOptions[i]);
    }
    out.add(']');
}

void add_cluster(textbuf &out)
{
    out.add("\"cluster\":{\"path\":{\"field\":");
    add_name_or_null(out, field_at(kPathField.offset));
    out.add(",\"option\":");
    add_name_or_null(out, mode_with_role(kPathField.role));
    out.add(",\"max_length\":");
    out.add_int(kPathOperandMax);
    out.add("},\"wait_mode\":{\"field\":");
    add_name_or_null(out, field_at(kWaitField.offset));
    out.add(",\"option\":");
    add_name_or_null(out, mode_with_role(kWaitField.role));
    out.add("},\"clear\":");
    add_name_or_null(out, mode_choosing(MODE_CLUSTER_CLEAR));
    out.add('}');
}

void add_fields(textbuf &out)
{
    // What a reset carries over from the old file, asked of the reset
    // itself: a carried field comes out of a reset over an old record with
    // every byte set other than out of a reset without one, where it falls
    // back; every other field is a default, a constant or zero in both.
    static sys_config carried, fallen_back;
    std::memset(&carried, 0x5a, sizeof carried);
    conf_default_record(carried, true);
    conf_default_record(fallen_back, false);
    auto carried_over = [](const field_def &f) {
        return !std::ranges::equal(field_bytes(carried, f), field_bytes(fallen_back, f));
    };

    out.add("\"fields\":[");
    for (int i = 0; i < kFieldCount; ++i) {
        const field_def &f = kFields[i];
        out.add(i > 0 ? ",{\"name\":" : "{\"name\":");
        out.add_json_string(f.name);
        out.add(",\"offset\":");
        out.add_int(f.offset);
        out.add(",\"size\":");
        out.add_int(f.width);
        out.add(",\"type\":");
        out.add_json_string(field_type(f.kind));
        if (f.kind == field_kind::unit_ids) {
            out.add(",\"count\":");
            out.add_int(kUnitIdCount);
            out.add(",\"width\":");
            out.add_int(kUnitIdWidth);
        }
        out.add(",\"set_by\":");
        add_name_or_null(out, setter_of(f));
        if (carried_over(f))
            out.add(",\"carried_by_reset\":true");
        out.add('}');
    }
    out.add(']');
}

} // namespace

void print_schema(textbuf &out)
{
    out.add("{\"schema_version\":");
    out.add_int(kSchemaVersion);
    out.add(',');
    add_record(out);
    out.add(',');
    add_classes(out);
    out.add(',');
    add_options(out);
    out.add(',');
    add_cluster(out);
    out.add(',');
    add_fields(out);
    out.add("}\n");
}

} // namespace getcnf
