// Formatted reading of the programs' input files: white space is skipped,
// and a failed conversion leaves the target and the rest of the input
// unread.
//
// A text_source reads its stream in pieces, as the values are wanted, and
// never holds more than about one piece: a file of any size, /dev/zero or a
// FIFO costs the same memory. scan_real gives exactly what fscanf("%f")
// gives on the same bytes (value, success, and where the next read starts),
// malformed input included, at a fraction of the cost: plain decimal tokens
// are converted in place with std::from_chars (correctly rounded, as
// strtof), and everything else is handed to fscanf itself, which reads the
// same bytes through the source.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <vector>

// fscanf straight from a stream, as the other readers are checked against.
inline bool read_real(std::FILE* file, float& x)
{
    return std::fscanf(file, "%f", &x) == 1;
}

// Bytes read from the stream at a time (fewer from a pipe that holds fewer,
// so that a reader waits for no more than it needs).
constexpr std::size_t TEXT_PIECE = 1 << 16;

// The input of one reader, from the position its stream had when the reader
// began. bytes holds a window of it: bytes[pos] is the next byte not taken,
// and `base` bytes were dropped before bytes[0].
struct text_source {
    std::FILE* file = nullptr;  // null: the bytes are all there is
    std::vector<char> bytes;
    std::size_t pos = 0;
    std::size_t limit = 0;  // bytes[0 .. limit) end in white space or at the input's end
    std::size_t base = 0;
    std::size_t piece = TEXT_PIECE;
    bool pipe_like = false;  // ask the stream how much it holds before reading
    bool ended = false;      // the stream has nothing more
    bool failed = false;     // a read error (not the end) ended it
    bool stuck = false;      // a conversion failed taking nothing: so do all later ones
};

// Starts reading file from its present position, piece bytes at a time.
void open_text_source(text_source& src, std::FILE* file, std::size_t piece = TEXT_PIECE);

// Starts reading the given bytes, as a file that holds just them.
void open_text_bytes(text_source& src, const char* data, std::size_t size);

// Makes at least `want` bytes from pos on available, or all that are left.
// Returns false when fewer than `want` are left.
bool fill_text(text_source& src, std::size_t want);

// True when a read error, not the end of the file, stopped the input.
inline bool text_read_failed(const text_source& src)
{
    return src.failed;
}

// How many bytes of the input have been taken.
inline std::size_t text_offset(const text_source& src)
{
    return src.base + src.pos;
}

// The next byte (0 ... 255) without taking it, or -1 at the end.
inline int peek_text(text_source& src)
{
    if (src.pos == src.bytes.size() && !fill_text(src, 1))
        return -1;
    return static_cast<unsigned char>(src.bytes[src.pos]);
}

// Takes the byte peek_text showed.
inline void take_text_byte(text_source& src)
{
    ++src.pos;
    src.stuck = false;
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

// skip_text_space past `limit`: refills and goes on skipping.
bool skip_text_space_refill(text_source& src);

// Skips white space; false at the end of the input.
inline bool skip_text_space(text_source& src)
{
    const std::size_t n = src.limit;
    while (src.pos < n && text_space(src.bytes[src.pos]))
        ++src.pos;
    return src.pos < n || skip_text_space_refill(src);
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

// A token at the window's edge is completed by refilling up to this
// length and converted in place; a longer one goes to fscanf.
constexpr std::size_t PLAIN_TOKEN_ROOM = 128;

// The longest number read, in bytes of the text fscanf("%f") would take for
// it (128 KiB, more than any number a person or program writes). Up to it
// a number reads exactly as fscanf reads it; a longer one does not convert,
// and the input ends there, at the number's start: it and every value
// after it are missing, as after a word that is not a number. So a FIFO of
// endless digits costs bounded memory and time.
constexpr std::size_t MAX_NUMBER_TOKEN = 128 * 1024;

// Ends the input at pos: nothing more is read or converted.
void end_text_here(text_source& src);

// Converts the plain decimal token p ... token_end at pos into x and takes
// it; false (taking nothing) where from_chars would differ from strtof.
inline bool take_plain_real(text_source& src, const char* p, const char* token_end, float& x)
{
    // from_chars takes a minus but no plus.
    const char* digits = *p == '+' ? p + 1 : p;
    float v = 0.0f;
    const std::from_chars_result r = std::from_chars(digits, token_end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != token_end)
        return false;
    x = v;
    src.pos += static_cast<std::size_t>(token_end - p);
    return true;
}

// scan_real's rarer cases: a token at the window's edge (refilled first),
// and everything that is not a plain decimal token, which goes to fscanf
// itself.
bool scan_real_slow(text_source& src, float& x);

// As fscanf(file, "%f", &x) == 1 on the input from pos, which it advances
// as fscanf would advance the stream.
inline bool scan_real(text_source& src, float& x)
{
    if (!skip_text_space(src))
        return false;
    // Before `limit` a token is whole: white space or the input's end
    // follows it there. One that starts at or past it goes the slow way.
    const char* p = src.bytes.data() + src.pos;
    const char* end = src.bytes.data() + src.limit;
    const char* token_end = plain_real_end(p, end);  // p itself when p >= end
    if (token_end != p && static_cast<std::size_t>(token_end - p) <= MAX_NUMBER_TOKEN &&
        take_plain_real(src, p, token_end, x))
        return true;
    return scan_real_slow(src, x);
}

// As fscanf(file, "%f ", &x) == 1: a real, then any white space after it.
inline bool scan_real_then_space(text_source& src, float& x)
{
    if (!scan_real(src, x))
        return false;
    skip_text_space(src);
    return true;
}
