// Snapshots: while a run trains, its current weights replace the trained
// weight file whole at the start and after every so many epochs, so that a
// viewer can follow the training. The final write is the run's own.
//
// So that training does not wait for the writing, the files are written by
// a thread of their own from a copy of the weights while the next epochs
// run. One snapshot is written at a time and in order; when the next is due
// before the last is done, training waits for it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

#include "network.h"

struct weight_snapshots {
    std::string file;     // the run's trained weight file
    long every = 0;       // epochs between snapshots; 0: no snapshots
    bool failed = false;  // one has failed and that has been said

    // The writer's side: the copy it writes and the hand-over.
    network copy;
    std::thread writer;
    std::mutex lock;
    std::condition_variable changed;
    bool pending = false;  // copy holds a snapshot not yet written
    bool ending = false;   // no more snapshots come

    // The writer's own: the file the last snapshot put in place.
    bool placed = false;
    dev_t placed_device = 0;
    ino_t placed_inode = 0;
};

// Takes the first snapshot, of n's weights as they are, and starts the
// writer, which takes no signals. Nothing when s.every is 0. Where no
// thread can be started, says so in one line and sets s.every to 0: the run
// goes on without snapshots. Until
// finish_snapshots, an exit or an uncaught exception stops the writer (its
// snapshot under way is finished) before anything else.
void start_snapshots(weight_snapshots& s, const network& n);

// Hands over a copy of n's weights for writing: a temporary beside s.file,
// not synced, that is exchanged with the file at the name (renamed over it
// where it cannot be exchanged, as output_file.h says), unless it replaces
// a file that no snapshot of this run put there (the user's weights, which
// a power loss must not turn into an empty file): that one is synced and
// renamed over the name. A snapshot
// that cannot be written is skipped; the first failure of a run is
// reported in one line on the standard error stream. A name that is no
// longer a regular file gets nothing.
void take_snapshot(weight_snapshots& s, const network& n);

// Waits until the last snapshot is written and ends the writer, so that
// nothing replaces the file after this.
void finish_snapshots(weight_snapshots& s);
