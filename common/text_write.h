// Text built in memory and written to a stream in large pieces: one fwrite
// per piece instead of one formatted write per value.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct text_writer {
    std::FILE* file = nullptr;
    std::string out;  // what is not written yet
};

constexpr std::size_t WRITE_CHUNK = 1 << 16;

// Starts writing to file.
void start_text_writer(text_writer& w, std::FILE* file);

// Writes the text held so far once it makes a piece.
inline void write_full_chunk(text_writer& w)
{
    if (w.out.size() >= WRITE_CHUNK) {
        std::fwrite(w.out.data(), 1, w.out.size(), w.file);
        w.out.clear();
    }
}

// Writes the rest. Returns false when any write to the stream failed.
bool finish_text_writer(text_writer& w);

// Appends x as printf's "%g" writes it (six significant digits).
void append_g(std::string& out, double x);
