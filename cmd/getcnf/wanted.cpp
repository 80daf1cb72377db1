// wanted.cpp - the state a node is wanted to hold, for --plan: NAME VALUE
// pairs from the command line, lines "NAME VALUE" as plain vygetcnf prints
// them (blank lines and "#" comments allowed), or a whole configuration
// file (a golden copy from a reference node).  A list names only what it
// wants; the rest stays as it is.  Every value is judged as vysetcnf judges
// it on its command line; each bad one is a line of the problems.
//
// The names are those of vysetcnf's options, with or without their "-",
// and the cluster settings under their field names: shared_disk_path (a
// path, or nothing for none) and cluster_wait_mode (yes or no).

#include "parts.h"

#include "setcnf.h"

#include <cstring>

namespace getcnf {

namespace {

using namespace setcnf;

constexpr const char *kPathName = "shared_disk_path";
constexpr const char *kWaitName = "cluster_wait_mode";

// "where: name value" : the subject of a problem; where is a file and line
// of a list, or nothing for the command line.
vyfamily::textbuf &start(rule_lines &problems, const char *where, const char *name,
                         const char *value)
{
    vyfamily::textbuf &out = problems.start();
    if (where != nullptr) {
        out.add_shown(where);
        out.add(": ");
    }
    out.add_shown(name);
    if (value != nullptr) {
        out.add(' ');
        out.add_shown(value);
    }
    return out;
}

// One name with its value (null: none followed it) into w.
void take(wanted_state &w, const char *name, const char *value, const char *where,
          rule_lines &problems)
{
    int row = row_named(name);
    bool is_path = std::strcmp(name, kPathName) == 0;
    bool is_wait = std::strcmp(name, kWaitName) == 0;
    if (row < 0 && !is_path && !is_wait) {
        start(problems, where, name, value);
        problems.end(msg::refuse<701>(vysite::unknown_option, name));
        return;
    }
    const char *shown = row >= 0 ? kOptions[row].name : name;
    bool &listed = row >= 0 ? w.listed[row] : is_path ? w.path_listed : w.wait_listed;
    if (listed) {
        start(problems, where, name, value);
        problems.end(msg::refuse<702>(vysite::value_twice, shown));
        return;
    }
    if (value == nullptr && !is_path) {
        start(problems, where, name, value);
        problems.end(msg::refuse<706>(vysite::value_missing, shown));
        return;
    }
    msg::refusal bad;
    if (row >= 0) {
        bad = conf_judge_value(row, value, &w.value[row]);
    } else if (is_path) {
        value = value != nullptr ? value : "";
        bad = conf_judge_path(std::strlen(value));
        if (!bad)
            std::memcpy(w.path, value, std::strlen(value) + 1);
    } else {
        int word = conf_yes_no_word(value);
        if (word < 0) {
            start(problems, where, name, value);
            problems.end("the value is not one of the yes/no words");
            return;
        }
        w.wait = word == 1;
    }
    if (bad) {
        start(problems, where, name, value);
        problems.end(bad);
        return;
    }
    listed = true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

void wanted_from_pairs(wanted_state &w, int count, char *const *words, rule_lines &problems)
{
    for (int i = 0; i < count; i += 2)
        take(w, words[i], i + 1 < count ? words[i + 1] : nullptr, nullptr, problems);
}

void wanted_from_text(wanted_state &w, const char *file, const char *text, std::size_t size,
                      rule_lines &problems)
{
    // Each line is copied out to end it; a line longer than any name with
    // a path is refused.
    constexpr std::size_t kLineRoom = 1024;
    char line[kLineRoom];
    char where[VYP_PATH_ROOM + 32];
    std::size_t at = 0;
    for (int number = 1; at < size; ++number) {
        const char *begin = text + at;
        const char *nl = static_cast<const char *>(std::memchr(begin, '\n', size - at));
        std::size_t len = nl != nullptr ? static_cast<std::size_t>(nl - begin) : size - at;
        at += len + (nl != nullptr ? 1 : 0);
        vyfamily::textbuf place;
        place.add(file);
        place.add(':');
        place.add_int(number);
        std::size_t n = place.size() < sizeof where ? place.size() : sizeof where - 1;
        std::memcpy(where, place.data(), n);
        where[n] = '\0';
        while (len > 0 && (is_blank(begin[len - 1]) || begin[len - 1] == '\r'))
            --len;
        while (len > 0 && is_blank(*begin))
            ++begin, --len;
        if (len == 0 || *begin == '#')
            continue;
        if (len >= kLineRoom || std::memchr(begin, '\0', len) != nullptr) {
            problems.start().add(where);
            problems.end(len >= kLineRoom ? "the line is too long" : "the line holds a NUL byte");
            continue;
        }
        std::memcpy(line, begin, len);
        line[len] = '\0';
        char *value = line;
        while (*value != '\0' && !is_blank(*value))
            ++value;
        if (*value != '\0') {
            *value++ = '\0';
            while (is_blank(*value))
                ++value;
        }
        take(w, line, *value != '\0' ? value : nullptr, where, problems);
    }
}

void wanted_from_record(wanted_state &w, const sys_config &golden, rule_lines &problems)
{
    for (int row = 0; row < kOptionCount; ++row) {
        const option_def &o = kOptions[row];
        w.listed[row] = true;
        w.value[row] = value_of(golden, o);
        if (msg::refusal bad = conf_judge_range(row, w.value[row])) {
            vyfamily::textbuf &out = problems.start();
            out.add(o.name);
            out.add(' ');
            out.add_int(w.value[row]);
            problems.end(bad);
        }
    }
    w.path_listed = true;
    if (std::memchr(golden.shared_disk_path, '\0', kSharedPathWidth) == nullptr) {
        problems.start().add(kPathName);
        problems.end(conf_judge_path(kSharedPathWidth)); // longer than -f takes
    } else {
        std::memcpy(w.path, golden.shared_disk_path, kSharedPathWidth);
    }
    w.wait_listed = true;
    w.wait = golden.cluster_wait_mode != 0;
    w.golden = &golden;
}

} // namespace getcnf
