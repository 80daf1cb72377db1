// check.cpp - every value of the command line, converted and checked
// against its option's range or word list before any file is touched.

#include "setcnf.h"

#include "msg.h"

#include <charconv>
#include <cstring>

namespace setcnf {

namespace {

// The sites of a number's refusals, in the order the checks run.
constexpr int kNotDigitsSite = 16;       // 701
constexpr int kTooManyDigitsSite = 17;   // 712: more than ten digits
constexpr int kAboveInt32Site = 18;      // 712: above 2147483647
constexpr int kNotANumberSite = 19;      // 701: empty, or zero with several digits
constexpr int kBelowMinimumSite = 20;    // 713
constexpr int kAboveMaximumSite = 29;    // 712
constexpr int kPathTooLongSite = 20;     // 711
constexpr int kMaxDigits = 10;

constexpr const mode_def &kPathRow = kModes[mode_row_of("-f")];

// 1 for a yes word, 0 for a no word, -1 for anything else.  Exact and
// case-sensitive.
int yes_no(const char *text)
{
    for (int i = 0; i < 10; ++i)
        if (std::strcmp(text, kYesNoWords[i]) == 0)
            return i < kYesWordCount ? 1 : 0;
    return -1;
}

// The path of -f, at most kPathOperandMax characters, into the request.
int take_path(request_state &req, const char *value)
{
    std::size_t n = std::strlen(value);
    if (n > static_cast<std::size_t>(kPathOperandMax)) {
        msg::put<711>(kPathTooLongSite, kPathOperandMax, kPathRow.name);
        return -1;
    }
    ++req.path_given;
    std::memcpy(req.requested_path, value, n + 1);
    return 0;
}

} // namespace

int conf_check_number(const char *option, const char *text, int32_t min, int32_t max,
                      int32_t *value)
{
    std::size_t digits = std::strlen(text);
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            msg::put<701>(kNotDigitsSite, option);
            return -1;
        }
    }
    if (digits > kMaxDigits) {
        msg::put<712>(kTooManyDigitsSite, static_cast<int>(max), option);
        return -1;
    }
    int64_t v = 0;
    std::from_chars(text, text + digits, v); // at most ten digits: always fits
    if (v > INT32_MAX) {
        msg::put<712>(kAboveInt32Site, static_cast<int>(max), option);
        return -1;
    }
    if (v == 0 && std::strcmp(text, "0") != 0) {
        msg::put<701>(kNotANumberSite, option);
        return -1;
    }
    if (v < min) {
        msg::put<713>(kBelowMinimumSite, static_cast<int>(min), option);
        return -1;
    }
    if (v > max) {
        msg::put<712>(kAboveMaximumSite, static_cast<int>(max), option);
        return -1;
    }
    *value = static_cast<int32_t>(v);
    return 0;
}

int conf_check_values(request_state &req, int count, const option_pair *pairs)
{
    for (int i = 0; i < count; ++i) {
        const option_pair &pair = pairs[i];
        if (std::strcmp(pair.option, kPathRow.name) == 0) {
            if (take_path(req, pair.value) != 0)
                return -1;
            continue;
        }
        int row = option_index(pair.option);
        if (row < 0)
            continue;
        const option_def &opt = kOptions[row];
        int32_t &value = req.requests[row].value;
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
