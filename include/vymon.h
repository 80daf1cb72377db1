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

/* Bytes of the live configuration: one record, at the start of the file. */
#define VY_MON_CONFIG_SIZE 66236
/* How long vy_mon_Open waits for a reader to let go of the live file. */
#define VY_MON_LOCK_WAIT_MS 5000

/* The error number of a live configuration shorter than the record (no
 * system has one: the family's own). */
#define VY_MON_ESHORT 0x564D

/*
 * Each call gives 0 on success; a failure prints one line on standard error
 * and gives -1 with the reason in errno.
 */
/* Opens the live file and takes an exclusive lock.  EBUSY: the service's
 * readers held it through the whole wait. */
VYMON_API int vy_mon_Open(void);
/* Reads the live configuration into a buffer of VY_MON_CONFIG_SIZE bytes
 * that the library keeps until vy_mon_Close; *config points at it, and
 * what the caller stores there is what Close writes back.  VY_MON_ESHORT:
 * the file ends before the record does. */
VYMON_API int vy_mon_GetConfig(void **config);
/* Writes the buffer back whole when it was changed, then unlocks and
 * closes (also after a failed write: the bracket is over either way). */
VYMON_API int vy_mon_Close(void);

#ifdef __cplusplus
}
#endif

#endif
