// parse.cpp - the command line: chooses the mode, collects each value
// option with its value, and refuses a malformed line with one message.

#include "setcnf.h"

#include "msg.h"
#include "vycom.h"
#include "vyplat.h"

#include <cstring>

namespace setcnf {

namespace {

bool is_option(const char *arg) { return arg[0] == '-'; }

// What the parse has met so far.
struct parse_seen {
    bool set;
    bool path;
    bool wait;
    int pairs;
};

enum class step { not_plain, next, done, refused };

// The options that take no value, in the order of comparison.  Each one
// either goes on, ends the parse with a mode, or refuses the line.
step parse_plain(const char *arg, int count, conf_mode *mode, parse_seen &seen, int *result)
{
    auto refuse = [result] {
        *result = -1;
        return step::refused;
    };
    auto finish = [mode, result](conf_mode m) {
        *mode = m;
        *result = 0;
        return step::done;
    };
    if (std::strcmp(arg, "-cr") == 0 || std::strcmp(arg, "-r") == 0) {
        if (count != 1) {
            msg::put<703>(7);
            return refuse();
        }
        return finish(arg[1] == 'c' ? MODE_CLUSTER_CLEAR : MODE_RESET);
    }
    if (std::strcmp(arg, "-d") == 0) {
        if (count != 1) {
            msg::put<703>(8);
            return refuse();
        }
        return finish(MODE_DISPLAY);
    }
    if (std::strcmp(arg, "-s") == 0) {
        if (seen.set) {
            msg::put<702>(9, "-s");
            return refuse();
        }
        if (count == 1) {
            msg::put<704>(10);
            return refuse();
        }
        *mode = MODE_SET;
        seen.set = true;
        return step::next;
    }
    if (std::strcmp(arg, "-h") == 0)
        return refuse();
    if (std::strcmp(arg, "-exh") == 0) {
        ++g_request.extended_display;
        return refuse();
    }
    if (std::strcmp(arg, "-exd") == 0) {
        ++g_request.extended_display;
        return finish(MODE_DISPLAY);
    }
    if (std::strcmp(arg, "-mcd") == 0) {
        if (conf_probe_extension() != 0) {
            msg::put<311>(60);
            return refuse();
        }
        ++g_request.deletion_display;
        return finish(MODE_DISPLAY);
    }
    return step::not_plain;
}

} // namespace

int conf_probe_extension()
{
    char *home = nullptr;
    if (GET_KWHOME(&home) < 0)
        return -1;
    char bin[1024], path[1024];
    if (vyp_path_join(bin, sizeof bin, home, "bin") != 0 ||
        vyp_path_join(path, sizeof path, bin, "libvolkext.so") != 0)
        return -1; // a home too long for the path counts as no component
    vyp_stat_t st;
    return vyp_stat(path, &st) == 0 ? 0 : -1;
}

int conf_take_value(int count, char **args, int index, int *given, const char *name)
{
    if (*given != 0) {
        msg::put<702>(14, name);
        return -1;
    }
    if (index + 1 < count && !is_option(args[index + 1])) {
        ++*given;
        return 0;
    }
    msg::put<706>(15, name);
    return -1;
}

int conf_parse_args(int count, char **args, option_pair *pairs, conf_mode *mode)
{
    if (count == 0) {
        msg::put<704>(5);
        return -1;
    }
    parse_seen seen{};
    for (int j = 0; j < count; ++j) {
        const char *arg = args[j];
        if (!is_option(arg)) {
            msg::put<701>(12, arg);
            return -1;
        }
        int result = 0;
        switch (parse_plain(arg, count, mode, seen, &result)) {
        case step::not_plain: break;
        case step::next: continue;
        case step::done:
        case step::refused: return result;
        }
        int row = option_index(arg);
        if (row >= 0) {
            const option_def &opt = kOptions[row];
            if (opt.needs_extension && conf_probe_extension() != 0) {
                msg::put<311>(61);
                return -1;
            }
            if (conf_take_value(count, args, j, &g_request.requests[row].given, opt.name) != 0)
                return -1;
            pairs[seen.pairs++] = option_pair{args[j], args[j + 1]};
            ++j;
            continue;
        }
        if (std::strcmp(arg, "-f") == 0) {
            if (seen.path) {
                msg::put<702>(9, "-f");
                return -1;
            }
            if (j + 1 >= count || is_option(args[j + 1])) {
                // "-f" followed by "-r" is refused like any other option
                // standing where the path is due.
                msg::put<706>(10, "-f");
                return -1;
            }
            ++g_request.path_given;
            seen.path = true;
            pairs[seen.pairs++] = option_pair{args[j], args[j + 1]};
            ++j;
            continue;
        }
        if (std::strcmp(arg, "-w") == 0) {
            if (seen.wait) {
                msg::put<702>(9, "-w");
                return -1;
            }
            if (j + 1 < count && !is_option(args[j + 1])) {
                msg::put<703>(14);
                return -1;
            }
            ++g_request.requested_wait_mode;
            ++g_request.wait_given;
            seen.wait = true;
            continue;
        }
        msg::put<701>(11, arg);
        return -1;
    }

    if (!seen.set && !seen.path && !seen.wait) {
        msg::put<705>(13, "-s");
        return -1;
    }
    if (seen.path) {
        if (seen.set) {
            msg::put<703>(14);
            return -1;
        }
        *mode = seen.wait ? MODE_CLUSTER_SET_WAIT : MODE_CLUSTER_SET;
    }
    if (seen.wait && !seen.path) {
        msg::put<705>(16, "-f");
        return -1;
    }
    return seen.pairs;
}

} // namespace setcnf
