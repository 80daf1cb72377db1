/*
 * vycom.h - the family common library libvycom: home directories, memory
 * for file buffers, and the command history.
 */
#ifndef VYCOM_H
#define VYCOM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Internal: linked into the command library, never exported. */
#define VYCOM_API

/* Service home from VY_HOME; negative when unset or empty. */
VYCOM_API int GET_VYHOME(char **home);
/* Product-family home from KW_HOME; negative when unset or empty. */
VYCOM_API int GET_KWHOME(char **home);
/* A block of size bytes (a usable block also for 0), or null. */
VYCOM_API void *MALLOC(int size);
VYCOM_API void FREE(void *block);

/* One history record of the invocation: the whole argument vector. */
VYCOM_API void com_cmdhis_write_arg(int argc, char **argv, const char *command);
/* One history record of the command's return value. */
VYCOM_API void com_cmdhis_write_rtn(int rtn, const char *command);

/* The history file is rotated to <name>.1 when it passes this size. */
#define VY_CMDHIS_ROTATE_BYTES (1024L * 1024L)

#ifdef __cplusplus
}
#endif

#endif
