// vygetcnf - reads the configuration of the event-channel service the way
// scripts and fleets need it, and never writes (see getcnf.cpp, usage in
// vygetcnf --help).

#include "getcnf.h"
#include "vyplat.h"

int main(int argc, char **argv)
{
    vyp_guard_standard_fds();
    return getcnf::getcnf_main(argc, argv);
}
