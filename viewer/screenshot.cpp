#include "screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "graphics.h"

namespace {

constexpr int MAX_SCREENSHOTS = 99999;

} // namespace

void save_screenshot()
{
    char name[32];
    for (int n = 1; n <= MAX_SCREENSHOTS; ++n) {
        std::snprintf(name, sizeof name, "wtbox-%03d.png", n);
        // Claiming the name with O_EXCL keeps an existing file safe.
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        close(fd);
        if (!graphics_save_png(name))
            break;
        return;
    }
    std::fprintf(stderr, "%s: can't write file %s\n", program_invocation_short_name, name);
}
