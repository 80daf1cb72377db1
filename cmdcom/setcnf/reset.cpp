// reset.cpp - vy_conf_reset: rewrites a configuration file with the default
// record, carrying over from the old file what no option sets.

#include "vysetcnf.h"

#include "cfgfile.h"
#include "options.h"
#include "setcnf.h"
#include "vymsg.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace setcnf {

namespace {

// A number that no option sets: carried from the old file, or this
// fallback when there is none.
struct carried_field {
    field_ref ref;
    int32_t fallback;
};

constexpr carried_field kCarried[] = {
    {&sys_config::max_connection, 16},  {&sys_config::max_process, 2},
    {&sys_config::locale_code, 0},      {&sys_config::auto_disconnect, 0},
    {&sys_config::ssl_mode, 0},         {&sys_config::retained_flag_a, 0},
    {&sys_config::retained_flag_b, 0},  {&sys_config::retained_flag_c, 0},
    {&sys_config::cluster_wait_mode, 0},
};

constexpr int32_t kHeaderWord1 = 92;
constexpr int32_t kHeaderWord2 = 11;

// Zero everywhere but the unit ids and the shared-disk path up to its
// terminator (at most 256 characters), which a reset carries in place: the
// record's bytes cleared around them.
void clear_all_but_carried_texts(sys_config &rec)
{
    std::span<unsigned char> bytes = record_bytes(rec);
    std::size_t keep_path = field_strlen(rec.shared_disk_path, kSharedPathMax);
    std::memset(rec.shared_disk_path + keep_path, 0, kSharedPathWidth - keep_path);
    std::ranges::fill(bytes.first(offsetof(sys_config, unit_ids)), 0);
    std::ranges::fill(bytes.subspan(offsetof(sys_config, persistent_life_time),
                                    offsetof(sys_config, shared_disk_path) -
                                        offsetof(sys_config, persistent_life_time)),
                      0);
    std::ranges::fill(bytes.subspan(offsetof(sys_config, shared_disk_path) + kSharedPathWidth), 0);
}

} // namespace

void conf_default_record(sys_config &rec, bool carry)
{
    int32_t kept[sizeof kCarried / sizeof kCarried[0]];
    for (std::size_t i = 0; i < sizeof kCarried / sizeof kCarried[0]; ++i)
        kept[i] = carry ? kCarried[i].ref.get(rec) : kCarried[i].fallback;
    if (carry)
        clear_all_but_carried_texts(rec);
    else
        rec = sys_config{};

    std::memcpy(rec.magic, kMagic, sizeof rec.magic);
    rec.header_word1 = kHeaderWord1;
    rec.header_word2 = kHeaderWord2;
    for (const option_def &o : kOptions)
        o.ref.set(rec, o.reset);
    for (std::size_t i = 0; i < sizeof kCarried / sizeof kCarried[0]; ++i)
        kCarried[i].ref.set(rec, kept[i]);
}

int reset_file(const char *path)
{
    // The work area: first the old file, then the new record.  An old file
    // that exists but cannot be read ends the reset here: its values are
    // unknown, and the fallbacks must not be written over them.
    // Not cleared first: the read fills it, or the defaults clear it.
    sys_config work;
    std::span<unsigned char> bytes = record_bytes(work);
    std::size_t count = 0;
    conf_file_identity old{};
    if (conf_read_head(VY_CMD_SETCNF, path, bytes.data(), bytes.size(), &count, &old) != 0)
        return -1;
    // Only a whole record is carried from; the carried values all come from
    // the old file or all fall back.
    conf_default_record(work, count == bytes.size());

    // Written only over the very file read (or where none stands yet).
    return conf_write_file(VY_CMD_SETCNF, path, bytes.data(), bytes.size(), old) == 0 ? 0 : -1;
}

} // namespace setcnf

extern "C" int vy_conf_reset(const char *path, const conf_control * /*control: not read*/)
{
    if (path == nullptr)
        return -1;
    setcnf::entry_guard one_run_at_a_time;
    return setcnf::reset_file(path);
}
