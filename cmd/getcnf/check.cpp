// check.cpp - vygetcnf --check: every rule that a configuration file must
// keep, judged by the command's own checks: the magic and the length, every
// option's value against its range, the paired-value rules, and the fields
// that no option sets (texts that end within their fields, the cluster
// settings).  One line per violation on standard output, worded as
// vysetcnf words its refusal of the same value, with its number and site;
// or, with --json, the same as one JSON object.

#include "parts.h"

#include "setcnf.h"

#include <cstring>

namespace getcnf {

namespace {

using namespace setcnf;

// "-ltime 5000000" : an option with its value, the subject of a line.
void add_option(vyfamily::textbuf &out, const option_def &o, const sys_config &rec)
{
    out.add(o.name);
    out.add(' ');
    add_value(out, o, value_of(rec, o));
}

void check_ranges(const sys_config &rec, rule_lines &lines)
{
    for (int row = 0; row < kOptionCount; ++row) {
        const option_def &o = kOptions[row];
        if (msg::refusal r = conf_judge_range(row, value_of(rec, o)))
            add_option(lines.start(), o, rec), lines.end(r);
    }
}

// The paired-value rules, each as vysetcnf keeps it when both of its
// options are given: the initial value over its maximum is 721; a safety
// ratio at or above its threshold 724.  No threshold leaves the safety
// ratio free: vysetcnf refuses only to set one then.
void check_pairs(const sys_config &rec, rule_lines &lines)
{
    for (int row = 0; row < kOptionCount; ++row) {
        const option_def &o = kOptions[row];
        if (o.pair.rule != pair_rule::at_least && o.pair.rule != pair_rule::stays_below)
            continue;
        const option_def &partner = kOptions[kPartnerRow.of[row]];
        bool at_least = o.pair.rule == pair_rule::at_least;
        if (!at_least && value_of(rec, partner) == 0)
            continue;
        if (msg::refusal r = conf_judge_pair(row, rec, true, at_least)) {
            vyfamily::textbuf &out = lines.start();
            add_option(out, at_least ? partner : o, rec);
            out.add(' ');
            add_option(out, at_least ? o : partner, rec);
            lines.end(r);
        }
    }
}

// "field name value" : a field by its name, the subject of a line.
vyfamily::textbuf &start_field(rule_lines &lines, const char *name, int index)
{
    vyfamily::textbuf &out = lines.start();
    out.add("field ");
    out.add(name);
    if (index >= 0) {
        out.add('[');
        out.add_int(index);
        out.add(']');
    }
    out.add(' ');
    return out;
}

bool ends_within(const char *text, std::size_t width) { return std::memchr(text, '\0', width) != nullptr; }

void check_fields(const sys_config &rec, rule_lines &lines)
{
    if (!ends_within(rec.shared_disk_path, kSharedPathWidth)) {
        start_field(lines, "shared_disk_path", -1)
            .add_json_bytes(rec.shared_disk_path, kSharedPathWidth);
        lines.end(conf_judge_path(kSharedPathWidth)); // longer than -f takes: 711
    } else if (rec.cluster_wait_mode != 0 && rec.shared_disk_path[0] == '\0') {
        start_field(lines, "cluster_wait_mode", -1).add_int(rec.cluster_wait_mode);
        lines.end("the wait mode is set without a shared-disk path (-f PATH -w sets both, -cr "
                  "clears both)");
    }
    for (int i = 0; i < kUnitIdCount; ++i) {
        const char *id = rec.unit_ids[i];
        if (id[0] != '\0' && !ends_within(id, kUnitIdWidth)) {
            start_field(lines, "unit_ids", i).add_json_bytes(id, kUnitIdWidth);
            lines.end("the unit id does not end within its 64 bytes");
        }
    }
}

} // namespace

int check_file(const char *path, bool json)
{
    static sys_config rec;
    std::size_t count = 0;
    if (read_bytes(path, rec, &count) != 0)
        return kTrouble;
    rule_lines lines("", json);
    if (msg::refusal r = conf_judge_record(record_bytes(rec).data(), count, path)) {
        vyfamily::textbuf &out = lines.start();
        out.add("file ");
        out.add_shown(path);
        lines.end(r);
    } else {
        check_ranges(rec, lines);
        check_pairs(rec, lines);
        check_fields(rec, lines);
    }
    if (json) {
        vyfamily::textbuf out;
        out.add(lines.count() > 0 ? "{\"valid\":false,\"violations\":[" : "{\"valid\":true,\"violations\":[");
        out.add(lines.text().data(), lines.text().size());
        out.add("]}\n");
        put(out);
    } else {
        put(lines.text());
    }
    return lines.count() > 0 ? kDiffers : 0;
}

} // namespace getcnf
