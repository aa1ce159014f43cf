#include "weight_snapshots.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_file.h"
#include "program_name.h"
#include "weight_file.h"

namespace {

// Writes and renames one snapshot. Null when it was written, else why not.
const char* write_snapshot(const std::string& name, const network& n)
{
    output_file o;
    if (!prepare_output_file(o, name))
        return std::strerror(errno);
    if (o.temporary.empty()) {
        // Replaced since the run began by something that is no regular file:
        // that is not written into.
        discard_output_file(o);
        return "not a regular file";
    }
    // A snapshot that a crash loses costs nothing: the next one or the
    // final write follows.
    o.synced = false;
    const bool written = write_weight_file(o.stream, n);
    const int write_errno = errno;
    if (!written) {
        discard_output_file(o);
        return std::strerror(write_errno);
    }
    return finish_output_file(o) ? nullptr : std::strerror(errno);
}

void copy_rows(matrix to, const matrix from, int nrows, int ncols)
{
    for (int r = 0; r < nrows; ++r)
        std::memcpy(to[r], from[r], sizeof(float) * static_cast<std::size_t>(ncols));
}

void write_snapshots(weight_snapshots& s)
{
    std::unique_lock<std::mutex> held(s.lock);
    for (;;) {
        s.changed.wait(held, [&s] { return s.pending || s.ending; });
        if (!s.pending)
            return;
        held.unlock();
        const char* why = write_snapshot(s.file, s.copy);
        if (why != nullptr && !s.failed) {
            s.failed = true;
            std::fprintf(stderr, "%s: can't write a snapshot of the weights to %s (%s); training goes on\n",
                         program_name().c_str(), s.file.c_str(), why);
        }
        held.lock();
        s.pending = false;
        s.changed.notify_all();
    }
}

} // namespace

void start_snapshots(weight_snapshots& s, const network& n)
{
    if (s.every <= 0)
        return;
    s.copy.ninputs = n.ninputs;
    s.copy.nhidden = n.nhidden;
    s.copy.noutputs = n.noutputs;
    alloc_matrix(s.copy.hidden_w, n.nhidden, n.ninputs + 1);
    alloc_matrix(s.copy.out_w, n.noutputs, n.nhidden + 1);
    s.pending = false;
    s.ending = false;
    s.writer = std::thread(write_snapshots, std::ref(s));
    take_snapshot(s, n);
}

void take_snapshot(weight_snapshots& s, const network& n)
{
    if (s.every <= 0)
        return;
    std::unique_lock<std::mutex> held(s.lock);
    s.changed.wait(held, [&s] { return !s.pending; });
    copy_rows(s.copy.hidden_w, n.hidden_w, n.nhidden, n.ninputs + 1);
    copy_rows(s.copy.out_w, n.out_w, n.noutputs, n.nhidden + 1);
    s.pending = true;
    s.changed.notify_all();
}

void finish_snapshots(weight_snapshots& s)
{
    if (s.every <= 0 || !s.writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> held(s.lock);
        s.ending = true;
    }
    s.changed.notify_all();
    s.writer.join();
    free_matrix(s.copy.hidden_w, s.copy.nhidden);
    free_matrix(s.copy.out_w, s.copy.noutputs);
}
