// request.cpp - the request of the current run.

#include "request.h"

#include "setcnf.h"

#include <mutex>

namespace setcnf {

request_state g_request;

void conf_request_clear() { g_request = request_state{}; }

namespace {

constinit std::mutex entry_mutex;

} // namespace

entry_guard::entry_guard() { entry_mutex.lock(); }
entry_guard::~entry_guard() { entry_mutex.unlock(); }

} // namespace setcnf
