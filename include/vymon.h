/*
 * vymon.h - the family monitor library libvymon: the running service's live
 * configuration ($VY_HOME/var/vylive.cfg), reached between vy_mon_Open and
 * vy_mon_Close.
 */
#ifndef VYMON_H
#define VYMON_H

#ifdef __cplusplus
extern "C" {
#endif

/* Internal: linked into the command library, never exported. */
#define VYMON_API

/* Bytes of the live configuration that are mapped. */
#define VY_MON_CONFIG_SIZE 66236
/* How long vy_mon_Open waits for a reader to let go of the live file. */
#define VY_MON_LOCK_WAIT_MS 5000

/* Opens the live file and takes an exclusive lock; 0 on success. */
VYMON_API int vy_mon_Open(void);
/* Maps the live configuration shared and read-write; 0 on success. */
VYMON_API int vy_mon_GetConfig(void **config);
/* Unmaps, unlocks and closes; 0 on success. */
VYMON_API int vy_mon_Close(void);

#ifdef __cplusplus
}
#endif

#endif
