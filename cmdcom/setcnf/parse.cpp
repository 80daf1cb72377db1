// parse.cpp - the command line: walks the mode table and the option table,
// chooses the mode, collects each value option with its value, and refuses
// a malformed line with one message.

#include "setcnf.h"

#include "msg.h"
#include "vycom.h"
#include "vyplat.h"

#include <cstring>

namespace setcnf {

namespace {

constexpr const mode_def &kSetRow = kModes[mode_row_of("-s")];
constexpr const mode_def &kPathRow = kModes[mode_row_of("-f")];

bool is_option(const char *arg) { return arg[0] == '-'; }

// One parse: the arguments, where it stores, and what it has met.
struct parser {
    request_state &req;
    int count;
    char **args;
    option_pair *pairs;
    conf_mode *mode;
    bool set = false;
    bool path = false;
    bool wait = false;
    int stored = 0;

    bool value_follows(int j) const { return j + 1 < count && !is_option(args[j + 1]); }
    void store_pair(int j, const option_def *row) { pairs[stored++] = option_pair{args[j], args[j + 1], row}; }
};

// What the parse does after one option.
enum class step { next, skip_value, done, refused };

// "-f" and its path.
step take_path(parser &p, const mode_def &m, int j)
{
    if (p.path) {
        msg::put<702>(m.twice_site, m.name);
        return step::refused;
    }
    if (!p.value_follows(j)) {
        // "-f" followed by "-r" is refused like any other option standing
        // where the path is due.
        msg::put<706>(m.no_path_site, m.name);
        return step::refused;
    }
    ++p.req.path_given;
    p.path = true;
    p.store_pair(j, nullptr);
    return step::skip_value;
}

// "-w": wait mode, no value.
step take_wait(parser &p, const mode_def &m, int j)
{
    if (p.wait) {
        msg::put<702>(m.twice_site, m.name);
        return step::refused;
    }
    if (p.value_follows(j)) {
        msg::put<703>(m.value_after_site);
        return step::refused;
    }
    ++p.req.requested_wait_mode;
    ++p.req.wait_given;
    p.wait = true;
    return step::next;
}

// A mode option at index j, by its role.
step take_mode(parser &p, const mode_def &m, int j)
{
    switch (m.role) {
    case mode_role::alone:
        if (p.count != 1) {
            msg::put<703>(m.not_alone_site);
            return step::refused;
        }
        *p.mode = m.mode;
        return step::done;
    case mode_role::set:
        if (p.set) {
            msg::put<702>(m.twice_site, m.name);
            return step::refused;
        }
        if (p.count == 1) {
            msg::put<704>(m.nothing_to_set_site);
            return step::refused;
        }
        *p.mode = m.mode;
        p.set = true;
        return step::next;
    case mode_role::help:
        p.req.extended_display += m.extended ? 1 : 0;
        return step::refused;
    case mode_role::display:
        if (m.needs_extension && conf_probe_extension() != 0) {
            msg::put<311>(m.no_extension_site);
            return step::refused;
        }
        p.req.extended_display += m.extended ? 1 : 0;
        p.req.deletion_display += m.deletion ? 1 : 0;
        *p.mode = m.mode;
        return step::done;
    case mode_role::path: return take_path(p, m, j);
    case mode_role::wait: return take_wait(p, m, j);
    }
    return step::refused;
}

// A value option at index j.
step take_option(parser &p, int row, int j)
{
    const option_def &opt = kOptions[row];
    if (opt.extension_site != vysite::none && conf_probe_extension() != 0) {
        msg::put<311>(opt.extension_site);
        return step::refused;
    }
    if (conf_take_value(p.count, p.args, j, &p.req.requests[row].given, opt.name) != 0)
        return step::refused;
    p.store_pair(j, &opt);
    return step::skip_value;
}

// The end of the line: what was met decides the mode.
int finish(parser &p)
{
    if (!p.set && !p.path && !p.wait) {
        msg::put<705>(kSetRow.not_given_site, kSetRow.name);
        return -1;
    }
    if (p.path) {
        if (p.set) {
            msg::put<703>(vysite::set_beside_path);
            return -1;
        }
        *p.mode = p.wait ? MODE_CLUSTER_SET_WAIT : MODE_CLUSTER_SET;
    }
    if (p.wait && !p.path) {
        msg::put<705>(kPathRow.not_given_site, kPathRow.name);
        return -1;
    }
    return p.stored;
}

} // namespace

int conf_probe_extension()
{
    char *home = nullptr;
    if (GET_KWHOME(&home) < 0)
        return -1;
    char bin[VYP_PATH_ROOM], path[VYP_PATH_ROOM];
    if (vyp_path_join(bin, sizeof bin, home, "bin") != 0 ||
        vyp_path_join(path, sizeof path, bin, VYP_EXTENSION_NAME) != 0)
        return -1; // a home too long for the path counts as no component
    vyp_stat_t st;
    return vyp_stat(path, &st) == 0 ? 0 : -1;
}

int conf_take_value(int count, char **args, int index, int *given, const char *name)
{
    if (*given != 0) {
        msg::put<702>(vysite::value_twice, name);
        return -1;
    }
    if (index + 1 < count && !is_option(args[index + 1])) {
        ++*given;
        return 0;
    }
    msg::put<706>(vysite::value_missing, name);
    return -1;
}

int conf_parse_args(request_state &req, int count, char **args, option_pair *pairs,
                    conf_mode *mode)
{
    if (count == 0) {
        msg::put<704>(vysite::no_arguments);
        return -1;
    }
    parser p{req, count, args, pairs, mode};
    for (int j = 0; j < count; ++j) {
        const char *arg = args[j];
        if (!is_option(arg)) {
            msg::put<701>(vysite::not_an_option, arg);
            return -1;
        }
        step s;
        if (int m = mode_index(arg); m >= 0)
            s = take_mode(p, kModes[m], j);
        else if (int row = option_index(arg); row >= 0)
            s = take_option(p, row, j);
        else {
            msg::put<701>(vysite::unknown_option, arg);
            return -1;
        }
        switch (s) {
        case step::next: break;
        case step::skip_value: ++j; break;
        case step::done: return 0;
        case step::refused: return -1;
        }
    }
    return finish(p);
}

} // namespace setcnf
