// request.h - the request of one run: what the parser and the value checks
// found on the command line, read by the apply step, the cluster steps and
// the report.  Cleared at the start of every run (conf_request_clear), so
// one process can run many commands.
#ifndef SETCNF_REQUEST_H
#define SETCNF_REQUEST_H

#include "options.h"

#include <cstdint>

namespace setcnf {

enum conf_mode {
    MODE_SET = 1,
    MODE_RESET = 2,
    MODE_DISPLAY = 3,
    MODE_CLUSTER_SET = 4,
    MODE_CLUSTER_SET_WAIT = 5,
    MODE_CLUSTER_CLEAR = 6
};

// One option with its value, both pointing into the caller's argv.
struct option_pair {
    const char *option;
    const char *value;
};

// Room for each value-taking option once and for "-f".
inline constexpr int kPairRoom = kOptionCount + 1;

struct conf_request {
    int given;     // raised by the parser; only nonzero matters
    int32_t value; // the checked value: the number, or 1/0 for yes/no
};

struct request_state {
    conf_request requests[kOptionCount];
    char requested_path[260]; // the "-f" path: at most 256 characters
    int path_given;
    int wait_given;
    int requested_wait_mode;
    int extended_display;
    int deletion_display;
};

static_assert(sizeof request_state::requested_path >= kSharedPathMax + 1);

// The request of the current run.
extern request_state g_request;

void conf_request_clear();

} // namespace setcnf

#endif
