// vygetcnf - reads the configuration of the event-channel service the way
// scripts and fleets need it, and never writes (see getcnf.cpp, usage in
// vygetcnf --help).

#include "getcnf.h"
#include "vyplat.h"

int main(int argc, char **argv)
{
    vyp_guard_standard_fds();
    // Output past a file-size limit fails as a write, with its message.
    vyp_ignore_file_size_signal();
    return getcnf::getcnf_main(argc, argv);
}
