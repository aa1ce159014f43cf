// Preloaded into a program under test (LD_PRELOAD) to show what it asks of
// the system and to make a call fail on purpose:
// - SHIM_LOG=path: one line per fsync, fdatasync, rename and renameat2 call,
//   "fsync PATH", "rename FROM TO" or "exchange FROM TO", appended to path;
//   PATH is what the descriptor refers to.
// - SHIM_FAIL_RENAME=k, SHIM_FAIL_FSYNC=k: the k-th call of the program
//   that renames (rename, renameat2) or syncs (fsync, fdatasync) fails with
//   EIO, counted from 1 over all threads; the others are made as usual.
// - SHIM_SLOW_RENAME=ms: each rename or exchange waits ms milliseconds
//   first, as on a slow disk.
// - SHIM_FAIL_THREADS=1: pthread_create fails with EAGAIN, as when no
//   thread can be started.
// - SHIM_FAIL_THREAD=k: the k-th pthread_create of the program fails so,
//   the others start as usual.
// - SHIM_EXIT_WHILE_WRITING=1: for an exit while a thread of the program
//   creates a file: a file that a thread other than the main one creates
//   (open with O_CREAT, or mkstemp) is created, then the call takes a fifth
//   of a second more (a slow disk); once the main thread has started a
//   thread, its next aligned_alloc waits until such a file exists and then
//   fails (memory runs out, so the program exits); and the exit takes a
//   tenth of a second after the program's own exit handlers.
// - SHIM_FAIL_READ=suffix: read on a descriptor of a file whose path ends
//   with suffix fails with EIO, as on a failing disk.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

template <typename F>
F next_function(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One line, written whole with one write so that threads do not mix them.
void log_line(const char* what, const char* a, const char* b)
{
    const char* path = getenv("SHIM_LOG");
    if (path == nullptr)
        return;
    char line[8192];
    const int n = b != nullptr ? snprintf(line, sizeof line, "%s %s %s\n", what, a, b)
                               : snprintf(line, sizeof line, "%s %s\n", what, a);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof line)
        return;
    const int saved = errno;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, static_cast<size_t>(n)) != n) {
        }
        close(fd);
    }
    errno = saved;
}

void log_descriptor(const char* what, int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    log_line(what, target, nullptr);
}

std::atomic<long> renames{0};
std::atomic<long> threads_created{0};
std::atomic<long> syncs{0};

// True, with errno EIO, when this call of a kind counted in calls is the
// one variable asks to fail.
bool fails(const char* variable, std::atomic<long>& calls)
{
    const char* k = getenv(variable);
    if (k == nullptr)
        return false;
    if (calls.fetch_add(1) + 1 != atol(k))
        return false;
    errno = EIO;
    return true;
}

void slow_rename()
{
    const char* ms = getenv("SHIM_SLOW_RENAME");
    if (ms != nullptr)
        usleep(static_cast<useconds_t>(atol(ms) * 1000));
}

bool exit_while_writing()
{
    return getenv("SHIM_EXIT_WHILE_WRITING") != nullptr;
}

bool on_main_thread()
{
    return gettid() == getpid();
}

std::atomic<bool> thread_started{false};
std::atomic<bool> thread_created_file{false};

void slow_exit()
{
    usleep(100000);
}

// Registered before the program's own exit handlers, so it runs after them.
__attribute__((constructor)) void start_shim()
{
    if (exit_while_writing())
        atexit(slow_exit);
}

void slow_creation()
{
    if (exit_while_writing() && !on_main_thread()) {
        thread_created_file = true;
        usleep(200000);
    }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count)
{
    const char* suffix = getenv("SHIM_FAIL_READ");
    if (suffix != nullptr) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const int saved = errno;
        const ssize_t n = readlink(link, target, sizeof target - 1);
        errno = saved;
        const size_t length = strlen(suffix);
        if (n > 0 && static_cast<size_t>(n) >= length && memcmp(target + n - length, suffix, length) == 0) {
            errno = EIO;
            return -1;
        }
    }
    return next_function<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, count);
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (creates) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = next_function<int (*)(const char*, int, ...)>("open")(path, flags, mode);
    if (creates && fd >= 0) {
        const int saved = errno;
        slow_creation();
        errno = saved;
    }
    return fd;
}

extern "C" int mkstemp(char* name)
{
    const int fd = next_function<int (*)(char*)>("mkstemp")(name);
    if (fd >= 0)
        slow_creation();
    return fd;
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    if (exit_while_writing() && thread_started && on_main_thread()) {
        for (int waited = 0; !thread_created_file && waited < 2000; ++waited)
            usleep(1000);
        errno = ENOMEM;
        return nullptr;
    }
    return next_function<void* (*)(size_t, size_t)>("aligned_alloc")(alignment, size);
}

extern "C" int fsync(int fd)
{
    log_descriptor("fsync", fd);
    if (fails("SHIM_FAIL_FSYNC", syncs))
        return -1;
    return next_function<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd)
{
    log_descriptor("fsync", fd);
    if (fails("SHIM_FAIL_FSYNC", syncs))
        return -1;
    return next_function<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    log_line("rename", from, to);
    slow_rename();
    if (fails("SHIM_FAIL_RENAME", renames))
        return -1;
    return next_function<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    log_line((flags & RENAME_EXCHANGE) != 0 ? "exchange" : "rename", from, to);
    slow_rename();
    if (fails("SHIM_FAIL_RENAME", renames))
        return -1;
    return next_function<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to,
                                                                                             flags);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    if (getenv("SHIM_FAIL_THREADS") != nullptr)
        return EAGAIN;
    const char* k = getenv("SHIM_FAIL_THREAD");
    if (k != nullptr && threads_created.fetch_add(1) + 1 == atol(k))
        return EAGAIN;
    if (on_main_thread())
        thread_started = true;
    return next_function<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create")(
        thread, attr, start, arg);
}
