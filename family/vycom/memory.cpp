// memory.cpp - MALLOC and FREE.  A request of zero bytes still gives a
// usable block, so that an empty file reads as zero bytes, not as no memory.

#include "vycom.h"

#include <cerrno>
#include <cstdlib>

extern "C" void *MALLOC(int size)
{
    if (size < 0) {
        errno = EINVAL;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
}

extern "C" void FREE(void *block) { std::free(block); }
