// Memory that runs out outside the network's arrays (a string, a vector, a
// buffer, a thread's state): the program says so in one line, "<program>:
// out of memory while <activity>", and ends with status 1 after the
// cleanup of signals.h (its threads stopped, its temporaries removed, the
// terminal put back), so that every file it writes is either old or whole.
// The arrays keep their own message (matrix.h).
#pragma once

#include <string>

// Makes the stop the handler of every operator new that fails. Done by
// set_program_name, so every program has it from its first line; until
// the name is kept, the line gives fallback.
void install_memory_stop(const char* fallback);

// What the program is doing now, for the stop's line: "reading the run
// file", or what followed by name ("reading" "train.pat"). Copied into
// fixed storage; the stop itself allocates nothing.
void set_activity(const char* what);
void set_activity(const char* what, const std::string& name);

// The stop: the line, the cleanup, status 1.
[[noreturn]] void stop_out_of_memory();

// Around the OpenMP runtime's parallel regions and loops, whose threads and
// work it manages itself: memory or threads that run out inside the runtime end
// the program there (an exit with status 1 and the runtime's own line). An
// exit while they run adds the line "<program>: stopped while
// <activity>: its thread team could not go on"; the exit's cleanup runs as
// for any exit.
void set_runtime_team(bool running);
