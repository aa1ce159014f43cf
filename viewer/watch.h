// wtbox -w: the viewer follows its data file. While it waits for a key it
// looks at the file about four times a second (with keys from redirected
// input and no window, once before each key instead); when the file has
// changed it reads it again and draws every view whose diagram is on the
// screen anew from the new weights, each with its own units, range, scale
// and layout. A file that is gone, cannot be read, is not a regular file or
// holds fewer values than the sizes need (one written in place, seen half
// written) leaves the weights shown as they are, without a message; a short
// file is read again once it changes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

// How often the file is looked at while a key is awaited.
constexpr int WATCH_PERIOD_MS = 250;

// What tells that the file has changed.
struct file_signature {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

struct watch_state {
    file_signature shown;       // of the file the weights on the screen came from
    file_signature short_file;  // of the last that held too few values
};

// The data file's signature now; exists is false when it cannot be had or
// the name is not a regular file (it is then never read again).
file_signature data_file_signature();
bool same_signature(const file_signature& a, const file_signature& b);

// Keeps the signature of the file about to be loaded.
void remember_data_file();

// Makes the keyboard look at the file while it waits for keys (timed with
// a window, before each key on the in-memory screen).
void start_watching();
void stop_watching();

// One look: reads the file again and redraws when it has changed.
void look_at_data_file();
