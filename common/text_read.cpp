#include "text_read.h"

#include <new>

#include <sys/stat.h>

void open_text_source(text_source& src, std::FILE* file)
{
    src.file = file;
    src.bytes.clear();
    src.pos = 0;
    src.failed = false;
    std::size_t used = 0;
    // A regular file's size saves the regrowing; one byte more lets the
    // first read see the end.
    std::size_t expect = 1 << 16;
    struct stat st;
    const long at = std::ftell(file);
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size >= at)
        expect = static_cast<std::size_t>(st.st_size - at) + 1;
    try {
        src.bytes.resize(expect);
        for (;;) {
            used += std::fread(src.bytes.data() + used, 1, src.bytes.size() - used, file);
            if (used < src.bytes.size())
                break;
            src.bytes.resize(src.bytes.size() * 2);
        }
        src.bytes.resize(used);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    src.failed = std::ferror(file) != 0;
}

void open_text_bytes(text_source& src, const char* data, std::size_t size)
{
    src.file = nullptr;
    src.bytes.assign(data, data + size);
    src.pos = 0;
    src.failed = false;
}
