// cfgfile.h - the routines through which the command opens, reads, writes
// and closes the configuration file.
//
// The routines keep nothing between calls: each closes what it opened
// before it returns, and a read's buffer belongs to its caller.
//
// The protocol, which every command that writes the file keeps:
//
// - Every open is read-write, without waiting, and exclusive between
//   processes: an flock (LOCK_EX|LOCK_NB) is taken right after the open,
//   and a conflict fails like an open, with EBUSY.  The file may be reached
//   through a symbolic link, but what the name leads to must be a regular
//   file: a directory is refused with EISDIR, a device, FIFO or socket with
//   VYP_ENOTREG, and neither is ever replaced.
// - A read brings the whole file into one MALLOC buffer that then belongs to
//   the caller, and gives the identity of the file read (device, inode,
//   size, modification and change times; or "missing").
// - A write takes that identity.  Under the exclusive open of the target it
//   checks that the file is still the one that was read (or still missing);
//   if another command replaced, changed, removed or created it in between,
//   nothing is written and the write fails with 305 and VYP_ESTALE (ESTALE
//   where the system has it).
// - The new content goes to "<target>.tmp" beside the file the name leads
//   to: created new (O_EXCL) and locked, its owner and mode set from the old
//   file (the owner first, so that setuid and setgid bits stay), written,
//   forced to disk, then renamed over the old file; a file that did not
//   exist is put in place only while the name is still free, so it appears
//   complete or not at all.  Last the directory is forced to disk.
// - Readers that never write (vygetcnf) take no lock at all
//   (conf_read_snapshot): the rename gives them the old file or the new
//   one, and they check that what they read is one whole state of it.
// - The temporary name is used only under its own lock.  A temporary file
//   that nobody holds is what a killed run left behind: the next write
//   removes it.  So a run killed at any point leaves the old file (or no
//   file) and at most that one temporary file.
#ifndef SETCNF_CFGFILE_H
#define SETCNF_CFGFILE_H

#include "sys_config.h"
#include "vyplat.h"

#include <cstddef>
#include <cstdint>

namespace setcnf {

// The configuration file of the service home home,
// home/etc/group/vysystem.cfg, into out (room bytes with the terminator):
// 0, or -1 with ENAMETOOLONG when it does not fit.  Header-only, for the
// programs that use the command's tables alone too.
inline int conf_path(char *out, std::size_t room, const char *home)
{
    char etc[VYP_PATH_ROOM], group[VYP_PATH_ROOM];
    return vyp_path_join(etc, sizeof etc, home, "etc") == 0 &&
                   vyp_path_join(group, sizeof group, etc, "group") == 0 &&
                   vyp_path_join(out, room, group, "vysystem.cfg") == 0
               ? 0
               : -1;
}

// What identifies the file a command read, so that its write can tell that
// another command replaced or changed it in between.
struct conf_file_identity {
    bool exists; // false: there was no file to read
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtime_ns;
    int64_t ctime_ns;
};

// Descriptor (3 or more), or -1 with the error number in *error_out.
// access: VYP_O_* flags; may_create: create the file (0600) when missing.
int conf_open(const char *path, int access, int may_create, int *error_out);
// The whole file into a new MALLOC buffer, and its identity; 0, or -1
// after one message.
int conf_read_file(int command, const char *path, unsigned char **buffer_out,
                   std::size_t *count_out, conf_file_identity *identity_out);
// A file's bytes as conf_read_file read them, as many as the file held.
// Once conf_judge_record has accepted them they begin with a whole record,
// and record() is the one typed view of them; the bytes past it (a longer
// file's tail) go back to the file as they were read.
struct conf_image {
    unsigned char *bytes = nullptr;
    std::size_t size = 0;

    sys_config &record() const { return *reinterpret_cast<sys_config *>(bytes); }
};
// At most room bytes from the start of the file into area, for the reset:
// 0 with the count and the identity (exists false and count 0 when there is
// no file), or -1 after one message when a file exists but cannot be read.
int conf_read_head(int command, const char *path, unsigned char *area, std::size_t room,
                   std::size_t *count_out, conf_file_identity *identity_out);
// For readers that never write (vygetcnf): at most room bytes from the
// start of the file that path leads to, taken without any lock, so that a
// reader never makes a writer fail and never fails because of another
// reader.  What it returns is one whole state of the file: the file must
// be unchanged from before the read to after it, the name must still lead
// to it, and a second read must give the same bytes (a file changed in
// place, such as the live configuration, cannot pass a torn record off as
// whole).  A file replaced or changed meanwhile is read again, a bounded
// number of times.  0 with the count, or -1 with the error number in
// *error_out: the system's, VYP_ENOTREG or EISDIR for what is no regular
// file, or EAGAIN when the file kept changing.  Puts no message.
int conf_read_snapshot(const char *path, unsigned char *area, std::size_t room,
                       std::size_t *count_out, int *error_out);
// Replaces the whole file with data, provided it is still the file that
// was read; 0, or -1 after one message.
int conf_write_file(int command, const char *path, const unsigned char *data,
                    std::size_t length, const conf_file_identity &expected);

} // namespace setcnf

#endif
