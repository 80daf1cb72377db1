/* vycomjmx.h - the family grid library libvycomjmx. */
#ifndef VYCOMJMX_H
#define VYCOMJMX_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The grid-mode answer, read from $VY_HOME/etc/svmode (one decimal integer).
 * No such file: 1.  A file that cannot be read or parsed: -1, with one line
 * on standard error saying why.
 */
int com_get_jmxgrid_sv_mode(void);

#ifdef __cplusplus
}
#endif

#endif
