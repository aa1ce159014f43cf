// Helpers shared by the fuzz targets: the fuzzer's bytes as a read-only
// stream, and small sizes taken from the front of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Stops the run the way the sanitizers do, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

struct fuzz_bytes {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The next byte, or 0 when the input is used up.
inline uint8_t take_byte(fuzz_bytes& in)
{
    if (in.size == 0)
        return 0;
    const uint8_t b = *in.data;
    ++in.data;
    --in.size;
    return b;
}

// A count from 1 to max out of the next byte.
inline int take_count(fuzz_bytes& in, int max)
{
    return 1 + take_byte(in) % max;
}

// A stream that reads exactly text; the caller closes it. fmemopen refuses
// an empty buffer, so an empty text reads from /dev/null instead.
inline std::FILE* open_text(const std::string& text)
{
    std::FILE* f =
        text.empty() ? std::fopen("/dev/null", "r") : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    FUZZ_CHECK(f != nullptr);
    return f;
}

// Everything written to a stream from open_memstream, once it is closed.
struct memory_output {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = nullptr;
};

inline void open_output(memory_output& out)
{
    out.stream = open_memstream(&out.buffer, &out.size);
    FUZZ_CHECK(out.stream != nullptr);
}

inline std::string close_output(memory_output& out)
{
    std::fclose(out.stream);
    std::string text(out.buffer, out.size);
    std::free(out.buffer);
    out = memory_output{};
    return text;
}

// A file in memory that the readers can open by name; the caller closes fd.
struct memory_file {
    int fd = -1;
    std::string path;
};
memory_file make_memory_file(const std::string& text);
void close_memory_file(memory_file& f);
