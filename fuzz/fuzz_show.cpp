// fuzz_show.cpp - the report of an arbitrary record.  The first input byte
// chooses the blocks (bit 0: extended, bit 1: deletion); the rest, cut or
// padded with zero bytes to the record's size, is the record.

#include "fuzz_common.h"
#include "setcnf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vyfuzz::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // A fresh heap block each time, so that a read past the record is seen.
    auto rec = std::make_unique<setcnf::sys_config>();
    unsigned flags = size > 0 ? data[0] : 0;
    if (size > 0) {
        std::size_t n = size - 1 < sizeof *rec ? size - 1 : sizeof *rec;
        std::memcpy(rec.get(), data + 1, n);
    }
    setcnf::request_state req{};
    req.extended_display = flags & 1;
    req.deletion_display = (flags >> 1) & 1;
    if (setcnf::conf_show(req, *rec) != 0)
        __builtin_trap();
    return 0;
}
