/*
 * Loads or compares files through raw descriptors, in pieces of 64 KiB. Both readers go through
 * one helper that retries interrupted reads; the comparison adds a second that fills each piece,
 * so that both files stay at the same offset.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t PIECE = 1 << 16;

// Reads up to size bytes, going on after interrupting signals; the count,
// 0 at the end, -1 on a read error.
ssize_t read_piece(int fd, char* buf, std::size_t size)
{
    for (;;) {
        const ssize_t n = read(fd, buf, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Fills buf as far as the file allows: fewer than size bytes only at the
// end. -1 on a read error.
ssize_t read_full(int fd, char* buf, std::size_t size)
{
    std::size_t got = 0;
    // A pipe may hand over less than asked before its end, so only a read of 0 ends the loop
    // early.
    while (got < size) {
        const ssize_t n = read_piece(fd, buf + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

bool read_whole_file(const std::string& name, std::string& text)
{
    text.clear();
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[PIECE];
    for (;;) {
        const ssize_t n = read_piece(fd, buf, sizeof buf);
        if (n < 0) {
            // close may overwrite errno, and the caller needs the read's.
            const int why = errno;
            close(fd);
            errno = why;
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

bool file_exists(const std::string& name)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

int same_file_contents(const std::string& a, const std::string& b)
{
    const int x = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int y = open(b.c_str(), O_RDONLY | O_CLOEXEC);
    int result = 0;
    if (x >= 0 && y >= 0) {
        static char p[PIECE], q[PIECE];
        for (;;) {
            const ssize_t m = read_full(x, p, sizeof p);
            const ssize_t n = read_full(y, q, sizeof q);
            if (m < 0 || n < 0) {
                result = -1;
                break;
            }
            if (m != n || std::memcmp(p, q, static_cast<std::size_t>(m)) != 0)
                break;
            // A short piece is the end of both files, as m equals n here. Two equal files of 70000
            // bytes match on 65536, then on 4464, and stop; at exactly 65536 a further round
            // compares 0 bytes.
            if (m < static_cast<ssize_t>(sizeof p)) {
                result = 1;
                break;
            }
        }
    }
    const int why = errno;
    if (x >= 0)
        close(x);
    if (y >= 0)
        close(y);
    errno = why;
    return result;
}
