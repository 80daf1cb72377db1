/*
 * baseline.c - the least a process can do to show, change or reset the
 * configuration file: the very system calls the command makes for the job
 * (its history records, its probes of the grid mode and the service, its
 * reads and its write), in the same order, and nothing else.  The benchmark
 * times the command against this program, so that the ratio tells what the
 * command costs beyond its system calls: loading, start-up and its own
 * code.
 *
 *   (Each history record and the write first take the status of every
 *   name on the way to their file, as the command's check of the links
 *   that a write may follow does.)
 *   vy_baseline -d          the history record of the invocation; the
 *                           write-access test; open, lock, status and read
 *                           of the file into a heap buffer; the return
 *                           record; a report-sized block to standard output
 *   vy_baseline -s VALUE    the invocation record; the grid-mode and
 *                           service-lock probes; the read as for -d; the
 *                           write: the target opened and locked again, the
 *                           temporary file made, locked and checked, owner,
 *                           mode, the record with VALUE as life_time, fsync,
 *                           rename, the directory forced; the return record
 *   vy_baseline -r          as -s without the access test, the service
 *                           probe and VALUE: the defaults over the old file
 *
 * The file is $VY_HOME/etc/group/vysystem.cfg and the history
 * $KW_HOME/var/cmdhis/cmdhis.log, as for the command.
 * Exit status 0 on success, 1 on any failure.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vymon.h"

enum {
    RECORD_SIZE = VY_MON_CONFIG_SIZE, /* the record, as the service maps it */
    LIFE_TIME_OFFSET = 40,
    /* The size of the "-d" report of a default record. */
    REPORT_SIZE = 1730
};

static char report[REPORT_SIZE];
static char paths[6][4200];
enum { CONFIG, TEMP, DIR_, HISTORY, SVMODE, SERVICE_LOCK };

/* The status of every directory on the way to path, and of path itself:
 * what the command's check of the links a write may follow costs when
 * there is none. */
static void walk(const char *path)
{
    char part[4200];
    struct stat st;
    size_t i;
    for (i = 1; path[i - 1] != '\0'; ++i) {
        if (path[i] != '/' && path[i] != '\0')
            continue;
        memcpy(part, path, i);
        part[i] = '\0';
        lstat(part, &st);
    }
}

/* One history record of the given length, appended as the command does. */
static void history(size_t length)
{
    char record[160], last;
    struct stat st;
    int fd;
    getpid();
    getuid();
    walk(paths[HISTORY]);
    fd = open(paths[HISTORY], O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
              0644);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_size > 0)
        pread(fd, &last, 1, st.st_size - 1);
    memset(record, 'h', length);
    record[length - 1] = '\n';
    if (write(fd, record, length) < 0)
        length = 0;
    close(fd);
}

static void probe(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
}

static int open_locked(const char *path)
{
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static unsigned char work[RECORD_SIZE];

/* The whole file into a new heap buffer (the reset: the record into its
 * work area), or null. */
static unsigned char *read_record(int mode)
{
    struct stat st;
    unsigned char *record;
    int fd = open_locked(paths[CONFIG]);
    if (fd < 0)
        return NULL;
    record = fstat(fd, &st) != 0 ? NULL : mode == 'r' ? work : malloc((size_t)st.st_size);
    if (record != NULL && read(fd, record, (size_t)st.st_size) != st.st_size) {
        if (record != work)
            free(record);
        record = NULL;
    }
    close(fd);
    return record;
}

static int write_record(const unsigned char *record)
{
    struct stat st, named;
    int target, fd, dir, ok;

    target = open_locked(paths[CONFIG]);
    if (target < 0)
        return -1;
    walk(paths[CONFIG]);
    ok = fstat(target, &st) == 0 && lstat(paths[CONFIG], &named) == 0;
    fd = ok ? open(paths[TEMP], O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        close(target);
        return -1;
    }
    ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &named) == 0 &&
         lstat(paths[TEMP], &named) == 0;
    if (ok && (st.st_uid != geteuid() || st.st_gid != getegid()))
        ok = fchown(fd, st.st_uid, st.st_gid) == 0;
    ok = ok && fchmod(fd, st.st_mode & 07777) == 0 &&
         write(fd, record, RECORD_SIZE) == RECORD_SIZE && fsync(fd) == 0 &&
         rename(paths[TEMP], paths[CONFIG]) == 0;
    if (!ok)
        unlink(paths[TEMP]);
    close(fd);
    dir = ok ? open(paths[DIR_], O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    close(target);
    return ok ? 0 : -1;
}

static int run(int mode, int32_t value)
{
    unsigned char *record;
    int ok;
    if (mode != 'd')
        probe(paths[SVMODE]);
    if (mode != 'r' && access(paths[CONFIG], W_OK) != 0)
        return -1;
    record = read_record(mode);
    if (record == NULL)
        return -1;
    if (mode == 'd') {
        memset(report, ' ', sizeof report);
        ok = 1;
    } else {
        if (mode == 's')
            probe(paths[SERVICE_LOCK]);
        memcpy(record + LIFE_TIME_OFFSET, &value, sizeof value);
        ok = write_record(record) == 0;
    }
    if (record != work)
        free(record);
    return ok ? 0 : -1;
}

int main(int argc, char **argv)
{
    const char *vy = getenv("VY_HOME"), *kw = getenv("KW_HOME");
    struct pollfd std[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    int mode, result;

    if (vy == NULL || kw == NULL)
        return 1;
    snprintf(paths[CONFIG], sizeof paths[0], "%s/etc/group/vysystem.cfg", vy);
    snprintf(paths[TEMP], sizeof paths[0], "%s/etc/group/vysystem.cfg.tmp", vy);
    snprintf(paths[DIR_], sizeof paths[0], "%s/etc/group", vy);
    snprintf(paths[HISTORY], sizeof paths[0], "%s/var/cmdhis/cmdhis.log", kw);
    snprintf(paths[SVMODE], sizeof paths[0], "%s/etc/svmode", vy);
    snprintf(paths[SERVICE_LOCK], sizeof paths[0], "%s/var/vyservice.lock", vy);

    if (argc >= 2 && (strcmp(argv[1], "-d") == 0 || strcmp(argv[1], "-r") == 0) && argc == 2)
        mode = argv[1][1];
    else if (argc == 3 && strcmp(argv[1], "-s") == 0)
        mode = 's';
    else {
        fputs("usage: vy_baseline -d | -r | -s VALUE\n", stderr);
        return 1;
    }
    poll(std, 3, 0);
    history(mode == 's' ? 141 : 127);
    result = run(mode, mode == 's' ? (int32_t)strtol(argv[2], NULL, 10) : 0);
    history(81);
    if (mode == 'd' && write(STDOUT_FILENO, report, sizeof report) != (ssize_t)sizeof report)
        result = -1;
    close(STDOUT_FILENO);
    return result == 0 ? 0 : 1;
}
