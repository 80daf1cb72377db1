// request.h - what one run's command line asks for: the parser fills it,
// the value checks complete it, and the apply step, the cluster steps and
// the report read it.  The entry makes a new one for every run and hands it
// to each step: nothing of one run is left for the next, or seen by another
// thread's run.
#ifndef SETCNF_REQUEST_H
#define SETCNF_REQUEST_H

#include "options.h"

#include <cstdint>

namespace setcnf {

// One option with its value, both pointing into the caller's argv, and the
// option's row as the parser found it, so that no later step looks it up
// again by name.
struct option_pair {
    const char *option;
    const char *value;
    const option_def *row; // null: "-f" and its path
};

// Room for each value-taking option once and for "-f".
inline constexpr int kPairRoom = kOptionCount + 1;

struct conf_request {
    int given;     // raised by the parser; only nonzero matters
    int32_t value; // the checked value: the number, or 1/0 for yes/no
};

struct request_state {
    conf_request requests[kOptionCount];
    char requested_path[kPathOperandMax + 4]; // the "-f" path and its terminator
    int path_given;
    int wait_given;
    int requested_wait_mode;
    int extended_display; // -exd, -exh: the report's extended block, the long usage text
    int deletion_display; // -mcd: the deletion line of the report

    bool given(int row) const { return requests[row].given != 0; }
};

} // namespace setcnf

#endif
