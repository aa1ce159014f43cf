// Formatted reading of one real, as the data files are read: white space is
// skipped, and a failed conversion leaves the target and the rest of the
// input unread.
//
// Two ways to read: read_real straight from a stream, and scan_real from a
// text_source, the one reader of the programs' input files. scan_real gives
// exactly what fscanf("%f") gives on the same bytes (value, success, and
// where the next read starts), malformed input included, at a fraction of
// the cost: plain decimal tokens are converted in place with
// std::from_chars (correctly rounded, as strtof), and everything else is
// handed to fscanf itself over the remaining bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "matrix.h"

inline bool read_real(std::FILE* file, float& x)
{
    return std::fscanf(file, "%f", &x) == 1;
}

// The input of one reader, from the position its stream had when the
// reader began: bytes[pos] is the next byte not yet taken.
struct text_source {
    std::FILE* file = nullptr;  // null: the bytes are all there is
    std::vector<char> bytes;
    std::size_t pos = 0;
    bool failed = false;        // a read error (not the end) stopped the input
};

// Starts reading file from its present position.
void open_text_source(text_source& src, std::FILE* file);

// Starts reading the given bytes, as a file that holds just them.
void open_text_bytes(text_source& src, const char* data, std::size_t size);

// True when a read error, not the end of the file, stopped the input.
inline bool text_read_failed(const text_source& src)
{
    return src.failed;
}

// How many bytes of the input have been taken.
inline std::size_t text_offset(const text_source& src)
{
    return src.pos;
}

// The next byte (0 ... 255) without taking it, or -1 at the end.
inline int peek_text(text_source& src)
{
    if (src.pos == src.bytes.size())
        return -1;
    return static_cast<unsigned char>(src.bytes[src.pos]);
}

// Takes the byte peek_text showed.
inline void take_text_byte(text_source& src)
{
    ++src.pos;
}

// White space as scanf skips it in the C locale.
inline bool text_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool text_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline void skip_text_space(text_source& src)
{
    const std::size_t n = src.bytes.size();
    while (src.pos < n && text_space(src.bytes[src.pos]))
        ++src.pos;
}

// End of a plain decimal token at p: [+-]? (digits [. digits*] | . digits)
// [eE [+-]? digits], followed by white space or the end. Returns p when the
// text there is not such a token.
inline const char* plain_real_end(const char* p, const char* end)
{
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    const char* digits = q;
    while (q < end && text_digit(*q))
        ++q;
    bool any = q > digits;
    if (q < end && *q == '.') {
        ++q;
        const char* frac = q;
        while (q < end && text_digit(*q))
            ++q;
        any = any || q > frac;
    }
    if (!any)
        return p;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        const char* exp = q;
        while (q < end && text_digit(*q))
            ++q;
        if (q == exp)
            return p;
    }
    if (q < end && !text_space(*q))
        return p;
    return q;
}

// fscanf("%f") over the bytes from src.pos on: glibc's own conversion, and
// the position where it stopped (it consumes what it examined, less the
// one character it pushes back).
inline bool scan_real_by_scanf(text_source& src, float& x)
{
    char* rest = src.bytes.data() + src.pos;
    const std::size_t size = src.bytes.size() - src.pos;
    std::FILE* mem = fmemopen(rest, size, "r");
    if (mem == nullptr)
        out_of_memory();
    float v = x;
    const int got = std::fscanf(mem, "%f", &v);
    const long used = std::ftell(mem);
    std::fclose(mem);
    if (used > 0)
        src.pos += static_cast<std::size_t>(used);
    if (got != 1)
        return false;
    x = v;
    return true;
}

// As fscanf(file, "%f", &x) == 1 on the bytes of src from src.pos, which
// it advances as fscanf would advance the stream.
inline bool scan_real(text_source& src, float& x)
{
    skip_text_space(src);
    if (src.pos == src.bytes.size())
        return false;
    const char* p = src.bytes.data() + src.pos;
    const char* end = src.bytes.data() + src.bytes.size();
    const char* token_end = plain_real_end(p, end);
    if (token_end != p) {
        // from_chars takes a minus but no plus.
        const char* digits = *p == '+' ? p + 1 : p;
        float v = 0.0f;
        const std::from_chars_result r = std::from_chars(digits, token_end, v, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == token_end) {
            x = v;
            src.pos += static_cast<std::size_t>(token_end - p);
            return true;
        }
    }
    return scan_real_by_scanf(src, x);
}

// As fscanf(file, "%f ", &x) == 1: a real, then any white space after it.
inline bool scan_real_then_space(text_source& src, float& x)
{
    if (!scan_real(src, x))
        return false;
    skip_text_space(src);
    return true;
}
