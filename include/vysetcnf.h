/*
 * vysetcnf.h - the configuration command library libvysetcnfcom.
 *
 * vy_conf_admin runs one configuration command on an argument vector, as
 * the command vysetcnf does; vy_conf_reset rewrites a configuration file
 * with the default values, carrying over what no option sets.  Both return
 * 0 on success and -1 on failure; every failure has been reported by one
 * numbered message on standard error (see vysetcnf(1), DIAGNOSTICS).
 *
 * Arguments:
 *   argc, argv  argv[0] is the command name, argv[1] .. argv[argc-1] the
 *               arguments as on the command line; argv[argc] must be NULL.
 *               The strings are read, never written or kept after the call.
 *               argc 0 (or argc 1) is a command line without arguments,
 *               refused with message 704.
 *   control     may be NULL: then the history is written.  Only its
 *               no_history byte is read.
 *   path        (vy_conf_reset) the configuration file to write; NULL gives
 *               -1 without a message.  Its directory must exist.
 *
 * What a call uses and touches:
 *   environment  VY_HOME (the service home: the configuration file is
 *                $VY_HOME/etc/group/vysystem.cfg; vy_conf_admin fails with
 *                message 301 without it), KW_HOME (the command history and
 *                the extension component; unset: no history), and
 *                VY_MSG_TRACE (a file that receives every message as a JSON
 *                line).  vy_conf_reset reads none of them.
 *   standard output  the report of -d, -exd and -mcd, through the C
 *                library's stdout; flush it, and check it, as the command
 *                does after the call.
 *   standard error   the numbered messages and the usage texts, written
 *                directly to descriptor 2.
 *   history      vy_conf_admin appends two records to the command history
 *                ($KW_HOME/var/cmdhis/cmdhis.log) unless no_history is set;
 *                vy_conf_reset writes none.
 *   descriptors  none is kept open after a call; no file the library opens
 *                takes descriptor 0, 1 or 2, even in a host that closed
 *                them.
 *   signals      none is changed.  Under a file-size limit (RLIMIT_FSIZE),
 *                a host that keeps SIGXFSZ at its default action is killed
 *                by the first write past the limit (the old configuration
 *                file stays whole); a host that ignores SIGXFSZ, as the
 *                command does, gets a failed write instead: a history or
 *                trace record is taken back, a record that does not fit is
 *                refused with message 305 and the old file stays.
 *
 * Threads: both functions may be called from several threads of one
 * process; the calls run one after the other, each to its end, so that the
 * state of one run is never seen by another.  Another process that holds
 * the configuration file makes a call fail at once with message 305 ("in
 * use"); nothing waits for it.
 */
#ifndef VYSETCNF_H
#define VYSETCNF_H

/* The version of this interface: 1.0.0.  A program may test
 * VYSETCNF_VERSION >= VYSETCNF_VERSION_OF(1, 0, 0). */
#define VYSETCNF_VERSION_MAJOR 1
#define VYSETCNF_VERSION_MINOR 0
#define VYSETCNF_VERSION_PATCH 0
#define VYSETCNF_VERSION_OF(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
#define VYSETCNF_VERSION \
    VYSETCNF_VERSION_OF(VYSETCNF_VERSION_MAJOR, VYSETCNF_VERSION_MINOR, VYSETCNF_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(VYSETCNF_BUILDING) || defined(VYSETCNF_STATIC)
#define VYSETCNF_API /* the DLL exports what its .def file lists */
#else
#define VYSETCNF_API __declspec(dllimport)
#endif
#else
#define VYSETCNF_API __attribute__((visibility("default")))
#endif

/* The caller's control record.  The library reads only no_history. */
typedef struct conf_control {
    unsigned char leading[16]; /* not read by this library */
    unsigned char no_history;  /* nonzero: write no command-history records */
} conf_control;

/* Runs one command; 0 when it succeeded, -1 when it failed. */
VYSETCNF_API int vy_conf_admin(int argc, char **argv, const conf_control *control);
/* Rewrites the configuration file at path with the defaults; 0 or -1. */
VYSETCNF_API int vy_conf_reset(const char *path, const conf_control *control);

#ifdef __cplusplus
}
#endif

#endif
