// reset.cpp - vy_conf_reset: rewrites a configuration file with the default
// record, carrying over from the old file what no option sets.

#include "vysetcnf.h"

#include "cfgfile.h"
#include "options.h"
#include "setcnf.h"
#include "vymsg.h"

#include <cstring>

namespace setcnf {

namespace {

// A number that no option sets: carried from the old file, or this
// fallback when there is none.
struct carried_field {
    uint32_t offset;
    uint8_t width;
    int32_t fallback;
};

#define CARRIED(f, fallback) \
    carried_field{offsetof(sys_config, f), sizeof(sys_config::f), fallback}
constexpr carried_field kCarried[] = {
    CARRIED(max_connection, 16), CARRIED(max_process, 2),     CARRIED(locale_code, 0),
    CARRIED(auto_disconnect, 0), CARRIED(ssl_mode, 0),        CARRIED(retained_flag_a, 0),
    CARRIED(retained_flag_b, 0), CARRIED(retained_flag_c, 0), CARRIED(cluster_wait_mode, 0),
};
#undef CARRIED

constexpr int32_t kHeaderWord1 = 92;
constexpr int32_t kHeaderWord2 = 11;

int32_t load(const unsigned char *rec, const carried_field &c)
{
    return c.width == 4 ? load_i32(rec, c.offset) : static_cast<int8_t>(rec[c.offset]);
}

void store(unsigned char *rec, const carried_field &c, int32_t v)
{
    if (c.width == 4)
        store_i32(rec, c.offset, v);
    else
        rec[c.offset] = static_cast<unsigned char>(v & 0xff);
}

// Zero everywhere but the unit ids and the shared-disk path up to its
// terminator (at most 256 characters), which a reset carries in place.
void clear_all_but_carried_texts(sys_config &rec)
{
    auto *bytes = reinterpret_cast<unsigned char *>(&rec);
    std::size_t keep_path = field_strlen(rec.shared_disk_path, kSharedPathMax);
    std::memset(rec.shared_disk_path + keep_path, 0, kSharedPathWidth - keep_path);
    std::memset(bytes, 0, offsetof(sys_config, unit_ids));
    std::memset(bytes + offsetof(sys_config, persistent_life_time), 0,
                offsetof(sys_config, shared_disk_path) - offsetof(sys_config, persistent_life_time));
    std::size_t after_path = offsetof(sys_config, shared_disk_path) + kSharedPathWidth;
    std::memset(bytes + after_path, 0, sizeof rec - after_path);
}

} // namespace

void conf_default_record(sys_config &rec, bool carry)
{
    auto *bytes = reinterpret_cast<unsigned char *>(&rec);
    int32_t kept[sizeof kCarried / sizeof kCarried[0]];
    for (std::size_t i = 0; i < sizeof kCarried / sizeof kCarried[0]; ++i)
        kept[i] = carry ? load(bytes, kCarried[i]) : kCarried[i].fallback;
    if (carry)
        clear_all_but_carried_texts(rec);
    else
        rec = sys_config{};

    std::memcpy(rec.magic, kMagic, sizeof rec.magic);
    rec.header_word1 = kHeaderWord1;
    rec.header_word2 = kHeaderWord2;
    for (const option_def &o : kOptions)
        store_field(bytes, o, o.reset);
    for (std::size_t i = 0; i < sizeof kCarried / sizeof kCarried[0]; ++i)
        store(bytes, kCarried[i], kept[i]);
}

int reset_file(const char *path)
{
    // The work area: first the old file, then the new record.  An old file
    // that exists but cannot be read ends the reset here: its values are
    // unknown, and the fallbacks must not be written over them.
    // Not cleared first: the read fills it, or the defaults clear it.
    sys_config work;
    std::size_t count = 0;
    conf_file_identity old{};
    if (conf_read_head(VY_CMD_SETCNF, path, reinterpret_cast<unsigned char *>(&work), sizeof work,
                       &count, &old) != 0)
        return -1;
    // Only a whole record is carried from; the carried values all come from
    // the old file or all fall back.
    conf_default_record(work, count == sizeof work);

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
