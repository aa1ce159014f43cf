#include "text_read.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include "matrix.h"

void open_text_source(text_source& src, std::FILE* file, std::size_t piece)
{
    src = text_source{};
    src.file = file;
    src.piece = piece;
    struct stat st;
    const int fd = fileno(file);
    src.pipe_like =
        fd >= 0 && fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
}

void open_text_bytes(text_source& src, const char* data, std::size_t size)
{
    src = text_source{};
    src.bytes.assign(data, data + size);
    src.limit = size;
    src.ended = true;
}

namespace {

// How many bytes to ask the stream for: a pipe or terminal that holds fewer
// than a piece gets asked for what it holds (at least one, which waits), so
// fread does not wait for bytes the reader may never need.
std::size_t read_size(const text_source& src)
{
    if (!src.pipe_like)
        return src.piece;
    int held = 0;
    if (ioctl(fileno(src.file), FIONREAD, &held) != 0)
        return src.piece;  // a device such as /dev/zero: it has plenty
    if (held < 1)
        return 1;
    return static_cast<std::size_t>(held) < src.piece ? static_cast<std::size_t>(held) : src.piece;
}

}  // namespace

bool fill_text(text_source& src, std::size_t want)
{
    if (src.bytes.size() - src.pos >= want)
        return true;
    if (src.ended)
        return false;
    // Drop what was taken, all but its last byte (fscanf's one character of
    // push-back may need it).
    const std::size_t drop = src.pos > 0 ? src.pos - 1 : 0;
    if (drop > 0) {
        src.bytes.erase(src.bytes.begin(), src.bytes.begin() + static_cast<std::ptrdiff_t>(drop));
        src.base += drop;
        src.pos -= drop;
    }
    try {
        while (src.bytes.size() - src.pos < want && !src.ended) {
            const std::size_t had = src.bytes.size();
            const std::size_t ask = read_size(src);
            src.bytes.resize(had + ask);
            errno = 0;
            const std::size_t got = std::fread(src.bytes.data() + had, 1, ask, src.file);
            src.bytes.resize(had + got);
            if (std::ferror(src.file) != 0 && errno == EINTR) {
                // A signal's handler ran: the input goes on.
                std::clearerr(src.file);
                continue;
            }
            src.failed = std::ferror(src.file) != 0;
            src.ended = got == 0 || src.failed || std::feof(src.file) != 0;
        }
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    // The last white space of the window bounds what is known to be whole.
    std::size_t limit = src.bytes.size();
    if (!src.ended) {
        while (limit > src.pos && !text_space(src.bytes[limit - 1]))
            --limit;
    }
    src.limit = limit;
    return src.bytes.size() - src.pos >= want;
}

bool skip_text_space_refill(text_source& src)
{
    for (;;) {
        const std::size_t n = src.bytes.size();
        while (src.pos < n && text_space(src.bytes[src.pos]))
            ++src.pos;
        if (src.pos < n)
            return true;
        if (!fill_text(src, 1))
            return false;
    }
}

void end_text_here(text_source& src)
{
    src.bytes.resize(src.pos);
    src.limit = src.pos;
    src.ended = true;
    src.stuck = true;
}

namespace {

// fscanf reads the source through a stream of its own, one byte per read,
// so that at most one byte (the one it pushes back) sits unread in that
// stream's buffer when it returns.
struct scanf_feed {
    text_source* src;
    bool asked;
};

ssize_t feed_read(void* cookie, char* buf, std::size_t size)
{
    scanf_feed& feed = *static_cast<scanf_feed*>(cookie);
    feed.asked = true;
    text_source& src = *feed.src;
    if (size == 0 || (src.pos == src.bytes.size() && !fill_text(src, 1)))
        return 0;
    buf[0] = src.bytes[src.pos++];
    return 1;
}

// fscanf("%f") over the input from pos on: glibc's own conversion, taking
// what it consumed.
bool scan_real_by_scanf(text_source& src, float& x)
{
    scanf_feed feed{&src, false};
    cookie_io_functions_t io{};
    io.read = feed_read;
    std::FILE* stream = fopencookie(&feed, "r", io);
    if (stream == nullptr)
        out_of_memory();
    const std::size_t start = text_offset(src);
    float v = x;
    // One byte more than a number may have: fscanf gathers a number's text
    // in memory, and a longer one needs telling apart.
    static_assert(MAX_NUMBER_TOKEN == 131072, "the width below");
    const int got = std::fscanf(stream, "%131073f", &v);
    // One more byte: either the one fscanf pushed back or a new one; both
    // go back to the source. At the end nothing was taken.
    if (std::fgetc(stream) != EOF)
        --src.pos;
    std::fclose(stream);
    if (text_offset(src) - start > MAX_NUMBER_TOKEN) {
        end_text_here(src);
        return false;
    }
    if (got != 1) {
        src.stuck = text_offset(src) == start;
        return false;
    }
    x = v;
    return true;
}

}  // namespace

bool scan_real_slow(text_source& src, float& x)
{
    // The bytes where the last conversion failed without taking any fail
    // again alike.
    if (src.stuck)
        return false;
    // A token whose text runs to the window's edge may go on past it: one
    // byte more at a time (a FIFO is asked for no more than it holds),
    // until white space or the end closes it or it is too long to convert
    // in place.
    for (;;) {
        const char* p = src.bytes.data() + src.pos;
        const char* end = src.bytes.data() + src.bytes.size();
        const char* q = p;
        while (q < end && !text_space(*q))
            ++q;
        if (q < end || src.ended || static_cast<std::size_t>(end - p) >= PLAIN_TOKEN_ROOM)
            break;
        fill_text(src, src.bytes.size() - src.pos + 1);
    }
    const char* p = src.bytes.data() + src.pos;
    const char* end = src.bytes.data() + src.bytes.size();
    const char* token_end = plain_real_end(p, end);
    if (token_end != p && (token_end != end || src.ended) &&
        static_cast<std::size_t>(token_end - p) <= MAX_NUMBER_TOKEN && take_plain_real(src, p, token_end, x))
        return true;
    return scan_real_by_scanf(src, x);
}
