// check.cpp - every value of the command line, converted and checked
// against its option's range or word list before any file is touched.

#include "setcnf.h"

#include "msg.h"

#include <charconv>
#include <cstring>

namespace setcnf {

namespace {

// Ten digits is the most that can reach the conversion: 9999999999 is far below INT64_MAX, so
// from_chars into int64_t cannot overflow, and the INT32_MAX test runs on a true value.
constexpr int kMaxDigits = 10;

// The -f row of kModes, found at compile time; its name is the option that a too-long path is
// refused under.
constexpr const mode_def &kPathRow = kModes[mode_row_of("-f")];

} // namespace

// 1 for a yes word (the first kYesWordCount entries of kYesNoWords), 0 for a no word, -1 for any
// other text.
int conf_yes_no_word(const char *text)
{
    for (int i = 0; i < 10; ++i)
        if (std::strcmp(text, kYesNoWords[i]) == 0)
            return i < kYesWordCount ? 1 : 0;
    return -1;
}

msg::refusal conf_judge_number(const char *option, const char *text, int32_t min, int32_t max,
                               int32_t *value)
{
    // Any character that is not a digit, a sign or a space included, is refused with 701 before
    // the length is looked at.
    std::size_t digits = std::strlen(text);
    for (std::size_t i = 0; i < digits; ++i)
        if (text[i] < '0' || text[i] > '9')
            return msg::refuse<701>(vysite::number_not_digits, option);
    if (digits > kMaxDigits)
        return msg::refuse<712>(vysite::number_too_many_digits, static_cast<int>(max), option);
    int64_t v = 0;
    std::from_chars(text, text + digits, v); // at most ten digits: always fits
    if (v > INT32_MAX)
        return msg::refuse<712>(vysite::number_above_int32, static_cast<int>(max), option);
    // An empty text passes both checks and converts to 0, so it is refused here, and "00" is
    // refused too; "007" gives 7.
    if (v == 0 && std::strcmp(text, "0") != 0)
        return msg::refuse<701>(vysite::number_not_valid, option);
    // The limits are tested last, so "3000000000" with max 100 is refused as above int32, still
    // citing 100.
    if (v < min)
        return msg::refuse<713>(vysite::value_below_minimum, static_cast<int>(min), option);
    if (v > max)
        return msg::refuse<712>(vysite::value_above_maximum, static_cast<int>(max), option);
    *value = static_cast<int32_t>(v);
    return {};
}

// Puts the refusal itself and returns -1 after that one message.
int conf_check_number(const char *option, const char *text, int32_t min, int32_t max,
                      int32_t *value)
{
    if (msg::refusal r = conf_judge_number(option, text, min, max, value)) {
        msg::put(r);
        return -1;
    }
    return 0;
}

msg::refusal conf_judge_value(int row, const char *text, int32_t *value)
{
    const option_def &opt = kOptions[row];
    if (opt.kind == value_kind::number)
        return conf_judge_number(opt.name, text, opt.min, opt.max, value);
    int word = conf_yes_no_word(text);
    if (word < 0)
        return msg::refuse<701>(opt.refusal_site, opt.name);
    *value = word;
    return {};
}

// Re-checks a value already held, such as one from the file; for yes/no rows any number passes.
msg::refusal conf_judge_range(int row, int32_t value)
{
    const option_def &opt = kOptions[row];
    if (opt.kind == value_kind::yesno)
        return {}; // 0 is no, anything else yes
    if (value < opt.min)
        return msg::refuse<713>(vysite::value_below_minimum, static_cast<int>(opt.min), opt.name);
    if (value > opt.max)
        return msg::refuse<712>(vysite::value_above_maximum, static_cast<int>(opt.max), opt.name);
    return {};
}

msg::refusal conf_judge_path(std::size_t length)
{
    if (length > static_cast<std::size_t>(kPathOperandMax))
        return msg::refuse<711>(vysite::path_too_long, kPathOperandMax, kPathRow.name);
    return {};
}

namespace {

// The path of -f, at most kPathOperandMax characters, into the request.
int take_path(request_state &req, const char *value)
{
    if (msg::refusal r = conf_judge_path(std::strlen(value))) {
        msg::put(r);
        return -1;
    }
    ++req.path_given;
    // A second -f overwrites the first path, and path_given counts both.
    std::memcpy(req.requested_path, value, std::strlen(value) + 1);
    return 0;
}

} // namespace

// Stops at the first refusal; values of the pairs before it are already stored in req.
int conf_check_values(request_state &req, int count, const option_pair *pairs)
{
    for (int i = 0; i < count; ++i) {
        const option_pair &pair = pairs[i];
        // A pair without an option row carries the path of -f.
        if (pair.row == nullptr) {
            if (take_path(req, pair.value) != 0)
                return -1;
            continue;
        }
        // The row's index is its offset in kOptions, and the converted value lands in that row's
        // request slot.
        const int row = static_cast<int>(pair.row - kOptions);
        if (msg::refusal r = conf_judge_value(row, pair.value, &req.requests[row].value)) {
            msg::put(r);
            return -1;
        }
    }
    return 0;
}

} // namespace setcnf
