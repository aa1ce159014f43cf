// Text built in memory and written to a stream in large pieces: one write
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

// Writes the text held so far: after what the stream holds, straight to
// its file, going on where a signal's handler interrupted a write.
void write_held_text(text_writer& w);

// Writes the text held so far once it makes a piece.
inline void write_full_chunk(text_writer& w)
{
    if (w.out.size() >= WRITE_CHUNK)
        write_held_text(w);
}

// Writes the rest. Returns false when any write to the stream failed.
bool finish_text_writer(text_writer& w);

// Appends x as printf's "%g" writes it (six significant digits).
void append_g(std::string& out, double x);

// Appends x as printf's "%f" writes it (six digits after the point).
void append_f(std::string& out, double x);

// x as printf's "%g" writes it.
std::string g_text(double x);

// "n one" or "n many": "1 job", "3 jobs".
std::string plural(long n, const char* one, const char* many);
