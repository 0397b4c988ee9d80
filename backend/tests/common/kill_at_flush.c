// Preloaded into a program a test starts (LD_PRELOAD), it kills that program with
// SIGKILL just before its KILL_AT_FLUSH'th flush or rename: fsync, fdatasync, rename,
// renameat and renameat2 count, whichever thread calls them, in the order they are
// called. So a test can end a run at each step it takes to put its files on disk and
// see what the next run makes of what is left. Without KILL_AT_FLUSH it only passes
// the calls on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static long kill_at;
static atomic_long calls;

__attribute__((constructor)) static void read_kill_at(void) {
    const char* text = getenv("KILL_AT_FLUSH");
    kill_at = text ? atol(text) : 0;
}

static void count_call(void) {
    if (atomic_fetch_add(&calls, 1) + 1 == kill_at) kill(getpid(), SIGKILL);
}

// The next definition of `name` after this library's: the C library's.
#define CALL_NEXT(name, ...)                        \
    do {                                            \
        __typeof__(&name) real;                     \
        *(void**)(&real) = dlsym(RTLD_NEXT, #name); \
        count_call();                               \
        return real(__VA_ARGS__);                   \
    } while (0)

int fsync(int fd) { CALL_NEXT(fsync, fd); }

int fdatasync(int fd) { CALL_NEXT(fdatasync, fd); }

int rename(const char* from, const char* to) { CALL_NEXT(rename, from, to); }

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    CALL_NEXT(renameat, from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    CALL_NEXT(renameat2, from_dir, from, to_dir, to, flags);
}
