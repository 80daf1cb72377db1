// getcnf.h - vygetcnf as a function: the command line in, the exit status
// out.  The command's main and the fuzz target both call it.
#ifndef VYGETCNF_GETCNF_H
#define VYGETCNF_GETCNF_H

namespace getcnf {

inline constexpr int kDiffers = 1; // --diff found a difference
inline constexpr int kTrouble = 2; // an error, told on descriptor 2

// Runs vygetcnf with argv (argv[0] the program's name; the vector may be
// reordered): prints on standard output, tells errors on descriptor 2, and
// returns the exit status, 0, kDiffers or kTrouble.  Keeps nothing between
// calls, so a process may call it again.
int getcnf_main(int argc, char **argv);

} // namespace getcnf

#endif
