// linkonly.cpp - a program that loads the command's libraries exactly as the
// command does and then does nothing: its run time is the cost of starting
// a process with them (exec, loading, relocation, initialisers, exit).

#include "vysetcnf.h"

int main(int argc, char **argv)
{
    // Never true in the benchmark; keeps the library a real dependency.
    if (argc > 1000)
        return vy_conf_admin(argc, argv, nullptr);
    return 0;
}
