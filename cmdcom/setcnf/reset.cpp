// reset.cpp - vy_conf_reset: rewrites a configuration file with the default
// record, carrying over from the old file what no option sets.

#include "vysetcnf.h"

#include "cfgfile.h"
#include "options.h"
#include "setcnf.h"
#include "vymsg.h"
#include "vyplat.h"

#include <cstring>

namespace setcnf {

namespace {

// What the reset carries over from the old file, with its fallbacks.
struct carried {
    int32_t max_connection = 16;
    int32_t max_process = 2;
    int32_t locale_code = 0;
    int32_t auto_disconnect = 0;
    int32_t ssl_mode = 0;
    int8_t retained_flag_a = 0;
    int8_t retained_flag_b = 0;
    int8_t retained_flag_c = 0;
    int8_t cluster_wait_mode = 0;
};

// The defaults of every field that an option sets, and of the header.
void put_defaults(sys_config &r)
{
    std::memcpy(r.magic, kMagic, sizeof r.magic);
    r.header_word1 = 92;
    r.header_word2 = 11;
    r.max_channel_static = 50;
    r.init_channel_all = 50;
    r.max_channel_dynamic = 50;
    r.init_event_data = 1000;
    r.max_event_data = 3000;
    r.life_time = 0;
    r.wait_time = 40;
    r.detective_time = 5;
    r.init_recv_thread_queue = 100;
    r.max_recv_thread = 1;
    r.init_send_thread = 4;
    r.max_send_thread = 100;
    r.consumer_init_conn = 50;
    r.consumer_extra_conn = 50;
    r.consumer_extra_num = 100;
    r.supplier_init_conn = 50;
    r.supplier_extra_conn = 50;
    r.supplier_extra_num = 100;
    r.init_channel = 50;
    r.extra_channel = 50;
    r.extra_channel_num = 100;
    r.send_thread_group = 10;
    r.recv_thread_group = 10;
    r.call_disconnect = 1;
    r.check_send_status = 1;
    r.log_file_size = 1024;
    r.log_level = 1;
    r.log_dump_size = 256;
    r.oneway_mode = 0;
    r.global_tran_max = 256;
    r.local_tran_timeout = 300;
    r.auto_start = 1;
    r.twopc_tran_timeout = 60;
    r.recovery_retry_time = 30;
    r.recovery_retry_max = 60;
    r.data_cache_num = 10000000;
    r.persistent_life_time = 0;
    r.check_consumer_conn = 0;
    r.blockade_level = 0;
    r.deletion_pre_exit = 0;
    r.ptp_stop_mode = 1;
    r.threshold_ratio = 0;
    r.safety_ratio = 0;
    r.unblock_ratio = 0;
    r.tran_edmax_over = 0;
}

} // namespace

int reset_file(const char *path)
{
    conf_file_state_clear();

    // The work area: first the old file, then the new record.  Unit ids and
    // the shared-disk path are carried in place (set aside below).  An old
    // file that exists but cannot be read ends the reset here: its values
    // are unknown, and the fallbacks must not be written over them.
    sys_config work{};
    carried keep;
    std::size_t count = 0;
    conf_file_identity old{};
    if (conf_read_head(VY_CMD_SETCNF, path, reinterpret_cast<unsigned char *>(&work), sizeof work,
                       &count, &old) != 0)
        return -1;
    if (count == sizeof work) {
        keep.max_connection = work.max_connection;
        keep.max_process = work.max_process;
        keep.locale_code = work.locale_code;
        keep.auto_disconnect = work.auto_disconnect;
        keep.ssl_mode = work.ssl_mode;
        keep.retained_flag_a = work.retained_flag_a;
        keep.retained_flag_b = work.retained_flag_b;
        keep.retained_flag_c = work.retained_flag_c;
        keep.cluster_wait_mode = work.cluster_wait_mode;
        // Everything but the unit ids and the path up to its terminator (at
        // most 256 characters) becomes zero.
        std::size_t keep_path = field_strlen(work.shared_disk_path, kSharedPathMax);
        std::memset(work.shared_disk_path + keep_path, 0, kSharedPathWidth - keep_path);
        auto *bytes = reinterpret_cast<unsigned char *>(&work);
        std::memset(bytes, 0, offsetof(sys_config, unit_ids));
        std::memset(bytes + offsetof(sys_config, persistent_life_time), 0,
                    offsetof(sys_config, shared_disk_path) - offsetof(sys_config, persistent_life_time));
        std::size_t after_path = offsetof(sys_config, shared_disk_path) + kSharedPathWidth;
        std::memset(bytes + after_path, 0, sizeof work - after_path);
    } else {
        work = sys_config{};
    }

    put_defaults(work);
    work.max_connection = keep.max_connection;
    work.max_process = keep.max_process;
    work.locale_code = keep.locale_code;
    work.auto_disconnect = keep.auto_disconnect;
    work.ssl_mode = keep.ssl_mode;
    work.retained_flag_a = keep.retained_flag_a;
    work.retained_flag_b = keep.retained_flag_b;
    work.retained_flag_c = keep.retained_flag_c;
    work.cluster_wait_mode = keep.cluster_wait_mode;

    // Written only over the very file read (or where none stands yet).
    return conf_write_file(VY_CMD_SETCNF, path, reinterpret_cast<const unsigned char *>(&work),
                           sizeof work, old) == 0
               ? 0
               : -1;
}

} // namespace setcnf

extern "C" int vy_conf_reset(const char *path, const conf_control * /*control: not read*/)
{
    if (path == nullptr)
        return -1;
    setcnf::entry_guard one_run_at_a_time;
    return setcnf::reset_file(path);
}
