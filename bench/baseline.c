/*
 * baseline.c - the least a process can do to show or change the
 * configuration file: the bare system calls of the job and nothing else.
 * The benchmark times the command against this program, so that the ratio
 * tells what the command costs beyond the work itself.
 *
 *   vy_baseline -d          open O_RDWR, flock, fstat, read the record,
 *                           close, write a report-sized block to stdout
 *   vy_baseline -dsync      as -d, with an fsync of the file before its
 *                           close, as the command's file routines do
 *   vy_baseline -s VALUE    open, flock, fstat, read, close; then open the
 *                           target, flock, fstat, create a temporary file
 *                           O_EXCL, write the record with VALUE stored as
 *                           life_time, fsync, rename over the target,
 *                           fsync the directory, close
 *
 * The file is $VY_HOME/etc/group/vysystem.cfg, as for the command.
 * Exit status 0 on success, 1 on any failure.
 */
#define _GNU_SOURCE
#include <fcntl.h>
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

static unsigned char record[RECORD_SIZE];
static char report[REPORT_SIZE];

static int open_locked(const char *path, int flags)
{
    int fd = open(path, flags | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int read_record(const char *path, int sync)
{
    struct stat st;
    int fd = open_locked(path, O_RDWR);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || st.st_size != RECORD_SIZE ||
        read(fd, record, RECORD_SIZE) != RECORD_SIZE || (sync && fsync(fd) != 0)) {
        close(fd);
        return -1;
    }
    return close(fd);
}

static int show(void)
{
    memset(report, ' ', sizeof report);
    return write(STDOUT_FILENO, report, sizeof report) == (ssize_t)sizeof report ? 0 : -1;
}

static int set_value(const char *path, const char *dir, int32_t value)
{
    char tmp[4200];
    struct stat st;
    int target, fd, dfd, ok;

    memcpy(record + LIFE_TIME_OFFSET, &value, sizeof value);
    target = open_locked(path, O_RDWR | O_CREAT);
    if (target < 0)
        return -1;
    ok = snprintf(tmp, sizeof tmp, "%s.%ld.tmp", path, (long)getpid()) < (int)sizeof tmp &&
         fstat(target, &st) == 0;
    fd = ok ? open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        close(target);
        return -1;
    }
    ok = write(fd, record, RECORD_SIZE) == RECORD_SIZE && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp, path) == 0;
    if (!ok)
        unlink(tmp);
    dfd = ok ? open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    close(target);
    return ok ? 0 : -1;
}

int main(int argc, char **argv)
{
    char dir[4096], path[4200];
    const char *home = getenv("VY_HOME");

    if (home == NULL || *home == '\0' ||
        snprintf(dir, sizeof dir, "%s/etc/group", home) >= (int)sizeof dir ||
        snprintf(path, sizeof path, "%s/vysystem.cfg", dir) >= (int)sizeof path)
        return 1;

    if (argc == 2 && (strcmp(argv[1], "-d") == 0 || strcmp(argv[1], "-dsync") == 0))
        return read_record(path, argv[1][2] != '\0') == 0 && show() == 0 ? 0 : 1;
    if (argc == 3 && strcmp(argv[1], "-s") == 0)
        return read_record(path, 0) == 0 &&
                       set_value(path, dir, (int32_t)strtol(argv[2], NULL, 10)) == 0
                   ? 0
                   : 1;
    fputs("usage: vy_baseline -d | -dsync | -s VALUE\n", stderr);
    return 1;
}
