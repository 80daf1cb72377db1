// cfgfile.h - the five routines through which the command opens, reads,
// writes and closes the configuration file.
//
// Every open is read-write and exclusive between processes: an flock
// (LOCK_EX|LOCK_NB) is taken right after the open, and a conflict fails like
// an open, with EBUSY.  A read brings the whole file into one MALLOC buffer
// that then belongs to the caller.  A write never leaves a partial file: the
// target is opened first (created 0600 when missing, exclusive); the data
// goes to a temporary file beside it (O_EXCL), is forced to disk, is renamed
// over the target, and the directory is forced to disk.  The replaced file
// keeps its mode and owner, and a target reached through a symbolic link
// stays a link.  When the file was read in this run, a write whose target is
// no longer the file that was read (another command replaced or changed it)
// writes nothing and fails with 305 and ESTALE.
#ifndef SETCNF_CFGFILE_H
#define SETCNF_CFGFILE_H

#include <cstddef>

namespace setcnf {

// Descriptor (0 or more), or -1 with the error number in *error_out.
// access: VYP_O_* flags; may_create: create the file (0600) when missing.
int conf_open(const char *path, int access, int may_create, int *error_out);
// Forces the data written through fd to disk and closes it; 0, or -1 with
// errno when either step failed (the data may then not be on the disk).
int conf_commit_close(int fd);
// Closes what the routines hold (a file only read: nothing to force), and
// releases the read buffer on request.
int conf_close_files(int release_buffer);
// The whole file into a new MALLOC buffer; 0, or -1 after one message.
int conf_read_file(int command, const char *path, unsigned char **buffer_out,
                   std::size_t *count_out);
// Replaces the whole file with data; 0, or -1 after one message.
int conf_write_file(int command, const char *path, const unsigned char *data,
                    std::size_t length);
// Forgets the file read earlier: called at the start of every run.
void conf_file_state_clear();

} // namespace setcnf

#endif
