/*
 * vysetcnf.h - the configuration command library libvysetcnfcom.
 *
 * vy_conf_admin runs one configuration command on an argument vector
 * (element 0 is the command name); vy_conf_reset rewrites a configuration
 * file with the default values, carrying over what no option sets.
 * Both return 0 on success and -1 on failure; every failure has been
 * reported by a numbered message on standard error.
 *
 * Threads: both may be called from several threads of one process; the
 * calls run one after the other, each to its end, so that the state of one
 * run is never seen by another.  No file the library opens takes
 * descriptor 0, 1 or 2, even in a host that closed them.
 */
#ifndef VYSETCNF_H
#define VYSETCNF_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VYSETCNF_API __declspec(dllexport)
#else
#define VYSETCNF_API __attribute__((visibility("default")))
#endif

/* The caller's control record.  The library reads only no_history. */
typedef struct conf_control {
    unsigned char leading[16]; /* not read by this library */
    unsigned char no_history;  /* nonzero: write no command-history records */
} conf_control;

VYSETCNF_API int vy_conf_admin(int argc, char **argv, const conf_control *control);
VYSETCNF_API int vy_conf_reset(const char *path, const conf_control *control);

#ifdef __cplusplus
}
#endif

#endif
