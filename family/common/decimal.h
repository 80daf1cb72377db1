// decimal.h - signed decimal text of an integer, without the C library's
// formatted output.
#ifndef VYFAMILY_DECIMAL_H
#define VYFAMILY_DECIMAL_H

#include <cstddef>

namespace vyfamily {

// Room for the longest 64-bit value with its sign.
inline constexpr std::size_t kDecimalRoom = 20;

// Writes the digits at the end of out and returns where they begin.
inline char *format_decimal(long long v, char (&out)[kDecimalRoom])
{
    char *p = out + kDecimalRoom;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        *--p = '-';
    return p;
}

} // namespace vyfamily

#endif
