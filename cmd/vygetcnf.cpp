// vygetcnf - reads the configuration of the event-channel service the way
// scripts and fleets need it, and never writes (see getcnf.cpp, usage in
// vygetcnf --help).

#include "getcnf.h"
#include "utf8_args.h"
#include "vyplat.h"

namespace {

int run(int argc, char **argv)
{
    vyp_guard_standard_fds();
    // Output past a file-size limit fails as a write, with its message.
    vyp_ignore_file_size_signal();
    return getcnf::getcnf_main(argc, argv);
}

} // namespace

#if defined(_WIN32)
// On Windows the command line is read wide and handed on in UTF-8;
// standard output and error stay in text mode (CR LF).
int wmain(int argc, wchar_t **wargv)
{
    char **argv = utf8_args(argc, wargv);
    return argv != nullptr ? run(argc, argv) : getcnf::kTrouble;
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
