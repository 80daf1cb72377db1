/*
 * vymsg.h - the family message library libvymsg.
 *
 * vy_err_MsgPut(number, kind, command, site, inserts...) puts one numbered
 * message on standard error; the inserts follow the types that the
 * catalogue gives for the number (strings as const char *, integers as int).
 * vy_err_UsagePut(3 or 16) puts a usage text.  When VY_MSG_TRACE names a
 * file, each call also appends one JSON line to it.
 */
#ifndef VYMSG_H
#define VYMSG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Internal: linked into the command library, never exported. */
#define VYMSG_API

/* The kind that every command message carries. */
#define VY_MSG_KIND_COMMAND 10
/* The command number of vysetcnf. */
#define VY_CMD_SETCNF 11
/* Usage text numbers. */
#define VY_USAGE_NORMAL 3
#define VY_USAGE_EXTENDED 16

VYMSG_API void vy_err_MsgPut(int number, int kind, int command, int site, ...);
VYMSG_API void vy_err_UsagePut(int usage);

#ifdef __cplusplus
}
#endif

#endif
