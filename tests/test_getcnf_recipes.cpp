// The recipes that vygetcnf(1) prints, run as written: a node taken to the
// listing of another in one step, what waits for the next start of the
// running service, and a git diff of the binary file through a textconv
// driver.

#include "getcnf.h"
#include "home.h"
#include "process.h"
#include "service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using vytest::record;
using vytest::test_home;

namespace {

using vytest::shell;

void enter(const test_home &home)
{
    setenv("VY_HOME", home.vy().c_str(), 1);
    setenv("KW_HOME", home.kw().c_str(), 1);
}

} // namespace

// "vygetcnf > wanted.txt" on a reference node, the plan run on another: one
// write takes the other node to every value, the paired rules included (a
// threshold that goes to 0 clears its safety ratio; no -safety 0 is given
// beside it), and a second run finds nothing.  A wanted state with a
// problem runs nothing, and the recipe fails.
TEST(Recipes, ListingOfOneNodeTakesAnotherToItsValues)
{
    test_home other;
    ASSERT_EQ(shell("vysetcnf -s -threshold 50 -safety 20 -ltime 9 -schmax 70 -autostart no").status, 0);
    test_home reference;
    ASSERT_EQ(shell("vysetcnf -s -ltime 60 -wtime 60 -edmax 5000 -ptpstop no").status, 0);
    std::string wanted = reference.root() + "/wanted.txt";
    vytest::process_result listing = shell("vygetcnf > '" + wanted + "'");
    ASSERT_EQ(listing.status, 0) << listing.err;

    enter(other);
    auto recipe = [](const std::string &list) {
        return "plan=$(vygetcnf --to '" + list + "'); [ $? -le 1 ] && sh -ec \"$plan\"";
    };
    std::string bad = reference.root() + "/bad.txt";
    std::ofstream(bad) << "# -edmax stays below -edinit\n-edinit 9000\n-edmax 5000\n";
    record before = other.read_config();
    vytest::process_result refused = shell(recipe(bad));
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("vygetcnf: -edinit 9000 -edmax 5000: 721: "), std::string::npos) << refused.err;
    EXPECT_EQ(other.read_config(), before);

    vytest::process_result run = shell(recipe(wanted));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(shell("vygetcnf").out, shell("vygetcnf --file '" + reference.config_path() + "'").out);
    vytest::process_result again = shell("vygetcnf --to '" + wanted + "'");
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out, "");
}

// The live configuration against the file: the options that wait for the
// next start of the running service, with the value it runs with first.
TEST(Recipes, PendingChangesAreWhatWaitsForTheNextStart)
{
    test_home home;
    vytest::running_service service;
    ASSERT_TRUE(service.ready());
    vytest::process_result set = shell("vysetcnf -s -schmax 70 -ltime 60 -dchinit 9");
    ASSERT_EQ(set.status, 0) << set.err;

    vytest::process_result pending =
        shell("vygetcnf --file \"$VY_HOME/var/vylive.cfg\" --diff \"$VY_HOME/etc/group/vysystem.cfg\"");
    EXPECT_EQ(pending.status, 1) << pending.err;
    EXPECT_EQ(pending.out, "-schmax 50 70\n-dchinit 50 9\n");
    EXPECT_EQ(service.stop(), 0);
}

// git shows a change of the binary file as the listings' lines that differ.
TEST(Recipes, GitDiffShowsTheOptionsThatChanged)
{
    test_home home;
    std::string repo = home.root() + "/repo";
    std::string git = "git -C '" + repo + "' -c user.name=t -c user.email=t@localhost ";
    ASSERT_EQ(shell("git init -q '" + repo + "'").status, 0);
    ASSERT_EQ(shell(git + "config diff.vycfg.textconv 'vygetcnf --file' && "
                    "echo '*.cfg diff=vycfg' >> '" + repo + "/.gitattributes' && "
                    "cp \"$VY_HOME/etc/group/vysystem.cfg\" '" + repo + "/node.cfg' && " +
                    git + "add -A && " + git + "commit -qm base")
                  .status,
              0);
    ASSERT_EQ(shell("vysetcnf -s -ltime 60 && cp \"$VY_HOME/etc/group/vysystem.cfg\" '" + repo +
                    "/node.cfg'")
                  .status,
              0);

    vytest::process_result diff = shell(git + "diff --no-color -U0");
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_NE(diff.out.find("\n--ltime 0\n+-ltime 60\n"), std::string::npos) << diff.out;
    EXPECT_EQ(diff.out.find("Binary files"), std::string::npos) << diff.out;
}
