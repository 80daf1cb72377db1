// The command in unlucky surroundings: closed standard descriptors, links
// and special files where regular files belong, held files and changes that
// land at the worst moment, a kill at every system call of a write, logs on
// a full disk, and calls from several threads.  Each ends with the old
// content or the complete new record, at most one message, nothing written
// outside the command's own files, and no run that hangs.

#include "home.h"
#include "lock.h"
#include "privilege.h"
#include "process.h"
#include "trace.h"
#include "vycom.h"
#include "vyplat.h"
#include "vysetcnf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vytest::group_dir;
using vytest::record;
using vytest::temp_path;
using vytest::test_home;
using vytest::with_life_time;
using lines = std::vector<std::string>;

namespace {

// An old record with the values a reset carries: none may ever be lost.
record carrying_record()
{
    record r = vytest::default_record();
    setcnf::sys_config &c = vytest::as_config(r);
    c.max_process = 7;
    c.max_connection = 100;
    c.locale_code = 3;
    std::strcpy(c.unit_ids[0], "UNIT-A");
    std::strcpy(c.shared_disk_path, "/mnt/shared");
    return r;
}

bool carries(const record &r)
{
    if (r.size() != setcnf::kRecordSize ||
        std::memcmp(r.data(), setcnf::kMagic, sizeof setcnf::kMagic) != 0)
        return false;
    const setcnf::sys_config &c = vytest::as_config(r);
    return c.max_process == 7 && c.max_connection == 100 && c.locale_code == 3 &&
           std::strcmp(c.unit_ids[0], "UNIT-A") == 0 &&
           std::strcmp(c.shared_disk_path, "/mnt/shared") == 0;
}

// The built command with shell redirections (such as "2>&-") applied, and
// killed if it runs for more than 20 s: a hang fails the test, not CI.
// (Windows: no shell, no redirections; the test's own time limit holds.)
std::vector<std::string> redirected(const std::string &redirections)
{
#if defined(_WIN32)
    EXPECT_EQ(redirections, "") << "no shell redirections on Windows";
    return {};
#else
    return {"timeout", "-s", "KILL", "20", "sh", "-c", "exec \"$0\" \"$@\" " + redirections};
#endif
}

bool whole_lines(const std::string &text)
{
    if (!text.empty() && text.back() != '\n')
        return false;
    for (const std::string &line : vytest::split_lines(text))
        if (line.empty() || line.front() != '{' || line.back() != '}')
            return false;
    return true;
}

// Device nodes can be made by root only; without root those rows are left
// out and the test ends as skipped once the others have run (CI runs as
// root).
bool can_make_devices() { return vytest::is_root(); }

// ---------------------------------------------------------------------------
// Closed standard descriptors: no file the command opens takes their place,
// so no message or report can land in one.

struct descriptor_case {
    const char *name;
    const char *redirections;
    lines args;
    bool hold_temporary; // another writer holds the temporary file: a refusal
    bool hold_file;      // another command holds the configuration file
    int status;
    int life_time;   // afterwards
    const char *err; // a text standard error must hold ("": nothing), or null
};

TEST(StandardDescriptors, ClosedOnesReceiveNothing)
{
    VYTEST_LINUX_ONLY("the descriptors are closed by sh");
    const descriptor_case cases[] = {
        {"stderr closed, refusal while the file is open", "2>&-", {"-s", "-ltime", "60"}, true,
         false, 1, 7, nullptr},
        {"stderr closed, reset of a held file", "2>&-", {"-r"}, false, true, 1, 7, nullptr},
        {"all three closed, a set", "<&- >&- 2>&-", {"-s", "-ltime", "60"}, false, false, 0, 60,
         nullptr},
        {"stdout closed, a set", ">&-", {"-s", "-ltime", "60"}, false, false, 0, 60, ""},
        {"stdout closed, a display", ">&-", {"-d"}, false, false, 1, 7,
         "cannot write standard output"},
    };
    for (const descriptor_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_home home;
        record old = with_life_time(carrying_record(), 7);
        home.write_config(old);
        std::optional<vytest::lock_holder> holder;
        if (c.hold_temporary || c.hold_file)
            holder.emplace(c.hold_temporary ? temp_path(home) : home.config_path(), LOCK_EX);

        auto r = home.run_program(c.args, redirected(c.redirections));
        EXPECT_EQ(r.rc, c.status) << r.err;
        if (c.err != nullptr && *c.err == '\0') {
            EXPECT_EQ(r.err, "");
        } else if (c.err != nullptr) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_TRUE(home.read_config() == with_life_time(old, c.life_time));
        EXPECT_TRUE(whole_lines(vytest::read_file(home.history_path())));
        EXPECT_TRUE(whole_lines(vytest::read_file(home.trace_path())));
        holder.reset();
        EXPECT_FALSE(vytest::file_exists(temp_path(home)) && !c.hold_temporary);
    }
}

// The library in a host that closed its standard descriptors: the files it
// opens stay off their numbers as well.
TEST(StandardDescriptors, LibraryInAHostWithoutThem)
{
    VYTEST_LINUX_ONLY("the host is a forked child");
#if !defined(_WIN32)
    for (bool refused : {true, false}) {
      for (int lowest_closed : {2, 0}) {
        SCOPED_TRACE(std::string(refused ? "refused while the file is open" : "a set") +
                     ", descriptors " + std::to_string(lowest_closed) + " to 2 closed");
        test_home home;
        record old = with_life_time(carrying_record(), 7);
        home.write_config(old);
        std::optional<vytest::lock_holder> holder;
        if (refused)
            holder.emplace(temp_path(home), LOCK_EX);
        std::string rc = vytest::in_child([lowest_closed] {
            for (int fd = lowest_closed; fd <= 2; ++fd)
                close(fd);
            char a0[] = "vysetcnf", a1[] = "-s", a2[] = "-ltime", a3[] = "60";
            char *argv[] = {a0, a1, a2, a3, nullptr};
            return std::to_string(vy_conf_admin(4, argv, nullptr));
        });
        EXPECT_EQ(rc, refused ? "-1" : "0");
        EXPECT_TRUE(home.read_config() == with_life_time(old, refused ? 7 : 60));
        EXPECT_TRUE(whole_lines(vytest::read_file(home.history_path())));
      }
    }
#endif
}

// ---------------------------------------------------------------------------
// Links and special files where the service account may write: never
// followed, never waited on, and taken for no file at all.

enum class kind { link, fifo, directory, device };

const char *kind_name(kind k)
{
    switch (k) {
    case kind::link: return "a link";
    case kind::fifo: return "a FIFO";
    case kind::directory: return "a directory";
    case kind::device: return "a device";
    }
    return "?";
}

// Makes path a thing of kind k; a link names victim.  On Windows only a
// directory (links, FIFOs and device nodes: Linux only).
void make_node(kind k, const std::string &path, [[maybe_unused]] const std::string &victim)
{
    switch (k) {
#if !defined(_WIN32)
    case kind::link: ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); break;
    case kind::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
    case kind::device: // the numbers of the null device
        ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
        break;
#else
    case kind::link:
    case kind::fifo:
    case kind::device: FAIL() << kind_name(k) << " on Windows"; break;
#endif
    case kind::directory: ASSERT_TRUE(vytest::create_dir(path)) << std::strerror(errno); break;
    }
}

struct shared_place {
    const char *what;
    const char *path; // under the test's root
    bool service_holds_lock;
    const char *victim_text; // what a followed link would find
};

TEST(SharedPlaces, LinksAndSpecialFilesCountAsMissing)
{
    const shared_place places[] = {
        {"grid mode file", "vy/etc/svmode", false, "2\n"},
        {"service lock", "vy/var/vyservice.lock", false, ""},
        {"live configuration", "vy/var/vylive.cfg", true, nullptr},
        {"history", "kw/var/cmdhis/cmdhis.log", false, "victim\n"},
    };
    for (const shared_place &place : places) {
        for (kind k : {kind::link, kind::fifo, kind::directory, kind::device}) {
            SCOPED_TRACE(std::string(place.what) + " is " + kind_name(k));
            if (k == kind::device && !can_make_devices())
                continue;
            if (vytest::kWindows && k != kind::directory)
                continue; // links, FIFOs and devices: Linux only
            test_home home;
            ASSERT_TRUE(vytest::create_dir(home.vy() + "/var"));
            ASSERT_TRUE(vytest::create_dir(home.kw() + "/var"));
            ASSERT_TRUE(vytest::create_dir(home.kw() + "/var/cmdhis"));
            const std::string victim = home.root() + "/victim";
            std::string victim_text = place.victim_text != nullptr
                                          ? place.victim_text
                                          : std::string(setcnf::kRecordSize, 'v');
            vytest::write_file(victim, victim_text);
            std::optional<vytest::lock_holder> service;
            if (place.service_holds_lock)
                service.emplace(home.vy() + "/var/vyservice.lock", LOCK_EX);
            make_node(k, home.root() + "/" + place.path, victim);

            // As with no such file: the plain service, stopped (or running
            // without a live configuration), no history; the set is stored.
            auto r = home.run_program({"-s", "-ltime", "60"}, redirected(""));
            EXPECT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(vytest::as_config(home.read_config()).life_time, 60);
            EXPECT_EQ(vytest::read_file(victim), victim_text);
            EXPECT_TRUE(vytest::file_exists(home.root() + "/" + place.path));
        }
    }
    VYTEST_LINUX_ONLY("the rows with a link, a FIFO or a device were left out");
    VYTEST_REQUIRE_ROOT("the rows with a device node were left out");
}

// The rotation of the history renames the log over whatever stands under
// the older name: a link there is replaced, never written through.
TEST(SharedPlaces, RotationReplacesALinkWithoutFollowingIt)
{
    VYTEST_LINUX_ONLY("symbolic links");
#if !defined(_WIN32)
    test_home home;
    const std::string dir = home.kw() + "/var/cmdhis";
    vytest::run_process({"mkdir", "-p", dir});
    const std::string victim = home.root() + "/victim";
    vytest::write_file(victim, "victim\n");
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/cmdhis.log.1").c_str()), 0);
    // 1 MiB with its newline: the size at which the history rotates.
    std::string full(1048575, 'h');
    vytest::write_file(dir + "/cmdhis.log", full + "\n");

    auto r = home.run_program({"-d"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(vytest::read_file(victim), "victim\n");
    EXPECT_EQ(vytest::read_file(dir + "/cmdhis.log.1"), full + "\n");
    EXPECT_TRUE(whole_lines(vytest::read_file(dir + "/cmdhis.log")));
#endif
}

// A shared disk that every user may write (sticky, as shared mounts often
// are): another user plants a link where the service tree begins, leading
// out of it.  Root's "-f" makes nothing through it, names the link's path
// and records nothing.
TEST(SharedPlaces, ClusterTreeIsNotMadeThroughAnotherUsersLink)
{
    VYTEST_REQUIRE_ROOT("the link belongs to another user");
#if !defined(_WIN32)
    struct link_case {
        const char *name;
        const char *target; // under the test's root
        bool target_exists;
    };
    const link_case cases[] = {
        {"to that user's directory", "/theirs", true},
        {"leading nowhere", "/nowhere", false},
    };
    for (const link_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_home home;
        const std::string shared = home.root() + "/shared";
        const std::string target = home.root() + c.target;
        ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        if (c.target_exists) {
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            ASSERT_EQ(chown(target.c_str(), vytest::kNobody, vytest::kNobody), 0);
        }
        const std::string link = shared + "/VY";
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), vytest::kNobody, vytest::kNobody), 0);
        const record before = home.read_config();

        auto r = home.run_program({"-f", shared});
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(r.trace, lines{vytest::trace_msg(707, 21, link, ENOTDIR)});
        EXPECT_NE(r.err.find("707: The directory \"" + link + "\" cannot be written or created: " +
                             std::strerror(ENOTDIR)),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(home.read_config() == before) << "the path was recorded";
        if (c.target_exists) {
            EXPECT_EQ(vytest::list_dir(target), lines{});
        } else {
            EXPECT_FALSE(vytest::file_exists(target));
        }
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(vytest::list_dir(shared), lines{"VY"});
    }
#endif
}

// What the configuration file may be instead of a regular file.
enum class config_node { fifo, device, socket, directory };

#if !defined(_WIN32)
// Makes path a node of kind n; sock: the socket bound there, if n is one.
void make_config_node(config_node n, const std::string &path, int &sock)
{
    switch (n) {
    case config_node::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
    case config_node::device: make_node(kind::device, path, ""); break;
    case config_node::directory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case config_node::socket: {
        sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        break;
    }
    }
}
#endif

// The configuration file may be reached through a link, but what it leads
// to must be a regular file: anything else is refused with one message,
// never read, never waited on and never replaced.
TEST(SharedPlaces, ConfigurationThatIsNoRegularFileIsRefused)
{
    using node = config_node;
    struct node_case {
        node n;
        const char *name;
        int err; // the reason the message gives
    };
    // Not a regular file (ENODEV), or what the open itself answers.
    const node_case nodes[] = {{node::fifo, "a FIFO", ENODEV},
                               {node::device, "a device", ENODEV},
                               {node::socket, "a socket", ENXIO},
                               {node::directory, "a directory", EISDIR}};
    for (const auto &[n, name, err] : nodes) {
        for (const lines &args : {lines{"-d"}, lines{"-s", "-ltime", "60"}, lines{"-r"}}) {
            SCOPED_TRACE(std::string(name) + " for " + args[0]);
            if (n == node::device && !can_make_devices())
                continue;
            if (vytest::kWindows && n != node::directory)
                continue; // FIFOs, devices and sockets: Linux only
            test_home home(false);
            const std::string path = home.config_path();
#if defined(_WIN32)
            ASSERT_TRUE(vytest::create_dir(path));
            const vytest::file_stamp before = vytest::stamp_of(path);
#else
            int sock = -1;
            ASSERT_NO_FATAL_FAILURE(make_config_node(n, path, sock));
            struct stat before;
            ASSERT_EQ(lstat(path.c_str(), &before), 0);
#endif

            auto r = home.run_program(args, redirected(""));
            EXPECT_EQ(r.rc, 1) << r.err;
            // Refused where it is opened: for reading, or, by a reset, for
            // its write.
            EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, args[0] == "-r" ? 69 : 66, path, err)})
                << r.err;
#if defined(_WIN32)
            EXPECT_EQ(vytest::stamp_of(path).ino, before.ino);
            EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
#else
            struct stat after;
            ASSERT_EQ(lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
            if (sock >= 0)
                close(sock);
#endif
        }
    }
    VYTEST_LINUX_ONLY("the rows with a FIFO, a device or a socket were left out");
    VYTEST_REQUIRE_ROOT("the rows with a device node were left out");
}

// ---------------------------------------------------------------------------
// Clear errors where the cause is not the file itself.

TEST(ClearErrors, DirectoryThatCannotBeWrittenIsNamed)
{
    VYTEST_REQUIRE_ROOT("the command runs as another user");
#if !defined(_WIN32)
    test_home home;
    // The file is the user's, its directory is not.
    ASSERT_EQ(chown(home.config_path().c_str(), vytest::kNobody, vytest::kNobody), 0);
    auto r = home.run_program({"-s", "-ltime", "60"}, vytest::kAsNobody);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("305: Input or output on \"" + group_dir(home) + "\" failed: " +
                         std::strerror(EACCES)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
#endif
}

// A user who may write the file but not give its owner to a new one: the
// message says that the owner could not be kept, and nothing is written.
TEST(ClearErrors, OwnerThatCannotBeKeptIsNamed)
{
    VYTEST_REQUIRE_ROOT("the command runs as another user");
#if !defined(_WIN32)
    test_home home;
    const record old = with_life_time(vytest::default_record(), 7);
    home.write_config(old);
    const unsigned nobody = vytest::kNobody;
    // root's file, written by its group; a directory the user may write.
    ASSERT_EQ(chown(home.config_path().c_str(), 0, nobody), 0);
    ASSERT_EQ(chmod(home.config_path().c_str(), 0660), 0);
    ASSERT_EQ(chown(group_dir(home).c_str(), nobody, nobody), 0);
    vytest::write_file(home.trace_path(), "");
    ASSERT_EQ(chmod(home.trace_path().c_str(), 0666), 0);
    auto r = home.run_program({"-s", "-ltime", "60"}, vytest::kAsNobody);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(308, 72, home.config_path(), EPERM)}) << r.err;
    EXPECT_NE(r.err.find("cannot be kept"), std::string::npos) << r.err;
    EXPECT_TRUE(home.read_config() == old);
    EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
#endif
}

TEST(ClearErrors, LinkThatLeadsNowhere)
{
    VYTEST_LINUX_ONLY("symbolic links");
#if !defined(_WIN32)
    // A reset makes the file the link names, and the link stays.
    test_home home(false);
    const std::string real = home.root() + "/real.cfg";
    ASSERT_EQ(symlink(real.c_str(), home.config_path().c_str()), 0);
    auto r = home.run({"-r"});
    EXPECT_EQ(r.rc, 0) << r.err;
    const record defaults = vytest::default_record();
    EXPECT_TRUE(vytest::read_file(real) == std::string(defaults.begin(), defaults.end()));
    struct stat st;
    ASSERT_EQ(lstat(home.config_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A link into a directory that does not exist names that directory.
    const std::string gone = home.root() + "/unmounted/etc";
    ASSERT_EQ(unlink(home.config_path().c_str()), 0);
    ASSERT_EQ(symlink((gone + "/vysystem.cfg").c_str(), home.config_path().c_str()), 0);
    r = home.run({"-r"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, 69, gone, ENOENT)});
    EXPECT_EQ(r.err.find("File exists"), std::string::npos) << r.err;
#endif
}

// ---------------------------------------------------------------------------
// Links planted by another user: a write follows a link only when it belongs
// to the user who runs the command, to root, or to the owner of what it
// leads to.  Whoever may write etc/ (the service account may) could
// otherwise make root's set or reset replace any file of root's.

#if !defined(_WIN32)
// Where a link is planted: at the file, at its directory, or at the file
// leading nowhere.
enum class plant { final_link, directory_link, dangling_link };

struct planted_case {
    const char *name;
    plant where;
    unsigned link_owner;
    unsigned file_owner;
    bool followed;
};

// Plants c's link in home, given to its owner: link, the file or its
// directory, becomes a link to the file in outside, which holds old (none
// for a link that leads nowhere), or to outside itself.
void plant_link(const test_home &home, const planted_case &c, const std::string &outside, const record &old,
                std::string &link)
{
    const std::string victim = outside + "/vysystem.cfg";
    link = home.config_path();
    ASSERT_EQ(unlink(link.c_str()), 0);
    if (c.where != plant::dangling_link) {
        vytest::write_file(victim, vytest::as_bytes(old));
        ASSERT_EQ(chown(victim.c_str(), c.file_owner, c.file_owner), 0);
    }
    if (c.where == plant::directory_link) {
        link = group_dir(home);
        ASSERT_EQ(rmdir(link.c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    } else {
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    }
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
}
#endif

TEST(PlantedLinks, LeadAWriteOnlyWhereTheirOwnerMayWrite)
{
    VYTEST_REQUIRE_ROOT("the links are given to another user");
#if !defined(_WIN32)
    const unsigned nobody = vytest::kNobody;
    const planted_case cases[] = {
        {"another user's link to root's file", plant::final_link, nobody, 0, false},
        {"another user's directory link to root's directory", plant::directory_link, nobody, 0, false},
        {"another user's link to nothing", plant::dangling_link, nobody, 0, false},
        {"another user's link to a file of that user", plant::final_link, nobody, nobody, true},
        {"root's link to root's file", plant::final_link, 0, 0, true},
        {"root's directory link", plant::directory_link, 0, 0, true},
    };
    const record old = with_life_time(vytest::default_record(), 7);
    for (const planted_case &c : cases) {
        for (const lines &args : {lines{"-s", "-ltime", "60"}, lines{"-r"}}) {
            if (c.where == plant::dangling_link && args[0] != "-r")
                continue; // nothing to read: only a reset would make the file
            SCOPED_TRACE(std::string(c.name) + " for " + args[0]);
            test_home home;
            const std::string outside = home.root() + "/outside";
            ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
            const std::string victim = outside + "/vysystem.cfg";
            std::string link;
            ASSERT_NO_FATAL_FAILURE(plant_link(home, c, outside, old, link));

            auto r = home.run(args);
            if (c.followed) {
                EXPECT_EQ(r.rc, 0) << r.err;
                EXPECT_EQ(r.trace, lines{});
                EXPECT_EQ(vytest::read_file(victim).size(), setcnf::kRecordSize);
                EXPECT_FALSE(vytest::read_file(victim) == vytest::as_bytes(old));
            } else {
                EXPECT_EQ(r.rc, -1);
                EXPECT_EQ(r.trace,
                          lines{vytest::trace_msg(305, 69, home.config_path(), VYP_ELINKOWNER)});
                EXPECT_NE(r.err.find("not followed for a write"), std::string::npos) << r.err;
                const bool dangling = c.where == plant::dangling_link;
                EXPECT_EQ(vytest::file_exists(victim), !dangling);
                EXPECT_TRUE(dangling || vytest::read_file(victim) == vytest::as_bytes(old));
                EXPECT_EQ(vytest::list_dir(outside),
                          c.where == plant::dangling_link ? lines{} : lines{"vysystem.cfg"});
            }
            struct stat st;
            ASSERT_EQ(lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
#endif
}

// The history's directory turned into another user's link to a directory of
// root's: no history there, and the command's result is its own.
TEST(PlantedLinks, TakeNoHistoryElsewhere)
{
    VYTEST_REQUIRE_ROOT("the link is given to another user");
#if !defined(_WIN32)
    for (unsigned link_owner : {vytest::kNobody, 0u}) {
        SCOPED_TRACE(link_owner == 0 ? "root's link" : "another user's link");
        test_home home;
        const std::string outside = home.root() + "/outside";
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        ASSERT_TRUE(vytest::create_dir(home.kw() + "/var"));
        const std::string link = home.kw() + "/var/cmdhis";
        ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), link_owner, link_owner), 0);

        auto r = home.run({"-s", "-ltime", "60"});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(vytest::as_config(home.read_config()).life_time, 60);
        EXPECT_EQ(vytest::list_dir(outside),
                  link_owner == 0 ? lines{"cmdhis.log"} : lines{});
    }
#endif
}

// The service's var directory turned into another user's link to a place of
// root's where a service seems to run: its live configuration is not
// written, and the set says why before it writes anything.
TEST(PlantedLinks, LeadNoLiveUpdateElsewhere)
{
    VYTEST_REQUIRE_ROOT("the link is given to another user");
#if !defined(_WIN32)
    test_home home;
    const record old = with_life_time(vytest::default_record(), 7);
    home.write_config(old);
    const std::string outside = home.root() + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    const std::string live(setcnf::kRecordSize, 'v');
    vytest::write_file(outside + "/vylive.cfg", live);
    vytest::write_file(outside + "/vyservice.lock", "");
    const std::string link = home.vy() + "/var";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), vytest::kNobody, vytest::kNobody), 0);
    vytest::lock_holder service(outside + "/vyservice.lock", LOCK_EX);

    auto r = home.run({"-s", "-ltime", "60"});
    EXPECT_EQ(r.rc, -1);
    ASSERT_EQ(r.trace.size(), 1u) << r.err;
    EXPECT_NE(r.trace[0].find("\"msg\":726"), std::string::npos) << r.trace[0];
    EXPECT_NE(r.err.find("not followed for a write"), std::string::npos) << r.err;
    EXPECT_TRUE(home.read_config() == old);
    EXPECT_EQ(vytest::read_file(outside + "/vylive.cfg"), live);
#endif
}

// ---------------------------------------------------------------------------
// The reset never writes on a guess, and never over a change it did not see.

TEST(Reset, OldFileHeldWhileReadIsNeverGuessed)
{
    VYTEST_LINUX_ONLY("strace delays the lock's return");
    if (!vytest::have_strace())
        GTEST_SKIP() << "strace is not installed";
    test_home home;
    vytest::unset_env("KW_HOME"); // no history: the file's lock is the first one asked for
    record old = carrying_record();
    home.write_config(old);
    // The holder lets go while the reset's refused lock is still returning,
    // so a reset that went on would find the file free for its write.
    vytest::lock_holder holder(home.config_path(), LOCK_EX, 1000);
    ASSERT_TRUE(holder.holding());
    auto r = home.run_program({"-r"},
                              vytest::under_strace({"-e", "inject=flock:delay_exit=2000000:when=1"}));
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, 69, home.config_path(), EBUSY)});
    EXPECT_TRUE(home.read_config() == old);
}

TEST(Reset, ChangeBetweenItsReadAndItsWriteIsNotUndone)
{
    VYTEST_LINUX_ONLY("strace delays the reset's write");
    if (!vytest::have_strace())
        GTEST_SKIP() << "strace is not installed";
    test_home home;
    home.write_config(carrying_record());
    // The reset waits 1.5 s before the open of its write; a set lands then.
    vytest::background reset = home.start_program(
        {"-r"}, home.root() + "/reset.err",
        vytest::under_strace(
            {"-P", home.config_path(), "-e", "inject=openat:delay_enter=1500000:when=2"}));
    vytest::sleep_ms(700);
    auto set = home.run_program({"-s", "-ltime", "77"});
    EXPECT_EQ(set.rc, 0) << set.err;
    EXPECT_EQ(vytest::wait_program(reset), 1);
    std::string err = vytest::read_file(home.root() + "/reset.err");
    EXPECT_NE(err.find("run the command again"), std::string::npos) << err;
    record now = home.read_config();
    EXPECT_TRUE(carries(now));
    EXPECT_EQ(vytest::as_config(now).life_time, 77);
}

// Resets racing displays, sets and other resets: the carried values are
// never lost, the file is always whole, and every refusal says busy or
// changed.
TEST(Reset, RacingOtherCommandsLosesNothing)
{
    test_home home;
    home.write_config(carrying_record());
    const std::vector<lines> commands = {{"-r"}, {"-r"}, {"-d"}, {"-s", "-ltime", "60"}};
    std::map<std::string, int> outcomes;
    // Under wine, where a process starts in tens of milliseconds, fewer
    // rounds race as many times.
    const int rounds = vytest::kWindows ? 50 : 100;
    for (int round = 0; round < rounds; ++round) {
        std::vector<vytest::background> running;
        for (std::size_t i = 0; i < commands.size(); ++i)
            running.push_back(home.start_program(
                commands[i], home.root() + "/c" + std::to_string(i) + ".err"));
        for (std::size_t i = 0; i < running.size(); ++i) {
            int status = vytest::wait_program(running[i]);
            std::string err = vytest::read_file(running[i].err_path);
            ++outcomes[commands[i][0] + (status == 0 ? " ok" : " refused")];
            if (status != 0) {
                EXPECT_EQ(status, 1) << err;
                EXPECT_TRUE(err.find("(errno 16)") != std::string::npos ||
                            err.find("(errno " + std::to_string(VYP_ESTALE) + ")") !=
                                std::string::npos)
                    << err;
            }
        }
        record now = home.read_config();
        ASSERT_TRUE(carries(now)) << "round " << round;
        ASSERT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"}) << "round " << round;
    }
    for (const auto &[what, count] : outcomes)
        RecordProperty(what, count);
    EXPECT_GT(outcomes["-r ok"], 0);
}

// ---------------------------------------------------------------------------
// A kill at any system call of a writing command leaves the old file (or
// no file) or the new one, and at most the temporary file, which the next
// write removes.

#if !defined(_WIN32)
// The system calls the command makes, in order, from the first that names
// the configuration file on: (name, the how-manyth call of that name).
std::vector<std::pair<std::string, int>> calls_of(const test_home &home, const lines &args)
{
    const std::string log = home.root() + "/calls.log";
    std::vector<std::string> argv = vytest::under_strace({}, log);
    argv.push_back(VYSETCNF_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    vytest::run_process(argv);
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, int> seen;
    bool started = false;
    for (const std::string &line : vytest::split_lines(vytest::read_file(log))) {
        // "<pid> <spaces><name>(<arguments>) = <result>"
        std::size_t name_at = line.find_first_not_of(' ', line.find(' '));
        std::size_t paren = line.find('(', name_at);
        if (name_at == std::string::npos || paren == std::string::npos ||
            line.compare(name_at, 3, "+++") == 0 || line.compare(name_at, 3, "---") == 0 ||
            line.compare(name_at, 4, "<...") == 0)
            continue;
        std::string name = line.substr(name_at, paren - name_at);
        int nth = ++seen[name];
        started = started || line.find("vysystem.cfg") != std::string::npos;
        if (started)
            calls.emplace_back(name, nth);
    }
    std::remove(log.c_str());
    return calls;
}
#endif

struct kill_case {
    const char *what;
    lines args;
    bool file_before; // the configuration file exists before the command
};

const kill_case kill_cases[] = {
    {"Set", {"-s", "-ltime", "60"}, true},
    {"ResetThatMakesTheFile", {"-r"}, false},
    {"ResetOverTheFile", {"-r"}, true},
    {"ClusterSet", {"-f", "SHARED", "-ltime", "60"}, true},
};

void PrintTo(const kill_case &c, std::ostream *os) { *os << c.what; }

class Kill : public ::testing::TestWithParam<kill_case> {};

TEST_P(Kill, AtEverySystemCallOfAWrite)
{
    VYTEST_LINUX_ONLY("strace kills the command at its system calls");
#if !defined(_WIN32)
    if (!vytest::have_strace())
        GTEST_SKIP() << "strace is not installed";
    const kill_case &c = GetParam();
    {
        test_home home(false);
        lines args = c.args;
        for (std::string &a : args)
            if (a == "SHARED")
                a = home.root() + "/shared";
        ASSERT_EQ(mkdir((home.root() + "/shared").c_str(), 0755), 0);
        record old = with_life_time(vytest::default_record(), 7);
        auto prepare = [&] {
            std::remove(temp_path(home).c_str());
            std::remove(home.config_path().c_str());
            if (c.file_before)
                home.write_config(old);
        };
        prepare();
        auto calls = calls_of(home, args);
        ASSERT_GT(calls.size(), 10u);
        prepare();
        ASSERT_EQ(home.run_program(args).rc, 0);
        const record done = home.read_config();

        int killed = 0;
        for (const auto &[name, nth] : calls) {
            SCOPED_TRACE(name + " #" + std::to_string(nth));
            prepare();
            auto r = home.run_program(args, vytest::under_strace({"-e", "inject=" + name +
                                                                            ":signal=KILL:when=" +
                                                                            std::to_string(nth)}));
            ASSERT_NE(r.rc, 1) << r.err; // strace refused the injection, or the command failed
            killed += r.rc == 128 + SIGKILL ? 1 : 0;
            lines left = vytest::list_dir(group_dir(home));
            bool has_file = vytest::file_exists(home.config_path());
            record now = home.read_config();
            if (has_file) {
                EXPECT_TRUE(now == done || (c.file_before && now == old)) << now.size();
            } else {
                EXPECT_FALSE(c.file_before);
            }
            for (const std::string &n : left)
                EXPECT_TRUE(n == "vysystem.cfg" || n == "vysystem.cfg.tmp") << n;

            // The next write clears what the killed one left.
            auto next = home.run_program(has_file ? lines{"-s", "-ltime", "99"} : lines{"-r"});
            EXPECT_EQ(next.rc, 0) << next.err;
            EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
        }
        EXPECT_GT(killed, 10);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Commands, Kill, ::testing::ValuesIn(kill_cases),
                         [](const auto &info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// The logs stay one record per line: a record the file system takes only in
// part is taken back, and a record never continues a partial line.

TEST(Logs, RecordThatDoesNotFitIsTakenBack)
{
    test_home home(false);
    ASSERT_TRUE(vytest::create_dir(home.kw() + "/var"));
    ASSERT_TRUE(vytest::create_dir(home.kw() + "/var/cmdhis"));
    const std::string earlier(999, 'e');
    vytest::write_file(home.history_path(), "{" + earlier + "}\n");
    vytest::write_file(home.trace_path(), "{" + earlier + "}\n");
    const std::string long_argument(300, 'x');

    // Through the seam (on Windows too): every write takes 5 bytes at most.
    vyp_fault_short(VYP_CALL_WRITE, 5, 0, 1000000);
    home.run({"-S", long_argument});
    vyp_fault_clear();
    EXPECT_EQ(vytest::read_file(home.history_path()), "{" + earlier + "}\n");
    EXPECT_EQ(vytest::read_file(home.trace_path()), "{" + earlier + "}\n");
#if !defined(_WIN32)

    // For real (Linux): in a child whose files may not grow past 1005 bytes: each record
    // crosses that limit and is written only in part.
    vytest::in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit{1005, 1005};
        setrlimit(RLIMIT_FSIZE, &limit);
        home.run({"-S", long_argument});
        return std::string();
    });
    EXPECT_EQ(vytest::read_file(home.history_path()), "{" + earlier + "}\n");
    EXPECT_EQ(vytest::read_file(home.trace_path()), "{" + earlier + "}\n");
#endif

    // A partial line that some other writer left: the next record begins on
    // a line of its own.
    vytest::write_file(home.history_path(), "{" + earlier);
    vytest::write_file(home.trace_path(), "{" + earlier);
    auto r = home.run({"-S"});
    EXPECT_EQ(r.trace, (lines{vytest::trace_msg(701, 11, "-S"), vytest::kTraceUsage}));
    lines history = home.history_lines();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0], "{" + earlier);
    EXPECT_EQ(history[1].rfind("{\"time\":", 0), 0u);
    EXPECT_EQ(history[2].rfind("{\"time\":", 0), 0u);
    lines trace = home.trace_lines();
    EXPECT_EQ(trace, (lines{"{" + earlier, vytest::trace_msg(701, 11, "-S"), vytest::kTraceUsage}));
}

// ---------------------------------------------------------------------------
// A file-size limit (ulimit -f), with SIGXFSZ at its default action as every
// shell leaves it: a write past the limit fails like any other write and
// never kills the command.

TEST(FileSizeLimit, FailsAWriteAndNeverKillsTheCommand)
{
    VYTEST_LINUX_ONLY("file-size limits and SIGXFSZ");
#if !defined(_WIN32)
    struct limit_case {
        const char *name;
        long limit;      // bytes
        bool big_logs;   // history and trace already past the limit
        bool record_fits;
    };
    const long history = 100 * 1024;
    const limit_case cases[] = {
        {"below the history", 80 * 1024, true, true},
        {"below the record", 10 * 1024, false, false},
    };
    const std::string old_line = "{" + std::string(history - 3, 'h') + "}\n";
    for (const limit_case &c : cases) {
        for (const lines &args : {lines{"-d"}, lines{"-s", "-ltime", "60"}, lines{"-r"}}) {
            SCOPED_TRACE(std::string(c.name) + " for " + args[0]);
            test_home home;
            const record old = with_life_time(vytest::default_record(), 7);
            home.write_config(old);
            if (c.big_logs) {
                ASSERT_TRUE(vytest::create_dir(home.kw() + "/var"));
                ASSERT_TRUE(vytest::create_dir(home.kw() + "/var/cmdhis"));
                vytest::write_file(home.history_path(), old_line);
            }
            const std::vector<std::string> limited = {
                "prlimit", "--fsize=" + std::to_string(c.limit) + ":" + std::to_string(c.limit),
                "--"};

            auto r = home.run_program(args, limited);
            bool writes = args[0] != "-d";
            if (c.record_fits || !writes) {
                EXPECT_EQ(r.rc, 0) << r.err;
                EXPECT_EQ(r.trace, lines{});
                bool changed = !(home.read_config() == old);
                EXPECT_EQ(changed, writes);
                EXPECT_EQ(r.out.empty(), writes);
            } else {
                // The record does not fit: refused, and the old file stays.
                EXPECT_EQ(r.rc, 1) << r.err;
                EXPECT_EQ(r.trace, lines{vytest::trace_msg(305, 71, home.config_path(), EFBIG)});
                EXPECT_TRUE(home.read_config() == old);
            }
            EXPECT_EQ(vytest::list_dir(group_dir(home)), lines{"vysystem.cfg"});
            // The history past the limit took no record.
            EXPECT_TRUE(!c.big_logs || vytest::read_file(home.history_path()) == old_line);
        }
    }
#endif
}

// ---------------------------------------------------------------------------
// Threads of one process: the two entries run one call at a time.

TEST(Threads, CallsFromSeveralThreadsAllGoThrough)
{
    test_home home;
    const lines options = {"-ltime", "-wtime", "-dtime", "-logsize"};
    const std::string other = home.root() + "/other.cfg";
    std::atomic<int> failures{0};
    constexpr int kRuns = 40;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < options.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; i <= kRuns; ++i) {
                std::string name = "vysetcnf", s = "-s", option = options[t],
                            value = std::to_string(100 * (t + 1) + i);
                char *argv[] = {name.data(), s.data(), option.data(), value.data(), nullptr};
                conf_control quiet{};
                quiet.no_history = 1;
                if (vy_conf_admin(4, argv, &quiet) != 0)
                    ++failures;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRuns; ++i)
            if (vy_conf_reset(other.c_str(), nullptr) != 0)
                ++failures;
    });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const record now = home.read_config();
    const setcnf::sys_config &c = vytest::as_config(now);
    EXPECT_EQ(c.life_time, 100 + kRuns);
    EXPECT_EQ(c.wait_time, 200 + kRuns);
    EXPECT_EQ(c.detective_time, 300 + kRuns);
    EXPECT_EQ(c.log_file_size, 400 + kRuns);
    EXPECT_EQ(vytest::read_file(other).size(), setcnf::kRecordSize);
}

} // namespace
