// "-r" and vy_conf_reset: the default record, what is carried over from the
// old file and when nothing is, and a file that another process holds.

#include "home.h"
#include "lock.h"
#include "trace.h"
#include "vysetcnf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using setcnf::sys_config;
using vytest::as_bytes;
using vytest::record;
using vytest::test_home;

namespace {

// The record a reset writes when nothing is carried: every default, every
// fallback, and zero in every other byte.
record defaults()
{
    // kRecordSize zero bytes, so every field not assigned below stays zero in the expected record.
    record r(setcnf::kRecordSize, 0);
    sys_config &c = vytest::as_config(r);
    // The magic fills all 8 bytes, with no terminator.
    std::memcpy(c.magic, "VY-CNFIG", 8);
    c.header_word1 = 92;
    c.header_word2 = 11;
    c.max_channel_static = 50;
    c.init_channel_all = 50;
    c.max_channel_dynamic = 50;
    c.max_process = 2;
    c.init_event_data = 1000;
    c.max_event_data = 3000;
    c.wait_time = 40;
    c.detective_time = 5;
    c.init_recv_thread_queue = 100;
    c.max_recv_thread = 1;
    c.init_send_thread = 4;
    c.max_send_thread = 100;
    c.consumer_init_conn = 50;
    c.consumer_extra_conn = 50;
    c.consumer_extra_num = 100;
    c.supplier_init_conn = 50;
    c.supplier_extra_conn = 50;
    c.supplier_extra_num = 100;
    c.init_channel = 50;
    c.extra_channel = 50;
    c.extra_channel_num = 100;
    c.send_thread_group = 10;
    c.recv_thread_group = 10;
    c.call_disconnect = 1;
    c.check_send_status = 1;
    c.log_file_size = 1024;
    c.max_connection = 16;
    c.log_level = 1;
    c.log_dump_size = 256;
    c.global_tran_max = 256;
    c.local_tran_timeout = 300;
    c.auto_start = 1;
    c.twopc_tran_timeout = 60;
    c.recovery_retry_time = 30;
    c.recovery_retry_max = 60;
    c.data_cache_num = 10000000;
    c.ptp_stop_mode = 1;
    return r;
}

// The defaults with the carried values of old.
record defaults_carrying(const record &old)
{
    // A copy of the defaults, with exactly the fields a reset carries overwritten from old. Every
    // other byte of old is dropped.
    record r = defaults();
    sys_config &c = vytest::as_config(r);
    const sys_config &o = vytest::as_config(old);
    c.max_process = o.max_process;
    c.max_connection = o.max_connection;
    c.locale_code = o.locale_code;
    c.auto_disconnect = o.auto_disconnect;
    c.ssl_mode = o.ssl_mode;
    c.retained_flag_a = o.retained_flag_a;
    c.retained_flag_b = o.retained_flag_b;
    c.retained_flag_c = o.retained_flag_c;
    // unit_ids are copied as whole raw bytes, so text after an embedded terminator survives too.
    std::memcpy(c.unit_ids, o.unit_ids, sizeof c.unit_ids);
    // The path is copied only up to its first terminator, at most 256 bytes, and the rest of the
    // field stays zero. "/mnt/shared\0junk" gives n = 11, and "junk" is dropped.
    std::size_t n = strnlen(o.shared_disk_path, 256);
    std::memcpy(c.shared_disk_path, o.shared_disk_path, n);
    c.cluster_wait_mode = o.cluster_wait_mode;
    return r;
}

// An old record in which every byte is set, the carried fields included:
// nothing of it may reach the new file but what is carried.
record busy_old_record()
{
    record r(setcnf::kRecordSize);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<unsigned char>(i * 13 + 1) | 0x01;
    sys_config &c = vytest::as_config(r);
    std::memcpy(c.magic, "VY-CNFIG", 8);
    c.max_process = 7;
    c.max_connection = 100;
    c.locale_code = 3;
    c.auto_disconnect = 5;
    c.ssl_mode = 0x100;
    c.retained_flag_a = 1;
    c.retained_flag_b = -1;
    c.retained_flag_c = 0x55;
    std::memset(c.unit_ids, 0, sizeof c.unit_ids);
    std::strcpy(c.unit_ids[0], "UNIT-A");
    // Bytes after an embedded terminator, and in the next entry an empty string followed by text.
    // These show unit_ids are carried as raw bytes, not as strings.
    std::memcpy(c.unit_ids[1], "UNIT-B\0tail", 11);
    std::memcpy(c.unit_ids[2], "\0after-empty", 12);
    // The last entry is filled to its end with no terminator.
    std::memset(c.unit_ids[1023], 'z', 64);
    // A path followed by further bytes inside its field.
    std::memcpy(c.shared_disk_path, "/mnt/shared\0junk", 16);
    c.cluster_wait_mode = 1;
    return r;
}

// Where two records first differ, for a readable failure.
std::string difference(const record &got, const record &want)
{
    // Sizes are compared first, so the byte loop stays inside both records.
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + " is " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    // An empty string means the records are identical, so tests compare the result with "" and
    // otherwise see the first differing byte.
    return "";
}


} // namespace

TEST(Reset, NoFileGivesTheDefaultsAndEveryFallback)
{
    // Constructed with false, and the test expects the plain defaults, which is what -r writes
    // when there is no usable old file.
    test_home home(false);
    auto r = home.run({"-r"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.trace.empty());
    EXPECT_EQ(r.out, "");
    record got = home.read_config();
    EXPECT_EQ(difference(got, defaults()), "");
    const sys_config &c = vytest::as_config(got);
    EXPECT_EQ(std::string(c.magic, 8), "VY-CNFIG");
    EXPECT_EQ(c.header_word1, 92);
    EXPECT_EQ(c.header_word2, 11);
    EXPECT_EQ(c.max_process, 2);
    EXPECT_EQ(c.max_connection, 16);
    EXPECT_EQ(c.data_cache_num, 10000000);
    EXPECT_EQ(c.auto_start, 1);
    EXPECT_EQ(c.ptp_stop_mode, 1);
    for (auto stretch : {std::pair<const uint8_t *, std::size_t>{c.reserved_a, sizeof c.reserved_a},
                         {c.reserved_b, sizeof c.reserved_b},
                         {c.reserved_c, sizeof c.reserved_c},
                         {c.reserved_d, sizeof c.reserved_d}})
        for (std::size_t i = 0; i < stretch.second; ++i)
            EXPECT_EQ(stretch.first[i], 0) << i;
    // Readable and writable by its owner only (Windows has no such mode).
    if (!vytest::kWindows) {
        struct stat st;
        ASSERT_EQ(stat(home.config_path().c_str(), &st), 0);
        // The 07777 mask keeps the permission bits, including setuid, setgid and sticky, so
        // exactly 0600 is required.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST(Reset, CarriesFromAUsableOldFileOnly)
{
    const record old = busy_old_record();
    // The magic is not checked before carrying: this record is still expected to carry.
    record wrong_magic = old;
    std::memcpy(wrong_magic.data(), "XX-CNFIG", 8);
    record longer = old;
    // Bytes past kRecordSize are ignored, and the new file is exactly one record long, as
    // difference checks the size.
    longer.insert(longer.end(), 1000, 0xAB);

    struct old_file {
        const char *name;
        std::string bytes;
        bool carried;
    };
    // Whether values are carried depends only on the old file holding at least kRecordSize bytes;
    // one byte short carries nothing.
    const old_file cases[] = {
        {"whole record", as_bytes(old), true},
        {"longer than the record", as_bytes(longer), true},
        {"wrong magic", as_bytes(wrong_magic), true},
        {"one byte short", as_bytes(old).substr(0, setcnf::kRecordSize - 1), false},
        {"magic only", "VY-CNFIG", false},
        {"empty", "", false},
    };
    for (const old_file &c : cases) {
        test_home home(false);
        home.write_config_bytes(c.bytes);
        auto r = home.run({"-r"});
        EXPECT_EQ(r.rc, 0) << c.name << r.err;
        EXPECT_TRUE(r.trace.empty()) << c.name;
        EXPECT_EQ(difference(home.read_config(), c.carried ? defaults_carrying(old) : defaults()), "")
            << c.name;
    }
}

TEST(Reset, CarriedValuesSurviveAndSettableOnesReturn)
{
    test_home home;
    record old = busy_old_record();
    home.write_config(old);
    ASSERT_EQ(home.run({"-r"}).rc, 0);
    record got = home.read_config();
    const sys_config &c = vytest::as_config(got);
    EXPECT_EQ(c.max_process, 7);
    EXPECT_EQ(c.max_connection, 100);
    EXPECT_EQ(c.locale_code, 3);
    EXPECT_EQ(c.retained_flag_b, -1);
    // The busy record had nonzero bytes here, but settable fields return to their defaults.
    EXPECT_EQ(c.max_channel_static, 50);
    EXPECT_EQ(c.auto_start, 1);
    EXPECT_EQ(c.ptp_stop_mode, 1);
    EXPECT_EQ(c.data_cache_num, 10000000);
    EXPECT_EQ(c.cluster_wait_mode, 1);
    EXPECT_STREQ(c.unit_ids[0], "UNIT-A");
    EXPECT_EQ(std::memcmp(c.unit_ids[1], "UNIT-B\0tail", 11), 0);
    EXPECT_EQ(std::memcmp(c.unit_ids[2], "\0after-empty", 12), 0);
    EXPECT_EQ(std::string(c.unit_ids[1023], 64), std::string(64, 'z'));
    // The path up to its terminator, and zeros after it.
    EXPECT_EQ(std::string(c.shared_disk_path, sizeof c.shared_disk_path),
              "/mnt/shared" + std::string(257 - 11, '\0'));
}

TEST(Reset, PathWithoutTerminatorKeepsItsFirst256Characters)
{
    test_home home;
    record old = busy_old_record();
    sys_config &o = vytest::as_config(old);
    std::memset(o.shared_disk_path, 'p', sizeof o.shared_disk_path);
    // A value other than 0 or 1 is carried unchanged, which shows cluster_wait_mode is copied raw.
    o.cluster_wait_mode = 'W';
    home.write_config(old);
    ASSERT_EQ(home.run({"-r"}).rc, 0);
    record got = home.read_config();
    const sys_config &c = vytest::as_config(got);
    // The first 256 bytes are kept, and the 257th byte of the field stays zero, so the carried
    // path always ends with a terminator.
    EXPECT_EQ(std::string(c.shared_disk_path, sizeof c.shared_disk_path),
              std::string(256, 'p') + '\0');
    EXPECT_EQ(c.cluster_wait_mode, 'W');
    EXPECT_EQ(difference(got, defaults_carrying(old)), "");
}

TEST(Reset, DirectCallWithANullControl)
{
    test_home home;
    std::string path = home.root() + "/other.cfg";
    // vy_conf_reset works on any path, not only the home's configuration file.
    vytest::write_file(path, as_bytes(busy_old_record()));
    EXPECT_EQ(vy_conf_reset(path.c_str(), nullptr), 0);
    std::string bytes = vytest::read_file(path);
    EXPECT_EQ(difference(record(bytes.begin(), bytes.end()), defaults_carrying(busy_old_record())),
              "");
    // A direct call records no history and puts no message.
    EXPECT_TRUE(home.history_lines().empty());
    EXPECT_TRUE(home.trace_lines().empty());
    // Nor does it need an old file.
    std::string fresh = home.root() + "/fresh.cfg";
    // A value-initialized control, used to create a file where none existed.
    conf_control control{};
    EXPECT_EQ(vy_conf_reset(fresh.c_str(), &control), 0);
    bytes = vytest::read_file(fresh);
    EXPECT_EQ(difference(record(bytes.begin(), bytes.end()), defaults()), "");
}

// A null path is -1 and nothing else: no message on standard error or in
// the trace, no history, no file touched, whatever the control.
TEST(Reset, DirectCallWithANullPath)
{
    const conf_control control{};
    // Both kinds of control are tried, and each must give the same silent refusal.
    const conf_control *const controls[] = {nullptr, &control};
    for (const conf_control *c : controls) {
        SCOPED_TRACE(c == nullptr ? "null control" : "a control");
        test_home home;
        record old = busy_old_record();
        home.write_config(old);
        int rc = 0;
        std::string out, err;
        {
            // Captures what the call writes to standard output and standard error; finish hands
            // both over before the capture goes out of scope.
            vytest::capture_std capture;
            rc = vy_conf_reset(nullptr, c);
            capture.finish(out, err);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, "");
        EXPECT_EQ(out, "");
        EXPECT_TRUE(home.trace_lines().empty());
        EXPECT_TRUE(home.history_lines().empty());
        EXPECT_TRUE(home.read_config() == old);
        // The group directory still holds only the configuration file, so no temporary or extra
        // file is left behind.
        EXPECT_EQ(vytest::list_dir(home.vy() + "/etc/group"),
                  std::vector<std::string>{"vysystem.cfg"});
    }
}

TEST(Reset, FileHeldByAnotherProcessIsLeftAlone)
{
    test_home home;
    record old = busy_old_record();
    home.write_config(old);
    std::string path = home.config_path();
    {
        // Holds an exclusive lock on the configuration file for this block. While it is held, -r
        // returns -1 with one message naming the path and EBUSY.
        vytest::lock_holder h(path, LOCK_EX);
        ASSERT_TRUE(h.holding());
        auto r = home.run({"-r"});
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.trace, std::vector<std::string>{vytest::trace_msg(305, 69, path, EBUSY)});
    }
    // Checked after the lock is released: the held file was not rewritten.
    EXPECT_TRUE(home.read_config() == old);
    EXPECT_EQ(vytest::list_dir(home.vy() + "/etc/group"), std::vector<std::string>{"vysystem.cfg"});
}
