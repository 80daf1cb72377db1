// getcnf.h - the built companion vygetcnf as a child process, and (on
// Linux) shell lines with the built commands first on PATH, for the
// companion's tests.
#ifndef VYTEST_GETCNF_H
#define VYTEST_GETCNF_H

#include "process.h"

#include <string>
#include <vector>

namespace vytest {

#if defined(_WIN32)
inline const std::string &getcnf_path()
{
    static const std::string path = built_program("vygetcnf.exe");
    return path;
}
#else
inline const std::string &bin_dir()
{
    static const std::string dir = std::string(VYTEST_BUILD_DIR) + "/bin";
    return dir;
}

inline const std::string &getcnf_path()
{
    static const std::string path = bin_dir() + "/vygetcnf";
    return path;
}
#endif

// vygetcnf with args, after an optional prefix such as {"setpriv", ...}.
inline process_result getcnf(const std::vector<std::string> &args,
                             const std::vector<std::string> &prefix = {})
{
    std::vector<std::string> argv = prefix;
    argv.push_back(getcnf_path());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

#if !defined(_WIN32)
// A line of sh with the built vysetcnf and vygetcnf first on PATH, as a
// user types it.
inline process_result shell(const std::string &line)
{
    return run_process({"sh", "-c", "PATH='" + bin_dir() + "':\"$PATH\"; " + line});
}
#endif

} // namespace vytest

#endif
