// fields.h - every field of the record by its name, for the programs that
// show or compare whole records (vygetcnf): its offset and width from
// sys_config, and how its bytes read.  The table covers the record from its
// first byte to its last, field after field, and a compile-time check says
// so: a field added to sys_config without a row here does not compile.  A
// row's bytes are read through the record's byte view (record_bytes) by the
// accessors at the end, and nowhere else.
#ifndef SETCNF_FIELDS_H
#define SETCNF_FIELDS_H

#include "sys_config.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace setcnf {

enum class field_kind : uint8_t {
    int32,    // a signed 32-bit number
    int8,     // a signed byte
    text,     // characters up to the first NUL, never past the field
    chars,    // exactly the field's bytes (the magic: no terminator)
    unit_ids, // kUnitIdCount texts of kUnitIdWidth bytes
    reserved  // bytes that mean nothing; zero in a record a reset writes
};

struct field_def {
    const char *name; // as in sys_config.h
    uint32_t offset;
    uint32_t width;
    field_kind kind;
};

#define SETCNF_ROW(f, kind) \
    field_def{#f, offsetof(sys_config, f), sizeof(sys_config::f), field_kind::kind}

inline constexpr field_def kFields[] = {
    SETCNF_ROW(magic, chars),
    SETCNF_ROW(header_word1, int32),
    SETCNF_ROW(header_word2, int32),
    SETCNF_ROW(max_channel_static, int32),
    SETCNF_ROW(init_channel_all, int32),
    SETCNF_ROW(max_channel_dynamic, int32),
    SETCNF_ROW(max_process, int32),
    SETCNF_ROW(init_event_data, int32),
    SETCNF_ROW(max_event_data, int32),
    SETCNF_ROW(life_time, int32),
    SETCNF_ROW(wait_time, int32),
    SETCNF_ROW(detective_time, int32),
    SETCNF_ROW(init_recv_thread_queue, int32),
    SETCNF_ROW(max_recv_thread, int32),
    SETCNF_ROW(init_send_thread, int32),
    SETCNF_ROW(max_send_thread, int32),
    SETCNF_ROW(consumer_init_conn, int32),
    SETCNF_ROW(consumer_extra_conn, int32),
    SETCNF_ROW(consumer_extra_num, int32),
    SETCNF_ROW(supplier_init_conn, int32),
    SETCNF_ROW(supplier_extra_conn, int32),
    SETCNF_ROW(supplier_extra_num, int32),
    SETCNF_ROW(init_channel, int32),
    SETCNF_ROW(extra_channel, int32),
    SETCNF_ROW(extra_channel_num, int32),
    SETCNF_ROW(send_thread_group, int32),
    SETCNF_ROW(recv_thread_group, int32),
    SETCNF_ROW(call_disconnect, int32),
    SETCNF_ROW(check_send_status, int32),
    SETCNF_ROW(log_file_size, int32),
    SETCNF_ROW(max_connection, int32),
    SETCNF_ROW(log_level, int32),
    SETCNF_ROW(log_dump_size, int32),
    SETCNF_ROW(oneway_mode, int32),
    SETCNF_ROW(locale_code, int32),
    SETCNF_ROW(reserved_a, reserved),
    SETCNF_ROW(auto_disconnect, int32),
    SETCNF_ROW(ssl_mode, int32),
    SETCNF_ROW(global_tran_max, int32),
    SETCNF_ROW(local_tran_timeout, int32),
    SETCNF_ROW(retained_flag_a, int8),
    SETCNF_ROW(retained_flag_b, int8),
    SETCNF_ROW(retained_flag_c, int8),
    SETCNF_ROW(auto_start, int8),
    SETCNF_ROW(twopc_tran_timeout, int32),
    SETCNF_ROW(recovery_retry_time, int32),
    SETCNF_ROW(recovery_retry_max, int32),
    SETCNF_ROW(data_cache_num, int32),
    SETCNF_ROW(reserved_b, reserved),
    SETCNF_ROW(unit_ids, unit_ids),
    SETCNF_ROW(persistent_life_time, int32),
    SETCNF_ROW(shared_disk_path, text),
    SETCNF_ROW(cluster_wait_mode, int8),
    SETCNF_ROW(check_consumer_conn, int8),
    SETCNF_ROW(reserved_c, reserved),
    SETCNF_ROW(blockade_level, int8),
    SETCNF_ROW(deletion_pre_exit, int8),
    SETCNF_ROW(ptp_stop_mode, int8),
    SETCNF_ROW(threshold_ratio, int32),
    SETCNF_ROW(safety_ratio, int32),
    SETCNF_ROW(unblock_ratio, int32),
    SETCNF_ROW(tran_edmax_over, int8),
    SETCNF_ROW(reserved_d, reserved),
};
#undef SETCNF_ROW

inline constexpr int kFieldCount = static_cast<int>(sizeof kFields / sizeof kFields[0]);

// Every byte of the record belongs to exactly one row, in order, and each
// width fits its kind.
constexpr bool fields_tile_the_record()
{
    std::size_t at = 0;
    for (const field_def &f : kFields) {
        if (f.offset != at)
            return false;
        if ((f.kind == field_kind::int32 && f.width != 4) || (f.kind == field_kind::int8 && f.width != 1))
            return false;
        at += f.width;
    }
    return at == kRecordSize;
}
static_assert(fields_tile_the_record());

// ------------------------------------------------- a row's bytes in a record

inline std::span<const unsigned char> field_bytes(const sys_config &rec, const field_def &f)
{
    return record_bytes(rec).subspan(f.offset, f.width);
}

// The number of an int32 or int8 row.
inline int32_t field_number(const sys_config &rec, const field_def &f)
{
    std::span<const unsigned char> bytes = field_bytes(rec, f);
    if (f.kind == field_kind::int8)
        return static_cast<int8_t>(bytes[0]);
    int32_t v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

// The characters of a text row up to its first NUL (never past it), or
// all of a chars row.
inline std::string_view field_chars(const sys_config &rec, const field_def &f)
{
    const char *at = record_bytes<char>(rec).subspan(f.offset, f.width).data();
    return std::string_view(at, f.kind == field_kind::text ? field_strlen(at, f.width) : f.width);
}

} // namespace setcnf

#endif
