#include "text_write.h"

void start_text_writer(text_writer& w, std::FILE* file)
{
    w.file = file;
    w.out.clear();
    // Room for a piece and the value that fills it past its size.
    w.out.reserve(WRITE_CHUNK + 1024);
}

bool finish_text_writer(text_writer& w)
{
    std::fwrite(w.out.data(), 1, w.out.size(), w.file);
    w.out.clear();
    return std::ferror(w.file) == 0;
}
