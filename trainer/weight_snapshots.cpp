#include "weight_snapshots.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

#include "output_file.h"
#include "program_name.h"
#include "signals.h"
#include "weight_file.h"

namespace {

std::atomic<weight_snapshots*> active_snapshots{nullptr};

// Writes one snapshot and puts it in place. Null when it was written, else
// why not.
const char* write_snapshot(weight_snapshots& s, const network& n)
{
    const std::string& name = s.file;
    // A snapshot that a crash loses costs nothing when it replaces one of
    // this run's: the next one or the final write follows. Anything else
    // at the name (the weights a training continues from, the last run's,
    // a file put there meanwhile) is the user's, and is replaced only by a
    // file on the disk.
    struct stat there {};
    const bool replaces_other = lstat(name.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
                                !(s.placed && there.st_dev == s.placed_device && there.st_ino == s.placed_inode);
    output_file o;
    if (!prepare_output_file(o, name))
        return std::strerror(errno);
    if (o.temporary.empty()) {
        // Replaced since the run began by something that is no regular file:
        // that is not written into.
        discard_output_file(o);
        return "not a regular file";
    }
    o.synced = replaces_other;
    const bool written = write_weight_file(o.stream, n);
    const int write_errno = errno;
    struct stat mine {};
    if (!written || fstat(fileno(o.stream), &mine) != 0) {
        discard_output_file(o);
        return std::strerror(write_errno);
    }
    if (!finish_output_file(o))
        return std::strerror(errno);
    s.placed = true;
    s.placed_device = mine.st_dev;
    s.placed_inode = mine.st_ino;
    return nullptr;
}

// The exit's and the uncaught exception's way to end the writer: the
// snapshot under way is finished, the next is not begun.
void stop_active_writer()
{
    weight_snapshots* s = active_snapshots.load();
    if (s == nullptr || !s->writer.joinable() || s->writer.get_id() == std::this_thread::get_id())
        return;
    {
        std::lock_guard<std::mutex> held(s->lock);
        s->ending = true;
        s->pending = false;
    }
    s->changed.notify_all();
    s->writer.join();
    active_snapshots = nullptr;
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
        const char* why = write_snapshot(s, s.copy);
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

}  // namespace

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
    s.placed = false;
    active_snapshots = &s;
    set_thread_stopper(stop_active_writer);
    // The writer inherits the blocked mask: signals go to the main thread.
    const sigset_t mask = block_program_signals();
    try {
        s.writer = std::thread(write_snapshots, std::ref(s));
    } catch (const std::system_error& e) {
        // No thread to write them: the run trains on without snapshots.
        restore_signal_mask(mask);
        std::fprintf(stderr, "%s: the writer of the snapshots could not start (%s); training goes on without them\n",
                     program_name().c_str(), e.code().message().c_str());
        active_snapshots = nullptr;
        free_matrix(s.copy.hidden_w, s.copy.nhidden);
        free_matrix(s.copy.out_w, s.copy.noutputs);
        s.every = 0;
        return;
    }
    restore_signal_mask(mask);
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
    active_snapshots = nullptr;
    free_matrix(s.copy.hidden_w, s.copy.nhidden);
    free_matrix(s.copy.out_w, s.copy.noutputs);
}
