// Preloaded into a program under test (LD_PRELOAD) to make memory run out
// at a chosen point. Only the allocations the program makes once its main
// has begun are counted (malloc, calloc, realloc, aligned_alloc,
// posix_memalign, memalign; operator new comes through malloc), from all
// threads:
// - SHIM_FAIL_ALLOC=k: the k-th fails (null, errno ENOMEM), the others
//   are served as usual;
// - SHIM_COUNT_ALLOC=path: at exit, the number counted is written to path.
// Both variables are taken out of the environment as main begins, so that
// the programs the program starts run as usual.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> counted{0};
long fail_at = 0;
char count_path[4096];

// True when this allocation is the one to fail.
bool fails()
{
    if (!counting.load(std::memory_order_relaxed))
        return false;
    const long n = counted.fetch_add(1) + 1;
    if (n == fail_at) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

void write_count()
{
    if (count_path[0] == '\0')
        return;
    char text[32];
    const int n = snprintf(text, sizeof text, "%ld\n", counted.load());
    const int fd = open(count_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, text, static_cast<size_t>(n)) != n) {
        }
        close(fd);
    }
}

using main_function = int (*)(int, char**, char**);
main_function real_main = nullptr;

int counted_main(int argc, char** argv, char** envp)
{
    const char* fail = getenv("SHIM_FAIL_ALLOC");
    fail_at = fail != nullptr ? atol(fail) : 0;
    const char* count = getenv("SHIM_COUNT_ALLOC");
    if (count != nullptr && strlen(count) < sizeof count_path) {
        strcpy(count_path, count);
        atexit(write_count);
    }
    unsetenv("SHIM_FAIL_ALLOC");
    unsetenv("SHIM_COUNT_ALLOC");
    counting = true;
    return real_main(argc, argv, envp);
}

}  // namespace

extern "C" void* malloc(size_t size)
{
    return fails() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    return fails() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    return fails() ? nullptr : __libc_realloc(p, size);
}

extern "C" void* memalign(size_t alignment, size_t size)
{
    return fails() ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    return fails() ? nullptr : __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (fails())
        return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

// The C library's start calls main through this; the counting begins there.
extern "C" int __libc_start_main(main_function main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtld_fini)(), void* stack_end)
{
    using start_function = int (*)(main_function, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto real_start = reinterpret_cast<start_function>(dlsym(RTLD_NEXT, "__libc_start_main"));
    real_main = main;
    return real_start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
