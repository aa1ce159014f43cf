/*
 * Puts text into an in-memory file and names it through /proc/self/fd, a path that depends on the
 * descriptor staying open.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_input.h"

memory_file make_memory_file(const std::string& text)
{
    memory_file f;
    f.fd = memfd_create("fuzz-input", 0);
    FUZZ_CHECK(f.fd >= 0);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(f.fd, text.data() + done, text.size() - done);
        FUZZ_CHECK(n > 0);
        // write may take fewer bytes than asked.
        done += static_cast<std::size_t>(n);
    }
    f.path = "/proc/self/fd/" + std::to_string(f.fd);
    return f;
}

void close_memory_file(memory_file& f)
{
    close(f.fd);
    f = memory_file{};
}
