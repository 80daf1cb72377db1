// The command end to end on a default home: reset, report, refusal.

#include "home.h"
#include "process.h"
#include "trace.h"

#include <gtest/gtest.h>

using vytest::test_home;

TEST(Smoke, ResetThenDisplay)
{
    test_home home(false);
    auto reset = home.run({"-r"});
    EXPECT_EQ(reset.rc, 0) << reset.err;
    EXPECT_TRUE(home.read_config() == vytest::default_record());
    auto shown = home.run({"-d"});
    EXPECT_EQ(shown.rc, 0);
    EXPECT_EQ(shown.out.rfind("Velmora -Configuration file information-\n", 0), 0u);
}

TEST(Smoke, UnknownOptionIsRefusedWithUsage)
{
    test_home home;
    auto r = home.run({"-S"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.trace,
              (std::vector<std::string>{vytest::trace_msg(701, 11, "-S"), vytest::kTraceUsage}));
}

// A report that cannot reach standard output is a failure, said in one line.
TEST(Smoke, FullStandardOutputFailsTheCommand)
{
    VYTEST_LINUX_ONLY("standard output on /dev/full, through sh");
    test_home home;
    for (const char *mode : {"-d", "-exd"}) {
        auto r = vytest::run_process(
            {"sh", "-c", std::string("exec \"") + VYSETCNF_BIN + "\" " + mode + " > /dev/full"});
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_EQ(r.err, "vysetcnf: cannot write standard output: No space left on device\n");
    }
    // A report that fits is written whole and succeeds.
    auto ok = home.run_program({"-d"});
    EXPECT_EQ(ok.rc, 0);
    EXPECT_EQ(ok.out, home.run({"-d"}).out);
}
