// apply.cpp - merges the request into the record in the table's order,
// keeps the paired-value rules, writes the file when something changed and,
// while the service runs, copies the run-time parameters into its live
// configuration and names the options that wait for a restart.

#include "setcnf.h"

#include "cfgfile.h"
#include "msg.h"
#include "vydmn.h"
#include "vymon.h"

#include <cstring>

namespace setcnf {

namespace {

static_assert(VY_MON_CONFIG_SIZE == kRecordSize);

// What one call has changed so far.
struct apply_state {
    unsigned char *record;
    unsigned char *snapshot; // the record as read, with live changes only
    int change_count;
    bool restart_needed;
    char notice[96]; // the nine restart option names need 84 with the terminator
    std::size_t notice_len;
};

int32_t field_value(const unsigned char *rec, const option_def &opt)
{
    if (opt.width == 4)
        return load_i32(rec, opt.offset);
    return static_cast<int8_t>(rec[opt.offset]);
}

void store_field(unsigned char *rec, const option_def &opt, int32_t value)
{
    if (opt.width == 4)
        store_i32(rec, opt.offset, value);
    else
        rec[opt.offset] = static_cast<unsigned char>(value & 0xff);
}

int32_t record_value(const unsigned char *rec, const char *name)
{
    return field_value(rec, kOptions[option_index(name)]);
}

bool given(const char *name) { return g_request.requests[option_index(name)].given != 0; }

void add_to_notice(apply_state &st, const char *name)
{
    std::size_t n = std::strlen(name);
    static_assert(sizeof apply_state::notice > 84);
    if (st.notice_len + n + 2 > sizeof st.notice)
        return;
    std::memcpy(st.notice + st.notice_len, name, n);
    st.notice_len += n;
    st.notice[st.notice_len++] = ' ';
}

// One option: stores a requested value that differs from the record's.
void merge_option(apply_state &st, const option_def &opt, int32_t value)
{
    if (field_value(st.record, opt) == value)
        return;
    store_field(st.record, opt, value);
    ++st.change_count;
    switch (opt.cls) {
    case apply_class::live: store_field(st.snapshot, opt, value); break;
    case apply_class::restart:
        st.restart_needed = true;
        add_to_notice(st, opt.name);
        break;
    case apply_class::file: break;
    }
    if (opt.rule == pair_rule::threshold_zero && value == 0) {
        // No threshold: no safety ratio either, in the file and the service.
        const option_def &safety = kOptions[option_index("-safety")];
        store_field(st.record, safety, 0);
        store_field(st.snapshot, safety, 0);
    }
}

// The cluster request: file-class values, never given to the service.
void merge_cluster(apply_state &st)
{
    auto *rec = reinterpret_cast<sys_config *>(st.record);
    if (g_request.path_given != 0 &&
        std::strncmp(rec->shared_disk_path, g_request.requested_path, kSharedPathWidth) != 0) {
        std::size_t n = std::strlen(g_request.requested_path);
        std::memcpy(rec->shared_disk_path, g_request.requested_path, n + 1);
        ++st.change_count;
    }
    if (g_request.wait_given != 0 && rec->cluster_wait_mode != g_request.requested_wait_mode) {
        rec->cluster_wait_mode = static_cast<int8_t>(g_request.requested_wait_mode & 0xff);
        ++st.change_count;
    }
}

// An initial value may not exceed its maximum.  The message names the
// option given on the command line: the initial value first.
int check_initial_below_maximum(const unsigned char *rec, const char *initial,
                                const char *maximum, int site_initial, int site_maximum)
{
    int32_t init_value = record_value(rec, initial);
    int32_t max_value = record_value(rec, maximum);
    if (max_value >= init_value)
        return 0;
    if (given(initial)) {
        msg::put<721>(site_initial, initial, maximum, static_cast<int>(max_value));
        return -1;
    }
    if (given(maximum)) {
        msg::put<722>(site_maximum, maximum, initial, static_cast<int>(init_value));
        return -1;
    }
    return 0;
}

// "-safety" needs a threshold, and the safety ratio stays below it.
int check_safety(const unsigned char *rec)
{
    int32_t threshold = record_value(rec, "-threshold");
    int32_t safety = record_value(rec, "-safety");
    if (given("-safety") && threshold == 0) {
        msg::put<705>(31, "-threshold");
        return -1;
    }
    if (threshold == 0 || safety < threshold)
        return 0;
    if (given("-safety")) {
        msg::put<724>(29, "-safety", "-threshold", static_cast<int>(threshold));
        return -1;
    }
    if (given("-threshold")) {
        msg::put<722>(30, "-threshold", "-safety", static_cast<int>(safety));
        return -1;
    }
    return 0;
}

int check_rule(const unsigned char *rec, pair_rule rule)
{
    switch (rule) {
    case pair_rule::event_data: return check_initial_below_maximum(rec, "-edinit", "-edmax", 25, 26);
    case pair_rule::send_thread:
        return check_initial_below_maximum(rec, "-sthinit", "-sthmax", 27, 28);
    case pair_rule::safety: return check_safety(rec);
    case pair_rule::threshold_zero:
    case pair_rule::none: break;
    }
    return 0;
}

// The file, then the running service's live configuration.
int write_and_publish(const char *path, apply_state &st, std::size_t size,
                      const conf_file_identity &read)
{
    if (vy_dmn_lib_checkstart() != VY_DMN_RUNNING)
        return conf_write_file(VY_CMD_SETCNF, path, st.record, size, read);

    if (vy_mon_Open() != 0)
        return -1;
    if (conf_write_file(VY_CMD_SETCNF, path, st.record, size, read) != 0) {
        vy_mon_Close();
        return -1;
    }
    void *live = nullptr;
    if (vy_mon_GetConfig(&live) != 0) {
        vy_mon_Close();
        return -1;
    }
    std::memcpy(live, st.snapshot, kRecordSize);
    if (vy_mon_Close() != 0)
        return -1;
    if (st.restart_needed) {
        st.notice[st.notice_len] = '\0';
        msg::put<723>(31, static_cast<const char *>(st.notice));
    }
    return 0;
}

} // namespace

int conf_apply(const char *path, unsigned char *record, std::size_t size,
               const conf_file_identity &read)
{
    alignas(sys_config) unsigned char snapshot[kRecordSize];
    std::memcpy(snapshot, record, kRecordSize);
    apply_state st{record, snapshot, 0, false, {}, 0};

    for (int row = 0; row < kOptionCount; ++row) {
        if (row == kClusterApplyBefore)
            merge_cluster(st);
        const option_def &opt = kOptions[row];
        const conf_request &req = g_request.requests[row];
        if (req.given != 0)
            merge_option(st, opt, req.value);
        if (check_rule(record, opt.rule) != 0)
            return -1;
    }
    if (st.change_count == 0)
        return 0;
    return write_and_publish(path, st, size, read);
}

} // namespace setcnf
