// check.cpp - every value of the command line, converted and checked
// against its option's range or word list before any file is touched.

#include "setcnf.h"

#include "msg.h"

#include <cstring>

namespace setcnf {

namespace {

// 1 for a yes word, 0 for a no word, -1 for anything else.  Exact and
// case-sensitive.
int yes_no(const char *text)
{
    for (int i = 0; i < 10; ++i)
        if (std::strcmp(text, kYesNoWords[i]) == 0)
            return i < 5 ? 1 : 0;
    return -1;
}

} // namespace

int conf_check_number(const char *option, const char *text, int32_t min, int32_t max,
                      int32_t *value)
{
    std::size_t digits = 0;
    for (const char *p = text; *p; ++p, ++digits) {
        if (*p < '0' || *p > '9') {
            msg::put<701>(16, option);
            return -1;
        }
    }
    if (digits > 10) {
        msg::put<712>(17, static_cast<int>(max), option);
        return -1;
    }
    if (digits == 10 && std::strcmp(text, "2147483647") > 0) {
        msg::put<712>(18, static_cast<int>(max), option);
        return -1;
    }
    int64_t v = 0;
    for (const char *p = text; *p; ++p)
        v = v * 10 + (*p - '0');
    if (v == 0 && std::strcmp(text, "0") != 0) {
        msg::put<701>(19, option); // empty, or zero written with several digits
        return -1;
    }
    if (v < min) {
        msg::put<713>(20, static_cast<int>(min), option);
        return -1;
    }
    if (v > max) {
        msg::put<712>(29, static_cast<int>(max), option);
        return -1;
    }
    *value = static_cast<int32_t>(v);
    return 0;
}

int conf_check_values(int count, const option_pair *pairs)
{
    for (int i = 0; i < count; ++i) {
        const option_pair &pair = pairs[i];
        if (std::strcmp(pair.option, "-f") == 0) {
            if (std::strlen(pair.value) > static_cast<std::size_t>(kSharedPathMax)) {
                msg::put<711>(20, kSharedPathMax, "-f");
                return -1;
            }
            ++g_request.path_given;
            std::memcpy(g_request.requested_path, pair.value, std::strlen(pair.value) + 1);
            continue;
        }
        int row = option_index(pair.option);
        if (row < 0)
            continue;
        const option_def &opt = kOptions[row];
        int32_t &value = g_request.requests[row].value;
        if (opt.kind == value_kind::number) {
            if (conf_check_number(opt.name, pair.value, opt.min, opt.max, &value) != 0)
                return -1;
            continue;
        }
        int word = yes_no(pair.value);
        if (word < 0) {
            msg::put<701>(opt.refusal_site, opt.name);
            return -1;
        }
        value = word;
    }
    return 0;
}

} // namespace setcnf
