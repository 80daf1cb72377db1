// apply.cpp - merges the request into the record in the table's order,
// keeps the paired-value rules that the rows name, writes the file when
// something changed and, while the service runs, copies the run-time
// parameters into its live configuration and names the options that wait
// for a restart.  While the service runs, every set also brings the
// service's at-once values in line with the file, so that a set whose live
// update failed is made good by the next one, even by one that changes
// nothing.

#include "setcnf.h"

#include "msg.h"
#include "vydmn.h"
#include "vymon.h"

#include <cstring>

namespace setcnf {

namespace {

static_assert(VY_MON_CONFIG_SIZE == kRecordSize);
// The live configuration held by another process is worded "in use".
static_assert(vy_msg_is_open_site(726, vysite::live_unreachable));

// Room for the names of the options of one class, each with a blank after
// it, and the terminator.
constexpr std::size_t names_room(apply_class cls)
{
    std::size_t n = 1;
    for (const option_def &o : kOptions)
        if (o.cls == cls)
            n += std::string_view(o.name).size() + 1;
    return n;
}

// The insert of a notice: option names, each with a blank after it.
template <apply_class Cls>
struct name_list {
    char text[names_room(Cls)] = {};
    std::size_t len = 0;

    void add(const char *name)
    {
        std::size_t n = std::strlen(name);
        std::memcpy(text + len, name, n);
        len += n;
        text[len++] = ' ';
    }
    const char *c_str()
    {
        text[len] = '\0';
        return text;
    }
};

// A change that the running service must not see yet: the field's value
// as read.
struct held_back {
    const option_def *row;
    int32_t old_value;
};

// What one call has changed so far.  The running service gets the record
// as read with the live changes only: the record as it is now, with the
// changes held back put back to their old values.
struct apply_state {
    apply_state(const request_state &r, sys_config &rec) : req(r), record(rec) {}

    const request_state &req;
    sys_config &record;
    int change_count = 0;
    bool changed[kOptionCount] = {}; // the rows whose value this call stored
    name_list<apply_class::restart> restart_notice;
    held_back held[kOptionCount] = {};
    int held_count = 0;
    bool path_changed = false;
    char old_path[kSharedPathWidth] = {};
    bool wait_changed = false;
    int8_t old_wait = 0;
};

// One option: stores a requested value that differs from the record's.
void merge_option(apply_state &st, int row, int32_t value)
{
    const option_def &opt = kOptions[row];
    int32_t old_value = opt.ref.get(st.record);
    if (old_value == value)
        return;
    opt.ref.set(st.record, value);
    ++st.change_count;
    st.changed[row] = true;
    if (opt.cls != apply_class::live)
        st.held[st.held_count++] = held_back{&opt, old_value};
    if (opt.cls == apply_class::restart)
        st.restart_notice.add(opt.name);
    if (opt.pair.rule == pair_rule::clears_at_0 && value == 0) {
        // No threshold: no safety ratio either, in the file and the service
        // (the partner is of the live class, as the row is).
        static_assert(kOptions[row_of("-safety")].cls == apply_class::live);
        kOptions[kPartnerRow.of[row]].ref.set(st.record, 0);
        st.changed[kPartnerRow.of[row]] = true;
    }
}

// The cluster request: file-class values, never given to the service.
void merge_cluster(apply_state &st)
{
    sys_config &rec = st.record;
    const request_state &req = st.req;
    if (req.path_given != 0 &&
        std::strncmp(rec.shared_disk_path, req.requested_path, kSharedPathWidth) != 0) {
        std::memcpy(st.old_path, rec.shared_disk_path, kSharedPathWidth);
        st.path_changed = true;
        std::size_t n = std::strlen(req.requested_path);
        std::memcpy(rec.shared_disk_path, req.requested_path, n + 1);
        ++st.change_count;
    }
    if (req.wait_given != 0 && rec.cluster_wait_mode != req.requested_wait_mode) {
        st.old_wait = rec.cluster_wait_mode;
        st.wait_changed = true;
        rec.cluster_wait_mode = static_cast<int8_t>(req.requested_wait_mode & 0xff);
        ++st.change_count;
    }
}

int check_rule(const apply_state &st, int row)
{
    if (kOptions[row].pair.rule == pair_rule::none)
        return 0;
    int partner = kPartnerRow.of[row];
    if (msg::refusal r = conf_judge_pair(row, st.record, st.req.given(row), st.req.given(partner))) {
        msg::put(r);
        return -1;
    }
    return 0;
}

// The at-once options that this call did not change and whose value in the
// live configuration is not the file's: left behind by an earlier update
// that failed.  With store, the file's value is put in their place.
void stale_live_values(const apply_state &st, sys_config &live, bool store,
                       name_list<apply_class::live> &names)
{
    for (int row = 0; row < kOptionCount; ++row) {
        const option_def &opt = kOptions[row];
        if (opt.cls != apply_class::live || st.changed[row])
            continue;
        int32_t file_value = opt.ref.get(st.record);
        if (opt.ref.get(live) == file_value)
            continue;
        names.add(opt.name);
        if (store)
            opt.ref.set(live, file_value);
    }
}

// The record into the live configuration, in one block copy, with what
// waits for a restart, or for the file only, put back as it was read.
void publish(const apply_state &st, sys_config &live)
{
    live = st.record;
    for (int i = 0; i < st.held_count; ++i)
        st.held[i].row->ref.set(live, st.held[i].old_value);
    if (st.path_changed)
        std::memcpy(live.shared_disk_path, st.old_path, kSharedPathWidth);
    if (st.wait_changed)
        live.cluster_wait_mode = st.old_wait;
}

// The running service's live configuration, as the monitor library hands
// it out (a block of VY_MON_CONFIG_SIZE bytes), seen as the record it
// holds; nullptr with errno set when it cannot be had.
sys_config *live_config()
{
    void *live = nullptr;
    if (vy_mon_GetConfig(&live) != 0)
        return nullptr;
    return static_cast<sys_config *>(live);
}

// The reasons are those the monitor library left in errno.
int live_not_updated(int err)
{
    msg::put<725>(vysite::live_not_updated, err);
    return -1;
}

int live_unreachable(int err)
{
    msg::put<726>(vysite::live_unreachable, err);
    return -1;
}

// The file, then the running service's live configuration.  The monitor is
// opened first, so that a service that cannot be reached leaves the file
// as it was (726); once the file is written, a failed live update is 725,
// made good by the next set.  The file gets the whole image, the record
// merged into it.
int write_and_publish(const char *path, apply_state &st, const conf_image &image,
                      const conf_file_identity &read)
{
    if (vy_dmn_lib_checkstart() != VY_DMN_RUNNING)
        return conf_write_file(VY_CMD_SETCNF, path, image.bytes, image.size, read);

    if (vy_mon_Open() != 0)
        return live_unreachable(errno);
    if (conf_write_file(VY_CMD_SETCNF, path, image.bytes, image.size, read) != 0) {
        vy_mon_Close();
        return -1;
    }
    sys_config *live = live_config();
    if (live == nullptr) {
        int err = errno;
        vy_mon_Close();
        return live_not_updated(err);
    }
    // publish() copies the whole record; what it makes good is named.
    name_list<apply_class::live> repaired;
    stale_live_values(st, *live, false, repaired);
    publish(st, *live);
    if (vy_mon_Close() != 0)
        return live_not_updated(errno);
    if (st.restart_notice.len > 0)
        msg::put<723>(vysite::restart_notice, st.restart_notice.c_str());
    if (repaired.len > 0)
        msg::put<727>(vysite::live_repaired, repaired.c_str());
    return 0;
}

// Nothing to write: while the service runs, its at-once values are brought
// in line with the file; the others wait for its next start, as they would
// after a set.  A service that cannot be reached fails the command with
// 726: the file needed nothing, but the service may still lack its values.
int bring_service_in_line(apply_state &st)
{
    if (vy_dmn_lib_checkstart() != VY_DMN_RUNNING)
        return 0;
    if (vy_mon_Open() != 0)
        return live_unreachable(errno);
    sys_config *live = live_config();
    if (live == nullptr) {
        int err = errno;
        vy_mon_Close();
        return live_unreachable(err);
    }
    name_list<apply_class::live> repaired;
    stale_live_values(st, *live, true, repaired);
    if (vy_mon_Close() != 0) // writes only when a value was put in
        return live_unreachable(errno);
    if (repaired.len > 0)
        msg::put<727>(vysite::live_repaired, repaired.c_str());
    return 0;
}

} // namespace

int conf_apply(const request_state &req, const char *path, const conf_image &image,
               const conf_file_identity &read)
{
    apply_state st{req, image.record()};

    for (int row = 0; row < kOptionCount; ++row) {
        if (row == kClusterApplyBefore)
            merge_cluster(st);
        if (req.given(row))
            merge_option(st, row, req.requests[row].value);
        if (check_rule(st, row) != 0)
            return -1;
    }
    if (st.change_count == 0)
        return bring_service_in_line(st);
    return write_and_publish(path, st, image, read);
}

} // namespace setcnf
