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
#include <filesystem>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <windows.h>
#else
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

// Whether path is a symbolic link (or another reparse point), not followed.
bool is_link(const std::string &path)
{
    vyp_stat_t st;
    return vyp_lstat(path.c_str(), &st) == 0 && st.is_link != 0;
}

// Puts a symbolic link to the directory target (which need not exist) at
// path; false where this process cannot make one (on Windows without the
// right to, or where the system only pretends to).
bool plant_link(const std::string &path, const std::string &target)
{
#if defined(_WIN32)
    auto wide = [](const std::string &s) {
        return std::filesystem::path(std::u8string(s.begin(), s.end())).wstring();
    };
    constexpr DWORD kDirectory = 0x1, kUnprivileged = 0x2;
    if (!CreateSymbolicLinkW(wide(path).c_str(), wide(target).c_str(),
                             kDirectory | kUnprivileged))
        return false;
#else
    if (symlink(target.c_str(), path.c_str()) != 0)
        return false;
#endif
    return is_link(path);
}

class Cluster : public ::testing::Test {
protected:
    void SetUp() override { make_dir(shared); }
    void TearDown() override { vyp_fault_clear(); }

    // In process, without history: the tree's levels are then the only
    // directories the run makes and opens, so the n-th call of each kind
    // is for the n-th level of the tree.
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
    struct fault_case {
        vyp_call call;
        int skip;
        int site;
        std::string dir; // named in the message
        int made;        // levels of the tree there afterwards
    };
    const int sites[] = {21, 21, 22, 23, 24};
    // The requested path cannot be opened; a level cannot be made; a level
    // is made but cannot be opened.
    std::vector<fault_case> cases = {{VYP_CALL_OPEN_DIRECTORY, 0, 21, shared, 0}};
    for (int level = 0; level < 5; ++level) {
        cases.push_back({VYP_CALL_MKDIR_AT, level, sites[level], tree()[level], level});
        cases.push_back({VYP_CALL_OPEN_DIRECTORY_AT, level, sites[level], tree()[level], level + 1});
    }
    for (const fault_case &c : cases) {
        SCOPED_TRACE("call kind " + std::to_string(c.call) + ", " + c.dir);
        vytest::remove_tree(shared + "/VY");
        record before = home.read_config();
        const std::size_t handles = vytest::open_handle_count();

        vyp_fault_set(c.call, EACCES, c.skip, 1);
        auto r = run({"-f", shared});
        vyp_fault_clear();

        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.trace, lines{dir_failure(c.site, c.dir, EACCES)});
        EXPECT_TRUE(home.read_config() == before);
        EXPECT_EQ(vytest::open_handle_count(), handles) << "a level is still held";
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(file_exists(tree()[i]), i < c.made) << tree()[i];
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
        const std::size_t handles = vytest::open_handle_count();

        auto r = run({"-f", shared});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.trace, lines{});
        EXPECT_EQ(vytest::open_handle_count(), handles) << "a level is still held";
        expect_tree_present();
        EXPECT_STREQ(stored().shared_disk_path, shared.c_str());
    }
}

// Below the requested path, where other users may write, each level must
// be a directory of its own: a link there is not followed, whether it leads
// to a directory outside the path or nowhere, and a file is no directory.
// The tree stops at that level, nothing is made where a link leads, and no
// path is recorded.
TEST_F(Cluster, LinkOrFileInTheTreeStopsItAtItsLevel)
{
    enum class planted { link_to_directory, dangling_link, file };
    struct planted_case {
        const char *name;
        int level; // of the tree: its index in tree()
        planted what;
        int site;
    };
    const planted_case cases[] = {
        {"a link at VY to a directory outside", 0, planted::link_to_directory, 21},
        {"a link at VY leading nowhere", 0, planted::dangling_link, 21},
        {"a file at VY", 0, planted::file, 21},
        {"a link at VY/zlt", 1, planted::link_to_directory, 21},
        {"a link at VY/etc", 2, planted::link_to_directory, 22},
        {"a file at VY/etc/group", 3, planted::file, 23},
        {"a link at VY/etc/zlt leading nowhere", 4, planted::dangling_link, 24},
    };
    const std::string outside = home.root() + vytest::native("/outside");
    const std::string nowhere = home.root() + vytest::native("/nowhere");
    bool links_left_out = false;
    for (const planted_case &c : cases) {
        SCOPED_TRACE(c.name);
        vytest::remove_tree(shared + "/VY");
        vytest::remove_tree(outside);
        make_dir(outside);
        home.write_config(vytest::default_record());
        const std::string at = tree()[c.level];
        for (int i = 0; i < c.level; ++i)
            make_dir(tree()[i]);
        if (c.what == planted::file) {
            vytest::write_file(at, "");
        } else if (!plant_link(at, c.what == planted::dangling_link ? nowhere : outside)) {
            links_left_out = true;
            vytest::remove_file(at);
            continue;
        }
        record before = home.read_config();
        const std::size_t handles = vytest::open_handle_count();

        auto r = run({"-f", shared});
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.trace, lines{dir_failure(c.site, at, ENOTDIR)});
        EXPECT_TRUE(home.read_config() == before) << "the path was recorded";
        EXPECT_EQ(vytest::open_handle_count(), handles) << "a level is still held";
        EXPECT_EQ(vytest::list_dir(outside), lines{}) << "a level was made through the link";
        EXPECT_FALSE(file_exists(nowhere)) << "a level was made through the link";
        EXPECT_EQ(is_link(at), c.what != planted::file);
        for (int i = c.level + 1; i < 5; ++i)
            EXPECT_FALSE(file_exists(tree()[i])) << tree()[i];
    }
    if (links_left_out)
        GTEST_SKIP() << "this system made no symbolic link for the test: the rows with a link "
                        "were left out";
}

// The requested path is the operator's own choice: a link there is
// followed, the tree is made where it leads, and the path is recorded as
// given.
TEST_F(Cluster, RequestedPathMayBeALink)
{
    const std::string alias = home.root() + vytest::native("/alias");
    if (!plant_link(alias, shared))
        GTEST_SKIP() << "this system made no symbolic link for the test";
    auto r = run({"-f", alias});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.trace, lines{});
    expect_tree_present();
    EXPECT_STREQ(stored().shared_disk_path, alias.c_str());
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
