// request.cpp - the request of the current run.

#include "request.h"

namespace setcnf {

request_state g_request;

void conf_request_clear() { g_request = request_state{}; }

} // namespace setcnf
