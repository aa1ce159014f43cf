#include "weights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "program_name.h"
#include "text_read.h"
#include "viewer_state.h"
#include "weight_text.h"

void normalize_matrix(matrix m, int16_t rows, int16_t nlinks)
{
    if (m == nullptr || rows < 1 || nlinks < 0)
        return;
    // A weight that is not a number takes no part in the extremes, so they
    // start from the first one that is ([0][0] in any sound file).
    bool started = false;
    float lo = 0.0f;
    float hi = 0.0f;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c <= nlinks; ++c) {
            const float x = m[r][c];
            if (std::isnan(x))
                continue;
            if (!started) {
                lo = hi = x;
                started = true;
            }
            if (x >= hi)
                hi = x;
            else if (x <= lo)
                lo = x;
        }
    // Every scaled weight lies in -1 ... +1, since the boxes are sized from
    // it: a weight that is not a number becomes 0, an infinite one the
    // extreme of its sign (the finite weights of that sign, divided by it,
    // become 0).
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c <= nlinks; ++c) {
            float& x = m[r][c];
            if (std::isnan(x))
                x = 0.0f;
            else if (std::isinf(x))
                x = x < 0 ? -1.0f : 1.0f;
            else if (x < 0)
                x = static_cast<float>(std::fabs(static_cast<double>(x)) / static_cast<double>(lo));
            else if (hi != 0)
                x = static_cast<float>(static_cast<double>(x) / static_cast<double>(hi));
            // else x is 0 and there is nothing to scale it by: it stays 0.
        }
}

namespace {

void copy_matrix(matrix& to, matrix from, int rows, int columns)
{
    alloc_matrix(to, rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            to[r][c] = from[r][c];
}

// What reading the data file came to.
enum weight_reading { WEIGHTS_READ, WEIGHTS_NOT_OPENED, WEIGHTS_NOT_READ, WEIGHTS_SHORT };

// Reads file into the allocated matrices of n (keeping the values as read
// when asked) and scales them, and closes it. After a read error the
// matrices hold what was read and are not scaled. With whole_only, a file
// that holds fewer values than the sizes need is WEIGHTS_SHORT, and is not
// scaled either.
weight_reading read_weights(viewer_weights& n, std::FILE* file, bool whole_only = false)
{
    // Read as fscanf("%f") reads, in pieces (text_read.h). A hidden weight
    // that cannot be read repeats the last one that could (0 before the
    // first); an output weight stays 0.
    text_source src;
    open_text_source(src, file);
    const long values = read_weight_text(src, {n.ninputs, n.nhidden, n.noutputs}, n.hidden_w, MISSED_REPEATS_LAST,
                                         n.out_w, MISSED_KEEPS);
    std::fclose(file);
    // A read error (a directory, a failing disk) is no short file.
    if (text_read_failed(src))
        return WEIGHTS_NOT_READ;
    const long needed =
        static_cast<long>(n.nhidden) * (n.ninputs + 1) + static_cast<long>(n.noutputs) * (n.nhidden + 1);
    if (whole_only && values < needed)
        return WEIGHTS_SHORT;
    if (n.keep_file_values != 0) {
        copy_matrix(n.file_hidden_w, n.hidden_w, n.nhidden, n.ninputs + 1);
        copy_matrix(n.file_out_w, n.out_w, n.noutputs, n.nhidden + 1);
    }
    normalize_matrix(n.hidden_w, n.nhidden, n.ninputs);
    normalize_matrix(n.out_w, n.noutputs, n.nhidden);
    return WEIGHTS_READ;
}

// The data file opened for reading again, only when it is a regular file
// now: opened without waiting (a FIFO put in its place would wait for a
// writer), then looked at through the same descriptor.
std::FILE* open_regular_file(const std::string& name)
{
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr)
        close(fd);
    return file;
}

void alloc_weights(viewer_weights& n)
{
    alloc_matrix(n.out_w, n.noutputs, n.nhidden + 1);
    alloc_matrix(n.hidden_w, n.nhidden, n.ninputs + 1);
}

}  // namespace

void load_weights()
{
    viewer_weights& n = viewer.weights;
    alloc_weights(n);
    const std::string& name = viewer.start_args.data_file;
    std::FILE* file = std::fopen(name.c_str(), "r");
    switch (file == nullptr ? WEIGHTS_NOT_OPENED : read_weights(n, file)) {
    case WEIGHTS_NOT_OPENED:
        stop_on_file("open", name);
    case WEIGHTS_NOT_READ:
        stop_on_file("read", name);
    case WEIGHTS_READ:
    case WEIGHTS_SHORT:
        break;
    }
}

bool reload_weights(bool* short_file)
{
    viewer_weights& n = viewer.weights;
    std::FILE* file = open_regular_file(viewer.start_args.data_file);
    if (short_file != nullptr)
        *short_file = false;
    if (file == nullptr)
        return false;
    viewer_weights fresh;
    fresh.ninputs = n.ninputs;
    fresh.nhidden = n.nhidden;
    fresh.noutputs = n.noutputs;
    alloc_weights(fresh);
    const weight_reading got = read_weights(fresh, file, true);
    if (short_file != nullptr)
        *short_file = got == WEIGHTS_SHORT;
    const bool read = got == WEIGHTS_READ;
    if (read) {
        // The views refer to the matrices through these handles, so they
        // show the new ones from now on.
        std::swap(n.hidden_w, fresh.hidden_w);
        std::swap(n.out_w, fresh.out_w);
    }
    free_matrix(fresh.hidden_w, fresh.nhidden);
    free_matrix(fresh.out_w, fresh.noutputs);
    return read;
}

void free_weights()
{
    viewer_weights& n = viewer.weights;
    free_matrix(n.hidden_w, n.nhidden);
    free_matrix(n.out_w, n.noutputs);
    free_matrix(n.file_hidden_w, n.nhidden);
    free_matrix(n.file_out_w, n.noutputs);
}
