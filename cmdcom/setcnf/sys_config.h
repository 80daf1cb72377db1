// sys_config.h - the configuration record: the byte image of vysystem.cfg,
// of the command's file buffer and of the running service's live
// configuration.  Little-endian, natural alignment, no hidden padding: every
// offset and the size are checked below.  Code reads and writes its members;
// the tables name their number fields by field_ref, and only what moves the
// whole record (and the field table) sees its bytes, through record_bytes.
#ifndef SETCNF_SYS_CONFIG_H
#define SETCNF_SYS_CONFIG_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace setcnf {

inline constexpr char kMagic[8] = {'V', 'Y', '-', 'C', 'N', 'F', 'I', 'G'};
inline constexpr std::size_t kRecordSize = 66236;
inline constexpr int kUnitIdCount = 1024;
inline constexpr int kUnitIdWidth = 64;
inline constexpr int kSharedPathWidth = 257;
// The longest shared-disk path: one byte of the field stays for the terminator.
inline constexpr int kSharedPathMax = kSharedPathWidth - 1;

struct sys_config {
    char magic[8];
    int32_t header_word1;
    int32_t header_word2;
    int32_t max_channel_static;
    int32_t init_channel_all;
    int32_t max_channel_dynamic;
    int32_t max_process;
    int32_t init_event_data;
    int32_t max_event_data;
    int32_t life_time;
    int32_t wait_time;
    int32_t detective_time;
    int32_t init_recv_thread_queue;
    int32_t max_recv_thread;
    int32_t init_send_thread;
    int32_t max_send_thread;
    int32_t consumer_init_conn;
    int32_t consumer_extra_conn;
    int32_t consumer_extra_num;
    int32_t supplier_init_conn;
    int32_t supplier_extra_conn;
    int32_t supplier_extra_num;
    int32_t init_channel;
    int32_t extra_channel;
    int32_t extra_channel_num;
    int32_t send_thread_group;
    int32_t recv_thread_group;
    int32_t call_disconnect;
    int32_t check_send_status;
    int32_t log_file_size;
    int32_t max_connection;
    int32_t log_level;
    int32_t log_dump_size;
    int32_t oneway_mode;
    int32_t locale_code;
    uint8_t reserved_a[4];
    int32_t auto_disconnect;
    int32_t ssl_mode;
    int32_t global_tran_max;
    int32_t local_tran_timeout;
    int8_t retained_flag_a;
    int8_t retained_flag_b;
    int8_t retained_flag_c;
    int8_t auto_start;
    int32_t twopc_tran_timeout;
    int32_t recovery_retry_time;
    int32_t recovery_retry_max;
    int32_t data_cache_num;
    uint8_t reserved_b[4];
    char unit_ids[kUnitIdCount][kUnitIdWidth];
    int32_t persistent_life_time;
    char shared_disk_path[kSharedPathWidth];
    int8_t cluster_wait_mode;
    int8_t check_consumer_conn;
    uint8_t reserved_c[10];
    int8_t blockade_level;
    int8_t deletion_pre_exit;
    int8_t ptp_stop_mode;
    int32_t threshold_ratio;
    int32_t safety_ratio;
    int32_t unblock_ratio;
    int8_t tran_edmax_over;
    uint8_t reserved_d[223];
};

// The record is stored little-endian; a big-endian build needs byte swaps
// at every field access before it may drop this check.
static_assert(std::endian::native == std::endian::little);

#define SETCNF_AT(field, offset) static_assert(offsetof(sys_config, field) == (offset), #field)
SETCNF_AT(magic, 0);
SETCNF_AT(header_word1, 8);
SETCNF_AT(header_word2, 12);
SETCNF_AT(max_channel_static, 16);
SETCNF_AT(init_channel_all, 20);
SETCNF_AT(max_channel_dynamic, 24);
SETCNF_AT(max_process, 28);
SETCNF_AT(init_event_data, 32);
SETCNF_AT(max_event_data, 36);
SETCNF_AT(life_time, 40);
SETCNF_AT(wait_time, 44);
SETCNF_AT(detective_time, 48);
SETCNF_AT(init_recv_thread_queue, 52);
SETCNF_AT(max_recv_thread, 56);
SETCNF_AT(init_send_thread, 60);
SETCNF_AT(max_send_thread, 64);
SETCNF_AT(consumer_init_conn, 68);
SETCNF_AT(consumer_extra_conn, 72);
SETCNF_AT(consumer_extra_num, 76);
SETCNF_AT(supplier_init_conn, 80);
SETCNF_AT(supplier_extra_conn, 84);
SETCNF_AT(supplier_extra_num, 88);
SETCNF_AT(init_channel, 92);
SETCNF_AT(extra_channel, 96);
SETCNF_AT(extra_channel_num, 100);
SETCNF_AT(send_thread_group, 104);
SETCNF_AT(recv_thread_group, 108);
SETCNF_AT(call_disconnect, 112);
SETCNF_AT(check_send_status, 116);
SETCNF_AT(log_file_size, 120);
SETCNF_AT(max_connection, 124);
SETCNF_AT(log_level, 128);
SETCNF_AT(log_dump_size, 132);
SETCNF_AT(oneway_mode, 136);
SETCNF_AT(locale_code, 140);
SETCNF_AT(reserved_a, 144);
SETCNF_AT(auto_disconnect, 148);
SETCNF_AT(ssl_mode, 152);
SETCNF_AT(global_tran_max, 156);
SETCNF_AT(local_tran_timeout, 160);
SETCNF_AT(retained_flag_a, 164);
SETCNF_AT(retained_flag_b, 165);
SETCNF_AT(retained_flag_c, 166);
SETCNF_AT(auto_start, 167);
SETCNF_AT(twopc_tran_timeout, 168);
SETCNF_AT(recovery_retry_time, 172);
SETCNF_AT(recovery_retry_max, 176);
SETCNF_AT(data_cache_num, 180);
SETCNF_AT(reserved_b, 184);
SETCNF_AT(unit_ids, 188);
SETCNF_AT(persistent_life_time, 65724);
SETCNF_AT(shared_disk_path, 65728);
SETCNF_AT(cluster_wait_mode, 65985);
SETCNF_AT(check_consumer_conn, 65986);
SETCNF_AT(reserved_c, 65987);
SETCNF_AT(blockade_level, 65997);
SETCNF_AT(deletion_pre_exit, 65998);
SETCNF_AT(ptp_stop_mode, 65999);
SETCNF_AT(threshold_ratio, 66000);
SETCNF_AT(safety_ratio, 66004);
SETCNF_AT(unblock_ratio, 66008);
SETCNF_AT(tran_edmax_over, 66012);
SETCNF_AT(reserved_d, 66013);
#undef SETCNF_AT
static_assert(sizeof(sys_config) == kRecordSize);

// A number field of the record, named by its member: an int32, or one
// signed byte.  Which of the two it is follows from the member's type, so
// its width cannot disagree with the field; a member of any other type
// makes no reference.  The tables name their fields through it.
class field_ref {
public:
    constexpr field_ref() = default;
    constexpr field_ref(int32_t sys_config::*member) : int32_(member) {}
    constexpr field_ref(int8_t sys_config::*member) : int8_(member) {}

    constexpr int32_t get(const sys_config &rec) const
    {
        return int32_ != nullptr ? rec.*int32_ : rec.*int8_;
    }
    // An int32 field takes the value; a byte field its low byte.
    constexpr void set(sys_config &rec, int32_t value) const
    {
        if (int32_ != nullptr)
            rec.*int32_ = value;
        else
            rec.*int8_ = static_cast<int8_t>(value);
    }
    constexpr std::size_t width() const { return int32_ != nullptr ? sizeof(int32_t) : sizeof(int8_t); }
    constexpr bool empty() const { return int32_ == nullptr && int8_ == nullptr; }

    friend constexpr bool operator==(const field_ref &a, const field_ref &b)
    {
        return a.int32_ == b.int32_ && a.int8_ == b.int8_;
    }

private:
    int32_t sys_config::*int32_ = nullptr;
    int8_t sys_config::*int8_ = nullptr;
};

// The record as the bytes it is stored as, char or unsigned char: for what
// reads and writes it whole (the file, the live configuration) and for the
// field table (fields.h), which shows and compares records field by field.
// The one place where the record is seen as bytes.
template <class Byte = unsigned char>
std::span<const Byte, kRecordSize> record_bytes(const sys_config &rec)
{
    static_assert(std::is_same_v<Byte, unsigned char> || std::is_same_v<Byte, char>);
    return std::span<const Byte, kRecordSize>(reinterpret_cast<const Byte *>(&rec), kRecordSize);
}

template <class Byte = unsigned char>
std::span<Byte, kRecordSize> record_bytes(sys_config &rec)
{
    static_assert(std::is_same_v<Byte, unsigned char> || std::is_same_v<Byte, char>);
    return std::span<Byte, kRecordSize>(reinterpret_cast<Byte *>(&rec), kRecordSize);
}

// Length of a text field up to its first NUL, never past its width.
constexpr std::size_t field_strlen(const char *field, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    return n;
}

// The characters of a text member up to its first NUL, never past it.
template <std::size_t N>
constexpr std::string_view field_text(const char (&field)[N])
{
    return std::string_view(field, field_strlen(field, N));
}

} // namespace setcnf

#endif
