// vysetcnf - the configuration command of the event-channel service.
//
// Runs vy_conf_admin on its own argument vector with history recorded, and
// exits 0 when the command succeeded, 1 when it failed.  A report that
// could not be written to standard output is a failure too.  Standard
// descriptors that the caller closed are held by the null device opened
// read-only, so that no file takes their numbers: a message or report meant
// for them fails to be written instead of landing in a file, and a run that
// writes nothing to a closed standard output does not fail for it.
//
// On Windows the command reads its wide command line and hands the library
// UTF-8 (the library reads the environment wide itself); standard output
// and error stay in text mode, so their lines end in CR LF.

#include "utf8_args.h"
#include "vyplat.h"
#include "vysetcnf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int run(int argc, char **argv)
{
    vyp_guard_standard_fds();
    // A file-size limit below the history or the record makes that write
    // fail (EFBIG): the history line is taken back, the record refused with
    // its message; the command is not killed halfway.
    vyp_ignore_file_size_signal();
    // A buffer that holds the longest report, given here so that the stream
    // neither allocates one nor asks what standard output is; the report is
    // written with one call at the flush below, whose error is reported.
    static char out_buffer[32768];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    conf_control control{};
    int result = vy_conf_admin(argc, argv, &control);

    // Whatever the library wrote to standard output must have reached it.
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int err = errno;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        err = errno;
    }
    if (failed) {
        std::fprintf(stderr, "vysetcnf: cannot write standard output: %s\n",
                     err != 0 ? std::strerror(err) : "write error");
        return 1;
    }
    return result == 0 ? 0 : 1;
}

} // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t **wargv)
{
    char **argv = utf8_args(argc, wargv);
    return argv != nullptr ? run(argc, argv) : 1;
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
