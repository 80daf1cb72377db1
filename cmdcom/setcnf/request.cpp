// request.cpp - the request of the current run.

#include "request.h"

#include "setcnf.h"
#include "vyplat.h"

namespace setcnf {

request_state g_request;

void conf_request_clear() { g_request = request_state{}; }

entry_guard::entry_guard() { vyp_entry_lock(); }
entry_guard::~entry_guard() { vyp_entry_unlock(); }

} // namespace setcnf
