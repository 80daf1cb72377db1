// fuzz_parse.cpp - the command line: the input split on NUL bytes into
// arguments goes through the parser, and, when the parse succeeds, through
// the value checks.  An empty input is a command line without arguments.

#include "fuzz_common.h"
#include "setcnf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vyfuzz::make_home();
    vyfuzz::quiet_stderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // One copy with a terminator after every argument; the pointers into it
    // must outlive the pairs, as the argument vector does in the command.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::vector<char *> args;
    if (size > 0) {
        args.push_back(text.data());
        for (std::size_t i = 0; i < size; ++i)
            if (text[i] == '\0')
                args.push_back(text.data() + i + 1);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    setcnf::request_state req{};
    setcnf::option_pair pairs[setcnf::kPairRoom] = {};
    setcnf::conf_mode mode = setcnf::MODE_SET;
    int pairs_stored = setcnf::conf_parse_args(req, count, args.data(), pairs, &mode);
    if (pairs_stored >= 0) {
        if (pairs_stored > setcnf::kPairRoom)
            __builtin_trap(); // the pair list overflowed
        setcnf::conf_check_values(req, pairs_stored, pairs);
        if (std::strlen(req.requested_path) > static_cast<std::size_t>(setcnf::kPathOperandMax))
            __builtin_trap();
    }
    return 0;
}
