// trace.h - the machine-readable trace of the message library.
#ifndef VYMSG_TRACE_H
#define VYMSG_TRACE_H

#include <cstddef>

namespace vymsg {

// True when VY_MSG_TRACE names a file.
bool trace_wanted();
// Appends one record to the trace file; line[0] is the newline that
// vyfamily::append_line writes only where the trace lacks one.
void trace_append(const char *line, std::size_t size);

} // namespace vymsg

#endif
