/*
 * vydmn.h - the family daemon library libvydmn: the state of the service.
 *
 * The running service holds an exclusive lock on $VY_HOME/var/vyservice.lock
 * and maps $VY_HOME/var/vylive.cfg.
 */
#ifndef VYDMN_H
#define VYDMN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Internal: linked into the command library, never exported. */
#define VYDMN_API

/* Answers of vy_dmn_lib_checkstart. */
#define VY_DMN_STOPPED 0             /* no process holds the service lock */
#define VY_DMN_UNKNOWN (-1)          /* the state cannot be determined */
#define VY_DMN_NO_LIVE_CONFIG (-2)   /* lock held, live configuration missing or short */
#define VY_DMN_RUNNING (-3)          /* lock held and live configuration present */

/* Answers of vy_dmn_lib_checkstart_mon. */
#define VY_DMN_MON_RUNNING 3         /* the service holds its lock */
#define VY_DMN_MON_STOPPED 4         /* the service is stopped */

VYDMN_API int vy_dmn_lib_checkstart(void);
VYDMN_API int vy_dmn_lib_checkstart_mon(void);

#ifdef __cplusplus
}
#endif

#endif
