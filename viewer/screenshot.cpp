#include "screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "graphics.h"
#include "program_name.h"

namespace {

constexpr int MAX_SCREENSHOTS = 99999;

}  // namespace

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
        if (graphics_save_png(name))
            return;
        // The claim is ours to take back; the writer left it as it was.
        unlink(name);
        break;
    }
    report_file_failure("write", name);
}
