// seam.cpp - the state of the test seam and the calls that arm it
// (vyplat.h), compiled into the tests' variant of the layer only.

#include "seam.h"

#ifdef VYP_FAULT_SEAM

namespace vyseam {

// Zero-initialised: no fault armed.  Written only by tests.
fault faults[VYP_CALL_COUNT];
fault shorts[VYP_CALL_COUNT];
bool any_fault;
vyp_call *record_log;
int record_room;
int record_count;
bool fixed_clock;
int64_t fixed_seconds;
int fixed_millis;

namespace {

void rearm()
{
    any_fault = record_log != nullptr;
    for (int i = 0; i < VYP_CALL_COUNT; ++i)
        any_fault = any_fault || faults[i].times > 0 || shorts[i].times > 0;
}

} // namespace

} // namespace vyseam

using namespace vyseam;

extern "C" {

void vyp_fault_set(enum vyp_call call, int err, int skip, int times)
{
    if (call < 0 || call >= VYP_CALL_COUNT)
        return;
    faults[call] = fault{err, 0, skip, times};
    rearm();
}

void vyp_fault_short(enum vyp_call call, size_t max, int skip, int times)
{
    if (call < 0 || call >= VYP_CALL_COUNT)
        return;
    shorts[call] = fault{0, max, skip, times};
    rearm();
}

void vyp_fault_clock(int64_t seconds, int millis)
{
    fixed_clock = true;
    fixed_seconds = seconds;
    fixed_millis = millis;
}

void vyp_fault_record(enum vyp_call *log, int room)
{
    record_log = log;
    record_room = room;
    record_count = 0;
    rearm();
}

int vyp_fault_recorded(void) { return record_count; }

void vyp_fault_clear(void)
{
    for (int i = 0; i < VYP_CALL_COUNT; ++i)
        faults[i] = shorts[i] = fault{};
    record_log = nullptr;
    record_room = record_count = 0;
    any_fault = false;
    fixed_clock = false;
}

} // extern "C"

#endif
