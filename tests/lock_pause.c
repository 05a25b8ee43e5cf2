/* Holds a run back just before it takes its first lock, loaded with
 * LD_PRELOAD: the moment another run may slip in between the open of a.out
 * and its lock, stretched out so that a test can act in it.
 *
 *   LOCK_PAUSE_MARK=PATH   created when the first lock call is met
 *   LOCK_PAUSE_GO=PATH     the call goes ahead once this file exists
 *                          (checked every 10 ms, for at most 60 s)
 *
 * Every kind of lock call counts: fcntl's record and open-file locks,
 * flock and lockf. The calls themselves go to the kernel through syscall(). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int done;

static void pause_once(void)
{
    if (done) return;
    done = 1;
    const char *mark = getenv("LOCK_PAUSE_MARK"), *go = getenv("LOCK_PAUSE_GO");
    if (mark) close((int)syscall(SYS_openat, AT_FDCWD, mark, O_WRONLY | O_CREAT, 0644));
    if (!go) return;
    struct timespec ms10 = {0, 10000000};
    for (int i = 0; i < 6000 && access(go, F_OK) != 0; i++) nanosleep(&ms10, 0);
}

static int is_lock(int cmd)
{
    return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

static long pass(int fd, int cmd, va_list ap)
{
    void *arg = va_arg(ap, void *);
    if (is_lock(cmd)) pause_once();
    return syscall(SYS_fcntl, fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    long r = pass(fd, cmd, ap);
    va_end(ap);
    return (int)r;
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    long r = pass(fd, cmd, ap);
    va_end(ap);
    return (int)r;
}

int flock(int fd, int op)
{
    pause_once();
    return (int)syscall(SYS_flock, fd, op);
}

int lockf(int fd, int cmd, off_t len)
{
    if (cmd != F_TEST) pause_once();
    struct flock lk = {0};
    lk.l_type = cmd == F_ULOCK ? F_UNLCK : F_WRLCK;
    lk.l_whence = SEEK_CUR;
    lk.l_len = len;
    int c = cmd == F_LOCK ? F_SETLKW : F_SETLK;
    if (cmd == F_TEST) {
        lk.l_type = F_WRLCK;
        if (syscall(SYS_fcntl, fd, F_GETLK, &lk) < 0) return -1;
        return lk.l_type == F_UNLCK || lk.l_pid == getpid() ? 0 : -1;
    }
    return (int)syscall(SYS_fcntl, fd, c, &lk);
}
