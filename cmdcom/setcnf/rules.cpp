// rules.cpp - the paired-value rules that tie an option's value to its
// partner's, judged on a record: the apply step keeps them on the record as
// merged so far, and the read-only companion judges whole files and wanted
// states by them.  A rule is broken only on a record; which message tells
// it depends on which of the two options was given.

#include "setcnf.h"

namespace setcnf {

namespace {

// A maximum stays at or above its initial value (the partner).  The
// message names the option given: the initial value first.
msg::refusal judge_at_least(int row, const sys_config &record, bool row_given,
                            bool partner_given)
{
    const option_def &max = kOptions[row];
    const option_def &init = kOptions[kPartnerRow.of[row]];
    int32_t max_value = max.ref.get(record);
    int32_t init_value = init.ref.get(record);
    if (max_value >= init_value)
        return {};
    if (partner_given)
        return msg::refuse<721>(max.pair.site_partner_given, init.name, max.name,
                                static_cast<int>(max_value));
    if (row_given)
        return msg::refuse<722>(max.pair.site_row_given, max.name, init.name,
                                static_cast<int>(init_value));
    return {};
}

// A ratio needs its partner above 0 and stays below it.
msg::refusal judge_stays_below(int row, const sys_config &record, bool row_given,
                               bool partner_given)
{
    const option_def &ratio = kOptions[row];
    const option_def &bound = kOptions[kPartnerRow.of[row]];
    int32_t value = ratio.ref.get(record);
    int32_t limit = bound.ref.get(record);
    if (row_given && limit == 0)
        return msg::refuse<705>(ratio.pair.site_missing, bound.name);
    if (limit == 0 || value < limit)
        return {};
    if (row_given)
        return msg::refuse<724>(ratio.pair.site_row_given, ratio.name, bound.name,
                                static_cast<int>(limit));
    if (partner_given)
        return msg::refuse<722>(ratio.pair.site_partner_given, bound.name, ratio.name,
                                static_cast<int>(value));
    return {};
}

} // namespace

msg::refusal conf_judge_pair(int row, const sys_config &record, bool row_given,
                             bool partner_given)
{
    switch (kOptions[row].pair.rule) {
    case pair_rule::at_least: return judge_at_least(row, record, row_given, partner_given);
    case pair_rule::stays_below: return judge_stays_below(row, record, row_given, partner_given);
    case pair_rule::clears_at_0:
    case pair_rule::none: break;
    }
    return {};
}

} // namespace setcnf
