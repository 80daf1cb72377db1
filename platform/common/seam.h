// seam.h - the test seam of the platform layer, as each platform's file
// uses it: every call asks faulted() before it reaches the system, and
// every read or write asks allowed() how many bytes it may move.  Without
// VYP_FAULT_SEAM (what users get) both are constants that the compiler
// removes; with it (the tests' variant) they consult what vyp_fault_set,
// vyp_fault_short, vyp_fault_record and vyp_fault_clock armed (seam.cpp).
#ifndef VYPLAT_SEAM_H
#define VYPLAT_SEAM_H

#include "vyplat.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vyseam {

#ifdef VYP_FAULT_SEAM
struct fault {
    int err;         // vyp_fault_set: the error number
    std::size_t max; // vyp_fault_short: the most bytes a call transfers
    int skip;
    int times;
};

extern fault faults[VYP_CALL_COUNT];
extern fault shorts[VYP_CALL_COUNT];
extern bool any_fault;
extern vyp_call *record_log;
extern int record_room;
extern int record_count;
extern bool fixed_clock;
extern int64_t fixed_seconds;
extern int fixed_millis;

// Whether the next call of this kind is the one to hit.
inline bool due(fault &f)
{
    if (f.times <= 0)
        return false;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    --f.times;
    return true;
}

// True when this call is to fail; errno is then set.
inline bool faulted(vyp_call call)
{
    if (__builtin_expect(!any_fault, 1))
        return false;
    if (record_log != nullptr && record_count < record_room)
        record_log[record_count++] = call;
    if (!due(faults[call]))
        return false;
    errno = faults[call].err;
    return true;
}

// The byte count that this call of a read or write kind may transfer.
inline std::size_t allowed(vyp_call call, std::size_t count)
{
    if (__builtin_expect(!any_fault, 1) || !due(shorts[call]))
        return count;
    return count < shorts[call].max ? count : shorts[call].max;
}

// True, with the instant, while the clock is fixed.
inline bool clock_fixed(int64_t *seconds, int *millis)
{
    if (!fixed_clock)
        return false;
    *seconds = fixed_seconds;
    *millis = fixed_millis;
    return true;
}
#else
constexpr bool faulted(vyp_call) { return false; }
constexpr std::size_t allowed(vyp_call, std::size_t count) { return count; }
constexpr bool clock_fixed(int64_t *, int *) { return false; }
#endif

} // namespace vyseam

#endif
