// trace.h - output helpers of the message library.
#ifndef VYMSG_TRACE_H
#define VYMSG_TRACE_H

#include <cstddef>

namespace vymsg {

// Writes all bytes to a descriptor, as far as it takes them.
void write_all(int fd, const char *data, std::size_t size);
// True when VY_MSG_TRACE names a file.
bool trace_wanted();
// Appends one whole line to the trace file with one write.
void trace_append(const char *line, std::size_t size);

} // namespace vymsg

#endif
