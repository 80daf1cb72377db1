// The shared-disk settings of a cluster: "-f" with a path (the service tree
// is made under it), "-f" with "-w" (wait mode, no tree) and "-cr".  They
// change nothing while the service runs or a unit id is defined.

#include "home.h"
#include "privilege.h"
#include "process.h"
#include "service.h"
#include "trace.h"
#include "vyplat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

using vytest::file_exists;
using vytest::record;
using vytest::test_home;

namespace {

using lines = std::vector<std::string>;
using args = std::vector<std::string>;

// A directory of the tree that cannot be made or written.
std::string dir_failure(int site, const std::string &dir, int err)
{
    return vytest::trace_msg(707, site, dir, err);
}

void make_dir(const std::string &path)
{
    ASSERT_TRUE(vytest::create_dir(path) || errno == EEXIST)
        << path << ": " << std::strerror(errno);
}

class Cluster : public ::testing::Test {
protected:
    void SetUp() override { make_dir(shared); }
    void TearDown() override { vyp_fault_clear(); }

    // In process, without history: the tree's directories are then the only
    // ones the run makes, so the n-th mkdir is the n-th directory of the tree.
    vytest::run_result run(const args &a) const { return home.run(a, true); }

    // The five directories of the service tree under the shared path, in
    // order, joined as the command joins them ('\\' on Windows).
    std::vector<std::string> tree() const
    {
        const std::string vy = shared + vytest::native("/VY");
        return {vy, vy + vytest::native("/zlt"), vy + vytest::native("/etc"),
                vy + vytest::native("/etc/group"), vy + vytest::native("/etc/zlt")};
    }
    void expect_tree_present() const
    {
        for (const std::string &dir : tree())
            EXPECT_TRUE(file_exists(dir)) << dir;
    }
    void expect_unchanged(const record &before, const vytest::run_result &r) const
    {
        EXPECT_EQ(r.rc, -1) << r.err;
        EXPECT_TRUE(home.read_config() == before) << "the configuration file changed";
        EXPECT_EQ(vytest::list_dir(shared), lines{}) << "something was made on the shared disk";
    }
    const setcnf::sys_config &stored() const
    {
        stored_ = home.read_config();
        return vytest::as_config(stored_);
    }

    test_home home;
    const std::string shared = home.root() + vytest::native("/shared");
    mutable record stored_;
};

std::vector<args> cluster_lines(const std::string &path)
{
    return {{"-cr"}, {"-f", path}, {"-f", path, "-w"}};
}

TEST_F(Cluster, RefusedWhileTheServiceRuns)
{
    vytest::running_service service;
    ASSERT_TRUE(service.ready());
    for (const args &a : cluster_lines(shared)) {
        SCOPED_TRACE(a.size() == 1 ? a[0] : a.back());
        // A set path, so that "-cr" would have something to clear.
        record before = vytest::default_record();
        std::strcpy(vytest::as_config(before).shared_disk_path, "/old/shared");
        vytest::as_config(before).cluster_wait_mode = 1;
        home.write_config(before);

        auto r = run(a);
        EXPECT_EQ(r.trace, lines{vytest::trace_msg(11, 5)});
        expect_unchanged(before, r);
    }
}

TEST_F(Cluster, RefusedWhileAUnitIdIsDefined)
{
    for (int entry : {0, 511, 1023}) {
        for (const args &a : cluster_lines(shared)) {
            SCOPED_TRACE("entry " + std::to_string(entry) + " " + a.back());
            record before = vytest::default_record();
            vytest::as_config(before).unit_ids[entry][0] = 'U';
            home.write_config(before);

            auto r = run(a);
            EXPECT_EQ(r.trace, lines{vytest::trace_msg(1138, 6)});
            expect_unchanged(before, r);
        }
    }
}

TEST_F(Cluster, UnitIdWithZeroFirstByteIsFree)
{
    record before = vytest::default_record();
    for (auto &entry : vytest::as_config(before).unit_ids)
        std::memset(entry + 1, 'x', sizeof entry - 1);
    home.write_config(before);

    auto r = run({"-f", shared});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    EXPECT_STREQ(stored().shared_disk_path, shared.c_str());
    expect_tree_present();
}

TEST_F(Cluster, MissingPathIsRefused)
{
    const std::string missing = shared + "/absent";
    for (const args &a : {args{"-f", missing}, args{"-f", missing, "-w"}}) {
        SCOPED_TRACE(a.back());
        record before = home.read_config();
        auto r = run(a);
        EXPECT_EQ(r.trace, lines{dir_failure(21, missing, ENOENT)});
        expect_unchanged(before, r);
    }
}

TEST_F(Cluster, UnwritablePathIsRefused)
{
    VYTEST_REQUIRE_ROOT("the command runs as another user");
#if !defined(_WIN32)
    // The user runs the command on a home of its own; the shared path is
    // root's and closed to it.
    ASSERT_EQ(vytest::run_process({"chown", "-R", "65534:65534", home.root()}).status, 0);
    rmdir(shared.c_str());
    make_dir(shared);
    ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
    for (const args &a : {args{"-f", shared}, args{"-f", shared, "-w"}}) {
        SCOPED_TRACE(a.back());
        record before = home.read_config();
        auto r = home.run_program(a, vytest::kAsNobody);
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(r.trace, lines{dir_failure(21, shared, EACCES)});
        EXPECT_TRUE(home.read_config() == before);
        EXPECT_EQ(vytest::list_dir(shared), lines{});
    }
#endif
}

TEST_F(Cluster, TreeIsMadeInOrderAndAFailureKeepsWhatWasMade)
{
    const int sites[] = {21, 21, 22, 23, 24};
    for (int failing = 0; failing < 5; ++failing) {
        SCOPED_TRACE("directory " + std::to_string(failing + 1));
        vytest::remove_tree(shared + "/VY");
        record before = home.read_config();

        vyp_fault_set(VYP_CALL_MKDIR, EACCES, failing, 1);
        auto r = run({"-f", shared});
        vyp_fault_clear();

        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.trace, lines{dir_failure(sites[failing], tree()[failing], EACCES)});
        EXPECT_TRUE(home.read_config() == before);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(file_exists(tree()[i]), i < failing) << tree()[i];
    }
}

TEST_F(Cluster, ExistingDirectoriesCountAsMade)
{
    struct existing_case {
        const char *name;
        int made_before; // how many directories of the tree exist already
    };
    for (existing_case c : {existing_case{"only VY", 1}, existing_case{"whole tree", 5}}) {
        SCOPED_TRACE(c.name);
        vytest::remove_tree(shared + "/VY");
        home.write_config(vytest::default_record());
        for (int i = 0; i < c.made_before; ++i)
            make_dir(tree()[i]);

        auto r = run({"-f", shared});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.trace, lines{});
        expect_tree_present();
        EXPECT_STREQ(stored().shared_disk_path, shared.c_str());
    }
}

TEST_F(Cluster, FileWhereTheTreeBeginsStopsAtTheNextDirectory)
{
    // "VY" exists, so it counts as made; the directory in it cannot be.
    vytest::write_file(shared + "/VY", "");
    record before = home.read_config();
    auto r = run({"-f", shared});
    EXPECT_EQ(r.rc, -1);
    // Windows says that a path through a file is not found.
    EXPECT_EQ(r.trace, lines{dir_failure(21, tree()[1], vytest::kWindows ? ENOENT : ENOTDIR)});
    EXPECT_TRUE(home.read_config() == before);
}

TEST_F(Cluster, WaitModeFollowsWaitAndClear)
{
    auto wait = run({"-f", shared, "-w"});
    EXPECT_EQ(wait.rc, 0) << wait.err;
    EXPECT_EQ(vytest::list_dir(shared), lines{}) << "-w makes no directory";
    EXPECT_STREQ(stored().shared_disk_path, shared.c_str());
    EXPECT_EQ(stored().cluster_wait_mode, 1);

    auto set = run({"-f", shared});
    EXPECT_EQ(set.rc, 0) << set.err;
    expect_tree_present();
    EXPECT_EQ(stored().cluster_wait_mode, 1) << "-f alone keeps the wait mode";

    auto shown = run({"-d"});
    EXPECT_NE(shown.out.find("    VY path on shared disk(cluster):" + shared + "\n"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("    wait mode (cluster)            :yes\n"), std::string::npos);

    auto clear = run({"-cr"});
    EXPECT_EQ(clear.rc, 0) << clear.err;
    EXPECT_EQ(clear.trace, lines{});
    EXPECT_STREQ(stored().shared_disk_path, "");
    EXPECT_EQ(stored().cluster_wait_mode, 0);
    expect_tree_present();
}

TEST_F(Cluster, ValueOptionsGoWithThePath)
{
    record before = home.read_config();
    auto bad = run({"-f", shared, "-ltime", "60", "-dchinit", "x"});
    EXPECT_EQ(bad.trace, lines{vytest::trace_msg(701, 16, "-dchinit")});
    expect_unchanged(before, bad);

    auto good = run({"-f", shared, "-ltime", "60", "-dchinit", "5"});
    EXPECT_EQ(good.rc, 0) << good.err;
    EXPECT_EQ(good.trace, lines{});
    EXPECT_EQ(stored().life_time, 60);
    EXPECT_EQ(stored().init_channel_all, 5);
    EXPECT_STREQ(stored().shared_disk_path, shared.c_str());
    expect_tree_present();
}

TEST_F(Cluster, PathOfTheLongestLengthIsAccepted)
{
    // A real directory whose path has exactly 256 characters.
    std::string deep = shared;
    while (deep.size() < 256) {
        std::size_t left = 256 - deep.size(); // a slash and the name
        std::size_t name = left > 101 ? 50 : left <= 51 ? left - 1 : left / 2;
        deep += "/" + std::string(name, 'd');
        make_dir(deep);
    }
    ASSERT_EQ(deep.size(), 256u);

    auto r = run({"-f", deep});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_STREQ(stored().shared_disk_path, deep.c_str());
    EXPECT_TRUE(file_exists(deep + "/VY/etc/zlt"));

    auto longer = run({"-f", deep + "x"});
    EXPECT_EQ(longer.trace, lines{vytest::trace_msg(711, 20, 256, "-f")});
}

TEST_F(Cluster, GridModeOtherThanOneEndsWithoutMessage)
{
    home.set_grid_mode("0\n");
    record before = home.read_config();
    for (const args &a : cluster_lines(shared)) {
        SCOPED_TRACE(a.back());
        auto r = run(a);
        EXPECT_EQ(r.trace, lines{});
        EXPECT_EQ(r.err, "");
        expect_unchanged(before, r);
    }
}

} // namespace
